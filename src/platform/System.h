#pragma once
// Small process-wide services of the operating system: random bytes, the
// program's own folder, the user's folders, terminals, and the advisory lock
// that lets one process own a data folder. Thread-safe unless noted.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Status.h"

namespace kv {

// Fills buffer with bytes from the kernel's cryptographic random source.
Status RandomBytes(void* buffer, size_t size);
// The folder that holds the running executable ("" when unknown).
std::string ExecutableFolder();
// An environment variable, "" when unset.
std::string GetEnv(const char* name);
// True when the file descriptor (0, 1, 2) is a terminal.
bool IsTerminal(int fd);
// Width of the terminal on stdout, 0 when unknown.
int TerminalWidth();
// This process's id.
int64_t ProcessId();
// True when the process runs as the superuser, who may give files to other
// users.
bool RunningAsRoot();
// Seconds since the epoch, UTC.
int64_t UnixTime();
// The real user id of the process (the owner of the user's trash folders).
uint32_t UserId();
// unixTime as local wall-clock time, "YYYY-MM-DDThh:mm:ss" (no zone), the
// form of a trashed file's deletion date.
std::string LocalTimeText(int64_t unixTime);
// Prints prompt on the controlling terminal and reads one line from it with
// echo turned off (restored afterwards, also when interrupted). False when
// there is no terminal or reading fails.
bool ReadSecretFromTerminal(const std::string& prompt, std::string* secret);
// The bytes an unprivileged writer may still put on the file system that
// holds path (statvfs). A path that does not exist yet is measured at its
// nearest existing parent, the folder it would be made in; *where
// (optional) gets the folder measured, to name the place in messages.
Status FreeSpace(const std::string& path, int64_t* bytes, std::string* where);

// An exclusive advisory lock on a file, held until destruction (or until the
// process ends, whatever way it ends). The file records the owner's process
// id so that a refused process can name it. Not thread-safe.
class CProcessLock {
  public:
    CProcessLock() = default;
    ~CProcessLock();
    CProcessLock(const CProcessLock&) = delete;
    CProcessLock& operator=(const CProcessLock&) = delete;

    // Takes the lock without waiting. On refusal returns false with *owner
    // set to the holder's process id (0 when unknown) and *error empty; on a
    // failure to open the file, false with *error set.
    bool TryAcquire(const std::string& path, int64_t* owner, std::string* error);
    void Release();
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace kv
