#include "exec/UndoOperation.h"

#include "exec/JobExecutor.h"
#include "platform/Path.h"

namespace kv {

namespace {

bool IsFolderKind(UndoKind kind) {
    return kind == UndoKind::kFolderRemoved || kind == UndoKind::kFolderMade;
}

}  // namespace

int CUndoOperation::LoadPairs(CJobExecutor& executor) {
    if (loaded_) return 0;
    const std::string path =
        CUndoRecord::PairsPathFor(path::Parent(executor.QueueFilePath()), executor.Job().id);
    Status s = CUndoRecord::Load(executor.FileSystem(), path, &pairs_);
    if (!s.ok()) {
        executor.RecordError(s, path);
        return result::kFailed;
    }
    loaded_ = true;
    return 0;
}

int CUndoOperation::BuildQueue(CJobExecutor& executor) {
    if (int code = LoadPairs(executor); code != 0) return code;
    // The last change first: a folder renamed after the files in it goes
    // back before them, a folder removed is made again before its files
    // return, a folder made is removed after they left.
    for (size_t i = pairs_.size(); i-- > 0;) {
        const UndoEntry& entry = pairs_[i];
        CFileItem item;
        // The old path comes from the pairs when the step runs: the queue
        // stores each item's one path.
        item.source = entry.kind == UndoKind::kFolderRemoved ? entry.oldPath : entry.newPath;
        item.operation = JobOperation::RENAME;
        item.sequence = static_cast<int32_t>(i);
        item.flags = kItemMatched;
        executor.AppendNewItem(std::move(item));
    }
    executor.SetQueueTotals(static_cast<int32_t>(pairs_.size()), 0);
    return 0;
}

int CUndoOperation::Prepare(CJobExecutor& executor) {
    return LoadPairs(executor);
}

int CUndoOperation::FolderFirstStep(CJobExecutor& executor, CFileItem& item) {
    FileInfo found;
    const bool exists = executor.FileSystem().Stat(item.source, &found).ok();
    const int code = UndoItem(executor, item, exists ? &found : nullptr);
    if (code < 0) return code;
    if (code == 0) executor.Counters().folders += 1;
    return kFolderFinished;
}

int CUndoOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) {
    const int code = UndoItem(executor, item, source);
    if (code != 0) return code;
    // A folder made again counts as a folder, not as a file.
    if (item.sequence >= 0 && static_cast<size_t>(item.sequence) < pairs_.size() &&
        IsFolderKind(pairs_[static_cast<size_t>(item.sequence)].kind)) {
        executor.Counters().folders += 1;
        return result::kSkipped;  // finished, not counted as a file
    }
    return code;
}

int CUndoOperation::LeftAsItIs(CJobExecutor& executor, const std::string& path) {
    executor.RecordErrorText(path + kChangedText);
    return result::kFailed;
}

int CUndoOperation::UndoItem(CJobExecutor& executor, CFileItem& item, const FileInfo* found) {
    if (item.sequence < 0 || static_cast<size_t>(item.sequence) >= pairs_.size()) {
        // Only a queue file that does not belong to these pairs gets here.
        executor.RecordError(Status::FromErrno(errc::kInvalid), item.source);
        return result::kFailed;
    }
    const UndoEntry& entry = pairs_[static_cast<size_t>(item.sequence)];
    switch (entry.kind) {
        case UndoKind::kMoved:
        case UndoKind::kMovedAcross:
            return UndoMove(executor, item, entry, found);
        case UndoKind::kFolderRemoved:
            return RemakeFolder(executor, entry, found);
        case UndoKind::kFolderMade:
            return RemoveMadeFolder(executor, entry, found);
    }
    return result::kFailed;
}

int CUndoOperation::UndoMove(CJobExecutor& executor, CFileItem& item, const UndoEntry& entry,
                             const FileInfo* found) {
    IFileSystem& fs = executor.FileSystem();
    const bool across = entry.kind == UndoKind::kMovedAcross;
    if (found == nullptr) {
        // Back at its old place already: the same entry there (a rename the
        // job noted and never made, or one this undo made before a kill), or,
        // for a copy back across file systems, a resumed run's finished copy.
        FileInfo old;
        const bool back =
            fs.Stat(entry.oldPath, &old).ok() &&
            (across ? item.loaded : old.device == entry.device && old.inode == entry.inode);
        return back ? 0 : LeftAsItIs(executor, entry.newPath);
    }
    if (found->device != entry.device || found->inode != entry.inode)
        return LeftAsItIs(executor, entry.newPath);

    if (across) {
        if (found->IsDirectory()) return LeftAsItIs(executor, entry.newPath);
        // The copy back that a stopped run began is this item's own output.
        FileInfo old;
        const bool ownOutput = item.state == QueueItemState::ITEM_PARTIAL;
        if ((!ownOutput && fs.Stat(entry.oldPath, &old).ok()) ||
            !fs.IsDirectory(path::Parent(entry.oldPath)))
            return LeftAsItIs(executor, entry.newPath);
        item.target = entry.oldPath;
        if (!ownOutput) {
            // From here on what stands at the old place is this item's own
            // copy: marked and journaled before the first byte, so that a
            // run killed before the copy's source is removed leaves the
            // resumed run to finish the move instead of taking the copy for
            // someone else's file.
            item.state = QueueItemState::ITEM_PARTIAL;
            item.total = found->size;
            item.bytes = 0;
            executor.JournalItem(item);
        }
        return executor.OperationFor(JobOperation::MOVE).FileStep(executor, item, found);
    }
    // The rename never replaces: a taken old place, or one whose folder is
    // gone, refuses it, with no lookup before.
    Status s = executor.TryMoveNoted(entry.newPath, entry.oldPath, false, found);
    if (!s.ok()) {
        if (s.IsExists() || s.IsNotFound() || s.code() == errc::kNotDirectory)
            return LeftAsItIs(executor, entry.newPath);
        executor.RecordError(s, entry.newPath);
        return result::kFailed;
    }
    if (found->IsDirectory()) {
        executor.NotifyFolder(FolderChange::kRemoved, entry.newPath);
        executor.NotifyFolder(FolderChange::kCreated, entry.oldPath);
    }
    return 0;
}

int CUndoOperation::RemakeFolder(CJobExecutor& executor, const UndoEntry& entry,
                                 const FileInfo* found) {
    IFileSystem& fs = executor.FileSystem();
    if (found != nullptr) return found->IsDirectory() ? 0 : LeftAsItIs(executor, entry.oldPath);
    if (!fs.IsDirectory(path::Parent(entry.oldPath))) return LeftAsItIs(executor, entry.oldPath);
    if (executor.NoteChange(UndoKind::kFolderMade, {}, entry.oldPath, nullptr) != 0)
        return result::kFailed;
    Status s = fs.CreateDirectory(entry.oldPath);
    if (!s.ok()) {
        executor.ForgetChange();
        if (s.IsExists()) return LeftAsItIs(executor, entry.oldPath);
        executor.RecordError(s, entry.oldPath);
        return result::kFailed;
    }
    if (entry.mode != 0) fs.SetMode(entry.oldPath, entry.mode & 07777);
    executor.NotifyFolder(FolderChange::kCreated, entry.oldPath);
    return 0;
}

int CUndoOperation::RemoveMadeFolder(CJobExecutor& executor, const UndoEntry& entry,
                                     const FileInfo* found) {
    if (found == nullptr) return 0;  // gone already
    if (!found->IsDirectory()) return LeftAsItIs(executor, entry.newPath);
    if (executor.NoteChange(UndoKind::kFolderRemoved, entry.newPath, {}, found) != 0)
        return result::kFailed;
    Status s = executor.FileSystem().RemoveDirectory(entry.newPath);
    if (!s.ok()) {
        executor.ForgetChange();
        // Something the job did not put there keeps the folder.
        if (s.code() == errc::kNotEmpty || s.IsExists()) return LeftAsItIs(executor, entry.newPath);
        executor.RecordError(s, entry.newPath);
        return result::kFailed;
    }
    executor.NotifyFolder(FolderChange::kRemoved, entry.newPath);
    return 0;
}

}  // namespace kv
