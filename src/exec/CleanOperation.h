#pragma once
// CCleanOperation carries out CLEAN: it removes folders that hold nothing,
// bottom-up. Files are never queued (expansion only counts them as
// processed); a folder's final step removes it when its pending counts say
// it holds no file and no sub-folder, which lowers the parent's count, so a
// tree of empty folders goes up to and including the source folder. A folder
// that cannot be removed is left with its error text shown, not counted as
// an error. Runs on the executor's worker thread only.

#include "exec/Operation.h"

namespace kv {

class CCleanOperation final : public COperation {
  public:
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override;
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;
    int OnMissingSource(CJobExecutor& executor, CFileItem& item) override;
    FileQueueing QueueingOfFiles(const CJob& job) const override {
        return FileQueueing::kCountProcessed;
    }
};

}  // namespace kv
