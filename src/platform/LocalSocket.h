#pragma once
// CLocalSocket is one connected Unix-domain stream socket: the client end a
// process opens to the owner of a job list, or the end the owner accepted.
// It carries messages framed by a 4-byte big-endian length, each read and
// write bounded by a deadline so that a hung peer cannot hang the caller,
// and it knows the user id of the process at the other end (SO_PEERCRED),
// which the kernel vouches for.
//
// Not thread-safe: one thread uses an object at a time; it may be handed
// from one thread to another (it is movable).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace kv {

// Error codes of socket calls that callers tell apart.
namespace errc {
extern const int kTimedOut;           // ETIMEDOUT: the peer did not answer in time
extern const int kConnectionClosed;   // ECONNRESET: the peer closed before a whole message
extern const int kConnectionRefused;  // ECONNREFUSED: nobody listens on the path
extern const int kMessageTooLong;     // EMSGSIZE: a frame longer than the limit
extern const int kNameTooLong;        // ENAMETOOLONG
}  // namespace errc

class CLocalSocket {
  public:
    CLocalSocket() = default;
    ~CLocalSocket();
    CLocalSocket(CLocalSocket&& other) noexcept;
    CLocalSocket& operator=(CLocalSocket&& other) noexcept;
    CLocalSocket(const CLocalSocket&) = delete;
    CLocalSocket& operator=(const CLocalSocket&) = delete;

    // Connects to the socket at path. kNotFound when there is no socket
    // file, kConnectionRefused when nobody listens on it (its owner died).
    Status Connect(const std::string& path);

    // Sends data as one frame; fails with kTimedOut when the peer does not
    // take it within timeoutMs.
    Status SendMessage(std::string_view data, int timeoutMs);
    // Receives one frame into *data. kConnectionClosed when the peer closed
    // the connection before a whole frame came, kTimedOut when it did not
    // come within timeoutMs, kMessageTooLong (nothing more read) when the
    // frame announces more than maxSize bytes.
    Status ReceiveMessage(std::string* data, size_t maxSize, int timeoutMs);

    // Waits up to timeoutMs until something (or the peer's end) can be read.
    bool WaitReadable(int timeoutMs);

    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // The real user id of the peer process, as the kernel recorded it when
    // the connection was made.
    uint32_t PeerUid() const { return peerUid_; }

    // Used by CLocalSocketServer for an accepted descriptor.
    static CLocalSocket Adopt(int fd);

  private:
    Status SendAll(const char* data, size_t size, int64_t deadline);
    Status ReceiveAll(char* data, size_t size, int64_t deadline);
    void ReadPeer();

    int fd_ = -1;
    uint32_t peerUid_ = UINT32_MAX;
};

// Fills the address of a Unix-domain socket at path into addr (a struct
// sockaddr_un of addrSize bytes); a path longer than sun_path is reached
// through the descriptor of its folder, *folderFd (to be closed by the
// caller, -1 when not used). Shared by the client and the server.
Status LocalSocketAddress(const std::string& path, void* addr, size_t addrSize, int* folderFd,
                          unsigned* length);

}  // namespace kv
