#pragma once
// IFile is an open file handle owned by one thread at a time. Closing happens
// in the destructor when Close was not called. Not thread-safe.

#include <cstddef>
#include <cstdint>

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
    virtual Status Sync() = 0;
    virtual Status Close() = 0;
};

}  // namespace kv
