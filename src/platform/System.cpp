// POSIX implementations of the services in System.h.

#include "platform/System.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Path.h"

namespace kv {

// getrandom may return fewer bytes than asked, so this loops until all size bytes are filled. A
// signal interruption (EINTR) retries and any other error is returned. Size 0 returns Ok without a
// call.
Status RandomBytes(void* buffer, size_t size) {
    char* p = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::FromErrno(errno);
        }
        // Advances by what was returned: asking 300 and getting 256 leaves 44 for the next pass.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return Status::Ok();
}

std::string ExecutableFolder() {
    char buffer[4096];
    // readlink appends no NUL, so the string is built from the returned length n. Failure (-1) or
    // an empty result gives "".
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return path::Parent(std::string(buffer, static_cast<size_t>(n)));
}

std::string GetEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

int TerminalWidth() {
    winsize ws{};
    // Fails when stdout is not a terminal (a file or a pipe), which gives 0.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_col;
}

int64_t ProcessId() {
    return static_cast<int64_t>(::getpid());
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

int64_t UnixTime() {
    return static_cast<int64_t>(::time(nullptr));
}

uint32_t UserId() {
    return static_cast<uint32_t>(::getuid());
}

std::string LocalTimeText(int64_t unixTime) {
    const time_t t = static_cast<time_t>(unixTime);
    struct tm local {};
    if (::localtime_r(&t, &local) == nullptr) return std::string();
    char text[32];
    // strftime returns 0 when the text does not fit in 32 bytes, so the result is then "".
    size_t n = ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, n);
}

bool ReadSecretFromTerminal(const std::string& prompt, std::string* secret) {
    secret->clear();
    // /dev/tty reaches the controlling terminal even when stdin is redirected. O_NOCTTY keeps it
    // from becoming this process's controlling terminal.
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    termios saved{};
    // When tcgetattr fails, the line is read with echo left as it is, and nothing is restored
    // afterwards.
    const bool haveTerm = ::tcgetattr(fd, &saved) == 0;
    if (haveTerm) {
        termios quiet = saved;
        // ECHO off hides the typed characters. ECHONL still echoes the final newline, so output
        // after Enter starts on a fresh line. TCSAFLUSH below discards input typed before the
        // prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ssize_t ignored = ::write(fd, prompt.data(), prompt.size());
    (void)ignored;
    bool ok = false;
    char c = 0;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        // A signal ends the read with false instead of retrying, so the saved mode is still
        // restored below.
        if (n < 0 && errno == EINTR) break;
        if (n <= 0) break;
        // CR or LF ends the secret and is not stored. End of input before either returns false and
        // leaves the partial text in *secret.
        if (c == '\n' || c == '\r') {
            ok = true;
            break;
        }
        secret->push_back(c);
    }
    if (haveTerm) ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    return ok;
}

CProcessLock::~CProcessLock() {
    Release();
}

void CProcessLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing drops the lock
        fd_ = -1;
    }
}

bool CProcessLock::TryAcquire(const std::string& path, int64_t* owner, std::string* error) {
    *owner = 0;
    error->clear();
    // O_NOFOLLOW refuses a symlink as the last component. 0600 makes a new lock file readable and
    // writable by its owner only.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = Status::FromErrno(errno).Message() + " " + path;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        if (code == EWOULDBLOCK) {
            char text[32] = {};
            // text is zero-filled and at most 31 bytes are read, so strtoll sees a terminated
            // string. It stops at the newline, and unreadable or non-numeric content leaves *owner
            // at 0.
            ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            if (n > 0) *owner = std::strtoll(text, nullptr, 10);
        } else {
            *error = Status::FromErrno(code).Message() + " " + path;
        }
        ::close(fd);
        return false;
    }
    // Truncating first keeps a shorter pid from leaving digits of an older, longer one. A failed
    // write still leaves the lock held.
    std::string pid = std::to_string(ProcessId()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        ssize_t ignored = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)ignored;
    }
    // The descriptor stays open: closing it drops the lock.
    fd_ = fd;
    return true;
}

Status FreeSpace(const std::string& path, int64_t* bytes, std::string* where) {
    // A job's target folder is often made by the job itself: the space is
    // that of the folder it will be made in.
    std::string probe = path.empty() ? std::string("/") : path;
    for (;;) {
        struct statvfs info;
        // On success the result is f_bavail (blocks left to unprivileged users) times f_frsize:
        // 1000 blocks of 4096 bytes give 4096000.
        if (::statvfs(probe.c_str(), &info) == 0) {
            // Some FUSE file systems (fusefat among them) report no blocks
            // at all: their free space is unknown, not zero, and must not
            // refuse a job.
            if (info.f_blocks == 0) return Status::FromErrno(errc::kNotSupported);
            *bytes = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
            if (where) *where = probe;
            return Status::Ok();
        }
        const int code = errno;
        // Only a missing component moves the probe up. Other errors, such as EACCES, and a failure
        // at "/" are returned as they are.
        if ((code != ENOENT && code != ENOTDIR) || probe == "/") return Status::FromErrno(code);
        const size_t slash = probe.find_last_of('/');
        if (slash == std::string::npos) return Status::FromErrno(code);
        // Trims the last component: "/mnt/x/new/sub" becomes "/mnt/x/new", then "/mnt/x", and
        // "/data" becomes "/". A relative path without a slash stops at the check above.
        probe = slash == 0 ? std::string("/") : probe.substr(0, slash);
    }
}

}  // namespace kv
