/*
 * Runs the job list one job at a time on a task service with a single worker thread, and turns
 * each user command into calls on the job manager, then a save and a listener notification. A job
 * starts through StartJob, which hands the manager's executor to the service. The worker runs it
 * through Execute, and the end of the run comes back through OnTaskFinished. That method books the
 * outcome, clears runningIndex_ and arms a short timer that starts the next scheduled job in list
 * order. runningIndex_ mirrors the running job's row and is shifted by moves and deletes, while
 * whether anything runs is read from the service's task count.
 */
#include "joblist/JobScheduler.h"

#include "jobs/JobOptionCheck.h"
#include "platform/Path.h"

namespace kv {

CJobScheduler::CJobScheduler(CJobManager& manager, ITimerHost& timers, IJobPrompter& prompter,
                             IMessagePoster& poster)
    : manager_(manager), timers_(timers), prompter_(prompter), poster_(poster) {}

CJobScheduler::~CJobScheduler() {
    if (open_) Close();
}

bool CJobScheduler::Open() {
    if (open_) return true;
    // One pool with one worker thread, so at most one executor is worked on at a time.
    const int threads[] = {1};
    if (service_.CreatePools(threads, this, &poster_) != TaskServiceResult::kOk ||
        service_.Start() != TaskServiceResult::kOk)
        return false;
    // Repeating: every 30 s OnTimer writes the progress counters if they changed.
    timers_.StartTimer(kSaveTimer, kSavePeriodMs, true);
    open_ = true;
    return true;
}

void CJobScheduler::Close() {
    if (!open_) return;
    // The running task is cancelled and its run booked through OnStopped here, before the save
    // below, so the saved list holds the end of that run.
    if (IsJobRunning()) {
        service_.CancelAll(true);
        if (CJob* job = manager_.At(runningIndex_)) manager_.OnStopped(*job);
        runningIndex_ = -1;
    }
    // The save comes after the running job was booked and before the service goes down, and it
    // writes through the manager directly rather than through a saver set by SetSaver.
    manager_.SaveIfChanged();
    timers_.StopTimer(kSaveTimer);
    timers_.StopTimer(kStartNextTimer);
    service_.Stop();
    service_.Shutdown();
    open_ = false;
}

void CJobScheduler::Changed(int index) {
    if (listener_) listener_->OnJobChanged(index);
}

void CJobScheduler::SaveNow() {
    if (saver_)
        saver_();
    else
        manager_.SaveIfChanged();
}

std::string CJobScheduler::CheckNewJob(const CJob& job, const IVolumeTable& volumes) {
    return EnglishJobMessage(CheckJobOptions(job, volumes, kJobSourceOptions));
}

int CJobScheduler::AddJob(std::unique_ptr<CJob> job, bool start) {
    const bool scheduled = start && job->state == JobState::SCHEDULED;
    manager_.Add(std::move(job));
    // The new job is taken to be the last row after Add: with 3 jobs listed, it gets index 3.
    const int index = manager_.Count() - 1;
    // Saved before it runs, so that a job killed in its first moments is
    // still in the list to be continued.
    SaveNow();
    if (listener_) listener_->OnListChanged();
    // A job added while another runs stays SCHEDULED, and StartNext picks it up after the running
    // one ends.
    if (scheduled && !IsJobRunning()) StartJob(index, false);
    return index;
}

CJobManager::UndoRefusal CJobScheduler::Undo(int index, int* undoIndex, Status* recordError) {
    CJob* undo = nullptr;
    const CJobManager::UndoRefusal refusal = manager_.AddUndoJob(index, &undo, recordError);
    // On refusal nothing is added or saved, and *undoIndex is left untouched.
    if (refusal != CJobManager::UndoRefusal::kNone) return refusal;
    *undoIndex = manager_.IndexOf(undo);
    SaveNow();
    if (listener_) listener_->OnListChanged();
    // Start either runs the undo job at once or schedules it behind the running one.
    Start(*undoIndex);
    return refusal;
}

bool CJobScheduler::StartJob(int index, bool reset) {
    if (IsJobRunning()) return false;
    CJob* job = manager_.At(index);
    if (job == nullptr) return false;
    // Progress is reset (when asked) and the job is marked SCHEDULED before the executor exists,
    // so a failed start leaves it waiting for StartNext.
    if (reset) manager_.ResetProgress(*job);
    manager_.Schedule(*job);
    Changed(index);
    // The task's parameter is the executor: the worker touches nothing else.
    CJobExecutor* executor = manager_.StartExecutor(*job, &service_);
    if (executor == nullptr) return false;
    runningIndex_ = index;
    // On refusal the index is cleared and the executor released, and the row is drawn again.
    if (service_.Submit(this, executor, 0) != TaskServiceResult::kOk) {
        runningIndex_ = -1;
        manager_.ReleaseExecutor(*job);  // stays SCHEDULED, not running
        Changed(index);
        return false;
    }
    Changed(index);
    return true;
}

void CJobScheduler::StartNext() {
    // The one-shot timer armed in OnTaskFinished is cancelled, so a direct call (from Pause) and a
    // later firing do not both search.
    timers_.StopTimer(kStartNextTimer);
    if (IsJobRunning()) return;
    // The first SCHEDULED job in list order wins, and the jobs further down wait for later ends of
    // run.
    for (int i = 0; i < manager_.Count(); ++i) {
        if (manager_.At(i)->state == JobState::SCHEDULED) {
            StartJob(i, false);
            return;
        }
    }
}

void CJobScheduler::OnTimer(int id) {
    if (id == kSaveTimer) {
        manager_.SaveIfChanged();
    } else if (id == kStartNextTimer) {
        StartNext();
    }
}

bool CJobScheduler::CanStart(int index) const {
    const CJob* job = manager_.At(index);
    if (job == nullptr) return false;
    // True when nothing runs; while a job runs, true only for a job that is neither that one nor
    // already SCHEDULED, which Start then schedules behind it.
    return !IsJobRunning() || (!manager_.IsRunning(*job) && job->state != JobState::SCHEDULED);
}

bool CJobScheduler::Start(int index) {
    if (!CanStart(index)) return false;
    CJob* job = manager_.At(index);
    // Only a FINISHED job asks first and starts over from zero; a job in any other state continues
    // from its saved progress.
    if (job->state == JobState::FINISHED) {
        if (!prompter_.Confirm(kFinishedRestartQuestion)) return false;
        return StartOrSchedule(index, true);
    }
    return StartOrSchedule(index, false);
}

bool CJobScheduler::StartOrSchedule(int index, bool reset) {
    // Nothing runs: the job starts at once. Otherwise it waits for its turn.
    if (!IsJobRunning()) {
        const bool started = StartJob(index, reset);
        // The save follows StartJob even when it fails, since StartJob may already have reset the
        // job and set it SCHEDULED.
        SaveNow();
        return started;
    }
    // While another job runs, the job is only marked SCHEDULED and true is returned although
    // nothing started; StartNext reaches it after the running job ends.
    CJob* job = manager_.At(index);
    if (reset) manager_.ResetProgress(*job);
    manager_.Schedule(*job);
    SaveNow();
    Changed(index);
    return true;
}

bool CJobScheduler::CanRestart(int index) const {
    const CJob* job = manager_.At(index);
    // A NEW job has never run, so there is nothing to restart; otherwise the rule is CanStart's.
    if (job == nullptr || job->state == JobState::NEW) return false;
    return !IsJobRunning() || (!manager_.IsRunning(*job) && job->state != JobState::SCHEDULED);
}

bool CJobScheduler::Restart(int index) {
    if (!CanRestart(index)) return false;
    CJob* job = manager_.At(index);
    // FINISHED and ERROR jobs start over from zero after a question fitting each, and any other
    // state continues as Start would.
    if (job->state == JobState::FINISHED || job->state == JobState::ERROR) {
        const char* question =
            job->state == JobState::FINISHED ? kFinishedRestartQuestion : kRestartQuestion;
        if (!prompter_.Confirm(question)) return false;
        return StartOrSchedule(index, true);
    }
    return StartOrSchedule(index, false);
}

bool CJobScheduler::CanPause(int index) const {
    const CJob* job = manager_.At(index);
    // The running job and a job waiting for its turn can be paused.
    return job != nullptr && (manager_.IsRunning(*job) || job->state == JobState::SCHEDULED);
}

bool CJobScheduler::Pause(int index, bool startNext) {
    if (!CanPause(index)) return false;
    CJob* job = manager_.At(index);
    if (manager_.IsRunning(*job)) {
        // The task is removed before its finished notification is handled, so
        // the end of the run is booked here.
        service_.CancelAll(true);
        manager_.OnPaused(*job);
        runningIndex_ = -1;
        SaveNow();
        Changed(index);
        if (listener_) listener_->OnJobEnded(index, ExecResult::kStopped);
        // With startNext false, the scheduled jobs stay waiting until a later start.
        if (startNext) StartNext();
        return true;
    }
    // A job that is only SCHEDULED leaves the queue; nothing is cancelled, and a running job goes
    // on.
    manager_.Pause(*job);
    SaveNow();
    Changed(index);
    return true;
}

bool CJobScheduler::CanMoveUp(int index) const {
    // Row 0 cannot go up, and an index past the end is refused.
    return index > 0 && index < manager_.Count();
}

bool CJobScheduler::MoveUp(int index) {
    if (!CanMoveUp(index) || !manager_.MoveUp(index)) return false;
    // runningIndex_ follows the swap: with the running job at 3, MoveUp(3) makes it 2; with it at
    // 2, MoveUp(3) makes it 3; any other value is untouched.
    if (runningIndex_ == index)
        runningIndex_ = index - 1;
    else if (runningIndex_ == index - 1)
        runningIndex_ = index;
    SaveNow();
    if (listener_) listener_->OnListChanged();
    return true;
}

bool CJobScheduler::CanMoveDown(int index) const {
    // The last row (Count() - 1) cannot go down, and a negative index is refused.
    return index >= 0 && index < manager_.Count() - 1;
}

bool CJobScheduler::MoveDown(int index) {
    if (!CanMoveDown(index) || !manager_.MoveDown(index)) return false;
    // Mirror of MoveUp: with the running job at 4, MoveDown(4) makes it 5; with it at 5,
    // MoveDown(4) makes it 4.
    if (runningIndex_ == index)
        runningIndex_ = index + 1;
    else if (runningIndex_ == index + 1)
        runningIndex_ = index;
    SaveNow();
    if (listener_) listener_->OnListChanged();
    return true;
}

bool CJobScheduler::CanDelete(int index) const {
    const CJob* job = manager_.At(index);
    // Every job but the running one can be deleted, scheduled ones included.
    return job != nullptr && !manager_.IsRunning(*job);
}

bool CJobScheduler::Delete(int index) {
    if (!CanDelete(index)) return false;
    if (!prompter_.Confirm(kDeleteQuestion)) return false;
    // Checked again once the question is answered, so the delete rests on the job's state at that
    // moment.
    if (!CanDelete(index) || !manager_.Delete(index)) return false;
    // A running job further down moves up one row: with it at 5, deleting row 2 makes it 4. It
    // cannot be the deleted row, which CanDelete refuses.
    if (runningIndex_ > index) runningIndex_ -= 1;
    SaveNow();
    if (listener_) listener_->OnListChanged();
    return true;
}

bool CJobScheduler::CanChangeDrives(int index) const {
    return CanDelete(index);
}

bool CJobScheduler::ChangeDrives(int index, const std::string& sourceDrive,
                                 const std::string& targetDrive, const std::string& backupDrive) {
    CJob* job = manager_.At(index);
    if (job == nullptr) return false;
    if (manager_.IsRunning(*job)) {
        prompter_.Inform(kRunningDrivesMessage);
        return false;
    }
    const IVolumeTable& volumes = manager_.Volumes();
    // A drive counts only when chosen and different from the current one after trailing slashes
    // are stripped: "/media/b/" against a current "/media/b" is no change, becomes empty and means
    // keep.
    auto differs = [](const std::string& chosen, const std::string& current) {
        return !chosen.empty() && path::StripTrailingSlashes(chosen) != current;
    };
    const std::string currentSource = job->sources.empty() ? "" : volumes.DriveOf(job->sources[0]);
    const std::string currentTarget = job->target.empty() ? "" : volumes.DriveOf(job->target);
    const std::string source = differs(sourceDrive, currentSource) ? sourceDrive : "";
    // A DELETE job's target is never changed, whatever drive was chosen.
    const std::string target =
        job->operation != JobOperation::DELETE && differs(targetDrive, currentTarget) ? targetDrive
                                                                                      : "";
    const std::string backup = differs(backupDrive, job->backup) ? backupDrive : "";
    // The job as it would be on the new drives must pass the checks of a new job.
    CJob moved(*job);
    // Only the copy is changed here; the job itself changes through manager_.ChangeDrives once the
    // copy passes.
    if (!source.empty())
        for (std::string& s : moved.sources) s = volumes.ReplaceDrive(s, source);
    if (!target.empty() && !moved.target.empty())
        moved.target = volumes.ReplaceDrive(moved.target, target);
    if (!backup.empty()) moved.backup = path::StripTrailingSlashes(backup);
    if (CJobMessage problem = CheckJobOptions(moved, volumes, kJobSourceOptions); !problem.ok()) {
        prompter_.Inform(problem);
        return false;
    }
    std::string error;
    if (!manager_.ChangeDrives(*job, source, target, backup, &error)) {
        // An empty error means the manager refused without a message, so nothing is shown.
        if (!error.empty()) prompter_.Inform(error);
        return false;
    }
    SaveNow();
    Changed(index);
    return true;
}

bool CJobScheduler::CanEditProperties(int index) const {
    // An undo job's work is its recorded changes: it has no options to edit.
    const CJob* job = manager_.At(index);
    return CanDelete(index) && job != nullptr && !job->IsUndo();
}

bool CJobScheduler::ApplyProperties(int index, const CJob& edited, bool runImmediately) {
    CJob* job = manager_.At(index);
    if (job == nullptr || manager_.IsRunning(*job)) return false;
    *job = edited;
    // Only NEW and ERROR jobs become SCHEDULED; a job in any other state keeps the state the
    // edited copy carries.
    if (runImmediately && (job->state == JobState::NEW || job->state == JobState::ERROR))
        job->state = JobState::SCHEDULED;
    manager_.MarkChanged();
    SaveNow();
    Changed(index);
    // A SCHEDULED job starts now if nothing runs; otherwise it waits for StartNext.
    if (job->state == JobState::SCHEDULED && !IsJobRunning()) StartJob(index, false);
    return true;
}

int CJobScheduler::Execute(void* parameter, int taskId) {
    // The task service carries the result as its number.
    return static_cast<int>(static_cast<CJobExecutor*>(parameter)->Run(taskId));
}

int CJobScheduler::Stop(void* parameter) {
    // Called on the worker; it only asks the executor to stop and returns at once.
    static_cast<CJobExecutor*>(parameter)->RequestStop();
    return 0;
}

int CJobScheduler::OnTaskFinished(void* parameter, int taskPosition, int result) {
    // The task service calls back only while the task is listed, and the
    // executor lives until the task has been taken off the list.
    const CJobExecutor* executor = static_cast<const CJobExecutor*>(parameter);
    // The row is found through the job itself, not through runningIndex_, so it stays right if
    // rows moved or were deleted during the run; a job no longer listed is ignored.
    const int index = manager_.IndexOf(&executor->Job());
    CJob* job = manager_.At(index);
    if (job == nullptr) return 0;
    // result is the number Execute returned: kStopped books a pause, a failed result an error, and
    // anything else a finished job.
    const ExecResult outcome = static_cast<ExecResult>(result);
    if (outcome == ExecResult::kStopped)
        manager_.OnPaused(*job);
    else if (RunFailed(outcome))
        manager_.OnFailed(*job);
    else
        manager_.OnFinished(*job);
    runningIndex_ = -1;
    SaveNow();
    Changed(index);
    if (listener_) listener_->OnJobEnded(index, outcome);
    // The next job starts from a timer, not from here: while this callback runs the task is still
    // listed, so IsJobRunning is still true and StartNext would return without starting anything.
    timers_.StartTimer(kStartNextTimer, kStartNextDelayMs, false);
    return 0;
}

int CJobScheduler::OnTaskMessage(void* parameter, CTaskMessageParameter* message,
                                 const CTask& task) {
    const CJobExecutor* executor = static_cast<const CJobExecutor*>(parameter);
    const int index = manager_.IndexOf(&executor->Job());
    CJob* job = manager_.At(index);
    if (job == nullptr) return 0;
    CJobStatus status;
    JobTiming timing;
    // Progress is read from the executor, stored on the job, then handed to the listener.
    executor->GetProgress(&status, &timing);
    manager_.UpdateStatus(*job, status);
    if (listener_) listener_->OnProgress(index, status, timing);
    return 0;
}

}  // namespace kv
