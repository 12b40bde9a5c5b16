#include "exec/CopyMoveOperation.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "exec/JobExecutor.h"
#include "exec/UniquePath.h"
#include "platform/Path.h"

namespace kv {

namespace {

bool SameTime(const FileInfo& a, const FileInfo& b) {
    return a.mtime == b.mtime;
}

void ClearPartial(CFileItem& item) {
    item.state = QueueItemState::ITEM_NEW;
    item.bytes = 0;
    item.total = 0;
    item.flags &= ~kItemUnverified;  // whatever is copied now is verified anew
}

// An output that no later run may take for complete: it goes, or loses
// the source's times when it cannot be removed.
void DropOutput(IFileSystem& fs, const std::string& path) {
    if (!fs.RemoveFile(path).ok()) fs.SetTimes(path, FileTime{}, FileTime{});
}

// The outputs a block copy opened and still holds when it returns: a copy
// that failed half way leaves none of them behind under the name it wrote
// to, since each holds part of the source at most (a new file, or one whose
// contents the copy cut). Outputs closed on the way (a stopped copy keeps
// them for its resumed run, a finished one is complete) are let go first.
class OpenOutputsDropped {
  public:
    OpenOutputsDropped(IFileSystem& fs, std::vector<std::unique_ptr<IFile>>& files,
                       const std::vector<std::string>& paths)
        : fs_(fs), files_(files), paths_(paths) {}
    ~OpenOutputsDropped() {
        for (size_t i = 0; i < files_.size(); ++i) {
            if (!files_[i]) continue;
            files_[i].reset();
            DropOutput(fs_, paths_[i]);
        }
    }
    OpenOutputsDropped(const OpenOutputsDropped&) = delete;
    OpenOutputsDropped& operator=(const OpenOutputsDropped&) = delete;

  private:
    IFileSystem& fs_;
    std::vector<std::unique_ptr<IFile>>& files_;
    const std::vector<std::string>& paths_;
};

constexpr char kSpecialFileText[] =
    "Cannot copy a FIFO, socket or device file; it is never opened for reading";
// A MOVE's copy of at least kMoveWritebackFrom bytes is handed to the
// device every kMoveWritebackStep bytes while it is written, and the copy
// waits for what it handed over more than kMoveWritebackWindow bytes ago:
// the device writes while the copy goes on, and the flush before the source
// goes finds at most the window left. Smaller copies are left to the one
// flush of many files.
constexpr int64_t kMoveWritebackFrom = int64_t{1} << 20;
constexpr int64_t kMoveWritebackStep = int64_t{8} << 20;
constexpr int64_t kMoveWritebackWindow = int64_t{32} << 20;
constexpr char kShrunkText[] = "The file became shorter while it was being copied";
constexpr char kChangedWhileMovedText[] = " changed while it was being moved; it was kept";
constexpr char kDiffersText[] = ": contents differ from the source after copying";
constexpr char kChangedWhileCopiedText[] =
    " changed while it was being copied; its copy was removed";

bool Verifies(CJobExecutor& executor) {
    return executor.Job().HasFlag(VERIFY_COPIES);
}

// Between two blocks of a verification: progress goes on being shown, and a
// stop ends the reading.
std::function<bool()> VerifyStop(CJobExecutor& executor) {
    return [&executor] {
        executor.ProgressTick();
        return executor.StopRequested();
    };
}

constexpr char kFolderInWayText[] = " is a folder; a file is never put in its place";
constexpr char kNoFreeNameText[] = "No free name was found beside ";

// The copy's own rule (replace unless size and time are equal) needs no
// mark of a begun copy; every other policy must tell its own partial output
// from a file that was there before.
bool NeedsBegunMark(ConflictPolicy policy) {
    return policy != ConflictPolicy::kOverwriteChanged && policy != ConflictPolicy::kOverwrite;
}

// An output that is the source file itself (a hard link, or a setup whose
// target or backup path leads back to the source) is never truncated or
// deleted.
int FailSourceItself(CJobExecutor& executor, const std::string& output) {
    executor.RecordErrorText(output + " is the source itself");
    return -1;
}

}  // namespace

int CCopyMoveOperation::EnsureFolder(CJobExecutor& executor, const std::string& sourceFolder,
                                     const std::string& targetFolder, bool record) {
    IFileSystem& fs = executor.FileSystem();
    FileInfo info;
    Status found = fs.Stat(targetFolder, &info);
    if (found.ok()) {
        if (info.IsDirectory()) return 0;
        if (record) executor.RecordError(Status::FromErrno(errc::kNotDirectory), targetFolder);
        return -1;
    }
    std::string sourceParent = path::Parent(sourceFolder);
    std::string targetParent = path::Parent(targetFolder);
    if (sourceParent.empty() || targetParent.empty()) {
        if (record) executor.RecordError(found, targetFolder);
        return -1;
    }
    if (EnsureFolder(executor, sourceParent, targetParent, record) != 0) return -1;
    // Undo: a folder a MOVE makes is removed again once empty.
    if (executor.NoteChange(UndoKind::kFolderMade, {}, targetFolder, nullptr) != 0) return -1;
    Status s = fs.CreateDirectory(targetFolder);
    if (!s.ok()) {
        executor.ForgetChange();
        if (s.IsExists() && fs.IsDirectory(targetFolder)) return 0;
        // The failing call's own reason: permission denied, name too long,
        // read-only file system, no space left.
        if (record) executor.RecordError(s, targetFolder);
        return -1;
    }
    FileInfo sourceInfo;
    if (fs.Stat(sourceFolder, &sourceInfo).ok() && sourceInfo.IsDirectory())
        fs.SetTimes(targetFolder, sourceInfo.atime, sourceInfo.mtime);
    executor.NotifyFolder(FolderChange::kCreated, targetFolder);
    return 0;
}

int CCopyMoveOperation::EnsureFileFolder(CJobExecutor& executor, const std::string& sourceFolder,
                                         const std::string& targetFolder, bool record) {
    // The files of one folder come one after another: the folder made or
    // found for the previous file (and its backup twin) needs no new lookup.
    if (targetFolder == ensured_[0] || targetFolder == ensured_[1]) return 0;
    const int code = EnsureFolder(executor, sourceFolder, targetFolder, record);
    if (code == 0) {
        ensured_[1] = std::move(ensured_[0]);
        ensured_[0] = targetFolder;
    }
    return code;
}

int CCopyMoveOperation::DeleteWithReadOnly(CJobExecutor& executor, const std::string& p,
                                           bool freeLater) {
    IFileSystem& fs = executor.FileSystem();
    auto remove = [&fs, &p, freeLater] {
        return freeLater ? fs.RemoveFileFreeingLater(p) : fs.RemoveFile(p);
    };
    Status s = remove();
    if (s.ok()) return 0;
    FileInfo info;
    if (fs.Stat(p, &info).ok()) {
        if ((info.mode & 0200) == 0 && !info.IsSymlink()) fs.SetMode(p, info.mode | 0200);
        s = remove();
        if (s.ok()) return 0;
    }
    executor.RecordError(s, p);
    return -1;
}

int CCopyMoveOperation::Prepare(CJobExecutor& executor) {
    const CJob& job = executor.Job();
    IFileSystem& fs = executor.FileSystem();
    std::string target = path::StripTrailingSlashes(job.target);
    if (target.empty()) return 0;
    if (!fs.IsDirectory(target)) {
        Status s = fs.CreateDirectories(target);
        if (!s.ok()) {
            executor.RecordError(s, target);
            return -1;
        }
        executor.NotifyFolder(FolderChange::kCreated, target);
    }
    if (job.HasBackup()) {
        std::string backup = executor.BackupPath(target);
        if (!fs.IsDirectory(backup)) {
            Status s = fs.CreateDirectories(backup);
            if (!s.ok()) {
                executor.RecordError(s, backup);
                return -1;
            }
            executor.NotifyFolder(FolderChange::kCreated, backup);
        }
    }
    return 0;
}

int CCopyMoveOperation::FolderFirstStep(CJobExecutor& executor, CFileItem& item) {
    if (EnsureFolder(executor, item.source, item.target, true) != 0) return -1;
    // A MOVE changes the source folder's times as its files leave it: the
    // times it had before go to the target at the final step.
    if (FileInfo info; move_ && executor.FileSystem().Stat(item.source, &info).ok())
        movedFolderTimes_[item.id] = {info.atime, info.mtime};
    if (executor.Job().HasBackup())
        EnsureFolder(executor, item.source, executor.BackupPath(item.target), false);
    if (executor.Job().sync) return executor.SyncFolder(item);
    return 0;
}

int CCopyMoveOperation::OutOfScopeFolderStep(CJobExecutor& executor, CFileItem& item) {
    // A synchronised folder outside the filter's scope still loses the stale
    // target entries that the filter selects (a "*.txt" sync removes old
    // .txt files everywhere); the rest of its target stays untouched.
    if (!executor.Job().sync || item.target.empty()) return 0;
    if (!executor.FileSystem().IsDirectory(item.target)) return 0;
    return executor.SyncFolder(item);
}

void CCopyMoveOperation::ApplyFolderTimes(CJobExecutor& executor, const CFileItem& item) {
    // Files created inside a folder change its times; the folder gets the
    // source's times back once everything below it is done.
    IFileSystem& fs = executor.FileSystem();
    FileInfo source;
    if (item.target.empty() || !fs.Stat(item.source, &source).ok()) return;
    if (auto found = movedFolderTimes_.find(item.id); found != movedFolderTimes_.end()) {
        source.atime = found->second.first;
        source.mtime = found->second.second;
        movedFolderTimes_.erase(found);
    }
    // Owner, group and attributes first: setting them leaves the times be.
    attributes_.KeepOnFolder(executor, item.source, source, item.target);
    if (executor.Job().HasBackup())
        attributes_.KeepOnFolder(executor, item.source, source, executor.BackupPath(item.target));
    // A folder that has them already (a run over an identical tree) is
    // left alone: setting them would write its inode for nothing.
    auto setTimes = [&](const std::string& folder) {
        FileInfo now;
        if (fs.Stat(folder, &now).ok() && now.atime == source.atime && now.mtime == source.mtime)
            return;
        fs.SetTimes(folder, source.atime, source.mtime);
    };
    setTimes(item.target);
    if (executor.Job().HasBackup()) setTimes(executor.BackupPath(item.target));
}

int CCopyMoveOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    ApplyFolderTimes(executor, item);
    if (!move_) {
        executor.Counters().folders += 1;
        return 0;
    }
    // Sources still being freed would hold the removal up in a busy wait.
    executor.FileSystem().FinishRemovals();
    Status s = executor.RemoveFolderNoted(item.source);
    if (!s.ok()) {
        // A file below waits for the user's decision: the folder stays.
        if (executor.Conflicts().HoldsSourceBelow(item.source)) return 0;
        executor.RecordError(s, item.source);
        return -1;
    }
    executor.NotifyFolder(FolderChange::kRemoved, item.source);
    executor.Counters().folders += 1;
    return 0;
}

int CCopyMoveOperation::OnMissingSource(CJobExecutor& executor, CFileItem& item) {
    // A MOVE that was interrupted after the item was moved but before the
    // queue was saved: the source is gone and the target is in place.
    if (!move_ || item.target.empty()) return kNotHandled;
    FileInfo target;
    if (!executor.FileSystem().Stat(item.target, &target).ok()) return kNotHandled;
    if (target.IsDirectory()) {
        executor.Counters().folders += 1;
    } else {
        executor.Counters().files += 1;
        executor.Transferred() += target.size;
        // A verifying MOVE removes a source only once its copy was checked.
        if ((item.flags & kItemUnverified) && executor.Job().HasFlag(VERIFY_COPIES))
            executor.Counters().verified += 1;
    }
    return result::kItemFinished;
}

int CCopyMoveOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) {
    if (source == nullptr) {
        FileInfo probe;
        executor.RecordError(executor.FileSystem().Stat(item.source, &probe), item.source);
        return -1;
    }
    if (item.target.empty()) {
        executor.RecordError(Status::FromErrno(errc::kInvalid), item.source);
        return -1;
    }
    if (source->IsSpecial()) {
        executor.RecordErrorText(std::string(kSpecialFileText) + " " + item.source);
        return -1;
    }
    if (int settled = SettleConflict(executor, item, *source); settled != kProceed) return settled;
    if (move_) {
        bool moved = false;
        int code = TryRenameMove(executor, item, *source, &moved);
        if (moved && code == 0) RemoveEmptySourceFolders(executor, item);
        if (moved || code < 0) return code;
    }
    openedValid_ = false;
    int code = source->IsSymlink() ? CopySymlink(executor, item, *source)
                                   : CopyFileItem(executor, item, *source);
    if (!move_ || code != 0) return code;
    // The copy reaches the device before the source goes: a power loss
    // right after the removal must find the copy complete.
    // Only the job's own MOVE items wait (another operation's items, an
    // undo's moves back, are settled by that operation).
    if (executor.ChecksCopiesAside() && item.operation == JobOperation::MOVE)
        return AwaitFlush(executor, item, *source);
    if (FlushToDevice(executor, {item.target}) != 0)
        return DropUnflushedCopy(executor, item.target);
    // The backup drive keeps its copy; only the source goes.
    code = RemoveMovedSource(executor, item, *source);
    if (code == 0) RemoveEmptySourceFolders(executor, item);
    return code;
}

int CCopyMoveOperation::SettleConflict(CJobExecutor& executor, CFileItem& item,
                                       const FileInfo& source) {
    CConflictResolver& conflicts = executor.Conflicts();
    const ConflictPolicy policy = conflicts.PolicyFor(item);
    // The default is the copy's own rule below: replace unless identical.
    if (policy == ConflictPolicy::kOverwriteChanged) return kProceed;
    // Outputs this item began to write are its own, not a conflict.
    if (item.state == QueueItemState::ITEM_PARTIAL && item.total == source.size) return kProceed;
    // A rule that may remove or rename outputs: what was looked up ahead in
    // the folder is not trusted after it.
    executor.DropPrefetch();
    IFileSystem& fs = executor.FileSystem();
    FileInfo existing;
    if (!fs.Stat(item.target, &existing).ok()) return kProceed;
    // The copy refuses to write over the source itself.
    if (existing.SameFileAs(source)) return kProceed;
    // A link in place of a link is replaced as before.
    if (source.IsSymlink() && existing.IsSymlink()) return kProceed;
    const bool identical =
        existing.IsRegular() && existing.size == source.size && existing.mtime == source.mtime;
    switch (CConflictResolver::Decide(policy, &existing, source.size, source.mtime)) {
        case ConflictVerdict::kWrite:
            if (identical) {
                // Overwrite rewrites identical outputs too: the copy's own
                // rule would skip them.
                std::vector<std::string> outputs{item.target};
                if (executor.Job().HasBackup()) outputs.push_back(executor.BackupPath(item.target));
                for (const std::string& output : outputs) {
                    FileInfo info;
                    if (fs.Stat(output, &info).ok() && info.IsRegular() &&
                        DeleteWithReadOnly(executor, output) != 0)
                        return -1;
                }
            }
            return kProceed;
        case ConflictVerdict::kSkipSame:
            return kProceed;  // the copy counts it as done
        case ConflictVerdict::kSkip:
            executor.Skipped() += source.size;
            return result::kSkipped;
        case ConflictVerdict::kFolderInWay:
            executor.RecordErrorText(item.target + kFolderInWayText);
            return -1;
        case ConflictVerdict::kKeepBoth: {
            std::string freePath;
            if (!MakeUniquePath(fs, item.target, &freePath)) {
                executor.RecordErrorText(kNoFreeNameText + item.target);
                return -1;
            }
            // The free name is the item's own from now on: whatever it finds
            // there after a kill is its partial copy.
            executor.QueueInPlaceOf(item, freePath, ItemDecisionBits(ConflictPolicy::kOverwrite));
            return result::kSkipped;
        }
        case ConflictVerdict::kRenameOld: {
            std::vector<std::string> outputs{item.target};
            if (executor.Job().HasBackup()) outputs.push_back(executor.BackupPath(item.target));
            for (const std::string& output : outputs) {
                FileInfo info;
                if (!fs.Stat(output, &info).ok() || info.IsDirectory()) continue;
                std::string aside;
                if (!MakeUniquePath(fs, output, &aside)) {
                    executor.RecordErrorText(kNoFreeNameText + output);
                    return -1;
                }
                Status s = fs.RenameNoReplace(output, aside);
                if (!s.ok()) {
                    executor.RecordError(s, output);
                    return -1;
                }
            }
            return kProceed;
        }
        case ConflictVerdict::kAsk: {
            ConflictEntry entry;
            entry.source = item.source;
            entry.target = item.target;
            entry.source_size = source.size;
            entry.source_time = source.mtime;
            entry.target_size = existing.IsDirectory() ? 0 : existing.size;
            entry.target_time = existing.mtime;
            entry.folder = existing.IsDirectory();
            // Recorded before the item leaves the queue: a kill loses no
            // conflict.
            Status s = conflicts.SetAside(entry);
            if (!s.ok()) {
                executor.RecordError(s, CConflictDecisions::PathFor(
                                            executor.Environment().dataFolder, executor.Job().id));
                return -1;
            }
            return result::kSkipped;
        }
    }
    return kProceed;
}

void CCopyMoveOperation::RemoveEmptySourceFolders(CJobExecutor& executor, const CFileItem& item) {
    if (ItemDecision(item.flags) == ConflictPolicy::kDefault) return;
    for (std::string folder = path::Parent(item.source); !folder.empty();
         folder = path::Parent(folder)) {
        bool inSource = false;
        for (const std::string& source : executor.Job().sources)
            inSource = inSource || path::IsInside(folder, path::StripTrailingSlashes(source));
        if (!inSource || executor.Conflicts().HoldsSourceBelow(folder)) return;
        executor.FileSystem().FinishRemovals();
        if (!executor.RemoveFolderNoted(folder).ok()) return;
        executor.NotifyFolder(FolderChange::kRemoved, folder);
    }
}

int CCopyMoveOperation::RemoveMovedSource(CJobExecutor& executor, const CFileItem& item,
                                          const FileInfo& source) {
    // Appended to, truncated, saved over by an editor (a new file renamed
    // over the path) or swapped for a link while it was copied: the copy
    // holds older contents than the path, which is kept. A change after
    // this check and before the removal is not seen; the window is a single
    // lstat long.
    FileInfo now;
    const bool unchanged = executor.FileSystem().Stat(item.source, &now).ok() &&
                           now.UnchangedFrom(source) &&
                           (!openedValid_ || opened_.UnchangedFrom(source));
    if (!unchanged) {
        executor.RecordErrorText(item.source + kChangedWhileMovedText);
        return -1;
    }
    // Undo: the copy takes the source's place from here on.
    if (executor.RecordsChanges()) {
        FileInfo copy;
        Status s = executor.FileSystem().Stat(item.target, &copy);
        if (!s.ok()) {
            executor.RecordError(s, item.target);
            return -1;
        }
        if (executor.NoteChange(UndoKind::kMovedAcross, item.source, item.target, &copy) != 0)
            return -1;
    }
    // A large source on another file system than its copy is freed on the
    // releaser's threads (freeing a large file takes a while, on tmpfs as
    // anywhere): nothing this job writes needs its room.
    FileInfo copy;
    const bool freeLater = source.size >= kMoveWritebackFrom &&
                           executor.FileSystem().Stat(item.target, &copy).ok() &&
                           copy.device != source.device;
    const int code = DeleteWithReadOnly(executor, item.source, freeLater);
    if (code != 0) executor.ForgetChange();
    return code;
}

void CCopyMoveOperation::Finish(CJobExecutor& executor) {
    // The job ends with the sources' room free again.
    if (move_) executor.FileSystem().FinishRemovals();
    // Another run may find the folders removed and made anew.
    flushedNames_.clear();
    failedFlushes_.clear();
}

int CCopyMoveOperation::CheckOutputName(CJobExecutor& executor, const std::string& output,
                                        const FileInfo& found) {
    const std::string other = targetNames_.OtherSpelling(executor.FileSystem(), output, found);
    if (other.empty()) return 0;
    executor.RecordErrorText(CTargetNameCheck::ConflictText(output, other));
    return -1;
}

int CCopyMoveOperation::TryRenameMove(CJobExecutor& executor, CFileItem& item,
                                      const FileInfo& source, bool* moved) {
    *moved = false;
    const CJob& job = executor.Job();
    if (!executor.Environment().allowRenameMoves || job.HasBackup()) return 0;
    IFileSystem& fs = executor.FileSystem();
    std::string targetFolder = path::Parent(item.target);
    if (EnsureFileFolder(executor, path::Parent(item.source), targetFolder, true) != 0) return -1;
    if (targetFolder != renameFolder_) {
        FileInfo folder;
        if (!fs.Stat(targetFolder, &folder).ok()) return 0;
        renameFolder_ = targetFolder;
        renameFolderDevice_ = folder.device;
    }
    if (renameFolderDevice_ != source.device) return 0;
    FileInfo target;
    if (fs.Stat(item.target, &target).ok()) {
        // Renaming a file onto another link of itself does nothing at all.
        if (target.SameFileAs(source)) return FailSourceItself(executor, item.target);
        if (target.IsDirectory()) return 0;
        if (CheckOutputName(executor, item.target, target) != 0) return -1;
        // The file replaced goes into the trash first (with the Trash).
        if (executor.UsesTrash() && executor.DiscardExisting(item.target, item.loaded) != 0)
            return -1;
    }
    if (executor.NoteChange(UndoKind::kMoved, item.source, item.target, &source) != 0) return -1;
    if (!fs.Rename(item.source, item.target).ok()) {
        executor.ForgetChange();
        return 0;  // the copy path reports
    }
    ClearPartial(item);
    executor.Transferred() += source.size;
    *moved = true;
    return 0;
}

int CCopyMoveOperation::CopySymlink(CJobExecutor& executor, CFileItem& item,
                                    const FileInfo& source) {
    IFileSystem& fs = executor.FileSystem();
    const CJob& job = executor.Job();
    std::string linkTarget;
    Status s = fs.ReadLink(item.source, &linkTarget);
    if (!s.ok()) {
        executor.RecordError(s, item.source);
        return -1;
    }
    std::vector<std::string> outputs{item.target};
    if (job.HasBackup()) outputs.push_back(executor.BackupPath(item.target));

    std::string sourceFolder = path::Parent(item.source);
    if (EnsureFileFolder(executor, sourceFolder, path::Parent(item.target), true) != 0) return -1;
    if (outputs.size() > 1)
        EnsureFileFolder(executor, sourceFolder, path::Parent(outputs[1]), false);

    bool allSame = true;
    for (const std::string& output : outputs) {
        FileInfo info;
        std::string existing;
        if (fs.Stat(output, &info).ok() && CheckOutputName(executor, output, info) != 0) return -1;
        if (!fs.Stat(output, &info).ok() || !info.IsSymlink() ||
            !fs.ReadLink(output, &existing).ok() || existing != linkTarget) {
            allSame = false;
        }
    }
    const bool verify = Verifies(executor);
    if (allSame) {
        if (verify && (item.flags & kItemUnverified)) {
            // Made by a run that was killed before it counted the link as
            // checked: the comparison of its text above is that check. The
            // mark was journaled before the link was made, with the
            // counters of then: its bytes count now.
            item.flags &= ~kItemUnverified;
            executor.Counters().verified += 1;
            executor.Transferred() += source.size;
            return 0;
        }
        executor.Skipped() += source.size;
        return 0;
    }
    // Marked, and journaled, before the links are made: a run killed from
    // here on finds the mark, checks the links it finds and, when a MOVE
    // removed the source already, counts the check that came before.
    if (verify && !(item.flags & kItemUnverified)) {
        item.flags |= kItemUnverified;
        executor.JournalItem(item);
    }
    for (const std::string& output : outputs) {
        FileInfo info;
        if (fs.Stat(output, &info).ok()) {
            if (info.SameFileAs(source)) return FailSourceItself(executor, output);
            if (info.IsDirectory()) {
                executor.RecordError(Status::FromErrno(errc::kIsDirectory), output);
                return -1;
            }
            if (executor.DiscardExisting(output, item.loaded) != 0) return -1;
        }
        s = fs.CreateSymlink(linkTarget, output);
        if (!s.ok()) {
            executor.RecordError(s, output);
            return -1;
        }
        attributes_.KeepOnLink(executor, source, output);  // owner and group
        fs.SetTimes(output, source.atime, source.mtime);
    }
    executor.Transferred() += source.size;
    if (!verify) return 0;
    const int code = VerifyLinks(executor, linkTarget, outputs, source);
    item.flags &= ~kItemUnverified;  // checked, or removed when it differed twice
    return code;
}

int CCopyMoveOperation::VerifyLinks(CJobExecutor& executor, const std::string& linkTarget,
                                    const std::vector<std::string>& outputs,
                                    const FileInfo& source) {
    // A link's contents are its text.
    IFileSystem& fs = executor.FileSystem();
    for (int attempt = 0;; ++attempt) {
        std::vector<std::string> differing;
        for (const std::string& output : outputs) {
            std::string text;
            Status s = fs.ReadLink(output, &text);
            if (!s.ok()) {
                executor.RecordError(s, output);
                return -1;
            }
            if (text != linkTarget) differing.push_back(output);
        }
        if (differing.empty()) {
            executor.Counters().verified += 1;
            return 0;
        }
        executor.RecordErrorText(differing.front() + kDiffersText);
        if (attempt > 0) {
            for (const std::string& output : differing) fs.RemoveFile(output);
            return -1;
        }
        for (const std::string& output : differing) {
            if (DeleteWithReadOnly(executor, output) != 0) return -1;
            Status s = fs.CreateSymlink(linkTarget, output);
            if (!s.ok()) {
                executor.RecordError(s, output);
                return -1;
            }
            fs.SetTimes(output, source.atime, source.mtime);
        }
    }
}

int CCopyMoveOperation::CopyFileItem(CJobExecutor& executor, CFileItem& item,
                                     const FileInfo& source) {
    const CJob& job = executor.Job();
    const int64_t size = source.size;

    // Ensure the target's folder, and the backup's without a result.
    std::string sourceFolder = path::Parent(item.source);
    std::string targetFolder = path::Parent(item.target);
    if (EnsureFileFolder(executor, sourceFolder, targetFolder, true) != 0) return -1;
    std::vector<std::string> outputs{item.target};
    if (job.HasBackup()) {
        outputs.push_back(executor.BackupPath(item.target));
        EnsureFileFolder(executor, sourceFolder, path::Parent(outputs[1]), false);
    }

    // Describe the outputs; anything but a regular file in the way is removed
    // first (a link there must never be written through).
    std::vector<FileInfo> existing(outputs.size());
    std::vector<bool> present(outputs.size(), false);
    for (size_t i = 0; i < outputs.size(); ++i) {
        FileInfo info;
        // The target looked up ahead serves only when it is the source's
        // twin, which leaves it as it is; anything else is looked up again.
        const bool twinAhead = i == 0 && executor.PrefetchedOutput(outputs[0], &info) &&
                               info.IsRegular() && info.size == size && SameTime(info, source);
        if (!twinAhead && !executor.StatEntry(outputs[i], &info).ok()) continue;
        if (info.SameFileAs(source)) return FailSourceItself(executor, outputs[i]);
        if (CheckOutputName(executor, outputs[i], info) != 0) return -1;
        if (info.IsDirectory()) {
            executor.RecordError(Status::FromErrno(errc::kIsDirectory), outputs[i]);
            return -1;
        }
        if (!info.IsRegular()) {
            executor.DropPrefetch();
            if (executor.DiscardExisting(outputs[i], item.loaded) != 0) return -1;
            continue;
        }
        existing[i] = info;
        present[i] = true;
    }

    // Verification after copy: an item marked by an earlier run was copied
    // and not yet checked. Every other item is marked (and journaled) before
    // anything is written, so that a kill from here until its check is done
    // finds it marked: the resumed run checks a complete copy instead of
    // taking it as done by its size and time.
    const bool verify = Verifies(executor);
    const bool copiedUnverified = verify && (item.flags & kItemUnverified) != 0;
    if (verify && !copiedUnverified) {
        item.flags |= kItemUnverified;
        executor.JournalItem(item);
    }

    int64_t offset = 0;
    const bool allPresent = std::all_of(present.begin(), present.end(), [](bool b) { return b; });
    const bool nonePresent = std::none_of(present.begin(), present.end(), [](bool b) { return b; });
    bool allSameTime = allPresent;
    for (size_t i = 0; i < outputs.size() && allSameTime; ++i)
        allSameTime = SameTime(existing[i], source);

    if (allPresent && allSameTime) {
        bool allComplete = true;
        for (size_t i = 0; i < outputs.size(); ++i)
            allComplete = allComplete && existing[i].size == size;
        if (allComplete && copiedUnverified) {
            executor.DropPrefetch();
            // Copied by a run that was stopped or killed before it had
            // checked the copy: it is checked now instead of being taken as
            // done by its size and time. The mark was journaled before the
            // copy, with the counters of then: its bytes count now.
            item.state = QueueItemState::ITEM_NEW;
            executor.Transferred() += size;
            return VerifyOutputs(executor, item, source, outputs, false);
        }
        if (allComplete) {
            executor.Skipped() += size;
            ClearPartial(item);
            return 0;
        }
    }
    // Every way on from here writes to the outputs or reads them whole: the
    // lookups made ahead of this folder no longer stand for it.
    executor.DropPrefetch();
    // Where each output is written: its own path, or beside a file it
    // replaces (MakeBeside).
    std::vector<std::string> writeTo = outputs;
    if (allPresent && allSameTime) {
        bool allAtOffset = true;
        for (size_t i = 0; i < outputs.size(); ++i)
            allAtOffset = allAtOffset && existing[i].size == item.bytes;
        if (item.state == QueueItemState::ITEM_PARTIAL && item.total == size && allAtOffset &&
            item.bytes < size) {
            offset = item.bytes;
            ClearPartial(item);
        } else {
            for (size_t i = 0; i < outputs.size(); ++i) {
                if (!MakeBeside(executor, outputs[i], &writeTo[i]))
                    DeleteWithReadOnly(executor, outputs[i]);
            }
            ClearPartial(item);
        }
    } else if (!allPresent && !nonePresent) {
        // Only one of target and backup target exists: both are written fresh.
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (!present[i] ||
                (!executor.UsesTrash() && MakeBeside(executor, outputs[i], &writeTo[i])))
                continue;
            if (executor.DiscardExisting(outputs[i], item.loaded) != 0 && executor.UsesTrash())
                return -1;
        }
        ClearPartial(item);
    } else {
        // No outputs, or outputs with another time: written from 0; with the
        // Trash, the files replaced go into the trash first, otherwise they
        // stay until their new contents are complete beside them.
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (!present[i]) continue;
            if (executor.UsesTrash()) {
                if (executor.DiscardExisting(outputs[i], item.loaded) != 0) return -1;
            } else {
                MakeBeside(executor, outputs[i], &writeTo[i]);
            }
        }
        ClearPartial(item);
    }
    const bool beside = writeTo != outputs;

    // From here on the outputs are this item's own: marked (and journaled)
    // as begun, so that a kill does not leave a partial output that a
    // later run would take for someone else's file and keep. The copy stays
    // marked as not yet checked (ClearPartial took the mark off in memory;
    // the journal has it): the journaled begun mark keeps it too.
    if (verify) item.flags |= kItemUnverified;
    if (offset == 0 && NeedsBegunMark(executor.Conflicts().PolicyFor(item))) {
        item.state = QueueItemState::ITEM_PARTIAL;
        item.bytes = 0;
        item.total = size;
        executor.JournalItem(item);
    }
    int64_t reached = offset;
    int code = BlockCopy(executor, item.source, source, writeTo, offset, &reached);
    if (beside) {
        if (code == 0) code = InstallBeside(executor, writeTo, outputs);
        if (code != 0) {
            // The new contents go; the files they were to replace stay. A
            // stopped copy starts again from the beginning. An error met
            // beside a file is told with the file's own name.
            std::string text = executor.LastErrorText();
            for (size_t i = 0; i < outputs.size(); ++i) {
                if (writeTo[i] == outputs[i]) continue;
                executor.FileSystem().RemoveFile(writeTo[i]);
                if (const size_t at = text.find(writeTo[i]); at != std::string::npos)
                    text.replace(at, writeTo[i].size(), outputs[i]);
            }
            if (text != executor.LastErrorText()) executor.RecordErrorText(std::move(text));
            return code;
        }
    }
    if (code == 0 && verify) {
        if (executor.ChecksCopiesAside()) return AwaitCheck(executor, item, source, outputs);
        return VerifyOutputs(executor, item, source, outputs, sourceHashed_);
    }
    if (code == 0) return 0;
    if (code == result::kStopped && reached > offset) {
        item.state = QueueItemState::ITEM_PARTIAL;
        item.total = size;
        item.bytes = reached;
        return result::kItemInterrupted;
    }
    return code;
}

bool CCopyMoveOperation::MakeBeside(CJobExecutor& executor, const std::string& output,
                                    std::string* beside) {
    if (!executor.Environment().replaceBeside) return false;
    // The hidden name follows from the file's: a run killed while it wrote
    // there leaves a file that the step redone replaces.
    std::unique_ptr<IFile> file;
    std::string made;
    if (!executor.FileSystem().CreateStagingFile(output, &made, &file).ok()) return false;
    // BlockCopy opens it again by its name, as it opens every output.
    if (!file->Close().ok()) {
        executor.FileSystem().RemoveFile(made);
        return false;
    }
    *beside = std::move(made);
    return true;
}

int CCopyMoveOperation::InstallBeside(CJobExecutor& executor,
                                      const std::vector<std::string>& writtenTo,
                                      const std::vector<std::string>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (writtenTo[i] == outputs[i]) continue;
        Status s = executor.FileSystem().Rename(writtenTo[i], outputs[i]);
        if (!s.ok()) {
            executor.RecordError(s, outputs[i]);
            return -1;
        }
    }
    return 0;
}

int CCopyMoveOperation::AwaitCheck(CJobExecutor& executor, const CFileItem& item,
                                   const FileInfo& source,
                                   const std::vector<std::string>& outputs) {
    if (!checker_) {
        // Only the stop flag is asked from the checker's thread.
        checker_ =
            std::make_unique<CCopyChecker>(executor.FileSystem(), executor.TransferBufferSize(),
                                           [&executor] { return executor.StopRequested(); });
    }
    AwaitingCopy copy;
    copy.itemId = item.id;
    copy.ticket = checker_->Submit(outputs, source.size);
    copy.source = source;
    copy.outputs = outputs;
    copy.sourceHashed = sourceHashed_;
    if (sourceHashed_) copy.sourceDigest = sourceHash_.Digest();
    copy.opened = opened_;
    copy.openedValid = openedValid_;
    awaiting_.push_back(std::move(copy));
    return result::kItemAwaitsCheck;
}

int CCopyMoveOperation::AwaitFlush(CJobExecutor& executor, const CFileItem& item,
                                   const FileInfo& source) {
    AwaitingCopy copy;
    copy.itemId = item.id;
    copy.source = source;
    copy.outputs = {item.target};
    copy.opened = opened_;
    copy.openedValid = openedValid_;
    copy.flushOnly = true;
    awaiting_.push_back(std::move(copy));
    return result::kItemAwaitsCheck;
}

int CCopyMoveOperation::DropUnflushedCopy(CJobExecutor& executor, const std::string& copy) {
    // A flush that failed may have lost what was written (the device's
    // error, a full disk at write-back), and a later flush would not say so
    // again: the copy, which has the source's size and time, would look
    // complete to the next run, which would then remove the source. It goes;
    // the source stays, and the error told is the flush's.
    DropOutput(executor.FileSystem(), copy);
    return -1;
}

int CCopyMoveOperation::FlushAwaitingCopies(CJobExecutor& executor) {
    std::vector<std::string> paths;
    for (const AwaitingCopy& copy : awaiting_) {
        if (copy.flushOnly && !copy.flushed) paths.push_back(copy.outputs[0]);
    }
    if (FlushToDevice(executor, paths) == 0) {
        for (AwaitingCopy& copy : awaiting_) copy.flushed = copy.flushed || copy.flushOnly;
        return 0;
    }
    // One of them failed: the oldest is flushed on its own, so that it
    // fails only with its own error; the others try again when settled.
    if (FlushToDevice(executor, {awaiting_.front().outputs[0]}) != 0) return -1;
    awaiting_.front().flushed = true;
    return 0;
}

int CCopyMoveOperation::FlushToDevice(CJobExecutor& executor,
                                      const std::vector<std::string>& paths) {
    IFileSystem& fs = executor.FileSystem();
    // From this many files on, one flush of the whole file system is
    // cheaper than a flush per file and folder.
    constexpr size_t kFileSystemFlushFrom = 3;
    if (paths.empty()) return 0;
    auto fail = [&executor](const Status& s, const std::string& path) {
        executor.RecordError(s, path);
        return -1;
    };
    std::vector<std::string> folders;
    std::vector<uint64_t> flushedDevices;
    const std::string top = path::Parent(path::StripTrailingSlashes(executor.Job().target));
    for (const std::string& path : paths) {
        FileInfo info;
        Status s = fs.Stat(path, &info);
        if (!s.ok()) return fail(s, path);
        const bool wholeDevice = paths.size() >= kFileSystemFlushFrom;
        if (wholeDevice && std::find(flushedDevices.begin(), flushedDevices.end(), info.device) !=
                               flushedDevices.end())
            continue;
        // A link cannot be opened for a flush: its folder's flush holds it.
        if (info.IsRegular()) {
            // A file whose own flush failed is never flushed again: the
            // kernel reports a lost write once, and a second flush would
            // pass over the loss.
            if (failedFlushes_.count(path) != 0) return fail(Status::FromErrno(errc::kIo), path);
            std::unique_ptr<IFile> file;
            s = fs.OpenForRead(path, &file);
            if (s.ok()) s = wholeDevice ? file->SyncFileSystem() : file->Sync();
            if (!s.ok() && !wholeDevice) failedFlushes_.insert(path);
            if (!s.ok()) return fail(s, path);
            if (wholeDevice) {
                flushedDevices.push_back(info.device);
                continue;
            }
        }
        // The folders up to the one that holds the job's target may be new
        // as well: each one's name lives in the folder above it. A folder
        // whose name an earlier flush of this run put on the device, with
        // the names above it, ends the walk.
        for (std::string folder = path::Parent(path); !folder.empty();
             folder = path::Parent(folder)) {
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
            if (folder == top || !path::IsInside(folder, top)) break;
            if (flushedNames_.count(folder) != 0) break;
        }
    }
    // A new file's name lives in its folder, which a file's own flush does
    // not cover.
    for (const std::string& folder : folders) {
        Status s = fs.SyncDirectory(folder);
        if (!s.ok()) return fail(s, folder);
    }
    // A folder below the top whose parent was flushed now has its name on
    // the device; it is remembered when the names above it are there too
    // (its parent is the top or remembered). Parents come first.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    for (const std::string& folder : folders) {
        if (folder == top || !path::IsInside(folder, top)) continue;
        const std::string parent = path::Parent(folder);
        if (std::find(folders.begin(), folders.end(), parent) == folders.end()) continue;
        if (parent == top || flushedNames_.count(parent) != 0) flushedNames_.insert(folder);
    }
    return 0;
}

int CCopyMoveOperation::SettleAwaiting(CJobExecutor& executor, CFileItem& item) {
    if (awaiting_.empty() || awaiting_.front().itemId != item.id) {
        executor.RecordError(Status::FromErrno(errc::kInvalid), item.source);  // cannot happen
        return -1;
    }
    if (awaiting_.front().flushOnly) {
        // A copy that did not reach the device keeps its source.
        const bool flushed = awaiting_.front().flushed || FlushAwaitingCopies(executor) == 0;
        const AwaitingCopy copy = std::move(awaiting_.front());
        awaiting_.pop_front();
        if (!flushed) return DropUnflushedCopy(executor, copy.outputs[0]);
        opened_ = copy.opened;
        openedValid_ = copy.openedValid;
        const int code = RemoveMovedSource(executor, item, copy.source);
        if (code == 0) RemoveEmptySourceFolders(executor, item);
        return code;
    }
    const AwaitingCopy copy = std::move(awaiting_.front());
    awaiting_.pop_front();
    const CCopyChecker::Outcome outcome = checker_->Wait(copy.ticket);
    if (outcome.stopped) return result::kItemInterrupted;
    // A flush or read that failed (a full disk that lost the data) is the
    // item's error, never a pass; the MOVE keeps its source.
    if (!outcome.error.ok()) {
        executor.RecordError(outcome.error, outcome.errorPath);
        return -1;
    }
    ContentDigest sourceDigest = copy.sourceDigest;
    if (!copy.sourceHashed) {
        Status error;
        const CContentHash::Outcome hashed = CContentHash::HashFile(
            executor.FileSystem(), item.source, false, executor.TransferBuffer(),
            executor.TransferBufferSize(), &sourceDigest, &error, VerifyStop(executor));
        if (hashed == CContentHash::Outcome::kStopped) return result::kItemInterrupted;
        if (hashed == CContentHash::Outcome::kFailed) {
            executor.RecordError(error, item.source);
            return -1;
        }
    }
    int code = 0;
    const std::string* differing = nullptr;
    for (size_t i = 0; i < copy.outputs.size() && differing == nullptr; ++i) {
        if (!(outcome.digests[i] == sourceDigest)) differing = &copy.outputs[i];
    }
    if (differing == nullptr) {
        item.flags &= ~kItemUnverified;
        executor.Counters().verified += 1;
    } else {
        executor.RecordErrorText(*differing + kDiffersText);
        code = CopyAgain(executor, item, copy.source, copy.outputs);
        if (code == 0)
            code = VerifyOutputs(executor, item, copy.source, copy.outputs, sourceHashed_, 1);
    }
    if (code != 0 || !move_) return code;
    // The backup drive keeps its copy; only the source goes, as it was when
    // it was copied.
    opened_ = copy.opened;
    openedValid_ = copy.openedValid;
    code = RemoveMovedSource(executor, item, copy.source);
    if (code == 0) RemoveEmptySourceFolders(executor, item);
    return code;
}

bool CCopyMoveOperation::AwaitingFull() const {
    // A large copy was handed to the device while it was written: its flush
    // finds little left, and settling it at once frees its source while the
    // next file is copied, instead of every source being freed at the end.
    return !awaiting_.empty() && awaiting_.back().flushOnly &&
           awaiting_.back().source.size >= kMoveWritebackFrom;
}

void CCopyMoveOperation::DropAwaiting() {
    if (checker_) checker_->Cancel();
    awaiting_.clear();
}

int CCopyMoveOperation::CopyAgain(CJobExecutor& executor, CFileItem& item, const FileInfo& source,
                                  const std::vector<std::string>& outputs) {
    // Copied once more from the first byte, into every output.
    ClearPartial(item);
    int64_t reached = 0;
    const int64_t transferred = executor.Transferred();
    const int code = BlockCopy(executor, item.source, source, outputs, 0, &reached);
    // The file's bytes count once, however often they were written.
    if (code != result::kStopped) executor.Transferred() = transferred;
    if (code == result::kStopped && reached > 0) {
        item.state = QueueItemState::ITEM_PARTIAL;
        item.total = source.size;
        item.bytes = reached;
        return result::kItemInterrupted;
    }
    return code;
}

int CCopyMoveOperation::VerifyOutputs(CJobExecutor& executor, CFileItem& item,
                                      const FileInfo& source,
                                      const std::vector<std::string>& outputs, bool sourceHashed,
                                      int firstAttempt) {
    IFileSystem& fs = executor.FileSystem();
    for (int attempt = firstAttempt;; ++attempt) {
        // Marked, and journaled, before the first byte is read back (a copy
        // made again lost its mark): a run killed from here on checks the
        // copy after the resume instead of taking it as done by its size
        // and time.
        if ((item.flags & kItemUnverified) == 0) {
            item.flags |= kItemUnverified;
            executor.JournalItem(item);
        }

        ContentDigest sourceDigest;
        if (sourceHashed) {
            sourceDigest = sourceHash_.Digest();
        } else {
            Status error;
            const CContentHash::Outcome outcome = CContentHash::HashFile(
                fs, item.source, false, executor.TransferBuffer(), executor.TransferBufferSize(),
                &sourceDigest, &error, VerifyStop(executor));
            if (outcome == CContentHash::Outcome::kStopped) return result::kItemInterrupted;
            if (outcome == CContentHash::Outcome::kFailed) {
                executor.RecordError(error, item.source);
                return -1;
            }
        }
        std::vector<std::string> differing;
        int code = CompareOutputs(executor, sourceDigest, outputs, &differing);
        if (code == result::kStopped) return result::kItemInterrupted;
        if (code < 0) return code;
        if (differing.empty()) {
            item.flags &= ~kItemUnverified;
            executor.Counters().verified += 1;
            return 0;
        }
        executor.RecordErrorText(differing.front() + kDiffersText);
        if (attempt > 0) {
            // No later run may take a copy that differs for complete: it
            // goes, or loses the source's times when it cannot.
            for (const std::string& output : differing) DropOutput(fs, output);
            item.flags &= ~kItemUnverified;
            return -1;
        }
        // Copied once more and checked again.
        code = CopyAgain(executor, item, source, outputs);
        if (code != 0) return code;
        sourceHashed = sourceHashed_;
    }
}

int CCopyMoveOperation::CompareOutputs(CJobExecutor& executor, const ContentDigest& sourceDigest,
                                       const std::vector<std::string>& outputs,
                                       std::vector<std::string>* differing) {
    for (const std::string& output : outputs) {
        ContentDigest digest;
        Status error;
        // Read from the device: the copy in the cache is what was sent, not
        // what arrived. A failed read (or a full disk that lost the data)
        // is the item's error, never a pass.
        const CContentHash::Outcome outcome = CContentHash::HashFile(
            executor.FileSystem(), output, true, executor.TransferBuffer(),
            executor.TransferBufferSize(), &digest, &error, VerifyStop(executor));
        if (outcome == CContentHash::Outcome::kStopped) return result::kStopped;
        if (outcome == CContentHash::Outcome::kFailed) {
            executor.RecordError(error, output);
            return -1;
        }
        if (!(digest == sourceDigest)) differing->push_back(output);
    }
    return 0;
}

int CCopyMoveOperation::BlockCopy(CJobExecutor& executor, const std::string& sourcePath,
                                  const FileInfo& source, const std::vector<std::string>& outputs,
                                  int64_t offset, int64_t* reached) {
    IFileSystem& fs = executor.FileSystem();
    *reached = offset;

    std::unique_ptr<IFile> in;
    Status s = fs.OpenForRead(sourcePath, &in);
    if (!s.ok()) {
        executor.RecordError(s, sourcePath);
        return -1;
    }
    // What was opened, for a MOVE to check before it removes the source.
    // A file that cannot be described counts as changed.
    if (move_) {
        if (!in->Stat(&opened_).ok()) opened_ = FileInfo();
        openedValid_ = true;
    }
    std::vector<std::unique_ptr<IFile>> out(outputs.size());
    const OpenOutputsDropped dropOnFailure(fs, out, outputs);
    for (size_t i = 0; i < outputs.size(); ++i) {
        const WriteMode mode = offset == 0 ? WriteMode::kCreateTruncate : WriteMode::kExisting;
        s = fs.OpenForWrite(outputs[i], mode, &out[i]);
        FileInfo existing;
        if (s.code() == errc::kAccessDenied && fs.Stat(outputs[i], &existing).ok() &&
            existing.IsRegular() && (existing.mode & 0200) == 0) {
            // A read-only copy (the source's own mode, copied last time) is
            // made writable for the update; it gets the source's mode again
            // once complete.
            if (fs.SetMode(outputs[i], existing.mode | 0200).ok())
                s = fs.OpenForWrite(outputs[i], mode, &out[i]);
        }
        if (!s.ok()) {
            executor.RecordError(s, outputs[i]);
            return -1;
        }
    }
    if (offset > 0) {
        s = in->Seek(offset);
        if (!s.ok()) {
            executor.RecordError(s, sourcePath);
            return -1;
        }
        for (size_t i = 0; i < out.size(); ++i) {
            s = out[i]->Seek(offset);
            if (!s.ok()) {
                executor.RecordError(s, outputs[i]);
                return -1;
            }
        }
    }

    const int64_t size = source.size;
    const size_t blockSize = executor.TransferBufferSize();
    char* buffer = executor.TransferBuffer();
    // Verification after copy hashes the source as it passes through the
    // buffer, so it is read once; the kernel's copy would keep it out of
    // sight. A copy that starts later or skips a hole hashes it afterwards.
    const bool verify = Verifies(executor);
    sourceHashed_ = verify && offset == 0;
    if (sourceHashed_) sourceHash_.Reset();
    bool kernelCopy = executor.Environment().allowKernelCopy && out.size() == 1 && !verify;
    // A file that occupies less than its size has holes; they are skipped,
    // not written out as zeros, so a disk image stays as small as it was.
    bool sparse = source.allocated < size;
    int64_t dataEnd = sparse ? offset : size;
    int64_t remaining = size - offset;
    // A MOVE's copy is flushed before its source goes: a large one starts
    // for the device as it is written, so that the flush finds little left.
    const int64_t writebackStep =
        move_ && !verify && size >= kMoveWritebackFrom ? kMoveWritebackStep : 0;
    int64_t writtenBack = offset;  // handed to the device up to here
    int64_t waitedFor = offset;    // and written up to here
    while (remaining > 0) {
        if (executor.StopRequested()) {
            CloseOutputs(executor, out, outputs, source);
            return result::kStopped;
        }
        if (offset >= dataEnd) {
            int64_t dataStart = offset;
            if (!in->NextData(offset, &dataStart, &dataEnd).ok() || dataEnd <= offset) {
                sparse = false;  // no hole information after all
                dataStart = offset;
                dataEnd = size;
            }
            if (dataStart > offset) {
                sourceHashed_ = false;
                s = in->Seek(dataStart);
                for (size_t i = 0; s.ok() && i < out.size(); ++i) {
                    s = out[i]->Seek(dataStart);
                    if (!s.ok()) {
                        executor.RecordError(s, outputs[i]);
                        return -1;
                    }
                }
                if (!s.ok()) {
                    executor.RecordError(s, sourcePath);
                    return -1;
                }
                executor.Transferred() += dataStart - offset;
                remaining -= dataStart - offset;
                offset = dataStart;
                *reached = offset;
                continue;
            }
        }
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(std::min(remaining, dataEnd - offset), blockSize));
        size_t done = 0;
        if (kernelCopy) {
            s = out[0]->CopyFrom(*in, n, &done);
            if (!s.ok()) {
                // The kernel's error does not say which side failed (EIO
                // reading the source, ENOSPC writing the target). The same
                // block through the buffer either goes through or fails
                // with the side that failed; positions did not move.
                kernelCopy = false;
                continue;
            }
        } else {
            size_t got = 0;
            s = in->Read(buffer, n, &got);
            if (!s.ok()) {
                executor.RecordError(s, sourcePath);
                return -1;
            }
            if (sourceHashed_) sourceHash_.Update(buffer, got);
            for (size_t i = 0; i < out.size() && got > 0; ++i) {
                size_t written = 0;
                s = out[i]->Write(buffer, got, &written);
                if (!s.ok() || written != got) {
                    executor.RecordError(s.ok() ? Status::FromErrno(errc::kIo) : s, outputs[i]);
                    return -1;
                }
            }
            done = got;
        }
        if (done == 0) {
            // The source ended before the size it had when the copy began.
            executor.RecordErrorText(std::string(kShrunkText) + " " + sourcePath);
            return -1;
        }
        offset += static_cast<int64_t>(done);
        *reached = offset;
        executor.Transferred() += static_cast<int64_t>(done);
        if (writebackStep > 0 && offset - writtenBack >= writebackStep) {
            for (auto& file : out)
                file->StartWriteback(static_cast<uint64_t>(writtenBack),
                                     static_cast<uint64_t>(offset - writtenBack));
            writtenBack = offset;
            if (writtenBack - waitedFor > kMoveWritebackWindow) {
                const int64_t upTo = writtenBack - kMoveWritebackWindow;
                for (size_t i = 0; i < out.size(); ++i) {
                    // A write the device lost fails the copy here: the wait
                    // took the error, and the flush before the source goes
                    // might not see it again.
                    s = out[i]->WaitWriteback(static_cast<uint64_t>(waitedFor),
                                              static_cast<uint64_t>(upTo - waitedFor));
                    if (!s.ok()) {
                        // No output holding the lost part stays behind
                        // (dropOnFailure).
                        executor.RecordError(s, outputs[i]);
                        return -1;
                    }
                }
                waitedFor = upTo;
            }
        }
        executor.ProgressTick();
        remaining -= static_cast<int64_t>(done);
    }

    for (size_t i = 0; i < out.size(); ++i) {
        // A hole at the end has no data to write: the size makes it.
        if (sparse) {
            s = out[i]->Truncate(size);
            if (!s.ok()) {
                executor.RecordError(s, outputs[i]);
                return -1;
            }
        }
        out[i]->SetMode(source.mode & 0777);
    }
    // A source written to while it was read (a log, a file being saved in
    // place) leaves a copy that mixes its old and new contents under the old
    // time, which a later run would take as done and a check against the
    // bytes read would pass. Such a copy is not kept; the next run copies
    // the file anew. A MOVE keeps its source in that case instead
    // (RemoveMovedSource).
    if (!move_) {
        FileInfo after;
        if (!in->Stat(&after).ok() || !after.UnchangedFrom(source)) {
            // The copy goes with the outputs still open (dropOnFailure).
            executor.RecordErrorText(sourcePath + kChangedWhileCopiedText);
            return -1;
        }
    }
    // Owner, group and extended attributes, before the times that mark a
    // copy complete.
    for (size_t i = 0; i < out.size(); ++i)
        attributes_.KeepOnFile(executor, *in, source, *out[i], outputs[i]);
    // A copy checked aside is flushed by the checker, in one go with others;
    // its writing starts now, alongside the next copy.
    const bool flushNow = verify && !executor.ChecksCopiesAside();
    if (verify && !flushNow) {
        for (auto& file : out) file->StartWriteback(0, static_cast<uint64_t>(size));
    } else if (writebackStep > 0 && writtenBack < size) {
        for (auto& file : out)
            file->StartWriteback(static_cast<uint64_t>(writtenBack),
                                 static_cast<uint64_t>(size - writtenBack));
    }
    return CloseOutputs(executor, out, outputs, source, flushNow);
}

int CCopyMoveOperation::CloseOutputs(CJobExecutor& executor,
                                     std::vector<std::unique_ptr<IFile>>& files,
                                     const std::vector<std::string>& outputs,
                                     const FileInfo& source, bool sync) {
    // The outputs carry the source's times whenever they are left behind
    // complete or resumable, so that "same time" tells a finished or
    // interrupted copy of this very source apart from anything else. A
    // close that fails (network and FUSE file systems report a lost
    // write-back so) leaves no such claim behind: the output goes, or, when
    // it cannot be removed, loses the source's times.
    int code = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i]) continue;
        // The times go on through the open handle (a path lookup per file
        // would cost a small-file copy several percent) and come off again
        // with the file when the close fails.
        files[i]->SetTimes(source.atime, source.mtime);
        // Verification after copy reads back what is on the device, so the
        // data must be there; a failed flush is a lost write like a failed close.
        // fdatasync, with the pages dropped for the read-back.
        Status s = sync ? files[i]->DropCache() : Status::Ok();
        Status closed = files[i]->Close();
        if (s.ok()) s = closed;
        files[i].reset();
        if (!s.ok()) {
            DropUnflushedCopy(executor, outputs[i]);
            if (code == 0) executor.RecordError(s, outputs[i]);
            code = -1;
        }
    }
    return code;
}

}  // namespace kv
