#include "exec/NameCryptOperation.h"

#include "crypto/CryptoContext.h"
#include "crypto/CryptoStreamHelper.h"
#include "exec/JobExecutor.h"
#include "exec/RenameOperation.h"
#include "platform/Path.h"

namespace kv {

namespace {

constexpr char kEmptyPassword[] = "Please enter a valid password. Empty password is not allowed.";
constexpr char kNoKeys[] = "The encryption keys could not be prepared.";
constexpr char kWrongPassword[] =
    "The password does not match the header file that governs this folder.";

}  // namespace

CNameCryptOperation::CNameCryptOperation(bool encrypt) : encrypt_(encrypt) {}
CNameCryptOperation::~CNameCryptOperation() = default;

int CNameCryptOperation::Prepare(CJobExecutor& executor) {
    const CJob& job = executor.Job();
    headers_.clear();
    prepareError_.clear();
    context_.reset();
    if (job.password.empty()) {
        prepareError_ = kEmptyPassword;
    } else {
        context_ = CCryptoContext::CreateWithCounter(job.password, job.identifier,
                                                     kNameCounterBlock);
        if (!context_) prepareError_ = kNoKeys;
    }
    if (context_) return 0;
    executor.RecordErrorText(prepareError_);
    return -1;
}

void CNameCryptOperation::Finish(CJobExecutor&) {
    context_.reset();
    headers_.clear();
}

bool CNameCryptOperation::Ready(CJobExecutor& executor, const CFileItem& item) {
    if (context_) return true;
    executor.RecordErrorText(prepareError_ + " " + item.source);
    return false;
}

int CNameCryptOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    const CJob& job = executor.Job();
    if (!job.HasFlag(RENAME_FOLDERS)) return 0;
    if (item.parent == 0 && !job.HasFlag(RENAME_SOURCE_FOLDERS))
        return encrypt_ ? EnsureHeaders(executor, item) : 0;
    const int code = RenameItem(executor, item, true);
    if (code == 0) executor.Counters().folders += 1;
    return code;
}

int CNameCryptOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo*) {
    return RenameItem(executor, item, false);
}

int CNameCryptOperation::OnMissingSource(CJobExecutor& executor, CFileItem& item) {
    // A run killed after renaming the item but before saving its queue: the
    // old name is gone and the new one is there.
    if (!context_) return kNotHandled;
    const bool isFolder = item.state == ITEM_DONE;
    std::string newName;
    const std::string name = path::FileName(item.source);
    const int code = encrypt_ ? EncryptItemName(*context_, name, isFolder, &newName)
                              : DecryptItemName(*context_, name, isFolder, &newName);
    if (code != kNameDone) return kNotHandled;
    if (!executor.FileSystem().Exists(path::Join(path::Parent(item.source), newName)))
        return kNotHandled;
    if (isFolder)
        executor.Counters().folders += 1;
    else
        executor.Counters().files += 1;
    return result::kItemFinished;
}

int CNameCryptOperation::RenameItem(CJobExecutor& executor, CFileItem& item, bool isFolder) {
    if (!Ready(executor, item)) return -1;
    const std::string name = path::FileName(item.source);
    std::string newName;
    const int code = encrypt_ ? EncryptItemName(*context_, name, isFolder, &newName)
                              : DecryptItemName(*context_, name, isFolder, &newName);
    if (code == kNameSkipped) return result::kSkipped;
    if (code != kNameDone) {
        executor.RecordErrorText(std::string(encrypt_ ? "The name cannot be encrypted. "
                                                      : "The name cannot be decrypted. ") +
                                 item.source);
        return -1;
    }

    const std::string folder = path::Parent(item.source);
    if (!encrypt_) {
        // A wrong password would turn every name into other text: check it
        // against the header that governs the folder, when there is one.
        const std::optional<CryptoMeta> meta =
            FindHeaderFile(executor.FileSystem(), folder, &headers_);
        if (meta && !CCryptoStreamHelper::VerifyPassword(context_->Key(), meta->header.data())) {
            executor.RecordErrorText(std::string(kWrongPassword) + " " + item.source);
            return -1;
        }
    }

    const std::string newPath = path::Join(folder, newName);
    if (newPath == item.source) return result::kSkipped;
    const CJob& job = executor.Job();
    const bool resolve = job.HasFlag(RESOLVE_CONFLICTS);
    const int moved = CRenameOperation::MoveResolvingConflicts(executor, item.source, newPath,
                                                               resolve);
    if (moved != 0) return moved;

    if (job.HasBackup()) {
        // Only files follow on the backup drive; its folders keep their names.
        const std::string oldBackup = executor.BackupPath(item.source);
        FileInfo info;
        if (executor.FileSystem().Stat(oldBackup, &info).ok() && !info.IsDirectory())
            CRenameOperation::MoveResolvingConflicts(executor, oldBackup,
                                                     executor.BackupPath(newPath), resolve);
    }
    return 0;
}

int CNameCryptOperation::EnsureHeaders(CJobExecutor& executor, const CFileItem& item) {
    if (!Ready(executor, item)) return -1;
    IFileSystem& fs = executor.FileSystem();
    if (!EnsureHeaderFile(fs, *context_, item.source)) {
        executor.RecordErrorText("The header file could not be written. " +
                                 FolderHeaderPath(item.source));
        return -1;
    }
    if (executor.Job().HasBackup()) {
        const std::string backup = executor.BackupPath(item.source);
        if (fs.IsDirectory(backup)) EnsureHeaderFile(fs, *context_, backup);
    }
    return 0;
}

}  // namespace kv
