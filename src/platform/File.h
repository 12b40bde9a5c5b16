#pragma once
// IFile is an open file handle owned by one thread at a time. Closing happens
// in the destructor when Close was not called. Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileTypes.h"
#include "platform/Status.h"

namespace kv {

class IFile {
  public:
    virtual ~IFile() = default;

    // Reads up to n bytes at the current position; *got is 0 at end of file.
    virtual Status Read(void* buffer, size_t n, size_t* got) = 0;
    // Writes all n bytes unless an error occurs; *written tells how many went out.
    virtual Status Write(const void* buffer, size_t n, size_t* written) = 0;
    // Moves the position to an absolute offset.
    virtual Status Seek(int64_t offset) = 0;
    // Copies up to n bytes from source's current position to this file's
    // current position inside the kernel, advancing both. Fails with
    // errc::kNotSupported or errc::kCrossDevice where the kernel cannot.
    virtual Status CopyFrom(IFile& source, size_t n, size_t* copied) = 0;
    virtual Status SetTimes(const FileTime& atime, const FileTime& mtime) = 0;
    virtual Status SetMode(uint32_t mode) = 0;
    virtual Status Stat(FileInfo* info) = 0;
    // The first range of data at or after offset: [*dataStart, *dataEnd).
    // Everything between offset and *dataStart is a hole that reads as zeros.
    // Past the last data, *dataStart and *dataEnd are the file's size. Files
    // that cannot tell report one range from offset to end of file. The file
    // position stays where it was.
    virtual Status NextData(int64_t offset, int64_t* dataStart, int64_t* dataEnd) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Sets the file's size; growing it leaves a hole.
    virtual Status Truncate(int64_t size) { return Status::FromErrno(errc::kNotSupported); }
    // Flushes the file's data and metadata to the device and waits for it.
    virtual Status Sync() = 0;
    // Asks the system to start writing the given range to the device without
    // waiting for it, so a later Sync finds most of the work done. Only a
    // hint: files that cannot do it succeed without doing anything.
    virtual Status StartWriteback(uint64_t offset, uint64_t length) { return Status::Ok(); }
    // Waits until the given range, written before, has been written to the
    // device (handing over first whatever of it StartWriteback did not), so
    // that a long copy stays a bounded distance ahead of the device and its
    // final Sync finds little left. Not a flush: the file's metadata and the
    // device's own cache wait for Sync. A failure is a lost write, and the
    // file's later Sync need not report it again: the caller treats it as
    // the failure of the write. Files that cannot wait succeed doing nothing.
    virtual Status WaitWriteback(uint64_t offset, uint64_t length) { return Status::Ok(); }
    // Flushes the file's data to the device and drops its pages from the
    // system's cache, so that the next read of it comes from the device (a
    // copy read back to be checked). Files that keep no cache succeed
    // without doing anything; a failed flush is the flush's error.
    virtual Status DropCache() { return Status::Ok(); }
    // Flushes every change of the file system that holds this file to the
    // device and waits for it (syncfs): one flush for many files written
    // before it, where each file's own Sync would cost one each. Files that
    // cannot do it flush themselves (Sync).
    virtual Status SyncFileSystem() { return Sync(); }
    // Drops the file's pages that are already on the device from the
    // system's cache, without flushing (after SyncFileSystem), and
    // PrefetchPages asks the system to read the file into its cache in the
    // background, so that many small files are read from the device at
    // once. Both only hints: files that cannot succeed doing nothing.
    virtual Status DropCleanPages() { return Status::Ok(); }
    virtual Status PrefetchPages() { return Status::Ok(); }
    // Gives a file made by IFileSystem::CreateUnnamedFile a name: a new
    // hidden entry `prefix` + random suffix in `folder` (the folder it was
    // made in). *path gets the name. Other files answer errc::kNotSupported.
    virtual Status LinkUnderUniqueName(const std::string& folder, std::string_view prefix,
                                       std::string* path) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Gives a file made by IFileSystem::CreateUnnamedFile the hidden staging
    // name of finalPath (StagingPathFor), to be renamed over finalPath next.
    // The name follows from finalPath, so the same step, redone after a run
    // was killed between naming and renaming, replaces that run's leftover
    // instead of leaving it behind. Other files answer errc::kNotSupported.
    virtual Status LinkAsStaging(const std::string& finalPath, std::string* path) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Gives a file made by IFolder::CreateUnnamedFile the hidden staging
    // name of `name` (StagingNameFor) in the folder it was made in, reached
    // through that folder's open handle, never through a path. As with
    // LinkAsStaging, a leftover file of that staging name is replaced.
    // *stagingName gets the name. Other files answer errc::kNotSupported.
    virtual Status LinkAsStagingInFolder(std::string_view name, std::string* stagingName) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Gives the file another owner and group. Only a privileged process may
    // give a file away: others get errc::kNotPermitted, except when they
    // change the group to one of their own groups.
    virtual Status SetOwner(uint32_t owner, uint32_t group) {
        return Status::FromErrno(errc::kNotSupported);
    }
    // Extended attributes (ACLs, security labels, "user." attributes): the
    // names the process may see, one value by name, and setting and removing
    // one. A file system without them answers errc::kNotSupported.
    virtual Status ListAttributes(std::vector<std::string>* names) {
        return Status::FromErrno(errc::kNotSupported);
    }
    virtual Status GetAttribute(const std::string& name, std::string* value) {
        return Status::FromErrno(errc::kNotSupported);
    }
    virtual Status SetAttribute(const std::string& name, std::string_view value) {
        return Status::FromErrno(errc::kNotSupported);
    }
    virtual Status RemoveAttribute(const std::string& name) {
        return Status::FromErrno(errc::kNotSupported);
    }
    virtual Status Close() = 0;
};

}  // namespace kv
