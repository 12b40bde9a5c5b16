/*
 * Keeps the job list of one data folder: Initialize (or OpenReadOnly) loads the catalogue into
 * jobs_, and every change goes through MarkChanged so that SaveIfChanged, or CatalogueText
 * followed by MarkSaved, can write it back. A writable load first takes the folder's lock, which
 * Reset releases. Each job's side files (work queue, journal, error log, conflict decisions, undo
 * records) are named from the job's id and removed with the job. Running jobs get a CJobExecutor
 * in executors_, keyed by the job's address; the On* callbacks copy its final status back and drop
 * it.
 */
#include "joblist/JobManager.h"

#include <cstdio>
#include <ctime>

#include "jobs/ConflictDecisions.h"
#include "jobs/JobErrorLog.h"
#include "jobs/JobFile.h"
#include "jobs/JobJournal.h"
#include "jobs/JobQueueFile.h"
#include "jobs/UndoRecord.h"
#include "platform/DataFolder.h"
#include "platform/Path.h"

namespace kv {

// Makes a random version-4 UUID text: 36 upper-case hex digits and hyphens in 8-4-4-4-12 groups,
// which fit text[40] with its terminator.
std::string NewGuidText() {
    unsigned char b[16] = {};
    RandomBytes(b, sizeof b);
    // Example: b[6] = 0xA7 becomes 0x47, so the third group starts with 4; on the next line b[8] =
    // 0xF2 becomes 0xB2.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant
    char text[40];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// A null file system falls back to the default one. A null volume table makes an owned mount-info
// table, so volumes_ is never null afterwards.
CJobManager::CJobManager(IFileSystem* fs, const IVolumeTable* volumes)
    : fs_(fs ? fs : &IFileSystem::Default()), volumes_(volumes) {
    if (!volumes_) {
        ownedVolumes_ = std::make_unique<MountInfoVolumeTable>();
        volumes_ = ownedVolumes_.get();
    }
}

CJobManager::~CJobManager() = default;

void CJobManager::Reset(bool readOnly) {
    // Executors hold pointers to jobs in jobs_, so they are cleared first and never outlive the
    // jobs they point to.
    executors_.clear();
    jobs_.clear();
    changed_ = false;
    error_.clear();
    notice_.clear();
    // Releasing here means that a second Initialize or a read-only open never keeps the folder
    // locked from an earlier call.
    lock_.Release();
    readOnly_ = readOnly;
    loaded_ = false;
    lockedByOther_ = false;
    lockOwner_ = 0;
}

// Steps in order: choose and prepare the folder, lock it, load the catalogue, then remove leftover
// temporary files. Any failure returns false with error_ set and leaves loaded_ false.
bool CJobManager::Initialize(const std::string& dataFolder) {
    Reset(false);

    dataFolder_ =
        dataFolder.empty() ? ChooseDataFolder(*fs_) : path::StripTrailingSlashes(dataFolder);
    if (dataFolder_.empty()) {
        error_ = "No folder for the job list can be created.";
        cataloguePath_.clear();
        return false;
    }
    Status s = PrepareDataFolder(*fs_, dataFolder_);
    if (!s.ok()) {
        error_ = ErrorText(s, dataFolder_);
        return false;
    }
    cataloguePath_ = path::Join(dataFolder_, kCatalogueName);

    int64_t owner = 0;
    std::string lockError;
    // A failure with an empty lockError means another process holds the lock and owner holds its
    // process id; a non-empty lockError means the lock could not be taken at all.
    if (!lock_.TryAcquire(path::Join(dataFolder_, kLockName), &owner, &lockError)) {
        if (!lockError.empty()) {
            error_ = lockError;
        } else {
            lockedByOther_ = true;
            lockOwner_ = owner;
            error_ = "The job list in " + dataFolder_ +
                     " is in use by another Kestrovane process (process id " +
                     std::to_string(owner) + ").";
        }
        return false;
    }

    CJobFile file(cataloguePath_, fs_);
    const int code = file.Load(&jobs_);
    if (code == CJobFile::kReadError) {
        // The contents are unknown: the catalogue is neither set aside nor
        // saved over, and nothing in the folder changes.
        jobs_.clear();
        lock_.Release();
        error_ = ReadErrorText(file.ReadError());
        return false;
    }
    // kNoFile is not an error: it leaves an empty list. Every other non-zero code means the file
    // was read but does not parse.
    if (code != 0 && code != CJobFile::kNoFile) {
        // A catalogue that does not parse is set aside, never overwritten by
        // the next save.
        jobs_.clear();
        const std::string aside = file.SetAsideUnreadable(UtcStamp());
        if (aside.empty()) {
            lock_.Release();
            error_ = "The job list " + cataloguePath_ +
                     " is damaged (not a complete job list) and could not be set aside. It was "
                     "left as it is.";
            return false;
        }
        // This is only a notice: Initialize still succeeds, with an empty list.
        notice_ = "The job list " + cataloguePath_ +
                  " is damaged (not a complete job list). It was set aside as " + aside +
                  " and the job list is empty now.";
    }

    // Files that a killed process was still writing (a catalogue or work
    // queue that never got its name) belong to nobody now that the folder is
    // locked.
    std::vector<DirEntry> entries;
    // A failed listing is ignored, and any leftover files simply stay.
    if (fs_->ListDirectory(dataFolder_, &entries).ok()) {
        for (const DirEntry& entry : entries) {
            // rfind with position 0 tests whether the name starts with ".kestrovane-"; only
            // regular files are removed.
            if (entry.type == FileType::kRegular && entry.name.rfind(".kestrovane-", 0) == 0)
                fs_->RemoveFile(path::Join(dataFolder_, entry.name));
        }
    }
    loaded_ = true;
    return true;
}

std::string CJobManager::ReadErrorText(const Status& status) const {
    return "The job list " + cataloguePath_ + " could not be read: " + status.Message() +
           ". It was left as it is.";
}

// Loads without taking the lock, preparing the folder or cleaning it. An empty folder argument
// fails instead of choosing a folder.
bool CJobManager::OpenReadOnly(const std::string& dataFolder) {
    // The lock-owner details survive Reset, so a caller whose Initialize met another process can
    // still report that process after opening read-only.
    const bool lockedByOther = lockedByOther_;
    const auto owner = lockOwner_;
    Reset(true);
    lockedByOther_ = lockedByOther;
    lockOwner_ = owner;
    dataFolder_ = path::StripTrailingSlashes(dataFolder);
    if (dataFolder_.empty()) {
        error_ = "No folder for the job list was given.";
        cataloguePath_.clear();
        return false;
    }
    cataloguePath_ = path::Join(dataFolder_, kCatalogueName);
    CJobFile file(cataloguePath_, fs_);
    const int code = file.Load(&jobs_);
    // A missing catalogue opens as an empty list.
    if (code == 0 || code == CJobFile::kNoFile) return true;
    jobs_.clear();
    if (code == CJobFile::kReadError)
        error_ = ReadErrorText(file.ReadError());
    else
        error_ = "The job list " + cataloguePath_ +
                 " could not be read: it is damaged (not a complete job list).";
    return false;
}

CJob* CJobManager::At(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return jobs_[static_cast<size_t>(index)].get();
}

int CJobManager::Find(const CJob& job) const {
    for (int i = 0; i < Count(); ++i) {
        if (jobs_[static_cast<size_t>(i)]->id == job.id) return i;
    }
    return -1;
}

int CJobManager::IndexOf(const CJob* job) const {
    for (int i = 0; i < Count(); ++i) {
        if (jobs_[static_cast<size_t>(i)].get() == job) return i;
    }
    return -1;
}

// Tries the name as a job id first, then as a 1-based row number. Example: "3" gives index 2
// unless some job's id is "3", and "007" gives index 6.
int CJobManager::IndexOfNamed(const std::string& text) const {
    for (int i = 0; i < Count(); ++i) {
        if (jobs_[static_cast<size_t>(i)]->id == text) return i;
    }
    // At most 9 digits keeps stoi below 1,000,000,000, inside int range, so it never throws.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
        text.size() < 10) {
        const int row = std::stoi(text);
        if (row >= 1 && row <= Count()) return row - 1;
    }
    return -1;
}

void CJobManager::Add(std::unique_ptr<CJob> job) {
    jobs_.push_back(std::move(job));
    MarkChanged();
}

// The checks run in this order, so a running job whose operation records no changes reports
// kOperation, not kRunning.
CJobManager::UndoRefusal CJobManager::UndoRefusalOf(const CJob& job) const {
    if (!job.RecordsChanges()) return UndoRefusal::kOperation;
    if (IsRunning(job)) return UndoRefusal::kRunning;
    if (job.state != JobState::FINISHED && job.state != JobState::PAUSED &&
        job.state != JobState::ERROR)
        return UndoRefusal::kNoWork;
    if (job.HasFlag(UNDONE)) return UndoRefusal::kUndone;
    return UndoRefusal::kNone;
}

CJobManager::UndoRefusal CJobManager::AddUndoJob(int index, CJob** undo, Status* recordError) {
    CJob* job = At(index);
    if (job == nullptr) return UndoRefusal::kOperation;
    if (UndoRefusal refusal = UndoRefusalOf(*job); refusal != UndoRefusal::kNone) return refusal;
    const std::string recordPath = CUndoRecord::PathFor(dataFolder_, job->id);
    std::vector<UndoEntry> entries;
    Status s = CUndoRecord::Load(*fs_, recordPath, &entries);
    // A load error other than not-found skips the link and returns kRecord with that status.
    if (s.IsNotFound() || (s.ok() && entries.empty())) return UndoRefusal::kNothing;
    auto made = std::make_unique<CJob>();
    made->id = NewJobId();
    // The undo job works from the record itself under a second name: a job
    // marked UNDONE never writes to its record again (a restart starts a
    // new one), and deleting either job leaves the other its name. Where
    // the data folder has no hard links, a copy.
    const std::string pairsPath = CUndoRecord::PairsPathFor(dataFolder_, made->id);
    if (s.ok()) {
        // A hard link fails where the data folder has none; the loaded entries are then saved as a
        // copy.
        s = fs_->HardLink(recordPath, pairsPath);
        if (!s.ok()) s = CUndoRecord::Save(*fs_, pairsPath, entries);
    }
    if (!s.ok()) {
        if (recordError) *recordError = s;
        return UndoRefusal::kRecord;
    }
    made->operation = JobOperation::RENAME;
    made->state = JobState::NEW;
    made->sources = job->sources;
    made->undo_of = job->id;
    made->flags = 0;  // an entry left as it is does not stop the others
    // The original is marked UNDONE only once the pairs file exists, so a refused attempt leaves
    // it undoable. undo must be non-null; recordError may be null.
    job->SetFlag(UNDONE, true);
    *undo = made.get();
    Add(std::move(made));
    return UndoRefusal::kNone;
}

std::string CJobManager::QueueFilePath(const CJob& job) const {
    return CJobQueueFile::PathFor(dataFolder_, job.id);
}

std::string CJobManager::ErrorFilePath(const CJob& job) const {
    return CJobErrorLog::PathFor(dataFolder_, job.id);
}

// The results of RemoveFile are not checked, and a job with an empty id has no side files removed.
bool CJobManager::Delete(int index) {
    CJob* job = At(index);
    if (job == nullptr) return false;
    if (!job->id.empty()) {
        fs_->RemoveFile(QueueFilePath(*job));
        fs_->RemoveFile(CJobJournal::PathFor(QueueFilePath(*job)));
        fs_->RemoveFile(ErrorFilePath(*job));
        // The conflicts waiting for the user's decision go with the job.
        fs_->RemoveFile(CConflictDecisions::PathFor(dataFolder_, job->id));
        // The recorded changes go with the job.
        fs_->RemoveFile(CUndoRecord::PathFor(dataFolder_, job->id));
        fs_->RemoveFile(CUndoRecord::PairsPathFor(dataFolder_, job->id));
        // An undo job that never ran gives its job back its undo.
        if (job->IsUndo() && job->status.processed == 0 &&
            (job->state == JobState::NEW || job->state == JobState::SCHEDULED)) {
            for (const auto& other : jobs_) {
                if (other->id == job->undo_of) other->SetFlag(UNDONE, false);
            }
        }
    }
    // The executor is dropped before the job it points to is destroyed.
    executors_.erase(job);
    jobs_.erase(jobs_.begin() + index);
    MarkChanged();
    return true;
}

bool CJobManager::MoveUp(int index) {
    if (index <= 0 || index >= Count()) return false;
    std::swap(jobs_[static_cast<size_t>(index)], jobs_[static_cast<size_t>(index - 1)]);
    MarkChanged();
    return true;
}

bool CJobManager::MoveDown(int index) {
    // The last row (index Count() - 1) has nothing below it and fails, as does any index out of
    // range.
    if (index < 0 || index >= Count() - 1) return false;
    std::swap(jobs_[static_cast<size_t>(index)], jobs_[static_cast<size_t>(index + 1)]);
    MarkChanged();
    return true;
}

void CJobManager::Schedule(CJob& job) {
    if (job.state == JobState::SCHEDULED) return;  // a job that starts in its turn changes nothing
    job.state = JobState::SCHEDULED;
    MarkChanged();
}

void CJobManager::Pause(CJob& job) {
    // Sets the state only; a running executor is neither stopped nor released here.
    job.state = JobState::PAUSED;
    MarkChanged();
}

CExecutorEnvironment CJobManager::ExecutorEnvironment() const {
    CExecutorEnvironment env;
    env.dataFolder = dataFolder_;
    env.fileSystem = fs_;
    env.volumes = volumes_;
    env.folderNotifier = folderNotifier_;
    env.checkFreeSpace = spaceCheck_;  // free space before a run
    // countedTotals is left unset here; StartExecutor fills it per job.
    env.recordChanges = true;          // renames and moves can be undone
    return env;
}

CJobExecutor* CJobManager::StartExecutor(CJob& job, CTaskService* host) {
    // operator[] inserts an empty slot for a new job. A job that already has an executor gets
    // nullptr, and its executor stays.
    std::unique_ptr<CJobExecutor>& slot = executors_[&job];
    if (slot) return nullptr;
    CExecutorEnvironment env = ExecutorEnvironment();
    // Totals offered for a job are used by the next executor started for it, then dropped.
    if (auto offered = countedTotals_.find(job.id); offered != countedTotals_.end()) {
        env.countedTotals = offered->second;
        countedTotals_.erase(offered);
    }
    slot = std::make_unique<CJobExecutor>(std::move(env), &job, host);
    return slot.get();
}

// The executor's last status is copied into the job before the executor is destroyed; a job
// without an executor keeps its status.
void CJobManager::ReleaseExecutor(CJob& job) {
    auto it = executors_.find(&job);
    if (it == executors_.end()) return;
    job.status = it->second->Status();
    executors_.erase(it);
}

CJobExecutor* CJobManager::ExecutorOf(const CJob& job) const {
    auto it = executors_.find(&job);
    return it == executors_.end() ? nullptr : it->second.get();
}

void CJobManager::OnPaused(CJob& job) {
    ReleaseExecutor(job);
    job.state = JobState::PAUSED;
    MarkChanged();
}

void CJobManager::OnFailed(CJob& job) {
    ReleaseExecutor(job);
    job.state = JobState::ERROR;
    MarkChanged();
}

void CJobManager::OnFinished(CJob& job) {
    ReleaseExecutor(job);
    job.state = JobState::FINISHED;
    MarkChanged();
}

// Unlike the other callbacks, this one leaves the job's state as it is.
void CJobManager::OnStopped(CJob& job) {
    ReleaseExecutor(job);
    MarkChanged();
}

void CJobManager::UpdateStatus(CJob& job, const CJobStatus& status) {
    job.status = status;
    MarkChanged();
}

// The undo record is kept unless the job was undone, so changes still in place remain undoable
// after a restart.
void CJobManager::ResetProgress(CJob& job) {
    job.status.Reset();
    if (!job.id.empty()) {
        fs_->RemoveFile(QueueFilePath(job));
        fs_->RemoveFile(CJobJournal::PathFor(QueueFilePath(job)));
        fs_->RemoveFile(ErrorFilePath(job));
        // A fresh start meets its conflicts anew.
        fs_->RemoveFile(CConflictDecisions::PathFor(dataFolder_, job.id));
        // Changes that were undone are history: the new run's record starts
        // empty, and its changes can be undone again. Changes still in
        // place stay recorded beside the new run's.
        if (job.HasFlag(UNDONE)) {
            fs_->RemoveFile(CUndoRecord::PathFor(dataFolder_, job.id));
            job.SetFlag(UNDONE, false);
        }
    }
    MarkChanged();
}

bool CJobManager::ChangeDrives(CJob& job, const std::string& sourceDrive,
                               const std::string& targetDrive, const std::string& backupDrive,
                               std::string* error) {
    // A running job is refused without setting error.
    if (IsRunning(job)) return false;
    // The saved queue moves first: a queue that cannot be read or written
    // leaves the job on its old drives, never half moved.
    if (!sourceDrive.empty() || !targetDrive.empty()) {
        const CJobQueueFile file(*fs_, QueueFilePath(job));
        CJobQueue queue;
        const QueueFileLoad load = file.Load(&queue);
        if (load.Loaded()) {
            for (CFileItem& item : queue.items) {
                // A synchronisation's deletion holds a path in the target: it
                // moves with the target, never onto the source drive.
                const bool targetSide =
                    item.operation == JobOperation::DELETE && job.operation != JobOperation::DELETE;
                const std::string& sourceSideDrive = targetSide ? targetDrive : sourceDrive;
                if (!sourceSideDrive.empty())
                    item.source = volumes_->ReplaceDrive(item.source, sourceSideDrive);
                if (!targetDrive.empty() && !item.target.empty())
                    item.target = volumes_->ReplaceDrive(item.target, targetDrive);
            }
            if (!file.Save(queue.status, queue.items)) {
                if (error)
                    *error = "The work queue " + QueueFilePath(job) +
                             " of the job could not be written; the job keeps its drives.";
                return false;
            }
        } else if (!load.Missing()) {
            if (error) *error = load.error + " The job keeps its drives.";
            return false;
        }
    }
    if (!sourceDrive.empty()) {
        for (std::string& source : job.sources)
            source = volumes_->ReplaceDrive(source, sourceDrive);
    }
    if (!targetDrive.empty() && !job.target.empty())
        job.target = volumes_->ReplaceDrive(job.target, targetDrive);
    // The backup becomes the given drive itself, not a drive swapped inside the old path.
    if (!backupDrive.empty()) job.backup = path::StripTrailingSlashes(backupDrive);
    MarkChanged();
    return true;
}

// On a failed save changed_ stays true, so a later call tries again.
bool CJobManager::SaveIfChanged(bool durable) {
    if (!changed_) return true;
    if (!CanSave()) return false;
    CJobFile file(cataloguePath_, fs_);
    if (file.Save(jobs_, durable) != 0) return false;
    changed_ = false;
    return true;
}

// Produces the catalogue text with the change count it reflects, for a save done elsewhere; pass
// that count to MarkSaved once the text is written.
bool CJobManager::CatalogueText(std::string* text, uint64_t* changeCount) const {
    if (!CanSave()) return false;
    if (!CJobFile::Serialize(jobs_, text)) return false;
    *changeCount = changeCount_;
    return true;
}

void CJobManager::MarkSaved(uint64_t changeCount) {
    // If changeCount_ has moved since the text was taken, the later changes keep the list marked
    // as changed.
    if (changeCount == changeCount_) changed_ = false;
}

// An id is the first 8 hex digits of a fresh GUID text. It is taken when "<id>.xml" exists in the
// data folder or a job already uses it, and after 100 taken ids the full GUID text is used
// unchecked.
std::string CJobManager::NewJobId() const {
    auto taken = [&](const std::string& id) {
        if (fs_->Exists(path::Join(dataFolder_, id + ".xml"))) return true;
        for (const auto& job : jobs_) {
            if (job->id == id) return true;
        }
        return false;
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string id = NewGuidText().substr(0, 8);
        if (!taken(id)) return id;
    }
    return NewGuidText();
}

// Returns a fragment that starts with a blank or a colon, for appending after a reference to the
// job; kNone gives an empty text.
std::string CJobManager::UndoRefusalText(UndoRefusal refusal, const Status& recordError,
                                         const std::string& recordPath) {
    switch (refusal) {
        case UndoRefusal::kNone:
            return "";
        case UndoRefusal::kOperation:
            return " cannot be undone: only rename, name encryption and decryption, shrink and "
                   "move jobs can";
        case UndoRefusal::kRunning:
            return " is running; pause it first";
        case UndoRefusal::kNoWork:
            return " has not run yet: there is nothing to undo";
        case UndoRefusal::kUndone:
            return " was undone already";
        case UndoRefusal::kNothing:
            return " made no changes that can be undone";
        case UndoRefusal::kRecord:
            break;
    }
    // Only kRecord reaches this line, after the switch.
    return ": its changes cannot be read: " + ErrorText(recordError, recordPath);
}

}  // namespace kv
