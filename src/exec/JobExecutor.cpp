#include "exec/JobExecutor.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>

#include "exec/CopyMoveOperation.h"
#include "exec/JobPlan.h"
#include "exec/OperationRegistry.h"
#include "exec/RenameOrderSort.h"
#include "exec/UndoOperation.h"
#include "jobs/JobErrorLog.h"
#include "jobs/JobPathCheck.h"
#include "jobs/JobQueueFile.h"
#include "jobs/SourceList.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "tasks/TaskService.h"
#include "text/NaturalOrder.h"

namespace kv {

namespace {

// The job's undo record, beside its work-queue file.
std::string UndoRecordPath(const CJobExecutor& executor) {
    return CUndoRecord::PathFor(path::Parent(executor.QueueFilePath()), executor.Job().id);
}

}  // namespace

namespace {

constexpr uint64_t kProgressIntervalMs = 200;
constexpr uint64_t kQueueSaveIntervalMs = 60000;
constexpr char kCalculatingText[] = "Calculating total size...";

}  // namespace

CJobExecutor::CJobExecutor(CExecutorEnvironment environment, const CJob* job, CTaskService* host)
    : env_(std::move(environment)),
      job_(job),
      host_(host),
      fs_(env_.fileSystem ? env_.fileSystem : &IFileSystem::Default()),
      errorLog_(*fs_, CJobErrorLog::PathFor(env_.dataFolder, job ? job->id : std::string())) {
    if (env_.volumes) {
        volumes_ = env_.volumes;
    } else {
        ownedVolumes_ = std::make_unique<MountInfoVolumeTable>();
        volumes_ = ownedVolumes_.get();
    }
    if (env_.transferBufferSize == 0) env_.transferBufferSize = 0x800000;
    // Until a run loads its own counters, the executor reports the job's.
    if (job_) status_ = job_->status;
    // Conflicts with existing outputs: policy, answers and those set aside.
    static const CJob kNoJob;
    conflicts_ = std::make_unique<CConflictResolver>(*fs_, env_.dataFolder, job_ ? *job_ : kNoJob);
}

CJobExecutor::~CJobExecutor() = default;

void CJobExecutor::GetProgress(CJobStatus* status, JobTiming* timing) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (status) *status = status_;
    if (timing) *timing = timing_;
}

CJobStatus CJobExecutor::Status() const {
    std::lock_guard<std::mutex> guard(lock_);
    return status_;
}

std::string CJobExecutor::QueueFilePath() const {
    return CJobQueueFile::PathFor(env_.dataFolder, job_->id);
}

void CJobExecutor::TakeLoadedQueue(CJobQueue loaded) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        status_ = loaded.status;
    }
    queue_.splice(queue_.end(), loaded.items);
    LinkLoadedItems();
}

void CJobExecutor::AddLoadedItem(CFileItem item) {
    item.parentLink = nullptr;
    item.loaded = true;
    queue_.push_back(std::move(item));
}

void CJobExecutor::LinkLoadedItems() {
    // A folder is taken from the queue only after everything queued in front
    // of it, its contents included, so an item's parent always lies behind
    // it. Links are made only that way: whatever a damaged or hand-written
    // file says, every chain of parent links then runs towards the back of
    // the queue and ends (a chain that went round, as 1 -> 2 -> 1 or an item
    // that is its own parent, would be walked forever), and no link outlives
    // the item it points to, which is taken and freed after the child.
    // Walking from the back, `behind` holds the items behind the current
    // one; of several with the same id, the first of them is kept.
    std::unordered_map<int32_t, CFileItem*> behind;
    behind.reserve(queue_.size());
    int32_t highest = 0;
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
        CFileItem& item = *it;
        item.parentLink = nullptr;
        if (item.parent != 0) {
            auto parent = behind.find(item.parent);
            if (parent != behind.end()) item.parentLink = parent->second;
        }
        behind[item.id] = &item;
        if (item.id > highest) highest = item.id;
    }
    nextId_ = highest;
}

std::string CJobExecutor::BackupPath(std::string_view p) const {
    return volumes_->ReplaceDrive(p, job_->backup);
}

void CJobExecutor::RecordError(const kv::Status& status, std::string_view p) {
    errorText_ = ErrorText(status, p);
}

void CJobExecutor::RecordErrorText(std::string text) {
    errorText_ = std::move(text);
}

// Notes that do not fail an item (attributes a target could not keep).
void CJobExecutor::NoteError(std::string_view p, std::string_view replaced,
                             std::string_view message) {
    errorLog_.Replace(p, replaced, message);
}

kv::Status CJobExecutor::ErrorEntries(std::vector<JobErrorEntry>* entries) const {
    return errorLog_.Load(entries);
}

bool CJobExecutor::NameMatches(std::string_view name) const {
    return !filter_.IsActive() || filter_.Matches(name, false);
}

bool CJobExecutor::InScope(const CFileItem& item) const {
    if (!filter_.IsActive()) return true;
    for (const CFileItem* p = &item; p != nullptr; p = p->parentLink) {
        if (p->flags & kItemMatched) return true;
    }
    return false;
}

COperation& CJobExecutor::OperationFor(JobOperation operation) {
    const int32_t number = static_cast<int32_t>(operation);
    if (number < 0 || number >= kJobOperationCount) {
        if (!unknownOperation_) unknownOperation_ = std::make_unique<COperation>();
        return *unknownOperation_;
    }
    auto& slot = operations_[static_cast<size_t>(number)];
    // An undo job is a RENAME job whose work comes from recorded changes.
    if (!slot && operation == JobOperation::RENAME && job_->IsUndo())
        slot = std::make_unique<CUndoOperation>();
    if (!slot) slot = CreateOperation(operation);
    return *slot;
}

void CJobExecutor::NotifyFolder(FolderChange change, const std::string& p) {
    if (env_.folderNotifier) env_.folderNotifier(change, p);
}

kv::Status CJobExecutor::TryMoveWithRetry(const std::string& from, const std::string& to,
                                          bool replace) {
    for (int attempt = 0;; ++attempt) {
        kv::Status s = replace ? fs_->Rename(from, to) : fs_->RenameNoReplace(from, to);
        // Only a busy file may let go; a denied permission stays denied.
        if (s.ok() || s.code() != errc::kBusy || attempt >= 100 || StopRequested()) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int CJobExecutor::NoteChange(UndoKind kind, const std::string& oldPath, const std::string& newPath,
                             const FileInfo* entry) {
    changeNoted_ = false;
    if (!undoRecord_) return 0;
    const std::string& where = oldPath.empty() ? newPath : oldPath;
    if (job_->HasBackup() && path::IsInside(where, job_->backup)) return 0;
    UndoEntry e;
    e.kind = kind;
    e.oldPath = oldPath;
    e.newPath = newPath;
    if (entry) {
        e.device = entry->device;
        e.inode = entry->inode;
        e.mode = entry->mode;
    }
    if (kv::Status s = undoRecord_->Append(e); !s.ok()) {
        RecordError(s, UndoRecordPath(*this));
        return -1;
    }
    changeNoted_ = true;
    return 0;
}

void CJobExecutor::ForgetChange() {
    if (!undoRecord_ || !changeNoted_) return;
    changeNoted_ = false;
    undoRecord_->CancelLast();
}

kv::Status CJobExecutor::TryMoveNoted(const std::string& from, const std::string& to, bool replace,
                                      const FileInfo* fromInfo) {
    if (!undoRecord_) return TryMoveWithRetry(from, to, replace);
    FileInfo info;
    if (!fromInfo) {
        if (kv::Status s = fs_->Stat(from, &info); !s.ok()) return s;
        fromInfo = &info;
    }
    if (NoteChange(UndoKind::kMoved, from, to, fromInfo) != 0) {
        // The record's own error is in place; the move is not made.
        return kv::Status::FromErrno(errc::kIo);
    }
    kv::Status s = TryMoveWithRetry(from, to, replace);
    if (!s.ok()) ForgetChange();
    return s;
}

bool CJobExecutor::MoveWithRetryNoted(const std::string& from, const std::string& to,
                                      bool replace) {
    kv::Status s = TryMoveNoted(from, to, replace);
    if (!s.ok()) RecordError(s, from);
    return s.ok();
}

kv::Status CJobExecutor::RemoveFolderNoted(const std::string& folder) {
    ForgetHandles();  // a handle must not outlive the folder's name
    if (!undoRecord_) return fs_->RemoveDirectory(folder);
    FileInfo info;
    if (kv::Status s = fs_->Stat(folder, &info); !s.ok()) return s;
    if (NoteChange(UndoKind::kFolderRemoved, folder, {}, &info) != 0)
        return kv::Status::FromErrno(errc::kIo);
    kv::Status s = fs_->RemoveDirectory(folder);
    if (!s.ok()) ForgetChange();
    return s;
}

bool CJobExecutor::NotedMoveOf(const std::string& oldPath, std::string* newPath) {
    if (!undoRecord_) return false;
    if (!notedMoves_) {
        notedMoves_ = std::make_unique<std::unordered_map<std::string, std::string>>();
        std::vector<UndoEntry> entries;
        CUndoRecord::Load(*fs_, UndoRecordPath(*this), &entries);
        for (UndoEntry& e : entries) {
            if (e.kind == UndoKind::kMoved) (*notedMoves_)[e.oldPath] = std::move(e.newPath);
        }
    }
    auto found = notedMoves_->find(oldPath);
    if (found == notedMoves_->end()) return false;
    *newPath = found->second;
    return true;
}

void CJobExecutor::AppendNewItem(CFileItem item) {
    item.id = ++nextId_;
    queue_.push_back(std::move(item));
}

void CJobExecutor::SetQueueTotals(int32_t count, int64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    status_.total = count;
    status_.total_bytes = bytes;
}

bool CJobExecutor::MoveWithRetry(const std::string& from, const std::string& to, bool replace) {
    kv::Status s = TryMoveWithRetry(from, to, replace);
    if (!s.ok()) RecordError(s, from);
    return s.ok();
}

void CJobExecutor::SetLastFile(const std::string& p) {
    std::lock_guard<std::mutex> guard(lock_);
    status_.last_file = p;
}

void CJobExecutor::PostProgress() {
    if (host_ && progressParameter_) host_->PostTaskMessage(progressParameter_.get());
}

void CJobExecutor::PublishCounters() {
    std::lock_guard<std::mutex> guard(lock_);
    status_.Counters() = counters_;
    status_.queued = static_cast<int32_t>(queue_.size());
    status_.last_error = errorText_;
    status_.last_zip_file = currentArchive_;
    timing_.publishTick = TickCount();
}

void CJobExecutor::ProgressTick() {
    uint64_t now = TickCount();
    if (now - lastProgressTick_ < kProgressIntervalMs) return;
    lastProgressTick_ = now;
    PublishCounters();
    PostProgress();
}

void CJobExecutor::SaveQueue(bool continueJournal, bool durable) {
    const CJobQueueFile file(*fs_, QueueFilePath());
    // A failed save keeps the journal continuing the older file.
    if (!file.Save(Status(), queue_, durable)) return;
    journal_.Close();
    if (continueJournal) journal_.Start(*fs_, QueueFilePath());
}

void CJobExecutor::DeferJournal() {
    journal_.Defer();
    ForgetDeferredSteps();
}

void CJobExecutor::CommitJournal() {
    journal_.Commit();
    ForgetDeferredSteps();
}

void CJobExecutor::LoseDeferredSteps() {
    // The deferred records are dropped unwritten. Records committed with a
    // rename that then failed stay in the journal file; the queue saved at
    // the end of the run replaces them, and until then their replay renames
    // the file they need.
    journal_.Close();
    loseDeferred_ = true;
}

void CJobExecutor::ForgetDeferredSteps() {
    deferredSteps_.clear();
    takenItems_.clear();
}

void CJobExecutor::TakeBackDeferredSteps(const JobCounters& before) {
    // Each step worked on the front of the queue: it put its new items in
    // front of its item and took that item away or changed it. Undone from
    // the last, every step finds the queue as it left it.
    for (auto step = deferredSteps_.rbegin(); step != deferredSteps_.rend(); ++step) {
        for (size_t i = 0; i < step->added && !queue_.empty(); ++i) queue_.pop_front();
        if (step->removed) queue_.splice(queue_.begin(), takenItems_, std::prev(takenItems_.end()));
        if (queue_.empty() || queue_.front().id != step->itemId) break;  // cannot happen
        CFileItem& item = queue_.front();
        item.state = step->state;
        item.bytes = step->bytes;
        item.total = step->total;
        item.files = step->files;
        item.folders = step->folders;
    }
    ForgetDeferredSteps();
    counters_ = before;
    loseDeferred_ = false;
}

void CJobExecutor::RecordStep(int32_t itemId, const CFileItem* item,
                              std::list<CFileItem>::const_iterator position,
                              const CFileItem* parent) {
    if (!journal_.IsOpen()) return;
    journal_.RecordStep(itemId, item, queue_.cbegin(), position, parent, JournaledCounters(),
                        currentArchive_);
}

JobCounters CJobExecutor::JournaledCounters() const {
    // The journal still holds the waiting items as copied and not yet
    // checked: a run resumed from it counts their bytes and checks again.
    JobCounters counters = counters_;
    counters.transferred_bytes -= awaitingTotal_;
    counters.verified -= awaitingVerified_;
    return counters;
}

void CJobExecutor::JournalItem(const CFileItem& item) {
    if (queue_.empty() || &queue_.front() != &item) return;
    RecordStep(item.id, &item, queue_.cbegin(), item.parentLink);
}

void CJobExecutor::QueueInPlaceOf(const CFileItem& item, std::string target, int32_t decisionBits) {
    CFileItem copy;
    copy.id = ++nextId_;
    copy.source = item.source;
    copy.target = std::move(target);
    copy.operation = item.operation;
    copy.sequence = item.sequence;
    copy.flags = (item.flags & ~kItemDecisionMask) | decisionBits | kItemMatched;
    queue_.push_front(std::move(copy));
    // The item itself is counted as processed when it leaves; the copy is
    // counted again when it is done.
    counters_.processed -= 1;
}

ExecResult CJobExecutor::Run(int taskId) {
    return static_cast<ExecResult>(RunSteps(taskId));
}

int CJobExecutor::RunSteps(int taskId) {
    // 1. Preparation.
    progressParameter_.reset(new (std::nothrow) CTaskMessageParameter{taskId, 0, 0});
    buffer_.reset(new (std::nothrow) char[env_.transferBufferSize]);
    if (!progressParameter_ || !buffer_) return result::kFailed;
    nextId_ = 0;
    if (!job_->filter.empty()) filter_.SetFilter(job_->filter);
    // Verification after copy: the journal carries the verified counter and
    // the items' "not yet verified" marks.
    journal_.SetVerifyTail(job_->HasFlag(VERIFY_COPIES));

    // A job whose outputs meet its sources is refused before anything is
    // touched, whatever front end started it and however its drives changed.
    if (CJobMessage problem = CheckJobPaths(*job_, *volumes_); !problem.ok()) {
        RecordErrorText(EnglishJobMessage(problem));
        std::lock_guard<std::mutex> guard(lock_);
        status_.last_error = errorText_;
        return result::kFailed;
    }
    outputRoots_ = JobOutputRoots(*job_, *volumes_);

    // Undo: a run that cannot note its changes makes none, so that every
    // change it makes can be put back. A job that was undone records nothing
    // more: its record is its undo job's work now.
    if (env_.recordChanges && job_->RecordsChanges() && !job_->HasFlag(UNDONE)) {
        const std::string recordPath = UndoRecordPath(*this);
        auto record = std::make_unique<CUndoRecord>();
        if (kv::Status s = record->Open(*fs_, recordPath); !s.ok()) {
            RecordError(s, recordPath);
            std::lock_guard<std::mutex> guard(lock_);
            status_.last_error = errorText_;
            return result::kFailed;
        }
        undoRecord_ = std::move(record);
    }

    // 2. Queue: resume from the work-queue file, or build a fresh one.
    CJobQueue saved;
    const QueueFileLoad load = CJobQueueFile(*fs_, QueueFilePath()).Load(&saved);
    int code = result::kSuccess;
    if (load.Loaded()) {
        TakeLoadedQueue(std::move(saved));
    } else if (load.Missing()) {
        errorLog_.Clear();  // the list tells of the latest run
        queue_.clear();
        {
            std::lock_guard<std::mutex> guard(lock_);
            status_ = CJobStatus();  // a fresh queue starts fresh counters
        }
        code = BuildQueue();
    } else {
        RecordErrorText(load.error);
        if (load.countersLost) {
            std::lock_guard<std::mutex> guard(lock_);
            status_ = CJobStatus();
        }
        code = result::kFailed;
    }
    if (code < 0) {
        std::lock_guard<std::mutex> guard(lock_);
        status_.last_error = errorText_;
        return code;
    }

    // 3. Restore the counters saved with the queue.
    RestoreCounters();

    // Conflicts the user answered go back to the front of the queue; they
    // count as items of the run again.
    {
        std::string conflictError;
        int64_t archiveBytes = 0;
        const int requeued = conflicts_->Requeue(queue_, &nextId_, &archiveBytes, &conflictError);
        if (requeued < 0) {
            RecordErrorText(conflictError);
            std::lock_guard<std::mutex> guard(lock_);
            status_.last_error = errorText_;
            return result::kFailed;
        }
        counters_.total += requeued;
        if (archiveBytes > 0) {
            std::lock_guard<std::mutex> guard(lock_);
            status_.total_bytes += archiveBytes;
        }
    }

    // 4. A stop requested while the queue was being set up.
    if (StopRequested()) {
        PublishCounters();
        SaveQueue(false);
        return result::kStopped;
    }

    // Free space: a run that cannot fit what is left to write stops here,
    // before it touches the target, with both figures in its error.
    if (env_.checkFreeSpace) {
        if (int checked = CheckFreeSpace(); checked < 0) {
            std::lock_guard<std::mutex> guard(lock_);
            status_.last_error = errorText_;
            return checked;
        }
    }

    // The queue as built (or as loaded, with its journal folded in) is saved
    // at once, and every step from here on is journaled, so a killed run
    // resumes after its last finished step. Like the journal, this save
    // guards against a killed process and is not flushed to the device; the
    // periodic and final saves are.
    PublishCounters();
    SaveQueue(true, false);
    conflicts_->QueueSaved();

    // 5. The operation's preparation. One that fails (an encrypting job
    // without its password, say) ends the run before any item is touched,
    // with its error; the queue stays as it is for the next start.
    COperation& operation = OperationFor(job_->operation);
    if (int prepared = operation.Prepare(*this); prepared < 0) {
        operation.Finish(*this);
        PublishCounters();
        SaveQueue(false);
        journal_.Close();
        return prepared;
    }

    // 6. The main loop.
    int outcome = ProcessQueue();

    // 7. Operation clean-up (an open archive is closed, for instance).
    operation.Finish(*this);
    if (loseDeferred_) {
        // The part that was still open could not be finished.
        errorLog_.Append(currentArchive_, errorText_);
        TakeBackDeferredSteps(deferredSteps_.empty() ? counters_ : deferredCounters_);
        if (outcome >= 0 || outcome == result::kStopped) outcome = result::kArchiveFailed;
    }
    // Conflicts set aside for the user: a run that went through stops
    // paused with them, to go on once they are answered.
    {
        const int waiting = conflicts_->EndRun(outcome == result::kSuccess);
        {
            std::lock_guard<std::mutex> guard(lock_);
            status_.decisions_waiting = waiting;
        }
        if (waiting > 0 && outcome == result::kSuccess) outcome = result::kStopped;
    }
    PublishCounters();

    // 8. Save the queue; a failed save keeps the previous file.
    SaveQueue(false);
    journal_.Close();
    return outcome;
}

void CJobExecutor::RestoreCounters() {
    std::lock_guard<std::mutex> guard(lock_);
    counters_ = status_.Counters();
    currentArchive_ = status_.last_zip_file;
    status_.last_file.clear();
    status_.last_error.clear();
    errorText_.clear();
    uint64_t now = TickCount();
    timing_.startTick = now;
    timing_.publishTick = now;
    timing_.transferredAtStart = counters_.transferred_bytes;
    timing_.skippedAtStart = counters_.skipped_bytes;
    timing_.filesAtStart = counters_.files;
    timing_.foldersAtStart = counters_.folders;
    timing_.deletedFilesAtStart = counters_.deleted_files;
    timing_.deletedFoldersAtStart = counters_.deleted_folders;
    timing_.processedAtStart = counters_.processed;
}

int CJobExecutor::CountSources(QueueTotals* totals) {
    // Only COPY and MOVE are counted ahead (their free-space check); the
    // filter and the folders the job writes into are the run's own.
    if (job_->operation != JobOperation::COPY && job_->operation != JobOperation::MOVE)
        return COperation::kNotHandled;
    if (!job_->filter.empty()) filter_.SetFilter(job_->filter);
    outputRoots_ = JobOutputRoots(*job_, *volumes_);
    *totals = QueueTotals();
    return BuildQueue(totals);
}

int CJobExecutor::BuildQueue(QueueTotals* countOnly) {
    std::string targetFolder = job_->target;
    if (job_->operation != JobOperation::DELETE && !targetFolder.empty() &&
        targetFolder.back() != '/')
        targetFolder += '/';

    COperation& operation = OperationFor(job_->operation);
    if (!countOnly) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            status_.last_file = kCalculatingText;
        }
        PostProgress();
        if (int built = operation.BuildQueue(*this); built != COperation::kNotHandled) {
            PostProgress();
            return built;
        }
    }
    // Counted just before this run by the same walk: not walked again.
    const bool counted = !countOnly && env_.countedTotals.has_value();
    int32_t count = 0;
    int64_t sum = 0;
    // A source that equals or lies inside another one is worked on as part
    // of that one: processing it again would rename or count it twice.
    const std::vector<size_t> covering = FindCoveringSources(job_->sources);
    for (size_t i = 0; i < job_->sources.size(); ++i) {
        if (covering[i] != kNotCovered) continue;
        const std::string source = path::StripTrailingSlashes(job_->sources[i]);
        const std::string name = path::FileName(source);
        const bool matched = NameMatches(name);
        FileInfo info;
        const bool exists = fs_->Stat(source, &info).ok();
        if (!exists || info.IsDirectory()) {
            int32_t treeCount = 0;
            int64_t treeBytes = 0;
            // A folder that goes into the trash whole is one item: its
            // contents are never visited.
            const bool wholeToTrash =
                job_->operation == JobOperation::DELETE && UsesTrash() && matched;
            if (exists && !wholeToTrash && !counted) {
                int code = CountTree(source, matched, &treeCount, &treeBytes);
                if (code == result::kStopped) return code;
            }
            count += 1 + treeCount;
            if (job_->SumsBytes()) sum += treeBytes;
        } else {
            if (!matched || !job_->ProcessesFiles() || !operation.TakesFile(name)) continue;
            if (job_->SumsBytes()) sum += info.size;
            count += 1;
        }
        if (countOnly) continue;
        CFileItem item;
        item.id = ++nextId_;
        item.source = source;
        if (!job_->target.empty()) item.target = targetFolder + name;
        item.operation = job_->operation;
        item.sequence = static_cast<int32_t>(i);
        item.flags = matched ? kItemMatched : 0;
        queue_.push_back(std::move(item));
    }

    if (countOnly) {
        *countOnly = QueueTotals{count, sum};
        return 0;
    }
    if (counted) {
        count = env_.countedTotals->count;
        sum = env_.countedTotals->bytes;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        status_.total = count;
        status_.total_bytes = sum;
    }
    PostProgress();
    return 0;
}

int CJobExecutor::CountTree(const std::string& folder, bool matched, int32_t* count,
                            int64_t* bytes) {
    // The folders still to visit: an explicit stack keeps deep trees off the
    // call stack and lets a second walker take folders from it. The walk is
    // all lookups, each a short trip into the kernel, so on a file system
    // that serves several threads a second walker halves the time the job
    // is "Calculating" (the sums do not depend on the order of the visits).
    struct Pending {
        std::string path;
        bool matched;
    };
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<Pending> stack;
        int visiting = 0;  // walkers inside a folder, which may push more
        bool stopped = false;
    } shared;
    shared.stack.push_back({folder, matched});
    COperation& operation = OperationFor(job_->operation);
    // Only jobs that count bytes look at each file's size: a rename of
    // 20,000 files saves as many lookups. The sizes come with the visit of
    // the folder, each looked up inside the open folder.
    const bool sumsBytes = job_->SumsBytes();

    int32_t helperCount = 0;
    int64_t helperBytes = 0;
    std::thread helper;
    const bool mayShare = fs_->ServesThreads();
    std::function<void(int32_t*, int64_t*, bool)> walk;
    walk = [&](int32_t* walkerCount, int64_t* walkerBytes, bool first) {
        std::vector<DirEntry> entries;
        std::vector<Pending> found;
        bool stopped = false;
        // One entry: false once a stop was requested.
        auto take = [&](const Pending& current, const std::string& name, FileType type,
                        const FileInfo* info) {
            if (StopRequested()) {
                stopped = true;
                return false;
            }
            const bool m = current.matched || NameMatches(name);
            if (type == FileType::kDirectory) {
                std::string child = path::Join(current.path, name);
                if (IsOutputRoot(child)) return true;
                *walkerCount += 1;
                found.push_back({std::move(child), m});
            } else if (m && operation.TakesFile(name)) {
                *walkerCount += 1;
                if (info != nullptr) *walkerBytes += info->size;
            }
            return true;
        };
        std::unique_lock<std::mutex> guard(shared.lock);
        for (;;) {
            shared.changed.wait(guard, [&] {
                return shared.stopped || !shared.stack.empty() || shared.visiting == 0;
            });
            if (shared.stopped || shared.stack.empty()) break;
            const Pending current = std::move(shared.stack.back());
            shared.stack.pop_back();
            ++shared.visiting;
            guard.unlock();
            if (sumsBytes) {
                fs_->VisitDirectory(current.path, [&](const DirEntryInfo& entry) {
                    return take(current, entry.name, entry.info.type,
                                entry.described ? &entry.info : nullptr);
                });
            } else if (fs_->ListDirectory(current.path, &entries).ok()) {
                for (const DirEntry& entry : entries) {
                    if (!take(current, entry.name, entry.type, nullptr)) break;
                }
            }
            guard.lock();
            --shared.visiting;
            if (stopped) shared.stopped = true;
            for (Pending& pending : found) shared.stack.push_back(std::move(pending));
            found.clear();
            // The second walker joins once there is more than one folder to
            // share: a source of a few files costs no thread.
            if (first && mayShare && !helper.joinable() && shared.stack.size() >= 2)
                helper = std::thread(walk, &helperCount, &helperBytes, false);
            shared.changed.notify_all();
        }
        shared.changed.notify_all();
    };

    walk(count, bytes, true);
    if (helper.joinable()) helper.join();
    *count += helperCount;
    *bytes += helperBytes;
    return shared.stopped ? result::kStopped : 0;
}

namespace {

// Copies checked aside wait at most in these numbers: enough for the checks
// to run alongside the copying, few enough that a kill makes the resumed run
// check little again.
constexpr size_t kMaxAwaitingItems = 512;
constexpr int64_t kMaxAwaitingBytes = int64_t{512} << 20;

}  // namespace

int CJobExecutor::ProcessQueue() {
    int code = ProcessQueueSteps();
    if (!awaiting_.empty() && OperationFor(awaiting_.front().operation).SettlesBeforeStop()) {
        const int settled = SettleAwaiting(0, 0);
        if (settled < 0 && code >= 0) code = settled;
    }
    ForgetHandles();
    if (!awaiting_.empty()) ReturnAwaiting();
    return code;
}

int CJobExecutor::SettleAwaiting(size_t keepItems, int64_t keepBytes) {
    const bool abort = job_->HasFlag(ABORT_ON_ERROR);
    while (!awaiting_.empty() && (awaiting_.size() > keepItems || awaitingTotal_ > keepBytes)) {
        CFileItem& item = awaiting_.front();
        // A folder whose final step waited behind its files takes it now.
        const bool folderEnd = item.state == QueueItemState::ITEM_DONE;
        bool wasFolder = false;
        int code = folderEnd ? ProcessItem(item, &wasFolder)
                             : OperationFor(item.operation).SettleAwaiting(*this, item);
        if (code == result::kItemInterrupted) return result::kStopped;  // it stays waiting
        const AwaitingCounts counted = awaitingCounts_.front();
        awaitingCounts_.pop_front();
        awaitingTotal_ -= counted.bytes;
        awaitingVerified_ -= counted.verified;
        if (code < 0) {
            errorLog_.Append(item.source, errorText_);
            failureText_ = errorText_;
            counters_.error_files += 1;
            counters_.transferred_bytes -= counted.bytes;
            counters_.verified -= counted.verified;
        } else {
            if (!folderEnd) counters_.files += 1;
            counters_.processed += 1;
        }
        RecordStep(item.id, nullptr, queue_.cbegin(), item.parentLink);
        awaiting_.pop_front();
        PublishCounters();
        if (code < 0 && abort) return code;
    }
    return 0;
}

void CJobExecutor::ReturnAwaiting() {
    OperationFor(awaiting_.front().operation).DropAwaiting();
    // A check already made stays counted: the queue saved now has the
    // item without its "not yet checked" mark.
    counters_.transferred_bytes -= awaitingTotal_;
    awaitingTotal_ = 0;
    awaitingVerified_ = 0;
    awaitingCounts_.clear();
    // They were taken from the front, in this order, before anything that
    // is in the queue now came to the front.
    queue_.splice(queue_.begin(), awaiting_);
    PublishCounters();
}

int CJobExecutor::ProcessQueueSteps() {
    uint64_t lastSave = TickCount();
    lastProgressTick_ = lastSave;
    // A check goes through everything, whatever it finds: it writes nothing,
    // and its list of what is damaged is the point of it.
    const bool abort = job_->HasFlag(ABORT_ON_ERROR) && !job_->HasFlag(CHECK_ONLY);

    for (;;) {
        if (StopRequested()) return result::kStopped;
        if (!awaiting_.empty()) {
            // A folder's final step finds its files' copies checked (a MOVE
            // removes their sources only then), unless the operation lets
            // it wait behind them; the end of the queue finds all of them
            // checked.
            const COperation& waiting = OperationFor(awaiting_.front().operation);
            const bool folderEnd =
                !queue_.empty() && queue_.front().state == QueueItemState::ITEM_DONE;
            const bool folderWaits = folderEnd && waiting.FolderEndWaitsForFiles();
            const bool all =
                queue_.empty() || (folderEnd && !folderWaits) || waiting.AwaitingFull();
            const int code = all ? SettleAwaiting(0, 0)
                                 : SettleAwaiting(kMaxAwaitingItems - 1, kMaxAwaitingBytes);
            if (code < 0) return code;
            if (folderWaits && !awaiting_.empty()) {
                // Not journaled: the folder stays expanded in the journal
                // until its step runs, after the items before it.
                awaitingCounts_.push_back({});
                awaiting_.splice(awaiting_.end(), queue_, queue_.begin());
                continue;
            }
        }
        if (queue_.empty()) break;

        auto position = queue_.begin();
        CFileItem& item = *position;
        item.Resolve();  // a folder's child waited with its name only
        const int32_t itemId = item.id;
        const CFileItem* parent = item.parentLink;
        const JobCounters countersBefore = counters_;
        DeferredStep itemBefore{itemId, false, 0, item.state, item.bytes, item.total, 0, 0};
        itemBefore.files = item.files;
        itemBefore.folders = item.folders;
        bool wasFolder = false;
        int code = ProcessItem(item, &wasFolder);
        // A job plan classifies what the step did.
        if (env_.itemObserver) env_.itemObserver(item, code, wasFolder);

        if (loseDeferred_) {
            // Told under the item whose step found the loss; the item stays
            // to do, unless it came with the steps taken back.
            errorLog_.Append(item.source, errorText_);
            TakeBackDeferredSteps(deferredSteps_.empty() ? countersBefore : deferredCounters_);
            PublishCounters();
            return code < 0 && code != result::kStopped ? code : result::kArchiveFailed;
        }
        if (code == result::kStopped) {
            PublishCounters();
            return code;
        }
        if (code == result::kItemAwaitsCheck) {
            // Not journaled: the journal keeps it marked as copied and not
            // yet checked until it is settled.
            const AwaitingCounts counted{
                counters_.transferred_bytes - countersBefore.transferred_bytes,
                counters_.verified - countersBefore.verified};
            awaitingCounts_.push_back(counted);
            awaitingTotal_ += counted.bytes;
            awaitingVerified_ += counted.verified;
            awaiting_.splice(awaiting_.end(), queue_, position);
        } else {
            bool removed = false;
            if (code < 0) {
                errorLog_.Append(item.source, errorText_);
                failureText_ = errorText_;  // told as the run's last error when it ends
                if (abort) {
                    // The copies waiting for their check or flush were made
                    // before the failure: they are finished (a MOVE's
                    // sources go) before the run stops, which still tells
                    // this failure.
                    const std::string failure = failureText_;
                    SettleAwaiting(0, 0);
                    failureText_ = failure;
                    PublishCounters();
                    return code;
                }
                if (wasFolder && item.state == QueueItemState::ITEM_NEW) {
                    item.state = QueueItemState::ITEM_DONE;
                } else {
                    // List iterators survive the insertions of an expansion, so
                    // position still names the failed item.
                    removed = true;
                }
                counters_.error_files += 1;
            } else if (code == result::kItemFinished) {
                removed = true;
                counters_.processed += 1;
            }
            // Whatever the step put in front of the item sits before position.
            RecordStep(itemId, removed ? nullptr : &item, position, parent);
            if (journal_.Deferring()) {
                // Kept so that it can be taken back (LoseDeferredSteps).
                if (deferredSteps_.empty()) deferredCounters_ = countersBefore;
                DeferredStep step = itemBefore;
                step.removed = removed;
                step.added = static_cast<size_t>(std::distance(queue_.begin(), position));
                deferredSteps_.push_back(step);
                if (removed) takenItems_.splice(takenItems_.end(), queue_, position);
            } else {
                ForgetDeferredSteps();
                if (removed) queue_.erase(position);
            }
        }

        PublishCounters();

        uint64_t now = TickCount();
        // A save would take deferred steps into the queue file as finished,
        // and would lose the items waiting for their checks.
        if (now - lastSave > kQueueSaveIntervalMs && !journal_.Deferring()) {
            if (const int settled = SettleAwaiting(0, 0); settled < 0) return settled;
            SaveQueue(true);
            lastSave = TickCount();
        }
        if (now - lastProgressTick_ >= kProgressIntervalMs) {
            lastProgressTick_ = now;
            PostProgress();
        }
    }

    {
        std::lock_guard<std::mutex> guard(lock_);
        status_.last_file.clear();
    }
    // A run that ends with failed items keeps telling the last failure (the
    // list's error column, the status bar); one without shows none. A run
    // resumed after the failures finds the last one in the error list.
    errorText_.clear();
    if (counters_.error_files > 0) {
        errorText_ = failureText_;
        std::vector<JobErrorEntry> entries;
        if (errorText_.empty() && errorLog_.Load(&entries).ok() && !entries.empty())
            errorText_ = entries.back().message;
    }
    PublishCounters();
    return 0;
}

int CJobExecutor::ProcessItem(CFileItem& item, bool* wasFolder) {
    SetLastFile(item.source);

    FileInfo info;
    // A COPY or MOVE file is looked up inside its open folder; their file
    // steps make and remove no folders (a removal lets the handles go).
    const bool byHandle =
        item.operation == JobOperation::COPY || item.operation == JobOperation::MOVE;
    kv::Status statStatus =
        byHandle ? lookup_.Stat(item.source, &info) : fs_->Stat(item.source, &info);
    const bool exists = statStatus.ok();
    const bool isFolder = exists && info.IsDirectory();
    *wasFolder = isFolder;
    // A folder step may make, remove or rename folders: no handle kept from
    // before it answers for a folder it replaced.
    if (isFolder) ForgetHandles();
    COperation& operation = OperationFor(item.operation);

    // A missing source may mean that a run killed before it saved its queue
    // did the work already; in a queue built by this run it is an error.
    if (!exists && statStatus.IsNotFound() && item.loaded) {
        int recovered = operation.OnMissingSource(*this, item);
        if (recovered != COperation::kNotHandled) return recovered;
    }

    if (isFolder) {
        switch (item.state) {
            case QueueItemState::ITEM_NEW: {
                int code = operation.OnFolderEnter(*this, item);
                if (code < 0) return code;
                code = InScope(item) ? operation.FolderFirstStep(*this, item)
                                     : operation.OutOfScopeFolderStep(*this, item);
                if (code < 0) return code;
                // The whole folder is done (moved into the trash in one go).
                if (code == COperation::kFolderFinished) return result::kItemFinished;
                if (code != 1) {
                    code = ExpandFolder(item, nullptr);
                    if (code < 0) return code;
                }
                item.state = QueueItemState::ITEM_DONE;
                return 0;
            }
            case QueueItemState::ITEM_DONE: {
                int code = InScope(item) ? operation.FolderFinalStep(*this, item) : 0;
                return (code >= 0 || code == result::kSkipped) ? result::kItemFinished : code;
            }
            default:
                return result::kFailed;
        }
    }

    const int64_t transferredBefore = counters_.transferred_bytes;
    const int64_t skippedBefore = counters_.skipped_bytes;
    int code = operation.FileStep(*this, item, exists ? &info : nullptr);
    if (code == result::kItemInterrupted || code == result::kItemAwaitsCheck) return code;
    if (code >= 0) {
        if (item.operation == JobOperation::DELETE)
            counters_.deleted_files += 1;
        else
            counters_.files += 1;
        return result::kItemFinished;
    }
    if (code == result::kSkipped) return result::kItemFinished;
    counters_.transferred_bytes = transferredBefore;
    counters_.skipped_bytes = skippedBefore;
    return code;
}

bool CJobExecutor::IsOutputRoot(const std::string& folder) const {
    for (const std::string& root : outputRoots_) {
        if (folder == root) return true;
    }
    return false;
}

CFileItem CJobExecutor::MakeChild(const CFileItem& parent, std::string name, int32_t sequence,
                                  int32_t flags) {
    CFileItem child;
    child.id = ++nextId_;
    child.parent = parent.id;
    child.parentLink = const_cast<CFileItem*>(&parent);
    // Only the name while it waits: its paths are the folder's joined with
    // it, made whole when its turn comes.
    child.source = std::move(name);
    child.named = true;
    child.operation = parent.operation;
    child.sequence = sequence;
    child.flags = flags;
    return child;
}

int CJobExecutor::ExpandFolder(CFileItem& item, CNameCollector* collector) {
    std::vector<DirEntry> entries;
    kv::Status s = fs_->ListDirectory(item.source, &entries);
    if (!s.ok()) {
        RecordError(s, item.source);
        return result::kFailed;
    }
    // Children are worked on in the order the user sees them, not in the
    // file system's hash order: a rename numbers photos in their sequence,
    // and copies, deletions and archive entries follow the same order.
    // Keys are made once per name: a large folder sorts in a few
    // milliseconds.
    {
        std::vector<std::pair<std::string, size_t>> keys;
        keys.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            keys.emplace_back(NaturalKey(entries[i].name), i);
        std::sort(keys.begin(), keys.end(), [&entries](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return entries[a.second].name < entries[b.second].name;
        });
        std::vector<DirEntry> sorted;
        sorted.reserve(entries.size());
        for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
        entries = std::move(sorted);
    }
    // A RENAME job numbers each folder's files in the order the user chose.
    if (item.operation == JobOperation::RENAME && CRenameOrderSort::Applies(*job_))
        CRenameOrderSort::SortFiles(*fs_, item.source, *job_, &entries);
    folderSequence_ = 0;
    fileSequence_ = 0;
    const bool itemInScope = InScope(item);
    COperation& operation = OperationFor(item.operation);
    const FileQueueing queueing = operation.QueueingOfFiles(*job_);

    // The entries are taken one at a time from the front of a deque, whose
    // blocks are freed as it empties: a large folder's listing is not held
    // whole beside the queue items made from it.
    std::deque<DirEntry> pending(std::make_move_iterator(entries.begin()),
                                 std::make_move_iterator(entries.end()));
    std::vector<DirEntry>().swap(entries);

    // One pass puts the files, in listing order, in front of the
    // sub-folders, in listing order, in front of what was queued. Every
    // sub-folder is queued, whatever the filter says, because files below it
    // may match.
    // The names of a COPY's files, for their outputs to be looked up ahead.
    std::vector<std::string> prefetchNames;
    const bool prefetches = item.operation == JobOperation::COPY && fs_->ServesThreads() &&
                            queueing == FileQueueing::kQueue;
    const auto folders = queue_.begin();
    auto files = folders;  // the first sub-folder queued, once there is one
    bool folderQueued = false;
    for (; !pending.empty(); pending.pop_front()) {
        DirEntry& entry = pending.front();
        if (entry.type == FileType::kDirectory) {
            if (collector) collector->folders.insert(entry.name);
            if (!outputRoots_.empty() && IsOutputRoot(path::Join(item.source, entry.name)))
                continue;
            item.folders += 1;
            const int32_t flags = NameMatches(entry.name) ? kItemMatched : 0;
            auto inserted = queue_.insert(
                folders, MakeChild(item, std::move(entry.name), folderSequence_++, flags));
            if (!folderQueued) files = inserted;
            folderQueued = true;
            continue;
        }
        item.files += 1;
        if (collector) collector->files.insert(entry.name);
        if (!itemInScope && !NameMatches(entry.name)) continue;
        if (!operation.TakesFile(entry.name)) continue;
        if (queueing == FileQueueing::kCountProcessed) {
            counters_.processed += 1;
            continue;
        }
        if (queueing == FileQueueing::kIgnore) continue;
        if (prefetches && prefetchNames.size() < COutputPrefetch::kMaxNames)
            prefetchNames.push_back(entry.name);
        queue_.insert(files, MakeChild(item, std::move(entry.name), fileSequence_++, kItemMatched));
    }
    if (prefetchNames.size() > 1) {
        if (!prefetch_) prefetch_ = std::make_unique<COutputPrefetch>(*fs_);
        prefetch_->Start(item.target, std::move(prefetchNames));
    }
    return 0;
}

int CJobExecutor::SyncFolder(CFileItem& item) {
    CNameCollector names;
    int code = ExpandFolder(item, &names);
    if (code < 0) return code;

    std::vector<DirEntry> entries;
    kv::Status s = fs_->ListDirectory(item.target, &entries);
    if (!s.ok()) {
        RecordError(s, item.target);
        return result::kFailed;
    }
    const bool itemInScope = InScope(item);
    auto queueDeletion = [&](const DirEntry& entry, std::list<CFileItem>::iterator position) {
        CFileItem deletion;
        deletion.id = ++nextId_;
        deletion.source = path::Join(item.target, entry.name);
        deletion.operation = JobOperation::DELETE;
        deletion.flags = kItemMatched;
        return std::next(queue_.insert(position, std::move(deletion)));
    };

    auto position = queue_.begin();
    for (const DirEntry& entry : entries) {
        if (entry.type != FileType::kDirectory || names.folders.count(entry.name)) continue;
        if (itemInScope || NameMatches(entry.name)) position = queueDeletion(entry, position);
    }
    position = queue_.begin();
    for (const DirEntry& entry : entries) {
        if (entry.type == FileType::kDirectory || names.files.count(entry.name)) continue;
        if (itemInScope || NameMatches(entry.name)) position = queueDeletion(entry, position);
    }
    return 1;
}

int CJobExecutor::CheckFreeSpace() {
    const JobOperation op = job_->operation;
    if ((op != JobOperation::COPY && op != JobOperation::MOVE) || job_->target.empty()) return 0;
    // First the cheap bound: every byte still to be copied, as counted when
    // the queue was built. Only when that does not fit is the exact plan
    // made (a walk of lookups, no data), which knows the files already on
    // the target, the moves by renaming and, for a resumed run, only what
    // is left of the queue.
    PlanTotals bound;
    bound.spaceNeeded = std::max<int64_t>(
        0, status_.total_bytes - counters_.transferred_bytes - counters_.skipped_bytes);
    bound.backupSpaceNeeded = bound.spaceNeeded;
    if (CheckSpace(*job_, bound, *volumes_, env_.freeSpace).empty()) return 0;
    JobPlan plan;
    PlanOptions options;
    options.dataFolder = env_.dataFolder;
    options.maxEntries = 1;
    options.allowRenameMoves = env_.allowRenameMoves;
    const ExecResult planned = PlanJob(*job_, *fs_, *volumes_, &plan, options);
    if (planned == ExecResult::kStopped) return 0;
    const std::vector<SpaceShortage> shortages =
        CheckSpace(*job_, plan.totals, *volumes_, env_.freeSpace);
    if (shortages.empty()) return 0;
    std::string text = "Not enough free space: ";
    for (size_t i = 0; i < shortages.size(); ++i)
        text += (i == 0 ? "" : "; ") + ShortageText(shortages[i]);
    RecordErrorText(std::move(text));
    return result::kFailed;
}

int CJobExecutor::MoveToTrash(const std::string& path, bool resumed) {
    if (!trash_) trash_ = std::make_unique<CTrashCan>(*fs_, TrashFacts::FromSystem());
    if (resumed) trash_->ForgetUnfinished(path);
    std::string message;
    if (trash_->MoveToTrash(path, &message).ok()) return 0;
    RecordErrorText(message);
    return -1;
}

int CJobExecutor::DiscardExisting(const std::string& path, bool resumed) {
    if (UsesTrash()) return MoveToTrash(path, resumed);
    return CCopyMoveOperation::DeleteWithReadOnly(*this, path);
}

}  // namespace kv
