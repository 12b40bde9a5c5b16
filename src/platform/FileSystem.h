#pragma once
// IFileSystem is the thin layer through which the core reaches the file
// system. PosixFileSystem is the real implementation; tests wrap it to
// inject faults. Each call stands on its own; the POSIX implementation
// may be called from any number of threads at once, other views say so
// through ServesThreads. Paths are absolute UTF-8 paths. Symbolic links are
// never followed unless a call says so.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppendLog.h"
#include "platform/File.h"
#include "platform/FileTypes.h"
#include "platform/Folder.h"
#include "platform/Status.h"

namespace kv {

enum class WriteMode {
    kCreateTruncate,  // create or truncate; a link at the path is refused, never followed
    kExisting,        // open an existing file for writing without truncating
};

class IFileSystem {
  public:
    virtual ~IFileSystem() = default;

    // The process-wide POSIX implementation.
    static IFileSystem& Default();

    // lstat: describes links, never follows them.
    virtual Status Stat(const std::string& path, FileInfo* info) = 0;
    // Entries other than "." and "..", in readdir order.
    virtual Status ListDirectory(const std::string& path, std::vector<DirEntry>* entries) = 0;
    // Calls visit with every entry other than "." and "..", in readdir order,
    // each described as Stat describes it, one at a time (a folder of many
    // entries is never held whole); visit returns false to stop early. The
    // POSIX file system looks each entry up inside the open folder (one
    // short lookup instead of the whole path); this portable version lists,
    // then stats every path.
    virtual Status VisitDirectory(const std::string& path,
                                  const std::function<bool(const DirEntryInfo&)>& visit);
    // True when calls may come from several threads at once, so that a long
    // walk of lookups can be shared between them. Views of the file system
    // that serve one thread (the in-memory state of a planned run) keep the
    // default.
    virtual bool ServesThreads() const { return false; }
    virtual Status CreateDirectory(const std::string& path) = 0;
    virtual Status RemoveDirectory(const std::string& path) = 0;
    virtual Status RemoveFile(const std::string& path) = 0;
    // RemoveFile whose freeing of the file's storage may end on another
    // thread after the call returned (the name is gone when it returns), so
    // that a run of removals does not wait for the device file by file. The
    // space may show as free only after FinishRemovals: not for a removal
    // that makes room for a write.
    virtual Status RemoveFileFreeingLater(const std::string& path) { return RemoveFile(path); }
    // Waits until the storage of every RemoveFileFreeingLater is freed.
    virtual void FinishRemovals() {}
    // Replaces an existing destination (rename(2)).
    virtual Status Rename(const std::string& from, const std::string& to) = 0;
    // Fails with errc::kExists when the destination exists.
    virtual Status RenameNoReplace(const std::string& from, const std::string& to) = 0;
    // Swaps the two entries in one step (renameat2 RENAME_EXCHANGE): no
    // moment exists in which either name is missing or holds a third file.
    // File systems that cannot answer errc::kNotSupported.
    virtual Status Exchange(const std::string& first, const std::string& second) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Sets access and modification times without following a link.
    virtual Status SetTimes(const std::string& path, const FileTime& atime,
                            const FileTime& mtime) = 0;
    virtual Status SetMode(const std::string& path, uint32_t mode) = 0;
    // Owner, group and extended attributes of the entry at path, a folder or
    // a link itself (never followed), as IFile offers them on an open file.
    // Linux refuses "user." attributes on links (errc::kNotPermitted).
    // File systems that cannot answer errc::kNotSupported.
    virtual Status SetOwner(const std::string& path, uint32_t owner, uint32_t group) {
        return Status::FromErrno(errc::kNotSupported);
    }
    virtual Status ListAttributes(const std::string& path, std::vector<std::string>* names) {
        return Status::FromErrno(errc::kNotSupported);
    }
    virtual Status GetAttribute(const std::string& path, const std::string& name,
                                std::string* value) {
        return Status::FromErrno(errc::kNotSupported);
    }
    virtual Status SetAttribute(const std::string& path, const std::string& name,
                                std::string_view value) {
        return Status::FromErrno(errc::kNotSupported);
    }
    virtual Status RemoveAttribute(const std::string& path, const std::string& name) {
        return Status::FromErrno(errc::kNotSupported);
    }
    virtual Status ReadLink(const std::string& path, std::string* target) = 0;
    virtual Status CreateSymlink(const std::string& target, const std::string& linkPath) = 0;
    // Opens a regular file for reading. FIFOs, sockets, devices and links are
    // refused without blocking (errc::kInvalid).
    virtual Status OpenForRead(const std::string& path, std::unique_ptr<IFile>* file) = 0;
    // Opens for writing; never follows a link at the final component.
    virtual Status OpenForWrite(const std::string& path, WriteMode mode,
                                std::unique_ptr<IFile>* file) = 0;
    // Creates a new empty file with a unique hidden name (prefix + random
    // suffix) in folder, mode 0600.
    virtual Status CreateTempFile(const std::string& folder, std::string_view prefix,
                                  std::string* path, std::unique_ptr<IFile>* file) = 0;
    // Creates a new empty file (mode 0600) under the hidden staging name of
    // finalPath (StagingPathFor), for file systems without unnamed files.
    // The name follows from finalPath, so the same step redone after a kill
    // replaces that run's leftover (a regular file only) instead of leaving
    // it behind. *path gets the name.
    virtual Status CreateStagingFile(const std::string& finalPath, std::string* path,
                                     std::unique_ptr<IFile>* file) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Creates a file without a name in folder (mode 0600), to be named with
    // IFile::LinkUnderUniqueName once it is complete. Until then no crash or
    // kill can leave it behind: the system drops it when it is closed. File
    // systems that cannot answer errc::kNotSupported.
    virtual Status CreateUnnamedFile(const std::string& folder, std::unique_ptr<IFile>* file) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Creates (or empties) an append log at path, mode 0600. File systems
    // that cannot map files answer errc::kNotSupported.
    virtual Status CreateAppendLog(const std::string& path, std::unique_ptr<IAppendLog>* log) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Gives the file at from a second name to (link(2)); never replaces.
    // File systems without hard links answer errc::kNotSupported.
    virtual Status HardLink(const std::string& from, const std::string& to) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Continues the append log at path (created when missing, mode 0600)
    // after its first keep bytes; what follows them is cut off. The file is
    // cut to what was appended when the log is closed. File systems that
    // cannot map files answer errc::kNotSupported.
    virtual Status ContinueAppendLog(const std::string& path, size_t keep,
                                     std::unique_ptr<IAppendLog>* log) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Opens the folder at path for work below it through IFolder. The path
    // is resolved as the system resolves it (the caller chose it); only what
    // is reached from the folder afterwards is held to IFolder's rules. File
    // systems that cannot answer errc::kNotSupported.
    virtual Status OpenFolder(const std::string& path, std::unique_ptr<IFolder>* folder) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Flushes a folder's entries to disk (after a rename into it).
    virtual Status SyncDirectory(const std::string& path) = 0;

    // Helpers built on the calls above.

    // Creates the folder and every missing parent.
    Status CreateDirectories(const std::string& path);
    Status ReadFile(const std::string& path, std::string* contents);
    // Writes contents to a temporary file in the target's own folder, syncs
    // it, sets its mode and renames it over path. On failure the temporary
    // file is removed and the old file stays untouched. Without sync the file
    // survives a killed process but not necessarily a power loss.
    Status WriteFileAtomically(const std::string& path, std::string_view contents,
                               uint32_t mode = 0600, bool sync = true);
    bool Exists(const std::string& path);
    bool IsDirectory(const std::string& path);
};

// The hidden name under which a new file waits for its rename over the
// name `name` in the same folder (see StagingPathFor).
std::string StagingNameFor(std::string_view name);

// The hidden name beside finalPath under which a new file waits for its
// rename over finalPath: ".kestrovane-<name>", or a hash of the name when
// that would pass the 255-byte limit of a name.
std::string StagingPathFor(std::string_view finalPath);

// The text of a failed call as shown to users: "<system message> <path>".
std::string ErrorText(const Status& status, std::string_view path);

}  // namespace kv
