#pragma once
// IFolder is an open folder through which children are reached by name, one
// component at a time, never following a symbolic link. Work that must stay
// below one folder (extracting an archive) walks down from it folder by
// folder: a link placed anywhere on the way, before or while the work runs,
// makes the step fail instead of leading elsewhere, and no path is looked up
// again between checking and using it. Names are single components: a name
// that is empty, ".", "..", or holds '/' or a NUL byte is refused with
// errc::kInvalid.
// Each object is used by one thread at a time; distinct objects are
// independent.

#include <memory>
#include <string>
#include <string_view>

#include "platform/File.h"
#include "platform/FileTypes.h"
#include "platform/Status.h"

namespace kv {

class IFolder {
  public:
    virtual ~IFolder() = default;

    // The path the folder had when it was opened; for error texts only,
    // never used to reach the folder again.
    virtual const std::string& Path() const = 0;

    // Opens the child folder `name`. With create, makes it first when it is
    // missing; *created (optional) tells whether this call made it. A child
    // that is a symbolic link (even to a folder) or not a folder is refused.
    virtual Status OpenFolder(std::string_view name, bool create, std::unique_ptr<IFolder>* folder,
                              bool* created) = 0;
    // Describes the child without following a link (lstat).
    virtual Status StatChild(std::string_view name, FileInfo* info) = 0;
    // The target text of the child symbolic link `name`.
    virtual Status ReadLink(std::string_view name, std::string* target) = 0;
    // Sets this folder's own access and modification times.
    virtual Status SetTimes(const FileTime& atime, const FileTime& mtime) = 0;

    // Opens the regular child file `name` for reading; links, FIFOs, sockets
    // and devices are refused without blocking.
    virtual Status OpenForRead(std::string_view name, std::unique_ptr<IFile>* file) = 0;
    // Creates a file without a name in this folder (mode 0600), to be named
    // with IFile::LinkAsStagingInFolder once complete. File systems that
    // cannot answer errc::kNotSupported.
    virtual Status CreateUnnamedFile(std::unique_ptr<IFile>* file) = 0;
    // Creates a new empty child file `prefix` + random suffix (mode 0600);
    // *name gets its name.
    virtual Status CreateTempFile(std::string_view prefix, std::string* name,
                                  std::unique_ptr<IFile>* file) = 0;
    // Creates a new empty child file (mode 0600) under the hidden staging
    // name of `name` (StagingNameFor), for file systems without unnamed
    // files. A regular file left there by a killed run is replaced, so the
    // step redone leaves nothing behind. *stagingName gets the name. Folders
    // that cannot answer errc::kNotSupported.
    virtual Status CreateStagingFile(std::string_view name, std::string* stagingName,
                                     std::unique_ptr<IFile>* file) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Creates the child symbolic link `name` holding target; fails with
    // errc::kExists when the name is taken. A target with a NUL byte is
    // refused.
    virtual Status CreateSymlink(std::string_view target, std::string_view name) = 0;
    // Renames child `from` to child `to`, replacing what `to` names (but
    // never a folder by a file or link).
    virtual Status Rename(std::string_view from, std::string_view to) = 0;
    // Removes the child file or link `name` (never a folder).
    virtual Status RemoveFile(std::string_view name) = 0;
};

}  // namespace kv
