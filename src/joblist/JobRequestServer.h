#pragma once
// CJobRequestServer lets the process that owns the job list take requests
// from other processes of the same user: a second window handing its paths,
// `kestrovane-cli add`, `pause`, `delete`... It listens on the socket
// "Kestrovane.socket" in the data folder (mode 0600 in the private folder;
// a socket left by an owner that died is replaced) while the owner holds
// the folder's lock. A peer of another user id (SO_PEERCRED) is answered
// "refused" and nothing is done.
//
// No request is lost when the owner goes in between. A worker thread
// accepts a connection and reads its one request; the request is then
// posted to the owner's thread, which carries it out and writes the answer
// in the same step (the handler saves the list before it returns). A
// request that has not been carried out when the owner closes the server
// is never carried out: its connection is closed without an answer. So a
// caller that sees the connection close without an answer knows that
// nothing was done; it takes the lock itself once the owner let it go (or
// asks the next owner). Only a crash of the owner between carrying out a
// request and answering it can leave that unclear; an `add` carries its
// job's id, so a caller that adds again finds the job already there.
//
// Open and Close on the owner's thread; Close must come before the owner
// lets go of the lock. The handler runs on the owner's thread (through the
// poster).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "joblist/JobRequest.h"
#include "platform/LocalSocket.h"
#include "platform/LocalSocketServer.h"
#include "tasks/MessageQueue.h"

namespace kv {

class CJobRequestServer {
  public:
    static constexpr char kSocketName[] = "Kestrovane.socket";
    // How long a connected peer may take to send its request.
    static constexpr int kRequestTimeoutMs = 5000;
    // How long the owner waits for the peer to take its answer.
    static constexpr int kAnswerTimeoutMs = 5000;
    using Handler = std::function<JobAnswer(const JobRequest&)>;

    CJobRequestServer(IMessagePoster& poster, Handler handler);
    ~CJobRequestServer();
    CJobRequestServer(const CJobRequestServer&) = delete;
    CJobRequestServer& operator=(const CJobRequestServer&) = delete;

    static std::string SocketPath(const std::string& dataFolder);
    // Whether a peer of peerUid may hand requests to an owner of ownUid.
    static bool PeerAllowed(uint32_t peerUid, uint32_t ownUid) { return peerUid == ownUid; }
    // The answer a peer of another user gets.
    static JobAnswer RefusedAnswer();

    // Listens in dataFolder. The caller holds the folder's lock.
    Status Open(const std::string& dataFolder);
    // Stops taking requests; those not yet carried out never are.
    void Close();
    bool IsOpen() const { return listener_.IsListening(); }

  private:
    // What the posted steps share with the server: they may run after it
    // closed (and went), and then do nothing. Owner thread only.
    struct Shared {
        Handler handler;
        bool open = false;
    };

    void Serve();
    void Take(CLocalSocket connection);

    IMessagePoster& poster_;
    std::shared_ptr<Shared> shared_;
    CLocalSocketServer listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    uint32_t uid_ = 0;
};

}  // namespace kv
