#pragma once
// CJobRequestHandler carries out, on the job list its process owns, the
// requests that other processes hand over (see JobRequest): through the
// scheduler's own commands and checks, with the scheduler's prompter asking
// the owner's questions, and the list saved before the answer goes back.
// Its answers read as the command line's own results: the new job's id, or
// the refusal with its reason, and the exit status. Commands it does not
// know ("open" belongs to a window) are answered with a refusal.
//
// Not thread-safe: the owner's thread only, like the scheduler.

#include <string>

#include "joblist/JobManager.h"
#include "joblist/JobRequest.h"
#include "joblist/JobScheduler.h"

namespace kv {

class CJobRequestHandler {
  public:
    CJobRequestHandler(CJobManager& manager, CJobScheduler& scheduler)
        : manager_(manager), scheduler_(scheduler) {}

    JobAnswer Handle(const JobRequest& request);

    // Whether command is one this handler carries out.
    static bool Handles(const std::string& command);

  private:
    // The index of a job id or 1-based row number; -1 (with *answer set)
    // when there is none.
    int Resolve(const std::string& text, JobAnswer* answer) const;
    JobAnswer Add(const JobRequest& request);
    JobAnswer Start(const JobRequest& request);
    JobAnswer Undo(const JobRequest& request);
    JobAnswer Failed(std::string message) const;
    // The job list could not be saved: the answer says so.
    bool Saved(JobAnswer* answer);

    CJobManager& manager_;
    CJobScheduler& scheduler_;
};

}  // namespace kv
