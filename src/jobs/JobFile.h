#pragma once
// CJobFile reads and writes the job catalogue "Kestrovane.xml": every job of
// the job list with its options, state and last counters, in list order.
// Passwords are stored only in protected form. The file is replaced
// atomically (temporary file in the catalogue's own folder, synced, renamed
// over the old one, mode 0600), so a failed save leaves the old catalogue
// as it was. A short-lived object used by the job manager on its thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/Job.h"
#include "platform/Status.h"

namespace kv {

class IFileSystem;
class CXMLDocument;
class CXMLElement;

class CJobFile {
  public:
    // The file name of the catalogue inside the data folder.
    static constexpr const char* kFileName = "Kestrovane.xml";

    // fs null: the POSIX file system.
    explicit CJobFile(std::string cataloguePath, IFileSystem* fs = nullptr);

    // What Load returns besides 0 (loaded).
    static constexpr int kNoFile = -5;       // there is no catalogue
    static constexpr int kUnparseable = -1;  // empty, not a complete document, or no path
    static constexpr int kReadError = -2;    // the system failed to read it: see ReadError

    // Appends the catalogue's valid jobs to *jobs, dropping invalid entries
    // one by one. 0 when loaded, kNoFile when there is no catalogue,
    // kReadError when reading it failed (an I/O error, a denied permission:
    // the contents are unknown, so nothing may be concluded from them),
    // kUnparseable when it is empty or not a complete document, or the path
    // is empty; *jobs is left unchanged on failure.
    int Load(std::vector<std::unique_ptr<CJob>>* jobs);
    // The system's error of the last Load that returned kReadError.
    const Status& ReadError() const { return readError_; }
    // Writes the whole list. 0 when saved, -1 on failure (the previous
    // catalogue stays). The data folder must exist. Without durable the file
    // is not flushed to the device: it outlives a killed process, not
    // necessarily a power loss.
    int Save(const std::vector<std::unique_ptr<CJob>>& jobs, bool durable = true);
    // Load on a text that Serialize made (a job handed from one process to
    // another): 0, or kUnparseable.
    static int Parse(std::string_view text, std::vector<std::unique_ptr<CJob>>* jobs);
    // The text Save writes for jobs; false when it cannot be made.
    static bool Serialize(const std::vector<std::unique_ptr<CJob>>& jobs, std::string* text);
    // Renames a catalogue that failed to load to
    // "Kestrovane.xml.unreadable-<utcStamp>" (with "-2", "-3", ... added when
    // that name is taken) so the next save cannot overwrite it. Returns the
    // new path, or "" when nothing could be renamed.
    std::string SetAsideUnreadable(const std::string& utcStamp);

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    IFileSystem& fs_;
    Status readError_;
};

// Whether a parsed document's text is complete: it ends with the root's end
// tag (or is a self-closed root without children). The forgiving parser
// accepts a document cut off after any complete text.
bool EndsWithRootEndTag(std::string_view text, const CXMLDocument& doc, const CXMLElement* root);

// Renames a file that failed to load to "<path>.unreadable-<utcStamp>" (with
// "-2", "-3", ... added when that name is taken) so that no save overwrites
// it. Returns the new path, or "" when nothing could be renamed.
std::string SetAsideUnreadableFile(IFileSystem& fs, const std::string& path,
                                   const std::string& utcStamp);

// The current time in UTC as "YYYYMMDDTHHMMSSZ".
std::string UtcStamp();

}  // namespace kv
