/*
 * Carries out a decoded request on the owned job list and builds the answer the caller ends with.
 * add, start/restart/run and undo have their own methods; pause, delete, up, down and drives share
 * Handle's path, which resolves request.job to a row and calls the matching scheduler command.
 * Every path that changed the list saves it through Saved before answering, and a failed save
 * turns the answer into a failure. kUsage marks a request the caller got wrong (no such job, no
 * drives, unreadable job XML), kFailed a refusal or a failed save.
 */
#include "joblist/JobRequestHandler.h"

#include <memory>
#include <vector>

#include "jobs/JobFile.h"
#include "jobs/JobText.h"
#include "jobs/UndoRecord.h"
#include "platform/System.h"

namespace kv {

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

}  // namespace

bool CJobRequestHandler::Handles(const std::string& command) {
    // "open" is not listed, so Handle answers it with the refusal that names the owner's process
    // id.
    for (const char* known :
         {"add", "start", "restart", "run", "pause", "delete", "up", "down", "drives", "undo"}) {
        if (command == known) return true;
    }
    return false;
}

JobAnswer CJobRequestHandler::Failed(std::string message) const {
    JobAnswer answer;
    answer.status = kFailed;
    answer.err = std::move(message);
    return answer;
}

bool CJobRequestHandler::Saved(JobAnswer* answer) {
    // SaveIfChanged returns true when nothing changed, so a request that changed nothing still
    // succeeds.
    if (manager_.SaveIfChanged()) return true;
    *answer = Failed("the job list could not be saved in " + manager_.DataFolder());
    return false;
}

int CJobRequestHandler::Resolve(const std::string& text, JobAnswer* answer) const {
    const int index = manager_.IndexOfNamed(text);
    if (index >= 0) return index;
    answer->status = kUsage;
    answer->err = "no job \"" + text + "\" (give a job id or a row number; see `list`)";
    return -1;
}

JobAnswer CJobRequestHandler::Handle(const JobRequest& request) {
    if (request.command == "add") return Add(request);
    if (request.command == "start" || request.command == "restart" || request.command == "run")
        return Start(request);
    if (request.command == "undo") return Undo(request);
    if (!Handles(request.command)) {
        JobAnswer answer;
        answer.status = kUsage;
        answer.err = "the owner of the job list (process id " + std::to_string(ProcessId()) +
                     ") does not take \"" + request.command + "\" requests";
        return answer;
    }
    JobAnswer answer;
    const int index = Resolve(request.job, &answer);
    if (index < 0) return answer;
    const CJob& job = *manager_.At(index);
    const std::string id = job.id;
    bool done = false;
    if (request.command == "pause") {
        done = scheduler_.Pause(index);
        if (!done)
            return Failed("job " + id + " is " + StateText(job) +
                          "; only a scheduled job can be paused");
    } else if (request.command == "delete") {
        done = scheduler_.Delete(index);
        if (!done) return Failed("job " + id + " was not deleted: the question was answered No");
    } else if (request.command == "up" || request.command == "down") {
        const bool up = request.command == "up";
        done = up ? scheduler_.MoveUp(index) : scheduler_.MoveDown(index);
        if (!done) return Failed("job " + id + " is already " + (up ? "first" : "last"));
    } else if (request.command == "drives") {
        // All three drives empty would change nothing, so it is a usage error rather than a
        // refusal.
        if (request.sourceDrive.empty() && request.targetDrive.empty() &&
            request.backupDrive.empty()) {
            answer.status = kUsage;
            answer.err = "drives needs --source, --target or --backup";
            return answer;
        }
        done = scheduler_.ChangeDrives(index, request.sourceDrive, request.targetDrive,
                                       request.backupDrive);
        if (!done) return Failed("job " + id + " keeps its drives");
    }
    // The result is not needed: on a failed save Saved has already replaced answer with the
    // failure.
    Saved(&answer);
    return answer;
}

JobAnswer CJobRequestHandler::Add(const JobRequest& request) {
    std::vector<std::unique_ptr<CJob>> jobs;
    // A request carries exactly one job; a nonzero result from Parse, or zero or several jobs, is
    // a usage error.
    if (CJobFile::Parse(request.jobXml, &jobs) != 0 || jobs.size() != 1) {
        JobAnswer answer;
        answer.status = kUsage;
        answer.err = "the job handed to the owner of the job list could not be read";
        return answer;
    }
    std::unique_ptr<CJob> job = std::move(jobs.front());
    JobAnswer answer;
    // out holds the id with a newline, as the caller prints it on stdout; a repeated request gets
    // the same answer.
    answer.out = job->id + "\n";
    // The same job handed again after an answer that got lost: it is here.
    if (manager_.Find(*job) >= 0) return answer;
    // The caller checked it against its view of the drives; the owner runs
    // it, so it checks again against its own.
    if (const std::string refusal = CJobScheduler::CheckNewJob(*job, manager_.Volumes());
        !refusal.empty())
        return Failed(refusal);
    // request.run asks the scheduler to start the job by its scheduling rules.
    scheduler_.AddJob(std::move(job), request.run);
    if (!Saved(&answer)) return answer;
    return answer;
}

JobAnswer CJobRequestHandler::Start(const JobRequest& request) {
    JobAnswer answer;
    int index = -1;
    if (!request.job.empty()) {
        index = Resolve(request.job, &answer);
        if (index < 0) return answer;
    } else {
        // `run` without a job: the first scheduled job, unless one runs.
        if (scheduler_.IsJobRunning()) return answer;
        for (int i = 0; i < manager_.Count() && index < 0; ++i) {
            if (manager_.At(i)->state == JobState::SCHEDULED) index = i;
        }
        if (index < 0) {
            // Status stays 0: an empty schedule is reported, not treated as a failure.
            answer.err = "No job is scheduled";
            return answer;
        }
    }
    const CJob& job = *manager_.At(index);
    const std::string id = job.id;
    if (request.command == "restart") {
        if (!scheduler_.CanRestart(index))
            return Failed("job " + id + " cannot be restarted while it is " + StateText(job));
        if (!scheduler_.Restart(index))
            return Failed("job " + id + " was not restarted: the question was answered No");
    } else if (!scheduler_.Start(index)) {
        // Start also returns false for a job that already runs or is scheduled; that ends as
        // success, like a fresh start.
        if (manager_.IsRunning(job) || job.state == JobState::SCHEDULED) {
            // Running or waiting already: nothing to change.
        } else {
            return Failed("job " + id + " was not started: it is " + StateText(job));
        }
    }
    if (!Saved(&answer)) return answer;
    // With status 0, err tells the caller where the job went: "runs" when it has an executor now,
    // "waits" otherwise, e.g. "job 1A2B3C4D waits in the process that owns the job list (process
    // id 812)".
    answer.err = "job " + id + (manager_.IsRunning(*manager_.At(index)) ? " runs" : " waits") +
                 " in the process that owns the job list (process id " +
                 std::to_string(ProcessId()) + ")";
    return answer;
}

// The undo job is added and started by the scheduling rules, as the
// window's Job > Undo does: it runs at once when nothing else runs.
JobAnswer CJobRequestHandler::Undo(const JobRequest& request) {
    JobAnswer answer;
    const int index = Resolve(request.job, &answer);
    if (index < 0) return answer;
    const std::string id = manager_.At(index)->id;
    int undoIndex = -1;
    Status recordError;
    // On success undoIndex is the row of the new undo job; recordError matters only for kRecord.
    const CJobManager::UndoRefusal refusal = scheduler_.Undo(index, &undoIndex, &recordError);
    if (refusal != CJobManager::UndoRefusal::kNone)
        return Failed("job " + id +
                      CJobManager::UndoRefusalText(
                          refusal, recordError, CUndoRecord::PathFor(manager_.DataFolder(), id)));
    if (!Saved(&answer)) return answer;
    // Like add, out carries a job id: here the new undo job's, not the id of the job undone.
    answer.out = manager_.At(undoIndex)->id + "\n";
    return answer;
}

}  // namespace kv
