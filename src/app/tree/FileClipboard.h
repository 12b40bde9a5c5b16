#pragma once
// The file lists that Copy, Cut, Paste and drag-and-drop exchange with other
// programs. A list is written as "text/uri-list" (file:// URIs, one per line),
// "x-special/gnome-copied-files" (first line "copy" or "cut", then the URIs),
// "application/x-kde-cutselection" ("1" for cut, "0" for copy) and
// "text/plain" (one path per line). Reading takes the URIs of "text/uri-list"
// or else of the GNOME format; the effect is a move when either marker says
// cut, else a copy.
//
// Path bytes never pass through QString or QUrl: URIs are percent-encoded
// from the raw bytes and decoded back to them, so names that are not UTF-8
// survive. Only local file URIs count; entries that name another host or
// scheme, that are malformed, or whose file no longer exists are left out
// and reported, so they never become a job's sources.
//
// Plain functions without state, for the user interface thread (QMimeData
// is not shared between threads).

#include <QByteArray>
#include <QString>
#include <Qt>
#include <string>
#include <vector>

class QMimeData;

namespace kv {
class IFileSystem;
}

namespace kv::app {

// Drop effects as the job commands take them.
inline constexpr int kDropNone = 0;
inline constexpr int kDropCopy = 1;
inline constexpr int kDropMove = 2;

inline constexpr char kMimeUriList[] = "text/uri-list";
inline constexpr char kMimeGnomeCopied[] = "x-special/gnome-copied-files";
inline constexpr char kMimeKdeCut[] = "application/x-kde-cutselection";
inline constexpr char kMimeText[] = "text/plain";

// An entry of a file list that was not taken, and why.
struct SkippedEntry {
    enum class Reason { kNotLocal, kVanished, kMalformed };
    QString text;  // the URI, or the path for a vanished file
    Reason reason;
};

// What a file list holds, as read.
struct FileList {
    std::vector<std::string> paths;  // existing local paths, in list order
    int effect = kDropCopy;
    std::vector<SkippedEntry> skipped;
};

// "file://" followed by the percent-encoded bytes of an absolute path.
QByteArray PathToFileUri(const std::string& path);

// The local path of a file URI ("file:///p", "file://localhost/p"), decoded
// byte for byte. False with *reason set for another scheme or host, or a URI
// that cannot name a path (relative, with a query or fragment, or a zero byte).
bool FileUriToPath(const QByteArray& uri, std::string* path, SkippedEntry::Reason* reason);

// Puts paths on mime in all four formats with the effect (kDropMove for cut).
void WriteFileList(const std::vector<std::string>& paths, int effect, QMimeData* mime);

// True when mime offers a file list in one of the formats read.
bool OffersFileList(const QMimeData& mime);

// Reads the file list of mime. Paths that do not exist (checked with fs,
// links included as themselves) are skipped and reported.
FileList ReadFileList(const QMimeData& mime, IFileSystem& fs);

// The effect of a drop: Ctrl gives copy, else Shift gives move, else copy;
// an effect the source does not allow falls back to copy, then move, then
// kDropNone.
int ChooseDropEffect(Qt::KeyboardModifiers modifiers, Qt::DropActions allowed);

}  // namespace kv::app
