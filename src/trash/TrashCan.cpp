/*
 * Moves files into a per-user trash made of a files folder and an info folder holding one
 * .trashinfo file per entry. Locate picks the trash for a path. That is the one under the data
 * home when the file is on that folder's device, otherwise one under the top folder of the file's
 * mount. It remembers each choice per parent folder in byParent_, whose values point to Location
 * objects owned by locations_. MoveToTrash reserves a free name by renaming a finished info file
 * into place before it moves the file itself. ScanUnfinished and ForgetUnfinished find and remove
 * info files whose entry never arrived.
 */
#include "trash/TrashCan.h"

#include <utility>

#include "platform/Path.h"
#include "platform/System.h"

namespace kv {

namespace {

// Appended to an entry's name to name its info file; NumberedName keeps room for it so that both
// names fit the limit below.
constexpr std::string_view kInfoSuffix = ".trashinfo";
// The most bytes one file name may have on common Linux file systems.
constexpr size_t kMaxNameBytes = 255;

// Bytes kept as they are in an encoded Path. '/' stays so separators remain readable; every other
// byte, '%' and each byte from 0x80 up included, becomes %XX.
bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Both cases of hex digit are accepted; -1 marks a character that is none.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Cuts text to at most size bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, size_t size) {
    // text is longer than size past this test, so text[size] exists. The loop steps back while
    // that byte is a continuation byte: for é (C3 A9) cut to 1 byte, text[1] is A9 and the result
    // is empty.
    if (text.size() <= size) return text;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return text.substr(0, size);
}

// The Path value of an info file, or nothing when the file holds none.
bool ReadInfoPath(std::string_view contents, std::string* value) {
    // The first line starting with Path= wins wherever it stands. A CR before the LF is dropped,
    // and the value is returned still percent-encoded.
    size_t pos = 0;
    while (pos < contents.size()) {
        size_t end = contents.find('\n', pos);
        if (end == std::string_view::npos) end = contents.size();
        std::string_view line = contents.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 5) == "Path=") {
            *value = std::string(line.substr(5));
            return true;
        }
        pos = end + 1;
    }
    return false;
}

}  // namespace

TrashFacts TrashFacts::FromSystem() {
    TrashFacts facts;
    facts.userId = UserId();
    facts.dataHome = GetEnv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored, as the base
    // directory rules say.
    if (facts.dataHome.empty() || facts.dataHome.front() != '/') {
        const std::string home = GetEnv("HOME");
        // With neither variable usable dataHome stays empty, and Locate then never sets up a home
        // trash.
        facts.dataHome = home.empty() ? std::string() : path::Join(home, ".local/share");
    }
    facts.deletionDate = [] { return LocalTimeText(UnixTime()); };
    return facts;
}

CTrashCan::CTrashCan(IFileSystem& fs, TrashFacts facts) : fs_(fs), facts_(std::move(facts)) {
    // A TrashFacts without a clock gets the system one, since MoveToTrash calls deletionDate
    // without checking.
    if (!facts_.deletionDate) facts_.deletionDate = [] { return LocalTimeText(UnixTime()); };
}

// Percent-encodes every byte outside Unreserved in uppercase hex: "/a b/ü" becomes
// "/a%20b/%C3%BC".
std::string CTrashCan::EncodePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string CTrashCan::DecodePath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two more characters after it. One not followed by two hex digits, like the
        // end of "50%", is kept literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// n = 1 gives the name itself. From 2 on, the number goes before the last extension: "photo.jpg"
// with n = 3 gives "photo.3.jpg", and ".bashrc" with n = 2 gives ".bashrc.2".
std::string CTrashCan::NumberedName(std::string_view name, int n) {
    std::string_view stem = name;
    std::string_view extension;
    const size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (n > 1 && dot != std::string_view::npos && dot > 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    const std::string number = n > 1 ? "." + std::to_string(n) : std::string();
    // room is 255 − 10 = 245 bytes, so the result plus ".trashinfo" still fits one name.
    const size_t room = kMaxNameBytes - kInfoSuffix.size();
    // An extension too long to leave any stem is dropped, so the number is always kept. With n = 1
    // the whole name is the stem, and a long one loses its end, extension included.
    if (extension.size() + number.size() >= room) extension = {};
    stem = CutUtf8(stem, room - extension.size() - number.size());
    std::string result(stem);
    result += number;
    result += extension;
    return result;
}

std::string CTrashCan::NoTrashText(const std::string& path, const std::string& reason) const {
    std::string text = path + ": no trash on this drive";
    if (!reason.empty()) text += " (" + reason + ")";
    return text + "; it was not deleted";
}

// Climbs to the nearest ancestor that exists, so a data home not created yet still yields the
// device it would be created on. When nothing up to the root can be stat'ed, the last failure is
// returned.
Status CTrashCan::DeviceOfNearest(const std::string& path, uint64_t* device) {
    std::string current = path;
    for (;;) {
        FileInfo info;
        Status s = fs_.Stat(current, &info);
        if (s.ok()) {
            *device = info.device;
            return s;
        }
        std::string parent = path::Parent(current);
        if (parent.empty() || parent == current) return s;
        current = std::move(parent);
    }
}

// Returns the highest folder above path that is still on device, the mount point in practice. For
// /mnt/usb/docs/a.txt with a drive mounted at /mnt/usb, the climb stops there because /mnt has
// another device. A parent that cannot be stat'ed also ends the climb.
std::string CTrashCan::TopdirOf(const std::string& path, uint64_t device) {
    std::string current = path::StripTrailingSlashes(path);
    for (;;) {
        std::string parent = path::Parent(current);
        if (parent.empty()) return current;
        FileInfo info;
        if (!fs_.Stat(parent, &info).ok() || info.device != device) return current;
        current = std::move(parent);
    }
}

// Only a folder this call creates gets mode 0700. An existing one is accepted as it is once it is
// a directory and, with mustBeOwn, owned by the user.
Status CTrashCan::EnsurePrivateFolder(const std::string& folder, bool mustBeOwn) {
    FileInfo info;
    Status s = fs_.Stat(folder, &info);
    if (s.ok()) {
        // A link here could lead the trash anywhere, another user's folder
        // would expose the names trashed into it.
        if (!info.IsDirectory()) return Status::FromErrno(errc::kNotDirectory);
        if (mustBeOwn && info.owner != facts_.userId) return Status::FromErrno(errc::kAccessDenied);
        return Status::Ok();
    }
    if (!s.IsNotFound()) return s;
    s = fs_.CreateDirectory(folder);
    if (!s.ok()) {
        // Another process created the folder between the Stat and the create, so the existing
        // folder is checked instead.
        if (s.IsExists()) return EnsurePrivateFolder(folder, mustBeOwn);
        return s;
    }
    return fs_.SetMode(folder, 0700);
}

// Stops at the first failure; both subfolders must belong to the user.
Status CTrashCan::EnsureFilesAndInfo(const std::string& folder) {
    Status s = EnsurePrivateFolder(path::Join(folder, "files"), true);
    if (s.ok()) s = EnsurePrivateFolder(path::Join(folder, "info"), true);
    return s;
}

Status CTrashCan::TryTopdirTrash(const std::string& topdir, std::string* folder) {
    // The shared folder counts only when it is a real folder (not a link)
    // with the sticky bit, so that users cannot remove each other's trash.
    const std::string shared = path::Join(topdir, ".Trash");
    FileInfo info;
    if (fs_.Stat(shared, &info).ok() && info.IsDirectory() && (info.mode & 01000) != 0) {
        std::string own = path::Join(shared, std::to_string(facts_.userId));
        if (EnsurePrivateFolder(own, true).ok() && EnsureFilesAndInfo(own).ok()) {
            *folder = std::move(own);
            return Status::Ok();
        }
    }
    // Any failure with the shared folder, from a missing sticky bit to a user folder owned by
    // someone else, falls through to here; only this second attempt's status is returned.
    std::string own = path::Join(topdir, ".Trash-" + std::to_string(facts_.userId));
    Status s = EnsurePrivateFolder(own, true);
    if (s.ok()) s = EnsureFilesAndInfo(own);
    if (s.ok()) *folder = std::move(own);
    return s;
}

// A cached parent is answered without any file system check. The home location is set up at most
// once per CTrashCan and its device is read then, so a later move of the data home to another
// device is not seen.
Status CTrashCan::Locate(const std::string& path, const FileInfo& info, Location** where,
                         std::string* message) {
    const std::string parent = path::Parent(path);
    if (auto it = byParent_.find(parent); it != byParent_.end()) {
        *where = it->second;
        return Status::Ok();
    }
    if (!homeChecked_) {
        homeChecked_ = true;
        if (!facts_.dataHome.empty() && DeviceOfNearest(facts_.dataHome, &homeDevice_).ok()) {
            auto home = std::make_unique<Location>();
            home->folder = path::Join(facts_.dataHome, "Trash");
            home->device = homeDevice_;
            home_ = home.get();
            locations_.push_back(std::move(home));
        }
    }
    Location* found = nullptr;
    // Each cache miss on the home device makes sure the data home and its Trash folders exist, so
    // a trash removed meanwhile is created again.
    if (home_ != nullptr && home_->device == info.device) {
        Status s = fs_.CreateDirectories(facts_.dataHome);
        if (s.ok()) s = EnsurePrivateFolder(home_->folder, true);
        if (s.ok()) s = EnsureFilesAndInfo(home_->folder);
        if (!s.ok()) {
            *message = NoTrashText(path, ErrorText(s, home_->folder));
            return s;
        }
        found = home_;
    } else {
        const std::string topdir = TopdirOf(path, info.device);
        // Top-folder locations are reused by device and top folder; the home location is skipped
        // even when it matches.
        for (const auto& location : locations_) {
            if (location.get() != home_ && location->device == info.device &&
                location->topdir == topdir)
                found = location.get();
        }
        if (found == nullptr) {
            // A path that is itself the top folder of its drive would have to go into a trash
            // inside itself.
            if (topdir == path::StripTrailingSlashes(path)) {
                *message = path + " is the top folder of its drive; it was not deleted";
                return Status::FromErrno(errc::kBusy);
            }
            std::string folder;
            Status s = TryTopdirTrash(topdir, &folder);
            FileInfo folderInfo;
            if (s.ok()) s = fs_.Stat(folder, &folderInfo);
            // A trash folder that is itself another mount cannot take a
            // rename from this drive.
            if (s.ok() && folderInfo.device != info.device)
                s = Status::FromErrno(errc::kCrossDevice);
            // The message names the .Trash-<uid> folder, the last one tried, even when the shared
            // .Trash was tried first.
            if (!s.ok()) {
                *message = NoTrashText(
                    path,
                    ErrorText(s, path::Join(topdir, ".Trash-" + std::to_string(facts_.userId))));
                return s;
            }
            auto location = std::make_unique<Location>();
            location->folder = std::move(folder);
            location->topdir = topdir;
            location->device = info.device;
            found = location.get();
            locations_.push_back(std::move(location));
        }
    }
    // The cache is bounded by clearing it whole. Its values point into locations_, so clearing
    // costs only new lookups.
    if (byParent_.size() > 4096) byParent_.clear();
    byParent_[parent] = found;
    *where = found;
    return Status::Ok();
}

// Only finds the trash folder for path, creating it as Locate does; nothing is moved. Trailing
// slashes are not stripped here, unlike in MoveToTrash.
Status CTrashCan::TrashFolderFor(const std::string& path, std::string* folder,
                                 std::string* message) {
    FileInfo info;
    Status s = fs_.Stat(path, &info);
    if (!s.ok()) {
        *message = ErrorText(s, path);
        return s;
    }
    Location* location = nullptr;
    s = Locate(path, info, &location, message);
    if (s.ok()) *folder = location->folder;
    return s;
}

Status CTrashCan::MoveToTrash(const std::string& rawPath, std::string* message) {
    // Without the trailing slash, "docs/" gets the name docs and its real parent folder.
    const std::string path = path::StripTrailingSlashes(rawPath);
    FileInfo info;
    Status s = fs_.Stat(path, &info);
    if (!s.ok()) {
        *message = ErrorText(s, path);
        return s;
    }
    Location* location = nullptr;
    s = Locate(path, info, &location, message);
    if (!s.ok()) return s;
    // A path inside the trash folder is refused rather than trashed a second time.
    if (path::IsInside(path, location->folder)) {
        *message = path + " is in the trash already; delete it without the trash";
        return Status::FromErrno(errc::kInvalid);
    }
    // Moving a folder that holds the trash would carry the trash folder into its own files folder.
    if (path::IsInside(location->folder, path)) {
        *message = path + " holds the trash folder " + location->folder + "; it was not deleted";
        return Status::FromErrno(errc::kInvalid);
    }

    // The home trash stores the absolute path, a top-folder trash the path relative to its top
    // folder: /mnt/usb/docs/a.txt is stored as docs/a.txt.
    const std::string original =
        location->topdir.empty() ? path : path::RelativeTo(path, location->topdir);
    std::string contents = "[Trash Info]\nPath=";
    contents += EncodePath(original);
    contents += "\nDeletionDate=";
    contents += facts_.deletionDate();
    contents += '\n';

    // The info file is written complete under a hidden name and then
    // renamed to its final name without replacing anything: that rename
    // reserves the name, and no reader ever sees a half-written info file.
    const std::string infoFolder = path::Join(location->folder, "info");
    const std::string filesFolder = path::Join(location->folder, "files");
    std::string pending;
    std::unique_ptr<IFile> file;
    // The pending name starts with kPendingPrefix, by which ScanUnfinished recognises and deletes
    // files left by killed runs.
    s = fs_.CreateTempFile(infoFolder, kPendingPrefix, &pending, &file);
    if (s.ok()) {
        size_t written = 0;
        s = file->Write(contents.data(), contents.size(), &written);
        // A short write counts as an I/O error.
        if (s.ok() && written != contents.size()) s = Status::FromErrno(errc::kIo);
        Status closed = file->Close();
        // The first error wins: a close error is reported only when the write went well.
        if (s.ok()) s = closed;
        if (!s.ok()) fs_.RemoveFile(pending);
    }
    if (!s.ok()) {
        *message = NoTrashText(path, ErrorText(s, infoFolder));
        return s;
    }

    const std::string name = path::FileName(path);
    // n counts up until both names are free: info/<candidate>.trashinfo and files/<candidate>.
    for (int n = 1;; ++n) {
        const std::string candidate = NumberedName(name, n);
        const std::string infoPath = path::Join(infoFolder, candidate + std::string(kInfoSuffix));
        s = fs_.RenameNoReplace(pending, infoPath);
        // Another info file holds this name, so the next number is tried.
        if (s.IsExists()) continue;
        if (!s.ok()) {
            fs_.RemoveFile(pending);
            *message = NoTrashText(path, ErrorText(s, infoPath));
            return s;
        }
        // The file moves only once the info name is held; on success both names belong to this
        // entry.
        s = fs_.RenameNoReplace(path, path::Join(filesFolder, candidate));
        if (s.ok()) return s;
        if (s.IsExists()) {
            // An entry without info file holds the name (left by another
            // program): the info file takes the next name with it.
            if (fs_.Rename(infoPath, pending).ok()) continue;
            fs_.RemoveFile(infoPath);
            *message = ErrorText(s, path::Join(filesFolder, candidate));
            return s;
        }
        // Any other failure removes the info file again, so no info file is left naming an entry
        // that never came.
        fs_.RemoveFile(infoPath);
        // A cross-device error means the chosen trash lies on another file system, which a rename
        // cannot reach.
        if (s.code() == errc::kCrossDevice) {
            *message = NoTrashText(
                path, "the trash folder " + location->folder + " is on another file system");
        } else {
            *message = ErrorText(s, path);
        }
        return s;
    }
}

// Marked scanned before listing, so an info folder that cannot be listed is not tried again.
// Collects, per original path, the info files whose files entry is reported missing.
void CTrashCan::ScanUnfinished(Location& location) {
    location.scanned = true;
    const std::string infoFolder = path::Join(location.folder, "info");
    const std::string filesFolder = path::Join(location.folder, "files");
    std::vector<DirEntry> entries;
    if (!fs_.ListDirectory(infoFolder, &entries).ok()) return;
    for (const DirEntry& entry : entries) {
        const std::string infoPath = path::Join(infoFolder, entry.name);
        if (std::string_view(entry.name).substr(0, kPendingPrefix.size()) == kPendingPrefix) {
            // Written by a run killed before it named the file.
            fs_.RemoveFile(infoPath);
            continue;
        }
        // Only names that are longer than the suffix and end in it count; a file named just
        // ".trashinfo" is skipped.
        if (entry.name.size() <= kInfoSuffix.size() ||
            std::string_view(entry.name).substr(entry.name.size() - kInfoSuffix.size()) !=
                kInfoSuffix)
            continue;
        const std::string stored = entry.name.substr(0, entry.name.size() - kInfoSuffix.size());
        FileInfo info;
        // Only a missing entry counts; an entry that exists or cannot be stat'ed leaves the info
        // file alone.
        if (!fs_.Stat(path::Join(filesFolder, stored), &info).IsNotFound()) continue;
        std::string contents, value;
        if (!fs_.ReadFile(infoPath, &contents).ok() || !ReadInfoPath(contents, &value)) continue;
        std::string original = DecodePath(value);
        // Relative stored paths are joined to the top folder, so the keys match the absolute paths
        // ForgetUnfinished looks up.
        if (!location.topdir.empty() && (original.empty() || original.front() != '/'))
            original = path::Join(location.topdir, original);
        // Several info files may name the same original, so all of them are kept under one key.
        location.unfinished.emplace(std::move(original), infoPath);
    }
}

// Acts only on a path that exists. It removes the info files of earlier unfinished moves of that
// same path, and scans its trash the first time one is needed.
void CTrashCan::ForgetUnfinished(const std::string& rawPath) {
    const std::string path = path::StripTrailingSlashes(rawPath);
    FileInfo info;
    if (!fs_.Stat(path, &info).ok()) return;
    Location* location = nullptr;
    std::string message;
    if (!Locate(path, info, &location, &message).ok()) return;
    if (!location->scanned) ScanUnfinished(*location);
    auto range = location->unfinished.equal_range(path);
    for (auto it = range.first; it != range.second; ++it) {
        // Only while the entry is still missing: the info file may have
        // got its entry since the scan.
        const std::string stored = path::FileName(it->second);
        // The entry name comes back from the info file name by stripping the suffix.
        const std::string entry =
            path::Join(path::Join(location->folder, "files"),
                       std::string_view(stored).substr(0, stored.size() - kInfoSuffix.size()));
        FileInfo probe;
        if (fs_.Stat(entry, &probe).IsNotFound()) fs_.RemoveFile(it->second);
    }
    // Every match leaves the map, removed or not, so a later call for the same path finds none of
    // them.
    location->unfinished.erase(range.first, range.second);
}

}  // namespace kv
