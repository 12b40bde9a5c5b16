#pragma once
// CLocalSocketServer listens on a Unix-domain stream socket in the file
// system, private to the user (mode 0600, set before anyone can connect).
// The caller must own the folder's lock: a socket file found at the path is
// then left over by an owner that died (kill -9) and is replaced. Close
// removes the socket file only while it is still the one this server made.
//
// Not thread-safe: Listen and Close on one thread; Accept may run on a
// worker thread between them (Close must not run while Accept is called).
// StopAccepting may be called from any thread while Accept runs.

#include <cstdint>
#include <string>

#include "platform/LocalSocket.h"
#include "platform/Status.h"

namespace kv {

class CLocalSocketServer {
  public:
    CLocalSocketServer() = default;
    ~CLocalSocketServer();
    CLocalSocketServer(const CLocalSocketServer&) = delete;
    CLocalSocketServer& operator=(const CLocalSocketServer&) = delete;

    // Creates the socket at path and listens. kExists when something that
    // is not a socket is in the way (it is left alone).
    Status Listen(const std::string& path);
    // Waits up to timeoutMs for a connection. kTimedOut when none came.
    Status Accept(CLocalSocket* connection, int timeoutMs);
    // Ends the listening at once: an Accept waiting on another thread
    // returns, and every later one fails without waiting. Connections not
    // yet accepted are dropped unanswered. The socket file stays until Close.
    void StopAccepting();
    void Close();
    bool IsListening() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};

}  // namespace kv
