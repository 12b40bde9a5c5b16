#pragma once
// CJobScheduler is the host that runs the job list: at most one job runs at
// a time, on the single worker of its task service; scheduled jobs start one
// after another in list order; progress and the end of a run come back on
// the owning thread. The catalogue is saved at once whenever the list or a
// job's state changes for good (a job added, deleted, moved, edited, moved
// to other drives, started, paused, finished or failed), so that a killed
// process never shows a finished job as scheduled again; the progress
// counters in between are saved every 30 s when changed, and everything
// when the scheduler closes. It carries the job commands (start, restart, pause,
// move, delete, drives, properties) with their enabling rules and their
// confirmation questions. Front ends (the GUI's job view, the command line)
// drive it and provide timers, questions and the message loop.
//
// Not thread-safe: every call, and every callback it makes, happens on the
// owning thread, except Execute, Stop, InitThread and ExitThread, which the
// task service calls on its worker.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "exec/ExecResult.h"
#include "joblist/JobManager.h"
#include "jobs/JobMessage.h"
#include "tasks/MessageQueue.h"
#include "tasks/TaskExecuter.h"
#include "tasks/TaskService.h"

namespace kv {

// Asks the user; the command line answers from its --yes option.
class IJobPrompter {
  public:
    virtual ~IJobPrompter() = default;
    // A Yes/No question; true for Yes.
    virtual bool Confirm(std::string_view question) = 0;
    // A message with an OK button.
    virtual void Inform(std::string_view message) = 0;
    // A refusal as a code with its subjects; a prompter that can word it in
    // the user's language overrides this, the others show it in English.
    virtual void Inform(const CJobMessage& message) { Inform(EnglishJobMessage(message)); }
};

// Timers of the owner's loop. A started timer calls CJobScheduler::OnTimer(id).
class ITimerHost {
  public:
    virtual ~ITimerHost() = default;
    virtual void StartTimer(int id, int milliseconds, bool repeating) = 0;
    virtual void StopTimer(int id) = 0;
};

// What the job list shows follows these notifications.
class IJobListListener {
  public:
    virtual ~IJobListListener() = default;
    // A job's row changed (state, options, sources, drives).
    virtual void OnJobChanged(int index) {}
    // Rows were added, removed or moved.
    virtual void OnListChanged() {}
    // Progress of the running job.
    virtual void OnProgress(int index, const CJobStatus& status, const JobTiming& timing) {}
    // The running job's run ended with the executor's result.
    virtual void OnJobEnded(int index, ExecResult result) {}
};

class CJobScheduler final : public CTaskExecuter, public CTaskThreadInitializer {
  public:
    static constexpr int kSaveTimer = 100;
    static constexpr int kStartNextTimer = 101;
    static constexpr int kSavePeriodMs = 30000;
    static constexpr int kStartNextDelayMs = 100;

    static constexpr char kFinishedRestartQuestion[] =
        "The selected job has been finished. Are you sure that you want to restart the job?";
    static constexpr char kRestartQuestion[] = "Are you sure that you want to restart the job?";
    static constexpr char kDeleteQuestion[] =
        "Are you sure that you want to delete the selected job?";
    static constexpr char kRunningDrivesMessage[] =
        "The job is running. Cannot change drivers. Please pause and the job and try again.";
    static constexpr char kInvalidBackupMessage[] =
        "Invalid backup driver. Cannot at the same driver as target path.";
    static constexpr char kInvalidTargetMessage[] =
        "Invalid target path. Cannot copy to the source folder or its sub folders.";

    CJobScheduler(CJobManager& manager, ITimerHost& timers, IJobPrompter& prompter,
                  IMessagePoster& poster);
    ~CJobScheduler() override;

    void SetListener(IJobListListener* listener) { listener_ = listener; }
    // How the catalogue is written at a save point (see above). By default
    // the manager's SaveIfChanged writes it at once; a front end that writes
    // it on another thread gives its own, which must not let two writes
    // overlap and must write the list as it is at the call (or later).
    void SetSaver(std::function<void()> saver) { saver_ = std::move(saver); }

    // Starts the task service with one worker and arms the save timer.
    bool Open();
    // Stops a running job keeping its state, saves, stops the task service.
    void Close();

    // The list index of the running job, -1 when none.
    int RunningIndex() const { return runningIndex_; }
    bool IsJobRunning() const { return service_.TaskCount() > 0; }

    // The message of the checks a new job must pass, empty when it passes:
    // the source options of CheckJobOptions, in English.
    static std::string CheckNewJob(const CJob& job, const IVolumeTable& volumes);
    // Adds a created job; starts it when it is SCHEDULED, nothing runs and
    // start is set (else a scheduled job waits for its turn). Returns its
    // index.
    int AddJob(std::unique_ptr<CJob> job, bool start = true);
    // Undo: adds the job that puts back the changes of the job at index (see
    // CJobManager::AddUndoJob) and starts it, or schedules it while another
    // job runs. *undoIndex is its index.
    CJobManager::UndoRefusal Undo(int index, int* undoIndex, Status* recordError = nullptr);

    bool CanStart(int index) const;
    bool Start(int index);
    bool CanRestart(int index) const;
    bool Restart(int index);
    bool CanPause(int index) const;
    // Pauses a running or scheduled job. A running job is stopped and waited
    // for; then the next scheduled job starts when startNext is set.
    bool Pause(int index, bool startNext = true);
    bool CanMoveUp(int index) const;
    bool MoveUp(int index);
    bool CanMoveDown(int index) const;
    bool MoveDown(int index);
    bool CanDelete(int index) const;
    bool Delete(int index);
    bool CanChangeDrives(int index) const;
    // The Change Drivers dialog closed with OK and these drives (empty: no
    // choice). A drive equal to the job's current one is no change.
    bool ChangeDrives(int index, const std::string& sourceDrive, const std::string& targetDrive,
                      const std::string& backupDrive);
    bool CanEditProperties(int index) const;
    // The job's wizard finished on an edited copy of the job.
    bool ApplyProperties(int index, const CJob& edited, bool runImmediately);

    // Called by the owner's loop when a timer fires.
    void OnTimer(int id);

    // CTaskExecuter, called by the task service.
    int Execute(void* parameter, int taskId) override;
    int Stop(void* parameter) override;
    int OnTaskFinished(void* parameter, int taskPosition, int result) override;
    int OnTaskMessage(void* parameter, CTaskMessageParameter* message, const CTask& task) override;
    // CTaskThreadInitializer: nothing to set up on this platform.
    void InitThread() override {}
    void ExitThread() override {}

  private:
    bool StartJob(int index, bool reset);
    bool StartOrSchedule(int index, bool reset);
    void StartNext();
    void Changed(int index);
    // A save point: the catalogue is written now (see SetSaver).
    void SaveNow();

    CJobManager& manager_;
    ITimerHost& timers_;
    IJobPrompter& prompter_;
    IMessagePoster& poster_;
    IJobListListener* listener_ = nullptr;
    std::function<void()> saver_;
    CTaskService service_;
    int runningIndex_ = -1;
    bool open_ = false;
};

}  // namespace kv
