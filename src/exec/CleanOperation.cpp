#include "exec/CleanOperation.h"

#include "exec/JobExecutor.h"

namespace kv {

int CCleanOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    if (item.files + item.folders != 0) return 0;
    // An empty folder goes exactly as a DELETE folder does: the removal, its
    // backup copy, the parent's pending count and deleted_folders.
    return executor.OperationFor(JobOperation::DELETE).FolderFinalStep(executor, item);
}

int CCleanOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) {
    // Only a source that is not (or no longer) a folder gets here.
    FileInfo probe;
    Status s = executor.FileSystem().Stat(item.source, &probe);
    executor.RecordError(s.ok() ? Status::FromErrno(errc::kNotDirectory) : s, item.source);
    return -1;
}

int CCleanOperation::OnMissingSource(CJobExecutor& executor, CFileItem& item) {
    // A folder below a source, or one whose contents were already listed,
    // that is gone now was removed by a run that stopped before it saved its
    // queue (the state it had then is lost with the queue). Counting it keeps
    // the parent removable. A missing source folder stays an error.
    if (item.state != QueueItemState::ITEM_DONE && item.parent == 0) return kNotHandled;
    if (CFileItem* parent = item.parentLink; parent != nullptr && parent->folders > 0)
        parent->folders -= 1;
    executor.Counters().deleted_folders += 1;
    return result::kItemFinished;
}

}  // namespace kv
