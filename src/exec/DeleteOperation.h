#pragma once
// CDeleteOperation removes files and folders for good: the items of a DELETE
// job and the deletions that synchronisation queues inside COPY and MOVE
// jobs. With a backup drive, the mirrored file is deleted first and the
// mirrored folder removed after the folder. Links are removed, never their
// targets. A job with USE_TRASH moves files and whole folders into the trash
// of their drive instead. A DELETE job's files leave at once; the freeing
// of their storage may finish on other threads, at the latest when the run
// ends. Runs on the executor's worker thread only.

#include "exec/Operation.h"

namespace kv {

class CDeleteOperation final : public COperation {
  public:
    // A synchronisation never deletes a path that is or holds a source of
    // its own job, whatever led the walk there.
    int OnFolderEnter(CJobExecutor& executor, CFileItem& item) override;
    // With the Trash, an in-scope folder goes into the trash whole, as in
    // file managers (its backup twin into the backup drive's own trash
    // first); without it the folder is expanded and emptied file by file.
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override;
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override;
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;
    int OnMissingSource(CJobExecutor& executor, CFileItem& item) override;
    // Waits until the storage of the files removed is freed.
    void Finish(CJobExecutor& executor) override;
};

}  // namespace kv
