#pragma once
// CJobExecutor runs one job from its current position to the end: it builds
// (or reloads) the job's work queue, takes items from its front, dispatches
// each to the COperation of the item's operation, keeps the counters, saves
// the queue so that a paused, failed or killed run resumes where it stopped,
// and posts progress to the owning thread at most every 200 ms.
//
// Thread-safety: Run and everything it calls execute on one worker thread.
// RequestStop may be called from any thread. GetProgress and Status may be
// called from any thread; they read the published copy under a lock. The
// executor must outlive every progress message it posted (the task service's
// finished notification comes after them).

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crypto/KeyDerivation.h"
#include "exec/ConflictResolver.h"
#include "exec/ExecResult.h"
#include "exec/FolderChange.h"
#include "exec/FolderLookup.h"
#include "exec/Operation.h"
#include "exec/OutputPrefetch.h"
#include "filter/SearchFilter.h"
#include "jobs/FileItem.h"
#include "jobs/Job.h"
#include "jobs/JobErrorLog.h"
#include "jobs/JobJournal.h"
#include "jobs/JobQueueFile.h"
#include "jobs/JobTiming.h"
#include "jobs/UndoRecord.h"
#include "platform/FileSystem.h"
#include "platform/Status.h"
#include "platform/VolumeTable.h"
#include "tasks/TaskExecuter.h"
#include "trash/TrashCan.h"

namespace kv {

class CTaskService;

// The codes of item steps, as the operations return them: the numbers of
// ExecResult, which a run's result is.
namespace result {
constexpr int kSuccess = static_cast<int>(ExecResult::kSuccess);
constexpr int kItemFinished = static_cast<int>(ExecResult::kItemFinished);
constexpr int kItemInterrupted = static_cast<int>(ExecResult::kItemInterrupted);
constexpr int kItemAwaitsCheck = static_cast<int>(ExecResult::kItemAwaitsCheck);
constexpr int kFailed = static_cast<int>(ExecResult::kFailed);
constexpr int kArchiveFailed = static_cast<int>(ExecResult::kArchiveFailed);
constexpr int kStopped = static_cast<int>(ExecResult::kStopped);
constexpr int kSkipped = static_cast<int>(ExecResult::kSkipped);
constexpr int kNoQueueFile = static_cast<int>(ExecResult::kNoQueueFile);
constexpr int kArchiveData = static_cast<int>(ExecResult::kArchiveData);
constexpr int kCannotOpen = static_cast<int>(ExecResult::kCannotOpen);
constexpr int kCannotCreate = static_cast<int>(ExecResult::kCannotCreate);
constexpr int kArchiveDataBad = static_cast<int>(ExecResult::kArchiveDataBad);
}  // namespace result

// What a fresh work queue holds: items and bytes (see CJobExecutor::CountSources).
struct QueueTotals {
    int32_t count = 0;
    int64_t bytes = 0;
};

// What a run needs from its surroundings.
struct CExecutorEnvironment {
    // Folder of the work-queue files; empty picks the user's data folder.
    std::string dataFolder;
    IFileSystem* fileSystem = nullptr;      // null: the POSIX file system
    const IVolumeTable* volumes = nullptr;  // null: the system's mount table
    // Told about folders created and removed (the GUI refreshes its tree).
    std::function<void(FolderChange, const std::string&)> folderNotifier;
    // Size of the transfer buffer; tests use a small one to get many blocks.
    size_t transferBufferSize = 0x800000;
    // Lets the single-target copy move blocks inside the kernel.
    bool allowKernelCopy = true;
    // Lets a MOVE on one file system without backup drive rename files.
    bool allowRenameMoves = true;
    // A file a COPY or MOVE replaces is written beside it and renamed over
    // it once complete. Plans, which change nothing, describe the
    // replacement as a write in place.
    bool replaceBeside = true;
    // Job plans: told after every item step with the step's result code,
    // so that a plan can tell what the step changed (see JobPlan).
    std::function<void(const CFileItem&, int code, bool wasFolder)> itemObserver;
    // Free space: a COPY or MOVE run checks, before it writes anything,
    // that what is left to write fits on the target and the backup drive.
    bool checkFreeSpace = false;
    // How free space is measured; null: the system's (statvfs).
    std::function<Status(const std::string&, int64_t*, std::string*)> freeSpace;
    // Undo: runs of jobs that change names and places (CJob::RecordsChanges)
    // note each change in the job's undo record first (see CUndoRecord).
    // Off for previews and plans, which change nothing.
    bool recordChanges = false;
    // Encryption: the scrypt cost of the key of files ENCRYPT writes in the
    // authenticated format (the files carry it, so reading needs no
    // setting); tests and benchmarks of many jobs use a cheap one.
    ScryptParams keyDerivationCost = kDefaultScrypt;
    // The totals of the job's fresh queue, counted by CountSources just
    // before this run (the free-space check of `add --run`): a run that
    // builds its queue afresh takes them instead of walking the sources a
    // second time. Ignored by a run that resumes a saved queue.
    std::optional<QueueTotals> countedTotals;
};

// Names of one source folder's children, for the synchronisation pass.
// Linux names are compared exactly: "A.txt" and "a.txt" are different entries.
struct CNameCollector {
    std::unordered_set<std::string> folders;
    std::unordered_set<std::string> files;
};

class CJobExecutor {
  public:
    CJobExecutor(CExecutorEnvironment environment, const CJob* job, CTaskService* host);
    virtual ~CJobExecutor();
    CJobExecutor(const CJobExecutor&) = delete;
    CJobExecutor& operator=(const CJobExecutor&) = delete;

    // Works the job off: kSuccess when the queue was emptied, kStopped when
    // stopped, another negative result when the run failed.
    virtual ExecResult Run(int taskId);

    void RequestStop() { stopRequest_.store(1, std::memory_order_relaxed); }
    bool StopRequested() const { return stopRequest_.load(std::memory_order_relaxed) != 0; }

    void GetProgress(CJobStatus* status, JobTiming* timing) const;
    CJobStatus Status() const;

    // --- The work queue ----------------------------------------------------
    std::string QueueFilePath() const;
    // Counts what a fresh queue of the job holds, items and bytes, by the
    // walk the run makes when it builds its queue, without building it or
    // changing anything: 0, kStopped, or COperation::kNotHandled for jobs
    // whose operation builds its queue its own way.
    int CountSources(QueueTotals* totals);
    // Takes the contents of a work-queue file as the run's counters and
    // queue, and resolves the items' parent links.
    void TakeLoadedQueue(CJobQueue loaded);
    // Appends a loaded item at the back of the queue.
    void AddLoadedItem(CFileItem item);
    // Resolves the parent links of loaded items (the first item of an id wins).
    void LinkLoadedItems();
    const std::list<CFileItem>& Queue() const { return queue_; }
    std::list<CFileItem>& MutableQueue() { return queue_; }
    IFileSystem& FileSystem() const { return *fs_; }
    // Describes path (lstat) for the steps of COPY and MOVE files, through
    // handles of the folders being worked on (see CFolderLookup); every
    // folder step lets them go.
    kv::Status StatEntry(const std::string& path, FileInfo* info) {
        return lookup_.Stat(path, info);
    }
    // A COPY's output as it was looked up ahead, beside the worker, when its
    // folder's files were queued (see COutputPrefetch): true with *info when
    // that lookup was made and found the entry. The caller calls
    // DropPrefetch before the step changes anything in the folder.
    bool PrefetchedOutput(const std::string& path, FileInfo* info) {
        return prefetch_ && prefetch_->Take(path, info);
    }
    void DropPrefetch() {
        if (prefetch_) prefetch_->Drop();
    }
    const CExecutorEnvironment& Environment() const { return env_; }

    // --- For operations ---------------------------------------------------
    const CJob& Job() const { return *job_; }
    const IVolumeTable& Volumes() const { return *volumes_; }
    // The path on the backup drive that mirrors path.
    std::string BackupPath(std::string_view path) const;
    // Records "<system message> <path>" as the current error text.
    void RecordError(const kv::Status& status, std::string_view path);
    void RecordErrorText(std::string text);
    // The error text recorded last in this run.
    const std::string& LastErrorText() const { return errorText_; }
    // The running counters, published into the status by PublishCounters.
    JobCounters& Counters() { return counters_; }
    int64_t& Transferred() { return counters_.transferred_bytes; }
    int64_t& Skipped() { return counters_.skipped_bytes; }
    int32_t& FileSeq() { return counters_.file_seq; }
    std::string& CurrentArchive() { return currentArchive_; }
    // Steps from here on are journaled as finished only at CommitJournal:
    // for work that is not safe on disk before a later step (files written
    // into an archive that is named when it is closed). A kill in between
    // makes the resumed run redo them. The queue is not saved meanwhile.
    void DeferJournal();
    void CommitJournal();
    // Commits the deferred steps, whose work is safe once the complete file
    // from is renamed to to (see CJobJournal::CommitWithRename); the caller
    // renames it next, and calls LoseDeferredSteps when it cannot.
    void CommitJournalWithRename(const std::string& from, const std::string& to, bool replace) {
        journal_.CommitWithRename(from, to, replace);
    }
    // The work of the steps since DeferJournal is lost (an archive part that
    // could not be written). Once the current step returns they are taken
    // back: the queue and the counters are as they were before them, as a
    // run killed now finds them in the journal, and the run ends with the
    // step's error, its items still to do. Going on would only lose the
    // next part the same way.
    void LoseDeferredSteps();
    bool DeferredStepsLost() const { return loseDeferred_; }
    char* TransferBuffer() { return buffer_.get(); }
    size_t TransferBufferSize() const { return env_.transferBufferSize; }
    // Publishes the counters and posts a progress message when 200 ms have
    // passed since the last one; called from inside long item steps.
    void ProgressTick();
    void PublishCounters();
    // In scope: no filter, or the item or a folder above it matched.
    bool InScope(const CFileItem& item) const;
    bool NameMatches(std::string_view name) const;
    // Queues the folder's children in front of it: files, then sub-folders.
    int ExpandFolder(CFileItem& item, CNameCollector* collector);
    // Expands the folder and queues deletions of target entries the source lacks.
    int SyncFolder(CFileItem& item);
    // rename(2) with retries while the file is busy (100 more tries, 100 ms
    // apart) and no stop is requested; other errors are final at once.
    bool MoveWithRetry(const std::string& from, const std::string& to, bool replace);
    // The same retrying move, returning the outcome without recording it.
    kv::Status TryMoveWithRetry(const std::string& from, const std::string& to, bool replace);
    void NotifyFolder(FolderChange change, const std::string& path);
    COperation& OperationFor(JobOperation operation);
    // Journals the item whose step runs now as it is at this moment (state,
    // and its flags in a verifying job), without finishing the step, so that
    // a kill from here on finds it so: a copy marked as begun, whose outputs
    // are its own, or "copied, not yet verified". Only for the item at the
    // front of the queue.
    void JournalItem(const CFileItem& item);
    // Copies may be checked aside (COperation::SettleAwaiting) while the run
    // goes on; a job plan, which follows every step's result, checks each
    // copy in its own step.
    bool ChecksCopiesAside() const { return !env_.itemObserver; }
    // Notes in the error list that do not fail an item (what a target could
    // not keep of the sources' attributes): NoteError puts {path, message}
    // in the place of the earlier note {path, replaced} (or adds it), and
    // ErrorEntries reads the list as the latest run left it so far.
    void NoteError(std::string_view path, std::string_view replaced, std::string_view message);
    kv::Status ErrorEntries(std::vector<JobErrorEntry>* entries) const;

    // --- The Trash (jobs with USE_TRASH) --------------------------------------
    bool UsesTrash() const { return job_->HasFlag(USE_TRASH); }
    // Moves path into the trash of its own drive. A resumed step (an item
    // loaded from the queue file) first drops the info files that a run
    // killed in the middle of this very move left without their entry.
    // 0, or -1 with the reason recorded; on failure path stays.
    int MoveToTrash(const std::string& path, bool resumed);
    // An existing output that the job replaces: into the trash for a job
    // with USE_TRASH, else removed for good (see
    // CCopyMoveOperation::DeleteWithReadOnly). 0, or -1 with the error
    // recorded.
    int DiscardExisting(const std::string& path, bool resumed);

    // --- Conflicts with existing outputs ----------------------------------
    // The run's conflict decisions (policy, answers, conflicts set aside).
    CConflictResolver& Conflicts() { return *conflicts_; }
    // Queues a copy of the item at the front with another target and its
    // decision bits, to be done in its place: the current step then returns
    // kSkipped and the item leaves the queue. The copy takes over the item's
    // place in the processed count.
    void QueueInPlaceOf(const CFileItem& item, std::string target, int32_t decisionBits);

    // --- Undo: the record of changes ---------------------------------------
    // Whether this run notes its changes in the job's undo record.
    bool RecordsChanges() const { return undoRecord_ != nullptr; }
    // Notes a change before it is made: what will be at newPath (entry, or
    // null: nothing to name) came from oldPath. Changes on the backup drive
    // are not noted: an undo puts back the user's own entries. 0, or -1
    // with the error recorded: the change must not be made then.
    int NoteChange(UndoKind kind, const std::string& oldPath, const std::string& newPath,
                   const FileInfo* entry);
    // The change noted last did not happen.
    void ForgetChange();
    // TryMoveWithRetry, noted in the undo record first. fromInfo is from's
    // lstat result when the caller has it (else it is looked up).
    kv::Status TryMoveNoted(const std::string& from, const std::string& to, bool replace,
                            const FileInfo* fromInfo = nullptr);
    // MoveWithRetry, noted in the undo record first.
    bool MoveWithRetryNoted(const std::string& from, const std::string& to, bool replace);
    // Removes the empty folder, noted in the undo record first with its mode.
    kv::Status RemoveFolderNoted(const std::string& folder);
    // Where the undo record says the entry at oldPath was moved last (by
    // this job, before a kill that came before the step was journaled).
    bool NotedMoveOf(const std::string& oldPath, std::string* newPath);

    // --- Queues an operation builds itself (COperation::BuildQueue) ---------
    // Appends a fresh item (it gets its id here) at the back of the queue.
    void AppendNewItem(CFileItem item);
    // The totals of the queue built: items and bytes.
    void SetQueueTotals(int32_t count, int64_t bytes);

  private:
    // Run with the steps' int codes.
    int RunSteps(int taskId);
    // Builds the fresh queue; with countOnly, only counts into it.
    int BuildQueue(QueueTotals* countOnly = nullptr);
    int CountTree(const std::string& folder, bool matched, int32_t* count, int64_t* bytes);
    void RestoreCounters();
    int ProcessQueue();
    int ProcessQueueSteps();
    // Settles the items waiting for their copies' checks, the oldest first,
    // until no more than keepItems and keepBytes wait: 0, kStopped, or a
    // failed item's code when the job stops at the first error.
    int SettleAwaiting(size_t keepItems, int64_t keepBytes);
    // After a stop or a failure: the waiting items go back to the front of
    // the queue unchecked, still marked, and their bytes leave the counters
    // (the resumed run counts them when it checks them).
    void ReturnAwaiting();
    // counters_ as the journal and the queue file keep them: without the
    // bytes of copies not yet checked.
    JobCounters JournaledCounters() const;
    int ProcessItem(CFileItem& item, bool* wasFolder);
    // Lets go of the folder handles and the lookups made ahead: a folder
    // step may make, remove or rename folders.
    void ForgetHandles() {
        lookup_.Forget();
        DropPrefetch();
    }
    // The free-space check before the first write: 0, or kFailed with the
    // shortage recorded.
    int CheckFreeSpace();
    CFileItem MakeChild(const CFileItem& parent, std::string name, int32_t sequence, int32_t flags);
    void PostProgress();
    // The folder is one the run writes into (see JobOutputRoots).
    bool IsOutputRoot(const std::string& folder) const;
    // Saves the work-queue file (durable: flushed to the device);
    // continueJournal starts a fresh journal that continues the saved file.
    void SaveQueue(bool continueJournal, bool durable = true);
    // Journals the step just done on the item with itemId (null item: it
    // leaves the queue); the items before position are the step's new ones.
    void RecordStep(int32_t itemId, const CFileItem* item,
                    std::list<CFileItem>::const_iterator position, const CFileItem* parent);
    void SetLastFile(const std::string& path);

    // A step journaled as deferred, as far as taking it back needs it.
    struct DeferredStep {
        int32_t itemId;
        bool removed;  // the item left the queue; it waits in takenItems_
        size_t added;  // the items the step put in front of it
        // The item's fields before the step.
        QueueItemState state;
        int64_t bytes;
        int64_t total;
        int32_t files;
        int32_t folders;
    };
    void ForgetDeferredSteps();
    // Undoes deferredSteps_, the last first, and sets the counters to before.
    void TakeBackDeferredSteps(const JobCounters& before);

    CExecutorEnvironment env_;
    const CJob* job_;
    CTaskService* host_;
    IFileSystem* fs_;
    // Every failed item of the latest run, for the user to look up later.
    CJobErrorLog errorLog_;
    const IVolumeTable* volumes_;
    std::unique_ptr<IVolumeTable> ownedVolumes_;
    std::atomic<int> stopRequest_{0};

    std::list<CFileItem> queue_;
    CJobJournal journal_;
    std::unique_ptr<CTaskMessageParameter> progressParameter_;
    mutable std::mutex lock_;
    CJobStatus status_;  // published copy, guarded by lock_ once the run is under way
    JobTiming timing_;   // guarded by lock_
    std::string errorText_;
    std::string failureText_;  // the error of the run's last failed item
    uint64_t lastProgressTick_ = 0;
    int32_t nextId_ = 0;
    JobCounters counters_;
    std::unique_ptr<char[]> buffer_;
    int32_t folderSequence_ = 0;
    int32_t fileSequence_ = 0;
    CSearchFilter filter_;
    // Folders the run writes into; the walk never enters them.
    std::vector<std::string> outputRoots_;
    std::string currentArchive_;
    // The steps since DeferJournal, kept until the next DeferJournal or
    // CommitJournal, or a step that does not defer; the items they took
    // from the queue stay alive (and where parentLinks point) meanwhile.
    std::vector<DeferredStep> deferredSteps_;
    std::list<CFileItem> takenItems_;
    JobCounters deferredCounters_;  // before the first of deferredSteps_
    bool loseDeferred_ = false;
    std::array<std::unique_ptr<COperation>, kJobOperationCount> operations_;
    std::unique_ptr<COperation> unknownOperation_;
    // The trash, made on first use (it caches the trash folders it found).
    std::unique_ptr<CTrashCan> trash_;
    std::unique_ptr<CConflictResolver> conflicts_;
    // Items whose copies are being checked aside, in the order of their
    // steps: they left queue_, not the journal, which still has them marked
    // as copied and not yet checked. awaitingCounts_ holds what each one's
    // step counted already: the bytes it transferred, and the check of a
    // copy that a resumed run found unchecked and checked at once (which
    // then waits for its flush).
    std::list<CFileItem> awaiting_;
    // The job's undo record, open while a run that records changes goes on.
    std::unique_ptr<CUndoRecord> undoRecord_;
    bool changeNoted_ = false;  // the last NoteChange appended an entry
    // The moves of the undo record, old path to new, read on first need.
    std::unique_ptr<std::unordered_map<std::string, std::string>> notedMoves_;
    // Folder handles for the lookups of COPY and MOVE file steps.
    CFolderLookup lookup_{*fs_};
    // Made with the first folder of a COPY on a file system that serves
    // threads; dropped with the folder handles.
    std::unique_ptr<COutputPrefetch> prefetch_;
    struct AwaitingCounts {
        int64_t bytes = 0;
        int32_t verified = 0;
    };
    std::deque<AwaitingCounts> awaitingCounts_;
    int64_t awaitingTotal_ = 0;     // their bytes
    int32_t awaitingVerified_ = 0;  // their checks
};

}  // namespace kv
