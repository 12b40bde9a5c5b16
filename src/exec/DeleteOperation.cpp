#include "exec/DeleteOperation.h"

#include "exec/CopyMoveOperation.h"
#include "exec/JobExecutor.h"
#include "platform/Path.h"

namespace kv {

namespace {

void ReleaseFromParent(CFileItem& item, bool folder) {
    CFileItem* parent = item.parentLink;
    if (parent == nullptr) return;
    int32_t& pending = folder ? parent->folders : parent->files;
    if (pending > 0) pending -= 1;
}

// A deletion queued by a COPY or MOVE synchronisation must not reach the
// job's own sources.
bool HoldsSource(CJobExecutor& executor, const CFileItem& item) {
    const CJob& job = executor.Job();
    if (job.operation != JobOperation::COPY && job.operation != JobOperation::MOVE) return false;
    for (const std::string& source : job.sources) {
        if (path::IsInside(path::StripTrailingSlashes(source), item.source)) {
            executor.RecordErrorText("The synchronisation does not delete " + item.source +
                                     ": it holds the source " + source);
            return true;
        }
    }
    return false;
}

}  // namespace

int CDeleteOperation::OnFolderEnter(CJobExecutor& executor, CFileItem& item) {
    return HoldsSource(executor, item) ? result::kFailed : 0;
}

int CDeleteOperation::FolderFirstStep(CJobExecutor& executor, CFileItem& item) {
    if (!executor.UsesTrash()) return 0;
    IFileSystem& fs = executor.FileSystem();
    if (executor.Job().HasBackup()) {
        const std::string backup = executor.BackupPath(item.source);
        if (fs.IsDirectory(backup)) {
            if (executor.MoveToTrash(backup, item.loaded) != 0) return -1;
            executor.NotifyFolder(FolderChange::kRemoved, backup);
        }
    }
    if (executor.MoveToTrash(item.source, item.loaded) != 0) return -1;
    executor.NotifyFolder(FolderChange::kRemoved, item.source);
    ReleaseFromParent(item, true);
    executor.Counters().deleted_folders += 1;
    return kFolderFinished;
}

int CDeleteOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    IFileSystem& fs = executor.FileSystem();
    if (HoldsSource(executor, item)) return 0;  // already counted when it was entered
    // A folder the trash could not take stays whole; its error is counted.
    if (executor.UsesTrash()) return 0;
    // Files whose storage is still being freed hold the folder's removal up
    // (the kernel waits for them busily); waiting here costs no processor.
    fs.FinishRemovals();
    Status s = fs.RemoveDirectory(item.source);
    if (!s.ok()) {
        // Recorded for the user, but not counted: whatever kept the folder
        // from going has already been counted where it failed.
        executor.RecordError(s, item.source);
        return 0;
    }
    executor.NotifyFolder(FolderChange::kRemoved, item.source);
    if (executor.Job().HasBackup()) {
        std::string backup = executor.BackupPath(item.source);
        if (fs.IsDirectory(backup) && fs.RemoveDirectory(backup).ok())
            executor.NotifyFolder(FolderChange::kRemoved, backup);
    }
    ReleaseFromParent(item, true);
    executor.Counters().deleted_folders += 1;
    return 0;
}

int CDeleteOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) {
    IFileSystem& fs = executor.FileSystem();
    if (HoldsSource(executor, item)) return result::kFailed;
    if (source == nullptr) {
        FileInfo probe;
        executor.RecordError(fs.Stat(item.source, &probe), item.source);
        return -1;
    }
    // DiscardExisting: into the trash (of each path's own drive) with the
    // Trash, else removed for good.
    if (executor.Job().HasBackup()) {
        std::string backup = executor.BackupPath(item.source);
        FileInfo info;
        if (fs.Stat(backup, &info).ok() && !info.IsDirectory() &&
            executor.DiscardExisting(backup, item.loaded) != 0)
            return -1;
    }
    const bool deleteJob = executor.Job().operation == JobOperation::DELETE;
    if (deleteJob && !executor.UsesTrash() && source->IsRegular() && source->size > 0) {
        // Nothing is written after a DELETE job's removals, so the blocks of
        // a file with data may be freed behind the job's back: the next
        // removal need not wait for the device to discard them.
        if (CCopyMoveOperation::DeleteWithReadOnly(executor, item.source, true) != 0) return -1;
    } else if (executor.DiscardExisting(item.source, item.loaded) != 0) {
        return -1;
    }
    if (deleteJob) executor.Skipped() += source->size;
    ReleaseFromParent(item, false);
    return 0;
}

void CDeleteOperation::Finish(CJobExecutor& executor) {
    // The job ends with the space of what it removed free again.
    executor.FileSystem().FinishRemovals();
}

int CDeleteOperation::OnMissingSource(CJobExecutor& executor, CFileItem& item) {
    // Nothing left to delete: the work was done, typically by a run that was
    // killed before it saved its queue. A folder that already had its
    // contents queued (DONE) was removed; anything else was a file.
    const bool folder = item.state == QueueItemState::ITEM_DONE;
    ReleaseFromParent(item, folder);
    if (folder)
        executor.Counters().deleted_folders += 1;
    else
        executor.Counters().deleted_files += 1;
    return result::kItemFinished;
}

}  // namespace kv
