#pragma once
// CShrinkOperation carries out SHRINK: it removes folders that are a single
// path, bottom-up. Rule A: a folder that holds exactly one file is replaced by
// that file (the file moves up one level, keeping its name or taking a free
// one on a conflict when the job resolves conflicts). Rule B: a folder that
// is the only entry of its parent takes the parent's place and name. Because
// final steps run after everything below a folder and rule A adds the lifted
// file to the parent's pending count, chains are flattened level by level in
// one run. A failed move or removal is undone and fails the folder item; the
// same shrink is repeated on the backup drive with its failures ignored.
// Files are never queued. Runs on the executor's worker thread only.

#include <string>

#include "exec/Operation.h"

namespace kv {

class CShrinkOperation final : public COperation {
  public:
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override;
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;
    int OnMissingSource(CJobExecutor& executor, CFileItem& item) override;
    FileQueueing QueueingOfFiles(const CJob& job) const override {
        return FileQueueing::kCountProcessed;
    }

    // Moves file, the single entry of folder, into folder's parent and removes
    // folder. 0 when done; -4 when nothing was changed (no parent folder, or a
    // name conflict the job does not resolve); -1 on failure, with the move
    // undone as far as possible and the error recorded.
    static int LiftSingleFile(CJobExecutor& executor, const std::string& file,
                              const std::string& folder);
    // Moves folder, the only entry of parent, to parent's path through a
    // temporary name in the grandparent, removing parent. 0, -4 (no
    // grandparent) or -1 with the error recorded; a failure of the last move
    // leaves folder under the temporary name that the error text shows. The
    // temporary name is ".kestrovane-lift-" + parent's name (a random hidden
    // name when that is too long or taken), by which a later run finishes a
    // lift that a killed run left halfway (see FinishInterruptedLift). The
    // backup drive's side is not finished that way.
    static int LiftSingleFolder(CJobExecutor& executor, const std::string& folder,
                                const std::string& parent);

  private:
    // Returned by FinishInterruptedLift when no lift into oldParent waits.
    static constexpr int kNoLift = 1;
    // Finishes a lift into oldParent's place that a killed run left halfway,
    // when a folder waits under its lift name beside oldParent: removes
    // oldParent when it is still there (empty) and gives the folder its
    // name. Called for every folder the final step meets and for every
    // missing item, so both a fresh walk and a resumed queue finish it, and
    // the old parent's own final step then runs as it would have after the
    // lift. 0 (deleted_folders += 1), -1 with the error recorded, or kNoLift.
    static int FinishInterruptedLift(CJobExecutor& executor, const std::string& oldParent);
    // Whether an item of folder waits in the queue (the current one included).
    static bool IsQueued(CJobExecutor& executor, const std::string& folder);
    // Rule A on the item; *found tells whether the folder's entry was found.
    int ShrinkFileFolder(CJobExecutor& executor, CFileItem& item, bool* found);
    int ShrinkSubfolderFolder(CJobExecutor& executor, CFileItem& item);
    // Whether rule A applies to the item by its counts: a folder holding
    // just one file.
    static bool TakesFileRule(CJobExecutor& executor, const CFileItem& item);
    // The parent's counts after the item's file took the item's place.
    static void CountFileLifted(CFileItem& item);
};

}  // namespace kv
