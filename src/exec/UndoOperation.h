#pragma once
// CUndoOperation carries out an undo job: a RENAME job (CJob::undo_of set)
// whose work is the record of changes that another job made, kept beside
// it as "<id>.pairs" (see CUndoRecord). The changes are put back in the
// reverse order of their making, one queue item each:
//   - an entry moved or renamed goes back to its old path, but only when the
//     entry at its new path is still the one the job put there (same device
//     and inode) and its old place is free; an entry moved across file
//     systems is moved back the same way (copied, then removed);
//   - a folder the job removed is made again (with its mode), before the
//     entries that go back into it;
//   - a folder the job made is removed once it is empty again.
// Every other change is left as it is and fails its item with "<path>:
// changed since the job; left as it is". An entry found back at its old
// place already (a run killed after the move, or a change the job noted and
// then never made) counts as done. The undo job notes its own changes, so it
// can be undone in turn.
//
// Runs on the executor's worker thread only.

#include <string>
#include <vector>

#include "exec/Operation.h"
#include "jobs/UndoRecord.h"

namespace kv {

class CUndoOperation final : public COperation {
  public:
    // The error text of an entry that is left as it is.
    static constexpr char kChangedText[] = ": changed since the job; left as it is";

    int BuildQueue(CJobExecutor& executor) override;
    int Prepare(CJobExecutor& executor) override;
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override;
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;

  private:
    // Reads the pairs once per run: 0, or -1 with the error recorded.
    int LoadPairs(CJobExecutor& executor);
    // Puts back the change of the item: 0 when done (or found done), -1 with
    // the error recorded.
    int UndoItem(CJobExecutor& executor, CFileItem& item, const FileInfo* found);
    int UndoMove(CJobExecutor& executor, CFileItem& item, const UndoEntry& entry,
                 const FileInfo* found);
    int RemakeFolder(CJobExecutor& executor, const UndoEntry& entry, const FileInfo* found);
    int RemoveMadeFolder(CJobExecutor& executor, const UndoEntry& entry, const FileInfo* found);
    static int LeftAsItIs(CJobExecutor& executor, const std::string& path);

    std::vector<UndoEntry> pairs_;
    bool loaded_ = false;
};

}  // namespace kv
