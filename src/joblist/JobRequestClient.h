#pragma once
// CJobRequestClient hands one request to the process that owns the job list
// (see CJobRequestServer for what each outcome means) and waits, bounded,
// for its answer. Stateless: safe from any thread.

#include <string>

#include "joblist/JobRequest.h"

namespace kv {

class CJobRequestClient {
  public:
    enum class Delivery {
        kAnswered,  // *answer holds the owner's answer
        kNoOwner,   // nobody listens: the owner is gone or does not take requests
        kDropped,   // the owner closed the connection unanswered: nothing was done
        kTimedOut,  // no answer in time: the owner may still carry it out
    };

    // Sends request to the owner of the job list in dataFolder.
    static Delivery Send(const std::string& dataFolder, const JobRequest& request,
                         JobAnswer* answer, int answerTimeoutMs);
};

}  // namespace kv
