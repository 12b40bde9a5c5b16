#include "exec/RenameOperation.h"

#include "exec/JobExecutor.h"
#include "exec/UniquePath.h"
#include "platform/Path.h"

namespace kv {

namespace {

constexpr int32_t kNumberingInFolders = 0;
constexpr int32_t kNumberingInTopFolders = 1;

}  // namespace

CRenameOperation::CRenameOperation() : template_(std::make_unique<CRenamingTemplate>()) {}
CRenameOperation::~CRenameOperation() = default;

int CRenameOperation::Prepare(CJobExecutor& executor) {
    const CJob& job = executor.Job();
    prepared_ = template_->Configure(job.HasFlag(CHANGE_NAME), job.HasFlag(CHANGE_EXTENSION),
                                     job.HasFlag(REFERENCE_NAME), job.HasFlag(SKIP_UNMATCHED),
                                     job.name_template, job.extension_template, job.reference);
    template_->SetSerialOffset(executor.FileSeq());
    if (!prepared_) {
        executor.RecordErrorText("Invalid format for rename template.");
        return -1;
    }
    return 0;
}

int CRenameOperation::OnFolderEnter(CJobExecutor& executor, CFileItem& item) {
    // Numbering in top folders starts again at every source folder.
    if (executor.Job().numbering_mode == kNumberingInTopFolders && item.parent == 0) {
        template_->Reset();
        executor.FileSeq() = template_->GetSerialUsed();
    }
    return 0;
}

FileQueueing CRenameOperation::QueueingOfFiles(const CJob& job) const {
    return job.HasFlag(RENAME_FILES) ? FileQueueing::kQueue : FileQueueing::kCountProcessed;
}

int CRenameOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    const CJob& job = executor.Job();
    if (!job.HasFlag(RENAME_FOLDERS)) return 0;
    if (item.parent == 0 && !job.HasFlag(RENAME_SOURCE_FOLDERS)) return 0;
    int code = RenameItem(executor, item);
    if (code == 0) executor.Counters().folders += 1;
    return code;
}

int CRenameOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo*) {
    return RenameItem(executor, item);
}

int CRenameOperation::RenameItem(CJobExecutor& executor, CFileItem& item) {
    if (!prepared_) {
        // Templates that do not parse can only come from an edited catalogue.
        executor.RecordErrorText("Invalid format for rename template. " + item.source);
        return -1;
    }
    const CJob& job = executor.Job();
    if (job.numbering_mode == kNumberingInFolders) template_->SetSerialOffset(item.sequence);
    const std::string oldName = path::FileName(item.source);
    std::string newName;
    if (!template_->Generate(oldName, &newName)) return -4;
    executor.FileSeq() = template_->GetSerialUsed();

    const std::string folder = path::Parent(item.source);
    const std::string newPath = path::Join(folder, newName);
    // Names compare exactly on Linux: a change of letter case is a real
    // rename, only a byte-identical name is left alone.
    if (newPath == item.source) return -4;
    const bool resolve = job.HasFlag(RESOLVE_CONFLICTS);
    int code = MoveResolvingConflicts(executor, item.source, newPath, resolve);
    if (code != 0) return code;

    if (job.HasBackup()) {
        const std::string oldBackup = executor.BackupPath(item.source);
        FileInfo info;
        if (executor.FileSystem().Stat(oldBackup, &info).ok() && !info.IsDirectory())
            MoveResolvingConflicts(executor, oldBackup, executor.BackupPath(newPath), resolve);
    }
    return 0;
}

int CRenameOperation::MoveResolvingConflicts(CJobExecutor& executor, const std::string& from,
                                             const std::string& to, bool resolve) {
    IFileSystem& fs = executor.FileSystem();
    std::string destination = to;
    if (fs.Exists(destination)) {
        if (!resolve) {
            executor.RecordError(Status::FromErrno(errc::kExists), from);
            return -4;
        }
        if (!MakeUniquePath(fs, to, &destination)) {
            executor.RecordError(Status::FromErrno(errc::kExists), from);
            return -1;
        }
    }
    Status s = executor.TryMoveWithRetry(from, destination, false);
    if (s.ok()) return 0;
    if (s.code() == errc::kNotFound) return 0;  // the item went away by itself
    executor.RecordError(s, from);
    return -1;
}

}  // namespace kv
