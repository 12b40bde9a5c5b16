#pragma once
// COpenJobList is the job list one command of kestrovane-cli works on: the
// data folder's list opened under its lock (or read-only beside its owner),
// with the loop, the scheduler and the answers to questions that run it on
// the command line. Single-threaded: the job worker reaches it only through
// the scheduler's queued messages.

#include <cstdint>
#include <memory>
#include <string>

#include "cli/CliLoop.h"
#include "cli/CliPrompter.h"
#include "exec/ExecResult.h"
#include "joblist/JobManager.h"
#include "joblist/JobRequestHandler.h"
#include "joblist/JobRequestServer.h"
#include "joblist/JobScheduler.h"

namespace kv::cli {

// The job list that one command works on, opened with its lock, together
// with what runs it on the command line: the loop, the scheduler and the
// answers to questions.
class COpenJobList : public IJobListListener {
  public:
    explicit COpenJobList(bool yes) : prompter_(yes) {}

    // Opens the job list; false (with the message printed) when it cannot.
    // With readOnlyFallback, a job list that another process owns is opened
    // read-only from its last saved catalogue (for commands that only show
    // it), and stderr says whose it is and how old the figures are. A
    // catalogue that the system fails to read fails every command and is
    // left as it is. One that is damaged was set aside by the manager: the
    // command that found it says where and stops (false) without doing
    // anything else, since what it was asked to do was meant for the lost
    // list; the next command works on the empty list.
    bool Open(const std::string& dataDir, bool readOnlyFallback);
    // Open without a word when another process owns the list (the caller
    // hands its request to that owner instead): false, with
    // Manager().IsLockedByOther() set.
    bool OpenOrFindOwner(const std::string& dataDir);
    // Opens the list another process owns read-only, without a word: to
    // build a job that is handed to the owner.
    bool OpenQuietlyReadOnly() { return manager_.OpenReadOnly(manager_.DataFolder()); }

    // Saves and lets go of the job list.
    bool Close();

    CJobManager& Manager() { return manager_; }
    CJobScheduler& Scheduler() { return *scheduler_; }
    CCliPrompter& Prompter() { return prompter_; }

    // The index of JOB (an id, or a 1-based row number).
    int Resolve(const std::string& text);

    // Runs jobs by the scheduling rules until none is running or waiting to
    // start; with startNext false only the job already running is waited
    // for. Ctrl-C pauses the running job; a shutdown (SIGTERM) or a closed
    // terminal (SIGHUP) stops it keeping it scheduled, as closing the
    // program does, so that the next `run` continues it. Returns the exit
    // status.
    int RunJobs(bool startNext = true);

    bool AnyScheduled() const { return CountInState(JobState::SCHEDULED) > 0; }

    int CountInState(JobState state) const;

    // IJobListListener
    void OnProgress(int index, const CJobStatus& status, const JobTiming& timing) override;

    void OnJobEnded(int index, ExecResult result) override;

  private:
    bool OpenReadOnly();
    // While jobs run here, other processes hand their requests to this one.
    void TakeRequests();
    JobAnswer HandleRequest(const JobRequest& request);

    static std::string AgeText(int64_t seconds);

    CJobManager manager_;
    CCliLoop loop_;
    CCliPrompter prompter_;
    std::unique_ptr<CJobScheduler> scheduler_;
    bool terminal_ = false;
    bool failed_ = false;
    bool startNextPending_ = false;
    uint64_t lastDraw_ = 0;
    bool quietWhenOwned_ = false;
    bool runStartsNext_ = false;
    std::unique_ptr<CJobRequestHandler> requestHandler_;
    std::unique_ptr<CJobRequestServer> requestServer_;
};

}  // namespace kv::cli
