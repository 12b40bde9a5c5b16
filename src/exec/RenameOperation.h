#pragma once
// CRenameOperation carries out RENAME items: every file (and, when asked,
// every folder after its contents) gets a new name from the job's name and
// extension templates, numbered per folder, per source folder or across the
// whole job, with the numbered free-name search when the new name is taken.
// The serial position is kept in the executor's file_seq so that a resumed
// run continues its numbers.
//
// A new name is only ever a name inside the item's own folder: one that holds
// a "/", is "." or "..", is a bare ".ext" whose base the template left empty,
// or is longer than a file name may be fails the item with a text naming it,
// before anything moves. A source that is gone is an error, except for an
// item of a resumed run that is found under its planned name: the run before
// was ended after that rename and before it saved its queue.
//
// Runs on the executor's worker thread only.

#include <functional>
#include <memory>
#include <string>

#include "exec/Operation.h"
#include "platform/Status.h"
#include "rename/RenamingTemplate.h"

namespace kv {

// What became of one item that the rename gave a new name: renamed, failed,
// or left alone because that name is taken and conflicts are not resolved.
struct RenameItemOutcome {
    std::string oldPath;
    std::string newPath;     // where the item is now; empty when it failed or was skipped
    std::string error;       // why it failed or was skipped (the run's error text)
    std::string wantedName;  // the name the templates gave; empty when none was made
    bool skipped = false;    // left as it is: the wanted name is taken
    // The item has no date taken, which <$taken> or the order by date taken
    // asked for: its modification time stood in.
    bool noDateTaken = false;
};

class CRenameOperation final : public COperation {
  public:
    using OutcomeListener = std::function<void(const RenameItemOutcome&)>;

    // The longest file name, in bytes, that a new name may have.
    static constexpr size_t kMaxNameBytes = 255;

    CRenameOperation();
    ~CRenameOperation() override;

    int Prepare(CJobExecutor& executor) override;
    int OnFolderEnter(CJobExecutor& executor, CFileItem& item) override;
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override;
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;
    int OnMissingSource(CJobExecutor& executor, CFileItem& item) override;
    FileQueueing QueueingOfFiles(const CJob& job) const override;

    // Hears of every item renamed or failed, in processing order (the rename
    // preview lists them); skipped items are not reported.
    void SetOutcomeListener(OutcomeListener listener) { listener_ = std::move(listener); }

    // Moves from onto to without replacing; a taken name is skipped (-4) or,
    // with resolve, replaced by the first free numbered variant. A source
    // that is gone counts as moved. 0, -4 or -1 (error recorded for from).
    // Name encryption moves through this.
    static int MoveResolvingConflicts(CJobExecutor& executor, const std::string& from,
                                      const std::string& to, bool resolve);

  private:
    // The same move, telling where the item went and why it failed; a gone
    // source fails unless goneCountsAsMoved.
    // fromInfo: from's lstat result when the caller has it.
    static int MoveToFreeName(CJobExecutor& executor, const std::string& from,
                              const std::string& to, bool resolve, bool goneCountsAsMoved,
                              std::string* movedTo, std::string* error,
                              const FileInfo* fromInfo = nullptr);

    // Renames the item and tells the listener. sourceSeen: the executor has
    // just found the source; otherwise it is looked up first.
    int RenameItem(CJobExecutor& executor, CFileItem& item, bool sourceSeen);
    int RenameItemTo(CJobExecutor& executor, CFileItem& item, bool sourceSeen,
                     std::string* movedTo);
    // The backup copy of a renamed file follows it to movedTo's name.
    void RenameBackup(CJobExecutor& executor, const CFileItem& item, const std::string& movedTo);
    bool RenamesFolder(const CJob& job, const CFileItem& item) const;
    // Records text as the item's error; returns -1.
    int Fail(CJobExecutor& executor, std::string text);

    std::unique_ptr<CRenamingTemplate> template_;
    bool prepared_ = false;
    OutcomeListener listener_;
    std::string failure_;       // error text of the item being renamed
    std::string wanted_;        // the name the templates gave the item being renamed
    int itemNeeds_ = 0;         // the item facts the templates read (ItemNeed bits)
    bool noDateTaken_ = false;  // the item being renamed has no date taken
    // The lstat result of the file whose step runs (null for folders).
    const FileInfo* seenSource_ = nullptr;
};

}  // namespace kv
