#include "joblist/JobRequestServer.h"

#include "platform/Path.h"
#include "platform/System.h"

namespace kv {

CJobRequestServer::CJobRequestServer(IMessagePoster& poster, Handler handler)
    : poster_(poster), shared_(std::make_shared<Shared>()) {
    shared_->handler = std::move(handler);
}

CJobRequestServer::~CJobRequestServer() {
    Close();
}

std::string CJobRequestServer::SocketPath(const std::string& dataFolder) {
    return path::Join(dataFolder, kSocketName);
}

JobAnswer CJobRequestServer::RefusedAnswer() {
    JobAnswer answer;
    answer.status = 1;
    answer.err = "refused: the job list belongs to another user";
    return answer;
}

Status CJobRequestServer::Open(const std::string& dataFolder) {
    Close();
    uid_ = UserId();
    if (Status s = listener_.Listen(SocketPath(dataFolder)); !s.ok()) return s;
    shared_->open = true;
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
    return Status::Ok();
}

void CJobRequestServer::Close() {
    // From here on a posted request is dropped unanswered: not carried out.
    shared_->open = false;
    stop_ = true;
    // The accepting thread wakes now instead of at the end of its wait.
    listener_.StopAccepting();
    if (thread_.joinable()) thread_.join();
    listener_.Close();
}

void CJobRequestServer::Serve() {
    while (!stop_) {
        CLocalSocket connection;
        // Close wakes the wait (StopAccepting); the timeout only bounds it.
        if (!listener_.Accept(&connection, 100).ok()) continue;
        Take(std::move(connection));
    }
}

void CJobRequestServer::Take(CLocalSocket connection) {
    // A slow peer does not hold up Close: the wait for its first byte
    // looks at the stop mark in short steps.
    bool readable = false;
    for (int waited = 0; !readable && !stop_ && waited < kRequestTimeoutMs; waited += 100)
        readable = connection.WaitReadable(100);
    std::string text;
    if (!readable ||
        !connection.ReceiveMessage(&text, JobRequest::kMaxSize, kRequestTimeoutMs).ok())
        return;
    // Read first and then refused, so that the peer is not cut off while
    // it still writes and does get its answer.
    if (!PeerAllowed(connection.PeerUid(), uid_)) {
        connection.SendMessage(EncodeAnswer(RefusedAnswer()), kAnswerTimeoutMs);
        return;
    }
    JobRequest request;
    if (!DecodeRequest(text, &request)) {
        JobAnswer answer;
        answer.status = 2;
        answer.err =
            "the owner of the job list did not understand the request (another "
            "version of Kestrovane?)";
        connection.SendMessage(EncodeAnswer(answer), kAnswerTimeoutMs);
        return;
    }
    auto socket = std::make_shared<CLocalSocket>(std::move(connection));
    // Carried out and answered in one step on the owner's thread; a step
    // that never runs (the queue closed) drops the connection unanswered.
    poster_.Post([shared = shared_, socket, request = std::move(request)] {
        if (!shared->open) return;
        const JobAnswer answer = shared->handler(request);
        socket->SendMessage(EncodeAnswer(answer), kAnswerTimeoutMs);
    });
}

}  // namespace kv
