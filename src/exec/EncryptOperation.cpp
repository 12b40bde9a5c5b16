#include "exec/EncryptOperation.h"

#include "crypto/CryptoContext.h"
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
    return 0;
}

void CEncryptOperation::Finish(CJobExecutor& executor) {
    context_.reset();
}

int CEncryptOperation::Transform(CJobExecutor& executor, const std::string& path, int64_t* bytes) {
    CryptoFileEnvironment environment;
    environment.fileSystem = &executor.FileSystem();
    environment.replace = [&executor](const std::string& from, const std::string& to) {
        // A refused replacement is tried again like every other move.
        return executor.TryMoveWithRetry(from, to, true);
    };
    environment.stopRequested = [&executor] { return executor.StopRequested(); };
    environment.progress = [&executor] { executor.ProgressTick(); };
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
    // A check looks at the name as well as the contents, and reports both.
    const bool nameOk = !context_->CheckOnly() || NameChecks(executor, item.source, false);
    int code = Transform(executor, item.source, &executor.Transferred());
    if (!nameOk) return code < 0 && code != result::kSkipped ? code : result::kFailed;
    if (code == result::kSkipped) executor.Skipped() += source->size;
    if (code < 0 && code != result::kSkipped) return code;

    // The backup copy gets the same values in the older format, so that
    // identical plain files give identical encrypted files. In the
    // authenticated format it gets a nonce of its own: the same nonce (and
    // so the same GCM key and nonces) over contents that may differ from the
    // original's would give both away. Its bytes are not counted again.
    if (executor.Job().HasBackup()) {
        const std::string backup = executor.BackupPath(item.source);
        FileInfo info;
        if (executor.FileSystem().Stat(backup, &info).ok() && info.IsRegular()) {
            if (!decrypt_ && context_->WritesSealed() && !context_->RenewFileKeys()) {
                executor.RecordErrorText(std::string(kNoContextText) + " " + backup);
                return result::kFailed;
            }
            int64_t backupBytes = 0;
            const int backupCode = Transform(executor, backup, &backupBytes);
            if (backupCode < 0 && backupCode != result::kSkipped) return backupCode;
        }
    }
    return code;
}

}  // namespace kv
