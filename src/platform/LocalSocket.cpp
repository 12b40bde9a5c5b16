/*
 * Carries length-prefixed messages over Unix stream sockets under per-call deadlines. CLocalSocket
 * owns one descriptor, closed by Close, the destructor or move assignment, together with the
 * peer's user id, which is read on connect or adopt. SendMessage and ReceiveMessage frame each
 * message with a 4-byte big-endian length and move the bytes through SendAll and ReceiveAll. Those
 * use non-blocking calls and wait with poll until one absolute deadline taken from NowMs.
 * LocalSocketAddress builds the address, reaching through an open descriptor of the parent folder
 * when the path is too long.
 */
#include "platform/LocalSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kv {

namespace errc {
// The platform's error codes for socket failures, so callers can compare a Status against them.
const int kTimedOut = ETIMEDOUT;
const int kConnectionClosed = ECONNRESET;
const int kConnectionRefused = ECONNREFUSED;
const int kMessageTooLong = EMSGSIZE;
const int kNameTooLong = ENAMETOOLONG;
}  // namespace errc

namespace {

// A monotonic clock, so changes of the wall clock never move a deadline.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until fd is ready for events or the deadline passes.
Status WaitFor(int fd, short events, int64_t deadline) {
    for (;;) {
        // The time left is recomputed on each pass, so a poll interrupted by a signal never
        // extends the deadline.
        const int64_t left = deadline - NowMs();
        if (left <= 0) return Status::FromErrno(ETIMEDOUT);
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        // A positive count also covers error and hang-up events; the following send or recv then
        // reports them.
        if (n > 0) return Status::Ok();
        if (n == 0) return Status::FromErrno(ETIMEDOUT);
        if (errno != EINTR) return Status::FromErrno(errno);
    }
}

}  // namespace

// When *folderFd is set, the caller must keep that descriptor open until it has used the address
// and then close it, since the address names the folder through it.
Status LocalSocketAddress(const std::string& path, void* addr, size_t addrSize, int* folderFd,
                          unsigned* length) {
    *folderFd = -1;
    auto* un = static_cast<sockaddr_un*>(addr);
    std::memset(un, 0, addrSize);
    un->sun_family = AF_UNIX;
    std::string name = path;
    if (name.size() >= sizeof(un->sun_path)) {
        // A data folder deep in the tree: the kernel's limit on the address
        // is met by going through the folder's descriptor, which names the
        // same folder in a few bytes.
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return Status::FromErrno(ENAMETOOLONG);
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Status::FromErrno(errno);
        *folderFd = fd;
        // For example, a socket named sock in a too-deep folder opened as descriptor 7 gets the
        // address /proc/self/fd/7/sock.
        name = "/proc/self/fd/" + std::to_string(fd) + path.substr(slash);
        if (name.size() >= sizeof(un->sun_path)) return Status::FromErrno(ENAMETOOLONG);
    }
    std::memcpy(un->sun_path, name.data(), name.size());
    *length = static_cast<unsigned>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    return Status::Ok();
}

CLocalSocket::~CLocalSocket() {
    Close();
}

CLocalSocket::CLocalSocket(CLocalSocket&& other) noexcept
    : fd_(other.fd_), peerUid_(other.peerUid_) {
    // The source gives up the descriptor so that its destructor does not close it a second time.
    other.fd_ = -1;
}

CLocalSocket& CLocalSocket::operator=(CLocalSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        peerUid_ = other.peerUid_;
        other.fd_ = -1;
    }
    return *this;
}

void CLocalSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

CLocalSocket CLocalSocket::Adopt(int fd) {
    CLocalSocket socket;
    socket.fd_ = fd;
    socket.ReadPeer();
    return socket;
}

void CLocalSocket::ReadPeer() {
    ucred cred{};
    socklen_t size = sizeof(cred);
    // SO_PEERCRED yields the credentials of the process at the other end of the connection.
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0)
        peerUid_ = cred.uid;
    else
        peerUid_ = UINT32_MAX;  // unknown: never taken for the own user
}

Status CLocalSocket::Connect(const std::string& path) {
    Close();
    sockaddr_un addr;
    int folderFd = -1;
    unsigned length = 0;
    Status s = LocalSocketAddress(path, &addr, sizeof(addr), &folderFd, &length);
    if (!s.ok()) return s;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        s = Status::FromErrno(errno);
    } else if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        s = Status::FromErrno(errno);
        ::close(fd);
    } else {
        fd_ = fd;
        ReadPeer();
    }
    // The folder descriptor is needed only while connect resolves the address, so it is closed
    // whatever the result.
    if (folderFd >= 0) ::close(folderFd);
    return s;
}

Status CLocalSocket::SendAll(const char* data, size_t size, int64_t deadline) {
    while (size > 0) {
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (Status s = WaitFor(fd_, POLLOUT, deadline); !s.ok()) return s;
            continue;
        }
        // EPIPE and a zero-byte send are both reported as ECONNRESET, matching
        // errc::kConnectionClosed; MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of
        // a signal.
        return Status::FromErrno(n < 0 ? (errno == EPIPE ? ECONNRESET : errno) : ECONNRESET);
    }
    return Status::Ok();
}

Status CLocalSocket::ReceiveAll(char* data, size_t size, int64_t deadline) {
    while (size > 0) {
        const ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        // Zero bytes means the peer closed, reported as ECONNRESET even in the middle of a
        // message.
        if (n == 0) return Status::FromErrno(ECONNRESET);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (Status s = WaitFor(fd_, POLLIN, deadline); !s.ok()) return s;
            continue;
        }
        return Status::FromErrno(errno);
    }
    return Status::Ok();
}

bool CLocalSocket::WaitReadable(int timeoutMs) {
    return fd_ >= 0 && WaitFor(fd_, POLLIN, NowMs() + timeoutMs).ok();
}

Status CLocalSocket::SendMessage(std::string_view data, int timeoutMs) {
    if (fd_ < 0) return Status::FromErrno(EBADF);
    if (data.size() > UINT32_MAX) return Status::FromErrno(EMSGSIZE);
    const auto size = static_cast<uint32_t>(data.size());
    std::string frame;
    frame.reserve(4 + data.size());
    // The length goes first, most significant byte first: a 300-byte message starts 00 00 01 2C.
    // Header and body go out from one buffer.
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
    frame.append(data);
    return SendAll(frame.data(), frame.size(), NowMs() + timeoutMs);
}

Status CLocalSocket::ReceiveMessage(std::string* data, size_t maxSize, int timeoutMs) {
    if (fd_ < 0) return Status::FromErrno(EBADF);
    const int64_t deadline = NowMs() + timeoutMs;
    unsigned char head[4];
    // Header and body share one deadline, so timeoutMs bounds the whole message.
    if (Status s = ReceiveAll(reinterpret_cast<char*>(head), 4, deadline); !s.ok()) return s;
    const uint32_t size = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) |
                          (uint32_t{head[2]} << 8) | uint32_t{head[3]};
    // The length is checked against maxSize before any memory is taken for the body.
    if (size > maxSize) return Status::FromErrno(EMSGSIZE);
    data->assign(size, '\0');
    return ReceiveAll(data->data(), size, deadline);
}

}  // namespace kv
