#pragma once
// CJobManager owns the job list: the CJob records in list order, the
// executor of each running job, the catalogue they are saved in, the data
// folder of their work-queue files, and the mark that tells whether the list
// changed since the last save.
// While it is initialised it holds an advisory lock on the data folder, so
// that two processes never save over each other's job lists.
// Not thread-safe: every call comes from the owning (user interface) thread.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "platform/VolumeTable.h"

namespace kv {

class CTaskService;

class CJobManager {
  public:
    static constexpr char kCatalogueName[] = "Kestrovane.xml";
    static constexpr char kLockName[] = "Kestrovane.lock";

    explicit CJobManager(IFileSystem* fs = nullptr, const IVolumeTable* volumes = nullptr);
    ~CJobManager();
    CJobManager(const CJobManager&) = delete;
    CJobManager& operator=(const CJobManager&) = delete;

    // Deletes all jobs, takes the data folder (dataFolder, or the default
    // one when empty), locks it and loads the catalogue. False (see Error)
    // when the folder cannot be used, is locked by another process, or the
    // system failed to read the catalogue (an I/O error, a denied
    // permission): then nothing in the folder was changed, the lock is let
    // go and the manager refuses to save. A catalogue that reads but does
    // not parse is set aside and the list starts empty: true, with Notice
    // saying where it was kept.
    bool Initialize(const std::string& dataFolder = {});
    // Why Initialize (or OpenReadOnly) failed.
    const std::string& Error() const { return error_; }
    // True when the last Initialize was refused because another process
    // holds the data folder's lock; LockOwner is that process's id (0 when
    // unknown).
    bool IsLockedByOther() const { return lockedByOther_; }
    int64_t LockOwner() const { return lockOwner_; }
    // Loads the catalogue of dataFolder without taking the lock, to show
    // the list that another process owns. Nothing is created, set aside or
    // saved: SaveIfChanged fails from then on. False (see Error) when the
    // catalogue cannot be read; a missing catalogue gives an empty list.
    bool OpenReadOnly(const std::string& dataFolder);
    bool IsReadOnly() const { return readOnly_; }
    // Something the user must be told once (a damaged catalogue that was
    // set aside, naming where it was kept); empty otherwise.
    const std::string& Notice() const { return notice_; }

    int Count() const { return static_cast<int>(jobs_.size()); }
    CJob* At(int index) const;
    // Index of the first job with the same id; -1 when none.
    int Find(const CJob& job) const;
    int IndexOf(const CJob* job) const;
    // The index of the job a user named: its id, or its 1-based row
    // number; -1 when none.
    int IndexOfNamed(const std::string& text) const;

    void Add(std::unique_ptr<CJob> job);

    // Undo: why a job's changes cannot be undone now (kNone: they can).
    enum class UndoRefusal {
        kNone,
        kOperation,  // the job's operation changes no names or places
        kRunning,    // the job runs
        kNoWork,     // the job has not run (undo takes finished, paused or failed jobs)
        kUndone,     // an undo job was made from it already
        kNothing,    // it recorded no change
        kRecord,     // its record cannot be read or copied (see *recordError)
    };
    // What AddUndoJob would answer, without reading the record.
    UndoRefusal UndoRefusalOf(const CJob& job) const;
    // Makes the undo job of the job at index: a RENAME job (undo_of set,
    // state NEW, at the end of the list) that puts back the changes the job
    // recorded, from a durable copy of its record; the job is marked UNDONE
    // so that a second undo is refused. *undo is the new job; *recordError
    // (optional) says why a record could not be read or copied.
    UndoRefusal AddUndoJob(int index, CJob** undo, Status* recordError = nullptr);
    // Why, in words that follow "job <id>": " cannot be undone: ...".
    // recordPath names the record when the refusal is kRecord.
    static std::string UndoRefusalText(UndoRefusal refusal, const Status& recordError,
                                       const std::string& recordPath);
    // Deletes the job's work-queue file, its error list, its undo record and
    // the job. Deleting an undo job that never ran lets its job be undone
    // again.
    bool Delete(int index);
    bool MoveUp(int index);
    bool MoveDown(int index);

    void Schedule(CJob& job);
    void Pause(CJob& job);
    // Creates the executor of a run of the job, kept until the run ends
    // (OnPaused, OnFailed, OnFinished, OnStopped or ReleaseExecutor); null
    // when the job already has one.
    CJobExecutor* StartExecutor(CJob& job, CTaskService* host);
    // Copies the executor's counters into the job's status and destroys it.
    void ReleaseExecutor(CJob& job);
    // The executor of the job's run; null when the job does not run.
    CJobExecutor* ExecutorOf(const CJob& job) const;
    bool IsRunning(const CJob& job) const { return ExecutorOf(job) != nullptr; }
    void OnPaused(CJob& job);
    void OnFailed(CJob& job);
    void OnFinished(CJob& job);
    // The run ended without a change of state (the program closes).
    void OnStopped(CJob& job);
    void UpdateStatus(CJob& job, const CJobStatus& status);
    // Moves the job's sources, target and backup onto other drives (each
    // argument a mount point, or empty for no change), and its saved queue
    // with them. False when the job runs, or when its saved queue cannot be
    // read or written (then *error, when given, says why, and the job keeps
    // its drives).
    bool ChangeDrives(CJob& job, const std::string& sourceDrive, const std::string& targetDrive,
                      const std::string& backupDrive, std::string* error = nullptr);
    // Clears the job's counters and deletes its work-queue file and its
    // error list, so that the next run starts from the sources.
    void ResetProgress(CJob& job);

    void MarkChanged() {
        changed_ = true;
        ++changeCount_;
    }
    bool IsChanged() const { return changed_; }
    // Whether the catalogue may be written: the data folder was taken and
    // its catalogue loaded (or found missing, or set aside). False in
    // read-only mode and after a failed Initialize, so that a list that
    // could not be read is never saved over.
    bool CanSave() const { return loaded_ && !readOnly_ && !cataloguePath_.empty(); }
    // Saves the catalogue when changed; false when a save failed (always
    // when changed and CanSave is false). Without durable the catalogue is
    // not flushed to the device (see CJobFile::Save).
    bool SaveIfChanged(bool durable = true);
    // For a save whose writing happens on another thread: the catalogue's
    // text as SaveIfChanged would write it now, and the count of changes it
    // holds. False when CanSave is false. Once the text
    // is safely in CataloguePath(), MarkSaved(changeCount) clears the changed
    // mark, unless the list changed again in the meantime. Writes of one
    // manager must not overlap, and SaveIfChanged must wait for them.
    bool CatalogueText(std::string* text, uint64_t* changeCount) const;
    void MarkSaved(uint64_t changeCount);

    const std::string& CataloguePath() const { return cataloguePath_; }
    const std::string& DataFolder() const { return dataFolder_; }
    std::string QueueFilePath(const CJob& job) const;
    // The file of the job's error list (see CJobErrorLog).
    std::string ErrorFilePath(const CJob& job) const;
    // A fresh id: 8 upper-case hexadecimal characters of a random GUID that
    // names no existing work-queue file or job.
    std::string NewJobId() const;
    // What an executor of this manager's jobs runs with.
    CExecutorEnvironment ExecutorEnvironment() const;
    // Free space: whether the runs started from now on check that what they
    // write fits before they begin (on by default; the command line turns
    // it off for one command with --no-space-check).
    void SetSpaceCheck(bool on) { spaceCheck_ = on; }
    // The totals of the job's fresh queue, counted just now (the free-space
    // check of `add --run`): the job's next executor takes them instead of
    // walking its sources again (see CExecutorEnvironment::countedTotals).
    // Only for a job about to start in this process.
    void OfferCountedTotals(const std::string& jobId, const QueueTotals& totals) {
        countedTotals_[jobId] = totals;
    }
    // Told by every executor started afterwards about the folders its job
    // creates or removes (called on the executor's thread). Set on the
    // thread that starts jobs.
    void SetFolderNotifier(std::function<void(FolderChange, const std::string&)> notifier) {
        folderNotifier_ = std::move(notifier);
    }
    IFileSystem& FileSystem() const { return *fs_; }
    const IVolumeTable& Volumes() const { return *volumes_; }

  private:
    // Forgets the jobs, the messages and the lock before a data folder is taken.
    void Reset(bool readOnly);
    // The message of a catalogue that the system failed to read.
    std::string ReadErrorText(const Status& status) const;

    IFileSystem* fs_;
    const IVolumeTable* volumes_;
    std::unique_ptr<IVolumeTable> ownedVolumes_;
    std::vector<std::unique_ptr<CJob>> jobs_;
    // Declared after jobs_, so that executors go before the jobs they read.
    std::map<const CJob*, std::unique_ptr<CJobExecutor>> executors_;
    std::string cataloguePath_;
    std::string dataFolder_;
    bool changed_ = false;
    uint64_t changeCount_ = 0;
    bool readOnly_ = false;
    bool loaded_ = false;
    bool lockedByOther_ = false;
    int64_t lockOwner_ = 0;
    std::string error_;
    std::string notice_;
    CProcessLock lock_;
    std::function<void(FolderChange, const std::string&)> folderNotifier_;
    // Free space: runs check it before they write (see SetSpaceCheck).
    bool spaceCheck_ = true;
    // Offered totals by job id, each taken by the job's next executor.
    std::map<std::string, QueueTotals> countedTotals_;
};

// The text form of a random GUID, upper-case: "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
std::string NewGuidText();

}  // namespace kv
