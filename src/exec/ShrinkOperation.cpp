#include "exec/ShrinkOperation.h"

#include <memory>
#include <vector>

#include "exec/JobExecutor.h"
#include "exec/UniquePath.h"
#include "platform/Path.h"

namespace kv {

namespace {

// Longest part of a folder name put into a temporary name, in bytes, so that
// "." + name + "-" + six random characters stays within a name's 255 bytes.
constexpr size_t kTemporaryNameBytes = 240;

// A folder lifted by rule B passes through the name kLiftPrefix + the name it
// is going to take. The name tells a later run what was interrupted, so that
// a run killed between the moves does not leave the folder hidden for good.
constexpr char kLiftPrefix[] = ".kestrovane-lift-";
constexpr size_t kMaxNameBytes = 255;

// The lift name of a folder that is to take the name `name`; empty when it
// would be too long (such a lift uses a random temporary name instead).
std::string LiftName(const std::string& name) {
    if (sizeof kLiftPrefix - 1 + name.size() > kMaxNameBytes) return {};
    return kLiftPrefix + name;
}

// ".<name>-": the hidden prefix of the temporary name that a lifted folder
// passes through, cut (never inside a UTF-8 sequence) to fit a name's length.
std::string TemporaryPrefix(const std::string& name) {
    size_t length = name.size();
    if (length > kTemporaryNameBytes) {
        length = kTemporaryNameBytes;
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    return "." + name.substr(0, length) + "-";
}

}  // namespace

int CShrinkOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    const bool subfolderRule = executor.Job().HasFlag(SHRINK_SUBFOLDER_FOLDERS);
    // A lift that a killed run left halfway is finished first, so that the
    // shrink goes on as if the run had not been killed. A walk that listed
    // the folder on its way meets it as an item of its own...
    const std::string name = path::FileName(item.source);
    if (item.parent != 0 && name.size() > sizeof kLiftPrefix - 1 &&
        name.rfind(kLiftPrefix, 0) == 0) {
        CFileItem oldParent = item;
        oldParent.source =
            path::Join(path::Parent(item.source), name.substr(sizeof kLiftPrefix - 1));
        const bool oldParentLeft = executor.FileSystem().IsDirectory(oldParent.source);
        const int finished = FinishInterruptedLift(executor, oldParent.source);
        if (finished != kNoLift) {
            if (finished < 0) return finished;
            // Of the two folders counted in the parent, one is left.
            if (oldParentLeft && item.parentLink && item.parentLink->folders > 0)
                item.parentLink->folders -= 1;
            // The old parent's final step, due after the lift, runs here
            // unless its own item is still to come.
            if (IsQueued(executor, oldParent.source) || !subfolderRule) return 0;
            return ShrinkSubfolderFolder(executor, oldParent);
        }
    }
    // ...a resumed queue, in which it has no item, at the old parent's final
    // step, which then goes on with the counts it had when the lift began.
    // (One look per folder; the queue is searched only when a lift waits.)
    const std::string liftName = LiftName(path::FileName(item.source));
    const std::string waiting = path::Join(path::Parent(item.source), liftName);
    if (!liftName.empty() && executor.FileSystem().IsDirectory(waiting) &&
        !IsQueued(executor, waiting)) {
        const int finished = FinishInterruptedLift(executor, item.source);
        if (finished < 0) return finished;
    }

    if (TakesFileRule(executor, item)) {
        bool found = false;
        int code = ShrinkFileFolder(executor, item, &found);
        if (found) return code;
    }
    if (subfolderRule) return ShrinkSubfolderFolder(executor, item);
    return 0;
}

bool CShrinkOperation::IsQueued(CJobExecutor& executor, const std::string& folder) {
    for (const CFileItem& queued : executor.Queue()) {
        // A child waiting with its name only is made whole only when the
        // name already fits the end of the path.
        if (!queued.named) {
            if (queued.source == folder) return true;
        } else if (std::string_view(folder).ends_with(queued.source) &&
                   queued.SourcePath() == folder) {
            return true;
        }
    }
    return false;
}

int CShrinkOperation::ShrinkFileFolder(CJobExecutor& executor, CFileItem& item, bool* found) {
    IFileSystem& fs = executor.FileSystem();
    std::vector<DirEntry> entries;
    const bool listed = fs.ListDirectory(item.source, &entries).ok();
    *found = listed && !entries.empty();
    if (listed && entries.empty() && item.loaded) {
        // A run killed between lifting the file and removing its folder left
        // the folder empty: the lift is finished.
        *found = true;
        Status s = executor.RemoveFolderNoted(item.source);
        if (!s.ok()) {
            executor.RecordError(s, item.source);
            return result::kFailed;
        }
        executor.NotifyFolder(FolderChange::kRemoved, item.source);
        CountFileLifted(item);
        executor.Counters().deleted_folders += 1;
        return 0;
    }
    if (!*found) return 0;

    const std::string file = path::Join(item.source, entries.front().name);
    const int code = LiftSingleFile(executor, file, item.source);
    // A name conflict the job does not resolve leaves the folder as it is,
    // without an error and without counting it.
    if (code == result::kSkipped) return 0;
    if (code < 0) return code;
    executor.NotifyFolder(FolderChange::kRemoved, item.source);

    if (executor.Job().HasBackup()) {
        const std::string backupFile = executor.BackupPath(file);
        const std::string backupFolder = path::Parent(backupFile);
        FileInfo info;
        if (fs.Stat(backupFile, &info).ok() && !info.IsDirectory() &&
            LiftSingleFile(executor, backupFile, backupFolder) == 0)
            executor.NotifyFolder(FolderChange::kRemoved, backupFolder);
    }
    CountFileLifted(item);
    executor.Counters().deleted_folders += 1;
    return 0;
}

int CShrinkOperation::ShrinkSubfolderFolder(CJobExecutor& executor, CFileItem& item) {
    const CFileItem* parent = item.parentLink;
    if (parent == nullptr || parent->folders + parent->files != 1) return 0;
    const int code = LiftSingleFolder(executor, item.source, path::Parent(item.source));
    if (code == result::kSkipped) return 0;
    if (code < 0) return code;
    executor.NotifyFolder(FolderChange::kRemoved, item.source);

    if (executor.Job().HasBackup()) {
        const std::string backupFolder = executor.BackupPath(item.source);
        if (executor.FileSystem().IsDirectory(backupFolder) &&
            LiftSingleFolder(executor, backupFolder, path::Parent(backupFolder)) == 0)
            executor.NotifyFolder(FolderChange::kRemoved, backupFolder);
    }
    // The parent's path now holds this folder; the parent item keeps its
    // counts, and its final step later runs on what is there.
    executor.Counters().deleted_folders += 1;
    return 0;
}

int CShrinkOperation::LiftSingleFile(CJobExecutor& executor, const std::string& file,
                                     const std::string& folder) {
    IFileSystem& fs = executor.FileSystem();
    const std::string up = path::Parent(folder);
    if (up.empty()) return result::kSkipped;
    std::string destination = path::Join(up, path::FileName(file));
    FileInfo info;
    if (fs.Stat(destination, &info).ok()) {
        if (!executor.Job().HasFlag(RESOLVE_CONFLICTS)) return result::kSkipped;
        std::string freePath;
        if (!MakeUniquePath(fs, destination, &freePath)) {
            executor.RecordError(Status::FromErrno(errc::kExists), destination);
            return result::kFailed;
        }
        destination = std::move(freePath);
    }
    // Never replaces: a name taken meanwhile fails the move instead.
    if (!executor.MoveWithRetryNoted(file, destination, false)) return result::kFailed;
    Status s = executor.RemoveFolderNoted(folder);
    if (!s.ok()) {
        executor.RecordError(s, folder);
        // The way back does not replace either: whatever took the file's old
        // name meanwhile is kept, and the file stays where it was lifted to.
        executor.MoveWithRetryNoted(destination, file, false);
        return result::kFailed;
    }
    return 0;
}

int CShrinkOperation::LiftSingleFolder(CJobExecutor& executor, const std::string& folder,
                                       const std::string& parent) {
    IFileSystem& fs = executor.FileSystem();
    const std::string grandparent = path::Parent(parent);
    if (grandparent.empty()) return result::kSkipped;

    // The folder passes through a name in the grandparent that nothing else
    // uses while the parent is removed: its lift name when that is free,
    // else a reserved random one.
    std::string temporary;
    const std::string liftName = LiftName(path::FileName(parent));
    FileInfo info;
    if (!liftName.empty() && !fs.Stat(path::Join(grandparent, liftName), &info).ok()) {
        temporary = path::Join(grandparent, liftName);
    } else {
        std::unique_ptr<IFile> reserved;
        Status s = fs.CreateTempFile(grandparent, TemporaryPrefix(path::FileName(parent)),
                                     &temporary, &reserved);
        if (!s.ok()) {
            executor.RecordError(s, grandparent);
            return result::kFailed;
        }
        reserved->Close();
        reserved.reset();
        s = fs.RemoveFile(temporary);
        if (!s.ok()) {
            executor.RecordError(s, temporary);
            return result::kFailed;
        }
    }

    if (!executor.MoveWithRetryNoted(folder, temporary, false)) return result::kFailed;
    Status s = executor.RemoveFolderNoted(parent);
    if (!s.ok()) {
        executor.RecordError(s, parent);
        executor.MoveWithRetryNoted(temporary, folder, false);
        return result::kFailed;
    }
    if (!executor.MoveWithRetryNoted(temporary, parent, false)) return result::kFailed;
    return 0;
}

int CShrinkOperation::FinishInterruptedLift(CJobExecutor& executor, const std::string& oldParent) {
    const std::string liftName = LiftName(path::FileName(oldParent));
    if (liftName.empty()) return kNoLift;
    const std::string lifted = path::Join(path::Parent(oldParent), liftName);
    IFileSystem& fs = executor.FileSystem();
    if (!fs.IsDirectory(lifted)) return kNoLift;
    // The old parent is still there when the run was killed before removing
    // it; it is empty then, and anything in it keeps it (the error names the
    // folder that stays under its lift name).
    if (fs.IsDirectory(oldParent)) {
        Status s = executor.RemoveFolderNoted(oldParent);
        if (!s.ok()) {
            executor.RecordError(s, lifted);
            return result::kFailed;
        }
    }
    if (!executor.MoveWithRetryNoted(lifted, oldParent, false)) return result::kFailed;
    executor.NotifyFolder(FolderChange::kRemoved, lifted);
    executor.Counters().deleted_folders += 1;
    return 0;
}

int CShrinkOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) {
    // Only a source that is not (or no longer) a folder gets here.
    FileInfo probe;
    Status s = executor.FileSystem().Stat(item.source, &probe);
    executor.RecordError(s.ok() ? Status::FromErrno(errc::kNotDirectory) : s, item.source);
    return result::kFailed;
}

int CShrinkOperation::OnMissingSource(CJobExecutor& executor, CFileItem& item) {
    // A folder removed by a lift that a killed run left halfway: the folder
    // lifted into its place waits under its lift name and takes it now.
    const int finished = FinishInterruptedLift(executor, item.source);
    if (finished != kNoLift) {
        if (finished < 0) return finished;
        // Its final step, when it was due, goes on from there.
        if (item.state == QueueItemState::ITEM_DONE &&
            executor.Job().HasFlag(SHRINK_SUBFOLDER_FOLDERS)) {
            const int code = ShrinkSubfolderFolder(executor, item);
            if (code < 0) return code;
        }
        return result::kItemFinished;
    }
    // A folder whose final step was due and that is gone now was lifted away
    // by that very step in a run killed before the step was journaled: its
    // file went up into the parent (which now holds a file in its place), or
    // it took the parent's place. The step's accounting is done now, as the
    // step would have done it, so that the parent's own final step sees what
    // the parent holds.
    // A folder still waiting under the parent's lift name is on its way into
    // the parent's place; the parent's final step finishes and counts that.
    if (item.state == QueueItemState::ITEM_DONE && item.parent != 0) {
        const std::string parent = path::Parent(item.source);
        const std::string liftName = LiftName(path::FileName(parent));
        const bool liftWaits = !liftName.empty() && executor.FileSystem().IsDirectory(
                                                        path::Join(path::Parent(parent), liftName));
        if (!liftWaits) {
            if (TakesFileRule(executor, item)) CountFileLifted(item);
            executor.Counters().deleted_folders += 1;
        }
        return result::kItemFinished;
    }
    // A folder below a source, or one whose contents were already listed,
    // that is gone now was shrunk away (or moved by a shrink above it) by a
    // run that stopped before it saved its queue. What happened to it cannot
    // be told any more: it is finished without counting, and the parent's
    // counts stay as saved. A missing source folder stays an error.
    if (item.state != QueueItemState::ITEM_DONE && item.parent == 0) return kNotHandled;
    return result::kItemFinished;
}

bool CShrinkOperation::TakesFileRule(CJobExecutor& executor, const CFileItem& item) {
    return executor.Job().HasFlag(SHRINK_FILE_FOLDERS) && item.folders == 0 && item.files == 1;
}

void CShrinkOperation::CountFileLifted(CFileItem& item) {
    // The file now sits in the parent in place of this folder; the parent's
    // own final step, later, sees it as one of its files.
    if (CFileItem* parent = item.parentLink) {
        parent->files += 1;
        if (parent->folders > 0) parent->folders -= 1;
    }
}

}  // namespace kv
