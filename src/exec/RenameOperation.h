#pragma once
// CRenameOperation carries out RENAME items: every file (and, when asked,
// every folder after its contents) gets a new name from the job's name and
// extension templates, numbered per folder, per source folder or across the
// whole job, with the numbered free-name search when the new name is taken.
// The serial position is kept in the executor's file_seq so that a resumed
// run continues its numbers. Runs on the executor's worker thread only.

#include <memory>
#include <string>

#include "exec/Operation.h"
#include "platform/Status.h"
#include "rename/RenamingTemplate.h"

namespace kv {

class CRenameOperation final : public COperation {
public:
    CRenameOperation();
    ~CRenameOperation() override;

    int Prepare(CJobExecutor& executor) override;
    int OnFolderEnter(CJobExecutor& executor, CFileItem& item) override;
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override;
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;
    FileQueueing QueueingOfFiles(const CJob& job) const override;

    // Moves from onto to without replacing; a taken name is skipped (-4) or,
    // with resolve, replaced by the first free numbered variant. A source
    // that is gone counts as moved. 0, -4 or -1 (error recorded for from).
    static int MoveResolvingConflicts(CJobExecutor& executor, const std::string& from,
                                      const std::string& to, bool resolve);

private:
    int RenameItem(CJobExecutor& executor, CFileItem& item);

    std::unique_ptr<CRenamingTemplate> template_;
    bool prepared_ = false;
};

}  // namespace kv
