/*
 * Converts between local paths and file URIs byte for byte, and moves whole path lists in and out
 * of QMimeData in four formats. ReadFileList splits the chosen format into URIs, turns each into a
 * path with FileUriToPath, checks it with fs.Stat and collects every failure in skipped.
 * ChooseDropEffect stands apart and only maps keys and allowed actions to an effect.
 */
#include "app/tree/FileClipboard.h"

#include <QList>
#include <QMimeData>

#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace kv::app {
namespace {

// The URIs of a list, without comments and blank lines; lines may end in
// CR LF or LF.
QList<QByteArray> SplitUris(const QByteArray& data) {
    QList<QByteArray> uris;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        line = line.trimmed();
        // Lines starting with '#' are comments in text/uri-list; blank lines come from the final
        // line break.
        if (line.isEmpty() || line.startsWith('#')) continue;
        uris.push_back(line);
    }
    return uris;
}

QString UriText(const QByteArray& uri) {
    return QString::fromUtf8(uri);
}

}  // namespace

QByteArray PathToFileUri(const std::string& path) {
    QByteArray raw(path.data(), static_cast<qsizetype>(path.size()));
    return QByteArrayLiteral("file://") + raw.toPercentEncoding("/");
}

bool FileUriToPath(const QByteArray& uri, std::string* path, SkippedEntry::Reason* reason) {
    qsizetype colon = uri.indexOf(':');
    // No colon, or an empty scheme as in ":x", is malformed.
    if (colon <= 0) {
        *reason = SkippedEntry::Reason::kMalformed;
        return false;
    }
    if (uri.left(colon).toLower() != "file") {
        *reason = SkippedEntry::Reason::kNotLocal;
        return false;
    }
    QByteArray rest = uri.mid(colon + 1);
    if (rest.startsWith("//")) {
        qsizetype slash = rest.indexOf('/', 2);
        QByteArray host = slash < 0 ? rest.mid(2) : rest.mid(2, slash - 2);
        if (!host.isEmpty() && host.toLower() != "localhost") {
            *reason = SkippedEntry::Reason::kNotLocal;
            return false;
        }
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    // A raw '?' or '#' starts a query or fragment: the writer did not encode
    // the name, and guessing which file it meant could pick another one.
    if (!rest.startsWith('/') || rest.contains('?') || rest.contains('#')) {
        *reason = SkippedEntry::Reason::kMalformed;
        return false;
    }
    // Decoding after the checks lets an encoded %3F or %23 stand for a '?' or '#' in a name; an
    // encoded %00 is caught next.
    QByteArray bytes = QByteArray::fromPercentEncoding(rest);
    if (bytes.contains('\0')) {
        *reason = SkippedEntry::Reason::kMalformed;
        return false;
    }
    *path = path::StripTrailingSlashes(std::string_view(bytes.constData(), bytes.size()));
    return true;
}

void WriteFileList(const std::vector<std::string>& paths, int effect, QMimeData* mime) {
    QByteArray uriList, gnome = effect == kDropMove ? "cut" : "copy", text;
    for (const std::string& p : paths) {
        QByteArray uri = PathToFileUri(p);
        uriList += uri + "\r\n";
        // The GNOME list is the effect word, then one URI per line, with no trailing newline.
        gnome += '\n' + uri;
        if (!text.isEmpty()) text += '\n';
        text += QByteArray(p.data(), static_cast<qsizetype>(p.size()));
    }
    mime->setData(kMimeUriList, uriList);
    mime->setData(kMimeGnomeCopied, gnome);
    mime->setData(kMimeKdeCut, effect == kDropMove ? "1" : "0");
    mime->setData(kMimeText, text);
}

bool OffersFileList(const QMimeData& mime) {
    return mime.hasFormat(kMimeUriList) || mime.hasFormat(kMimeGnomeCopied);
}

FileList ReadFileList(const QMimeData& mime, IFileSystem& fs) {
    FileList list;
    QList<QByteArray> uris;
    QByteArray gnome = mime.data(kMimeGnomeCopied);
    QList<QByteArray> gnomeLines = SplitUris(gnome);
    // The GNOME cut marker counts even when the URIs are taken from text/uri-list.
    bool gnomeCut = !gnomeLines.isEmpty() && gnomeLines.front() == "cut";
    if (mime.hasFormat(kMimeUriList)) {
        uris = SplitUris(mime.data(kMimeUriList));
    } else if (!gnomeLines.isEmpty()) {
        // Skips the first line, the effect word, whatever it says.
        uris = gnomeLines.mid(1);
    }
    if (gnomeCut || mime.data(kMimeKdeCut).trimmed() == "1") list.effect = kDropMove;

    for (const QByteArray& uri : uris) {
        std::string path;
        SkippedEntry::Reason reason;
        if (!FileUriToPath(uri, &path, &reason)) {
            list.skipped.push_back({UriText(uri), reason});
            continue;
        }
        FileInfo info;
        // A failed Stat reports the decoded path rather than the URI.
        if (!fs.Stat(path, &info).ok()) {
            list.skipped.push_back(
                {QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())),
                 SkippedEntry::Reason::kVanished});
            continue;
        }
        list.paths.push_back(std::move(path));
    }
    return list;
}

int ChooseDropEffect(Qt::KeyboardModifiers modifiers, Qt::DropActions allowed) {
    int wanted = kDropCopy;
    if (modifiers & Qt::ControlModifier) {
        wanted = kDropCopy;
    } else if (modifiers & Qt::ShiftModifier) {
        wanted = kDropMove;
    }
    const auto allows = [&](int effect) {
        return allowed.testFlag(effect == kDropMove ? Qt::MoveAction : Qt::CopyAction);
    };
    // Example: Shift with only CopyAction allowed wants a move, is refused, and falls back to
    // copy.
    if (allows(wanted)) return wanted;
    if (allows(kDropCopy)) return kDropCopy;
    if (allows(kDropMove)) return kDropMove;
    return kDropNone;
}

}  // namespace kv::app
