#include "exec/EncryptOperation.h"

#include "crypto/CryptoContext.h"
#include "crypto/RewriteBatch.h"
#include "exec/JobExecutor.h"
#include "platform/Path.h"

namespace kv {

namespace {

constexpr char kNoContextText[] = "The encryption key could not be prepared";
constexpr char kNoPasswordEncryptText[] =
    "The job has no password, so no file is encrypted: add the job again with its password";
constexpr char kNoPasswordDecryptText[] =
    "The job has no password, so no file is decrypted: add the job again with its password";
constexpr char kNameDamagedText[] = "damaged or altered (authentication failed)";
constexpr char kNameOtherPasswordText[] =
    "the name was not checked: the header of its folder belongs to another password";
constexpr char kSpecialFileText[] =
    "Cannot encrypt or decrypt a FIFO, socket or device file; it is never opened for reading";

}  // namespace

CEncryptOperation::CEncryptOperation(bool decrypt) : decrypt_(decrypt) {}
CEncryptOperation::~CEncryptOperation() = default;

int CEncryptOperation::Prepare(CJobExecutor& executor) {
    const CJob& job = executor.Job();
    context_.reset();
    // An empty password would encrypt under the key of no password at all
    // (a password the job list could not keep ends up so).
    if (job.password.empty()) {
        executor.RecordErrorText(decrypt_ ? kNoPasswordDecryptText : kNoPasswordEncryptText);
        return result::kFailed;
    }
    context_ = CCryptoContext::CreateForFiles(job.password, job.identifier);
    if (!context_) {
        executor.RecordErrorText(kNoContextText);
        return result::kFailed;
    }
    // New files get the authenticated format unless the job asks for the
    // older one; reading takes each file's format from its magic.
    context_->SetWriteFormat(!job.HasFlag(ENCRYPT_FORMAT_1),
                             executor.Environment().keyDerivationCost);
    context_->SetCheckOnly(decrypt_ && job.HasFlag(CHECK_ONLY));
    headers_.clear();
    waiting_.clear();
    batch_ = std::make_unique<CRewriteBatch>(executor.FileSystem());
    return 0;
}

void CEncryptOperation::Finish(CJobExecutor& executor) {
    // The executor settled or dropped every waiting item before; the run
    // ends once the replaced originals' storage is free again.
    executor.FileSystem().FinishRemovals();
    waiting_.clear();
    batch_.reset();
    context_.reset();
}

int CEncryptOperation::Transform(CJobExecutor& executor, const std::string& path, int64_t* bytes,
                                 CRewriteBatch* batch, size_t after) {
    CryptoFileEnvironment environment;
    environment.fileSystem = &executor.FileSystem();
    environment.replace = [&executor](const std::string& from, const std::string& to) {
        // A refused replacement is tried again like every other move.
        return executor.TryMoveWithRetry(from, to, true);
    };
    environment.stopRequested = [&executor] { return executor.StopRequested(); };
    environment.progress = [&executor] { executor.ProgressTick(); };
    environment.batch = batch;
    environment.batchAfter = after;
    std::string error;
    const int code =
        decrypt_ ? CCryptoStreamHelper::DecryptFile(*context_, environment, path, bytes, &error)
                 : CCryptoStreamHelper::EncryptFile(*context_, environment, path, bytes, &error);
    if (code < 0 && code != result::kSkipped && code != result::kStopped)
        executor.RecordErrorText(error);
    return code;
}

bool CEncryptOperation::NameChecks(CJobExecutor& executor, const std::string& path, bool isFolder) {
    const std::string name = path::FileName(path);
    if (!name.starts_with(kEncryptedNamePrefix) || IsHeaderFileName(name)) return true;
    const NameCheck found =
        CheckEncryptedName(executor.FileSystem(), path::Parent(path), name, isFolder,
                           executor.Job().password, context_->DerivedKeys(), &headers_);
    switch (found) {
        case NameCheck::kDamaged:
            executor.RecordErrorText(path + ": " + std::string(kNameDamagedText));
            return false;
        case NameCheck::kWrongPassword:
            executor.RecordErrorText(path + ": " + std::string(kNameOtherPasswordText));
            return false;
        case NameCheck::kAuthentic:
        case NameCheck::kNoHeader:
        case NameCheck::kFormat1:
            return true;
    }
    return true;
}

int CEncryptOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    if (!context_ || !context_->CheckOnly()) return 0;
    return NameChecks(executor, item.source, true) ? 0 : result::kFailed;
}

int CEncryptOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) {
    if (source == nullptr) {
        FileInfo probe;
        executor.RecordError(executor.FileSystem().Stat(item.source, &probe), item.source);
        return result::kFailed;
    }
    if (!context_) {
        executor.RecordErrorText(std::string(kNoContextText) + " " + item.source);
        return result::kFailed;
    }
    // A link is left alone: following it would change a file outside the
    // selection.
    if (source->IsSymlink()) {
        executor.Skipped() += source->size;
        return result::kSkipped;
    }
    if (source->IsSpecial()) {
        executor.RecordErrorText(std::string(kSpecialFileText) + " " + item.source);
        return result::kFailed;
    }

    if (!decrypt_ && !context_->RenewFileKeys()) {
        executor.RecordErrorText(std::string(kNoContextText) + " " + item.source);
        return result::kFailed;
    }
    // A small file's new contents wait in the batch for a flush shared with
    // the files after it. Not in a job plan, which follows each step's
    // result, nor in a check, which writes nothing.
    CRewriteBatch* batch = batch_ && executor.ChecksCopiesAside() && !context_->CheckOnly() &&
                                   source->size <= CRewriteBatch::kMaxFileSize
                               ? batch_.get()
                               : nullptr;
    WaitingItem waiting;
    waiting.itemId = item.id;
    // A check looks at the name as well as the contents, and reports both.
    const bool nameOk = !context_->CheckOnly() || NameChecks(executor, item.source, false);
    const size_t mainTicket = batch ? batch->Count() : 0;
    int code = Transform(executor, item.source, &executor.Transferred(), batch);
    if (!nameOk) return code < 0 && code != result::kSkipped ? code : result::kFailed;
    if (code == result::kSkipped) executor.Skipped() += source->size;
    if (code < 0 && code != result::kSkipped) return code;
    if (code == CCryptoStreamHelper::kBatched) {
        waiting.main = mainTicket;
    } else {
        batch = nullptr;  // the backup copy follows the original's way
    }

    // The backup copy gets the same values in the older format, so that
    // identical plain files give identical encrypted files. In the
    // authenticated format it gets a nonce of its own: the same nonce (and
    // so the same GCM key and nonces) over contents that may differ from the
    // original's would give both away. Its bytes are not counted again.
    if (executor.Job().HasBackup()) {
        const std::string backup = executor.BackupPath(item.source);
        FileInfo info;
        if (executor.FileSystem().Stat(backup, &info).ok() && info.IsRegular()) {
            int backupCode = 0;
            if (!decrypt_ && context_->WritesSealed() && !context_->RenewFileKeys()) {
                executor.RecordErrorText(std::string(kNoContextText) + " " + backup);
                backupCode = result::kFailed;
            } else {
                const size_t backupTicket = batch ? batch->Count() : 0;
                int64_t backupBytes = 0;
                backupCode = Transform(executor, backup, &backupBytes, batch, waiting.main);
                if (backupCode == CCryptoStreamHelper::kBatched) waiting.backup = backupTicket;
            }
            if (backupCode == result::kStopped && batch) {
                // Stopped inside the backup copy: the item is done again
                // after the stop, the original's new file with it.
                batch->Drop(waiting.main);
                return backupCode;
            }
            if (backupCode < 0 && backupCode != result::kSkipped) {
                // The original's new file waits still: the item fails once
                // it is in place, as it would have without the batch.
                if (!batch) return backupCode;
                waiting.laterCode = backupCode;
                waiting.laterError = executor.LastErrorText();
            }
        }
    }
    if (batch) {
        waiting_.push_back(std::move(waiting));
        return result::kItemAwaitsCheck;
    }
    return code;
}

int CEncryptOperation::SettleAwaiting(CJobExecutor& executor, CFileItem& item) {
    if (waiting_.empty() || waiting_.front().itemId != item.id || !batch_) {
        executor.RecordErrorText("Internal error: the item's new file is missing " + item.source);
        return result::kFailed;
    }
    WaitingItem waiting = std::move(waiting_.front());
    waiting_.pop_front();
    std::string error;
    int code = 0;
    if (waiting.main != WaitingItem::kNone) code = batch_->Install(waiting.main, &error);
    if (waiting.backup != WaitingItem::kNone) {
        // As without the batch, the backup copy is only rewritten once the
        // original was (the batch drops it when the original failed).
        std::string backupError;
        const int backupCode = batch_->Install(waiting.backup, &backupError);
        if (code >= 0 && backupCode < 0) {
            code = backupCode;
            error = std::move(backupError);
        }
    }
    if (code < 0) {
        executor.RecordErrorText(error);
    } else if (waiting.laterCode < 0) {
        executor.RecordErrorText(waiting.laterError);
        code = waiting.laterCode;
    }
    if (waiting_.empty()) FinishBatch(executor);
    return code < 0 ? code : 0;
}

void CEncryptOperation::FinishBatch(CJobExecutor& executor) {
    // The new names are made durable with their folders. The files' contents
    // already are, and a folder whose flush fails still shows them; a power
    // failure could bring back the originals there, which the note tells.
    std::string folder;
    const Status s = batch_->Finish(&folder);
    if (!s.ok()) executor.NoteError(folder, {}, ErrorText(s, folder));
}

void CEncryptOperation::DropAwaiting() {
    waiting_.clear();
    if (batch_) batch_->Clear();
}

bool CEncryptOperation::FolderEndWaitsForFiles() const {
    // A check's final folder step checks the folder's name; nothing is
    // batched then anyway.
    return batch_ && context_ && !context_->CheckOnly();
}

bool CEncryptOperation::AwaitingFull() const {
    return batch_ && batch_->Full();
}

}  // namespace kv
