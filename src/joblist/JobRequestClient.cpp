/*
 * Delivers one request to the owner listening on the data folder's socket: connect, send within
 * the server's request timeout, then wait up to answerTimeoutMs for one answer frame no larger
 * than kMaxSize. Each way this can end maps onto one Delivery value.
 */
#include "joblist/JobRequestClient.h"

#include "joblist/JobRequestServer.h"
#include "platform/LocalSocket.h"

namespace kv {

CJobRequestClient::Delivery CJobRequestClient::Send(const std::string& dataFolder,
                                                    const JobRequest& request, JobAnswer* answer,
                                                    int answerTimeoutMs) {
    CLocalSocket socket;
    if (!socket.Connect(CJobRequestServer::SocketPath(dataFolder)).ok()) return Delivery::kNoOwner;
    const Status sent =
        socket.SendMessage(EncodeRequest(request), CJobRequestServer::kRequestTimeoutMs);
    // An owner that closed before reading the request did not carry it out.
    if (!sent.ok()) {
        return sent.code() == errc::kTimedOut ? Delivery::kTimedOut : Delivery::kDropped;
    }
    std::string text;
    const Status received = socket.ReceiveMessage(&text, JobRequest::kMaxSize, answerTimeoutMs);
    if (received.code() == errc::kConnectionClosed) return Delivery::kDropped;
    // Once the request was sent, the owner may have carried it out, so any other failure counts as
    // kTimedOut, not kDropped.
    if (!received.ok() || !DecodeAnswer(text, answer)) return Delivery::kTimedOut;
    return Delivery::kAnswered;
}

}  // namespace kv
