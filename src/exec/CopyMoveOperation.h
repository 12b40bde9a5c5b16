#pragma once
// CCopyMoveOperation carries out COPY and MOVE items: target folders are
// created (and mirrored on the backup drive), files are copied block by block
// into the target and the backup target in one pass, stopping between blocks
// and resuming an interrupted file at the byte where it stopped; MOVE then
// deletes the source. Symbolic links are recreated as links, never followed;
// FIFOs, sockets and devices are refused without being opened.
// Runs on the executor's worker thread only.

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "exec/AttributeKeeper.h"
#include "exec/CopyChecker.h"
#include "exec/Operation.h"
#include "exec/TargetNameCheck.h"
#include "platform/ContentHash.h"
#include "platform/FileTypes.h"
#include "platform/Status.h"

namespace kv {

class IFile;

class CCopyMoveOperation final : public COperation {
  public:
    explicit CCopyMoveOperation(bool move) : move_(move) {}

    int Prepare(CJobExecutor& executor) override;
    // A MOVE waits until the sources it removed are freed.
    void Finish(CJobExecutor& executor) override;
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override;
    int OutOfScopeFolderStep(CJobExecutor& executor, CFileItem& item) override;
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override;
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;
    int OnMissingSource(CJobExecutor& executor, CFileItem& item) override;
    int SettleAwaiting(CJobExecutor& executor, CFileItem& item) override;
    void DropAwaiting() override;
    bool AwaitingFull() const override;
    // A folder's final step (its times; for a MOVE, the removal of the
    // emptied source folder) waits behind its files and still runs after
    // them, so that one flush, or one round of checks, serves the files of
    // many folders.
    bool FolderEndWaitsForFiles() const override { return true; }

    // Creates target and its missing parents, giving each new folder the
    // times of the matching source folder. 0 or -1; with record, a failure
    // records the failing call's error and path.
    static int EnsureFolder(CJobExecutor& executor, const std::string& sourceFolder,
                            const std::string& targetFolder, bool record);
    // Deletes one file, adding the owner's write bit and trying again when
    // the first attempt fails. 0, or -1 with the error recorded. With
    // freeLater its storage may be freed after the call returns
    // (IFileSystem::RemoveFileFreeingLater): never for room for a write.
    static int DeleteWithReadOnly(CJobExecutor& executor, const std::string& path,
                                  bool freeLater = false);

  private:
    // EnsureFolder for the folder that receives a file, remembering the last
    // two folders it made sure of.
    int EnsureFileFolder(CJobExecutor& executor, const std::string& sourceFolder,
                         const std::string& targetFolder, bool record);
    int CopyFileItem(CJobExecutor& executor, CFileItem& item, const FileInfo& source);
    int CopySymlink(CJobExecutor& executor, CFileItem& item, const FileInfo& source);
    int TryRenameMove(CJobExecutor& executor, CFileItem& item, const FileInfo& source, bool* moved);
    // Copies source[offset, size) into the outputs. 0, -1 or -3; *reached is
    // the offset the copy got to.
    int BlockCopy(CJobExecutor& executor, const std::string& sourcePath, const FileInfo& source,
                  const std::vector<std::string>& outputs, int64_t offset, int64_t* reached);
    // A file the copy replaces is written beside it under its hidden
    // staging name (*beside) and renamed over it once complete, so that a
    // copy that fails or stops leaves the old file as it was. False when no such file
    // can be made there (a folder that takes no new files): the old file is
    // then written over in place.
    static bool MakeBeside(CJobExecutor& executor, const std::string& output, std::string* beside);
    // Renames each complete copy written beside over its output. 0, or -1
    // with the error recorded.
    static int InstallBeside(CJobExecutor& executor, const std::vector<std::string>& writtenTo,
                             const std::vector<std::string>& outputs);
    void ApplyFolderTimes(CJobExecutor& executor, const CFileItem& item);
    // Fails the item when an existing output was reached under another
    // spelling of its name (a folder that folds case). 0 or -1.
    int CheckOutputName(CJobExecutor& executor, const std::string& output, const FileInfo& found);
    // Gives the outputs the source's times and closes them; an output whose
    // close failed (a lost write-back) is removed, or loses those times when
    // it cannot be, so that no later run takes it for complete. 0, or -1
    // with the first error.
    // With sync (verification after copy) each output is first flushed to
    // the device; a failed flush counts as a failed close.
    int CloseOutputs(CJobExecutor& executor, std::vector<std::unique_ptr<IFile>>& files,
                     const std::vector<std::string>& outputs, const FileInfo& source,
                     bool sync = false);
    // Settles an output that exists under the job's conflict policy (or the
    // item's answer) before anything is written: kProceed to go on with
    // the copy (after renaming the old file aside when the policy says so),
    // otherwise the step's code (skipped, set aside, queued under a free
    // name, or an error).
    static constexpr int kProceed = 1;
    int SettleConflict(CJobExecutor& executor, CFileItem& item, const FileInfo& source);
    // After a MOVE of a file set aside earlier: the source folders it left
    // empty, up to the job's own source, go as a MOVE would have removed them.
    void RemoveEmptySourceFolders(CJobExecutor& executor, const CFileItem& item);
    // The last step of a MOVE by copying: removes the source only while its
    // path still holds the very file, in the very state, that was copied.
    int RemoveMovedSource(CJobExecutor& executor, const CFileItem& item, const FileInfo& source);

    // --- Verification after copy ---
    // Reads the outputs back from the device and compares them with the
    // source; a copy that differs is made once more and checked again. The
    // item carries kItemUnverified (journaled) while this runs. 0 with
    // verified counted, -1 with the error recorded (an output that still
    // differs is removed, so no later run takes it for complete), or
    // kItemInterrupted when a stop came (the item stays marked).
    // From attempt 1 on, a copy that differs fails without another copy.
    int VerifyOutputs(CJobExecutor& executor, CFileItem& item, const FileInfo& source,
                      const std::vector<std::string>& outputs, bool sourceHashed,
                      int firstAttempt = 0);
    // Copies the item once more from the first byte after its copy was found
    // to differ: 0, a negative code, or kItemInterrupted.
    int CopyAgain(CJobExecutor& executor, CFileItem& item, const FileInfo& source,
                  const std::vector<std::string>& outputs);
    // A MOVE by copying removes its source only once the copy is on the
    // device. Copies wait for that in the awaiting queue (kItemAwaitsCheck),
    // so that one flush of the target's file system covers many of them;
    // without the queue (a job plan) the copy is flushed at once and 0 or
    // -1 returned. The source goes when the item is settled.
    int AwaitFlush(CJobExecutor& executor, const CFileItem& item, const FileInfo& source);
    // Puts every copy waiting in the awaiting queue for its flush on the
    // device, at least the oldest: 0, or -1 with the oldest one's error
    // recorded.
    int FlushAwaitingCopies(CJobExecutor& executor);
    // Flushes the files at paths and their folders' entries: one flush of
    // the file system for several files, else each file and folder. 0 or -1
    // with the error recorded.
    int FlushToDevice(CJobExecutor& executor, const std::vector<std::string>& paths);
    // Removes an output whose close, write-back or flush failed (or, when it
    // cannot be removed, takes the source's times off it), so that no later
    // run takes it for complete: -1 (the failure's error stays the item's).
    static int DropUnflushedCopy(CJobExecutor& executor, const std::string& copy);
    // Hands the finished copy to the checker's thread: kItemAwaitsCheck.
    int AwaitCheck(CJobExecutor& executor, const CFileItem& item, const FileInfo& source,
                   const std::vector<std::string>& outputs);
    // Compares every output with the source's digest: 0 with the outputs
    // that differ in *differing, -1 (error recorded) or kStopped.
    int CompareOutputs(CJobExecutor& executor, const ContentDigest& sourceDigest,
                       const std::vector<std::string>& outputs,
                       std::vector<std::string>* differing);
    // The link outputs hold linkTarget; one that does not is made once more.
    int VerifyLinks(CJobExecutor& executor, const std::string& linkTarget,
                    const std::vector<std::string>& outputs, const FileInfo& source);

    // A copy handed to the checker, with what settling it needs.
    struct AwaitingCopy {
        int32_t itemId = 0;
        uint64_t ticket = 0;
        FileInfo source;
        std::vector<std::string> outputs;
        ContentDigest sourceDigest;
        bool sourceHashed = false;
        FileInfo opened;  // see opened_
        bool openedValid = false;
        // Waits only for the flush of a MOVE's copy (no check), which
        // flushed tells is done.
        bool flushOnly = false;
        bool flushed = false;
    };

    bool move_;
    // Copies being checked aside, in the order of their steps; the checker
    // is made with the first of them.
    std::unique_ptr<CCopyChecker> checker_;
    std::deque<AwaitingCopy> awaiting_;
    // Verification after copy: the source's digest, taken by BlockCopy from
    // the bytes that passed through the buffer when the copy ran from the
    // first byte to the last without a hole or a kernel copy (sourceHashed_).
    CContentHash sourceHash_;
    bool sourceHashed_ = false;
    // What the last BlockCopy opened, as the open handle described it.
    FileInfo opened_;
    bool openedValid_ = false;
    CTargetNameCheck targetNames_;
    std::string ensured_[2];
    // The device of the last target folder a MOVE looked at for a rename
    // (the files of one folder come one after another). A folder replaced
    // meanwhile costs at most a rename that fails, or a copy where a
    // rename would have done.
    std::string renameFolder_;
    uint64_t renameFolderDevice_ = 0;
    // Target folders whose names, and the names above them up to the folder
    // that holds the job's target, this run has flushed to the device: a
    // later flush of a file below them flushes only the file's own folder.
    std::unordered_set<std::string> flushedNames_;
    // Copies whose own flush failed in this run (their copies were removed).
    std::unordered_set<std::string> failedFlushes_;
    // Owner, group and extended attributes of the copies.
    CAttributeKeeper attributes_;
    // A MOVE's source folders' times from their first steps, by item id:
    // only the folders above the current item wait here. A resumed run has
    // lost them and takes the times the folder has then.
    std::unordered_map<int32_t, std::pair<FileTime, FileTime>> movedFolderTimes_;
};

}  // namespace kv
