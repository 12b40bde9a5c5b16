#include "platform/LocalSocketServer.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv {

CLocalSocketServer::~CLocalSocketServer() {
    Close();
}

Status CLocalSocketServer::Listen(const std::string& path) {
    Close();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return Status::FromErrno(EEXIST);
        // The lock is ours, so its listener is gone: a stale socket.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Status::FromErrno(errno);
    }
    sockaddr_un addr;
    int folderFd = -1;
    unsigned length = 0;
    Status s = LocalSocketAddress(path, &addr, sizeof(addr), &folderFd, &length);
    if (!s.ok()) return s;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        s = Status::FromErrno(errno);
    } else if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        s = Status::FromErrno(errno);
        ::close(fd);
    } else if (::chmod(addr.sun_path, 0600) != 0 || ::lstat(addr.sun_path, &st) != 0) {
        // Bound but not yet listening: nobody could have connected to it.
        s = Status::FromErrno(errno);
        ::unlink(addr.sun_path);
        ::close(fd);
    } else if (::listen(fd, 16) != 0) {
        s = Status::FromErrno(errno);
        ::unlink(addr.sun_path);
        ::close(fd);
    } else {
        fd_ = fd;
        path_ = path;
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    if (folderFd >= 0) ::close(folderFd);
    return s;
}

Status CLocalSocketServer::Accept(CLocalSocket* connection, int timeoutMs) {
    if (fd_ < 0) return Status::FromErrno(EBADF);
    pollfd p{fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    if (n == 0) return Status::FromErrno(ETIMEDOUT);
    if (n < 0) return Status::FromErrno(errno == EINTR ? ETIMEDOUT : errno);
    // A listening socket hangs up only once StopAccepting shut it down.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Status::FromErrno(EINVAL);
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // The peer went away between poll and accept: nothing to take.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
            return Status::FromErrno(ETIMEDOUT);
        return Status::FromErrno(errno);
    }
    *connection = CLocalSocket::Adopt(fd);
    return Status::Ok();
}

void CLocalSocketServer::StopAccepting() {
    // shutdown(2) on a listening socket wakes a poll on it and makes accept
    // fail, without closing the descriptor under the waiting thread.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void CLocalSocketServer::Close() {
    if (fd_ < 0) return;
    // Only our own socket file goes: after a stale-lock takeover another
    // owner's may stand there.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        static_cast<uint64_t>(st.st_dev) == device_ && static_cast<uint64_t>(st.st_ino) == inode_)
        ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace kv
