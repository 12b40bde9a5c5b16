#pragma once
// IAppendLog is a file that grows by appended records written through a
// shared memory mapping: an append costs a memory copy and no system call,
// yet what was appended survives the process being killed, since the system
// owns the mapped pages. It survives a power loss only after Sync. The
// unused tail of the file reads as zeros, which readers take as the end.
// Not thread-safe: one writer at a time.

#include <cstddef>

#include "platform/Status.h"

namespace kv {

class IAppendLog {
  public:
    virtual ~IAppendLog() = default;
    // Appends n bytes after everything appended so far, growing the file.
    virtual Status Append(const void* data, size_t n) = 0;
    // Flushes what was appended to the device.
    virtual Status Sync() = 0;
};

}  // namespace kv
