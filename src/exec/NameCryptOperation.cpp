#include "exec/NameCryptOperation.h"

#include "crypto/CryptoContext.h"
#include "crypto/CryptoStreamHelper.h"
#include "crypto/RandomSource.h"
#include "exec/JobExecutor.h"
#include "exec/UniquePath.h"
#include "platform/Path.h"

namespace kv {

namespace {

constexpr char kEmptyPassword[] = "Please enter a valid password. Empty password is not allowed.";
constexpr char kNoKeys[] = "The encryption keys could not be prepared.";

// Only a name the file system reports as missing counts as free: one that
// cannot be looked at is treated as taken. A name too long for any entry
// cannot be there; the rename refuses it with its own text.
bool IsFreeIn(IFileSystem& fs, const std::string& folder, const std::string& name) {
    if (name.size() > kLongestNameBytes) return true;
    FileInfo info;
    return fs.Stat(path::Join(folder, name), &info).IsNotFound();
}

std::string WrongPasswordText(const std::string& headerPath, const std::string& itemPath) {
    return "The password does not match the header file " + headerPath +
           ", which governs this folder; names under it are changed only with its password. " +
           itemPath;
}

// Why a header refuses the run: another password's, or one that cannot be
// read at all (cut short, or with values this program does not know).
std::string RefusalText(const CryptoMeta& header, const std::string& itemPath) {
    if (header.version == 2 && !header.v2) {
        return "The header file " + header.path +
               " is damaged or of a kind this program cannot read; the names under it are left "
               "as they are. " +
               itemPath;
    }
    return WrongPasswordText(header.path, itemPath);
}

std::string NoHeaderText(const std::string& itemPath) {
    return "No header file governs this folder, so the password cannot be checked; such names "
           "are decrypted only when unverified names are allowed. " +
           itemPath;
}

}  // namespace

CNameCryptOperation::CNameCryptOperation(bool encrypt) : encrypt_(encrypt) {}
CNameCryptOperation::~CNameCryptOperation() = default;

int CNameCryptOperation::Prepare(CJobExecutor& executor) {
    const CJob& job = executor.Job();
    headers_.clear();
    refusedFolders_.clear();
    prepareError_.clear();
    context_.reset();
    keys_.Clear();
    password_ = job.password;
    format2_ = encrypt_ && !job.HasFlag(ENCRYPT_FORMAT_1);
    checkOnly_ = !encrypt_ && job.HasFlag(CHECK_ONLY);
    if (job.password.empty()) {
        prepareError_ = kEmptyPassword;
    } else {
        context_ =
            CCryptoContext::CreateWithCounter(job.password, job.identifier, kNameCounterBlock);
        // The salt of this run's headers; their key is derived when the
        // first one is written.
        if (!context_ || !CRandomSource().Fill(runSalt_.data(), runSalt_.size())) {
            context_.reset();
            prepareError_ = kNoKeys;
        }
    }
    if (context_) return 0;
    executor.RecordErrorText(prepareError_);
    return -1;
}

void CNameCryptOperation::Finish(CJobExecutor&) {
    context_.reset();
    keys_.Clear();
    WipeSecret(password_.data(), password_.size());
    password_.clear();
    headers_.clear();
    refusedFolders_.clear();
}

int CNameCryptOperation::Fail(CJobExecutor& executor, std::string text) {
    executor.RecordErrorText(std::move(text));
    return result::kFailed;
}

bool CNameCryptOperation::Ready(CJobExecutor& executor, const CFileItem& item) {
    if (context_) return true;
    Fail(executor, prepareError_ + " " + item.source);
    return false;
}

bool CNameCryptOperation::RenamesFolder(const CJob& job, const CFileItem& item) const {
    if (!job.HasFlag(RENAME_FOLDERS)) return false;
    return item.parent != 0 || job.HasFlag(RENAME_SOURCE_FOLDERS);
}

bool CNameCryptOperation::LeavesAlone(std::string_view name, bool isFolder) const {
    const bool encrypted = name.starts_with(kEncryptedNamePrefix);
    if (encrypt_ ? encrypted : !encrypted) return true;
    return !isFolder && IsHeaderFileName(name);
}

int CNameCryptOperation::EncryptIn(const FolderNames& names, std::string_view name, bool isFolder,
                                   std::string* newName) const {
    return names.cipher ? EncryptItemName(*names.cipher, name, isFolder, newName)
                        : EncryptItemName(*context_, name, isFolder, newName);
}

int CNameCryptOperation::TransformName(const FolderNames& names, std::string_view name,
                                       bool isFolder, std::string* newName) const {
    if (encrypt_) return EncryptIn(names, name, isFolder, newName);
    return names.cipher ? DecryptItemName(*names.cipher, name, isFolder, newName)
                        : DecryptItemName(*context_, name, isFolder, newName);
}

int CNameCryptOperation::OnFolderEnter(CJobExecutor& executor, CFileItem& item) {
    if (!encrypt_ || item.parent != 0) return 0;
    // The header goes where the names of this selection will lie, before the
    // first of them is encrypted, so that a run ended at any point leaves no
    // name that cannot be checked: into the selected folder, or beside it
    // when the folder itself is renamed.
    const bool renamed = RenamesFolder(executor.Job(), item);
    const std::string home = renamed ? path::Parent(item.source) : item.source;
    if (Ready(executor, item) && (!renamed || KeepsOwnHeaderReadable(executor, item.source))) {
        std::string error;
        if (format2_) {
            FolderNames names;
            if (NamesOf(executor, home, item.source, true, &names, &error)) return 0;
            executor.RecordErrorText(error);
        } else if (std::optional<CryptoMeta> governing =
                       FindHeaderFile(executor.FileSystem(), home, &headers_);
                   governing && !(error = MixedFormatText(*governing, item.source)).empty()) {
            executor.RecordErrorText(error);
        } else if (EnsureHeaders(executor, home, item.source)) {
            return 0;
        }
    }
    refusedFolders_.insert(item.id);
    return result::kFailed;
}

int CNameCryptOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    if (!RenamesFolder(executor.Job(), item)) return 0;
    // Its failure at the start is already counted.
    if (refusedFolders_.count(item.id) != 0) return result::kSkipped;
    const int code = RenameItem(executor, item, true);
    if (code == 0) executor.Counters().folders += 1;
    return code;
}

int CNameCryptOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) {
    if (source == nullptr) {
        // Gone, or not to be looked at: never counted as renamed.
        FileInfo info;
        const Status s = executor.FileSystem().Stat(item.source, &info);
        if (!s.ok()) {
            executor.RecordError(s, item.source);
            return result::kFailed;
        }
    }
    return RenameItem(executor, item, false);
}

int CNameCryptOperation::OnMissingSource(CJobExecutor& executor, CFileItem& item) {
    // A resumed run redoes what came after the last saved queue: the run
    // before may have renamed this item and been ended at once. Anything
    // else that is gone is left to FileStep, which reports it.
    if (!context_ || !item.loaded) return kNotHandled;
    const bool isFolder = item.state == QueueItemState::ITEM_DONE;
    if (isFolder && !RenamesFolder(executor.Job(), item)) return kNotHandled;
    const std::string name = path::FileName(item.source);
    const std::string folder = path::Parent(item.source);
    if (LeavesAlone(name, isFolder)) return kNotHandled;
    // The folder's header was written before its first name was renamed:
    // the planned name is found under that very header, never a new one.
    FolderNames names;
    std::string error;
    std::string newName;
    if (!NamesOf(executor, folder, item.source, false, &names, &error) ||
        TransformName(names, name, isFolder, &newName) != kNameDone)
        return kNotHandled;
    const std::string newPath = path::Join(folder, newName);
    if (!executor.FileSystem().Exists(newPath)) return kNotHandled;
    RenameBackup(executor, item.source, newPath);
    if (isFolder)
        executor.Counters().folders += 1;
    else
        executor.Counters().files += 1;
    return result::kItemFinished;
}

int CNameCryptOperation::RenameItem(CJobExecutor& executor, CFileItem& item, bool isFolder) {
    if (!Ready(executor, item)) return result::kFailed;
    const std::string name = path::FileName(item.source);
    const std::string folder = path::Parent(item.source);
    if (LeavesAlone(name, isFolder)) return result::kSkipped;
    // The headers are checked first: a wrong password is the likeliest
    // reason why a name does not decrypt.
    if (encrypt_ && isFolder && !KeepsOwnHeaderReadable(executor, item.source))
        return result::kFailed;
    FolderNames names;
    std::string error;
    if (!NamesOf(executor, folder, item.source, encrypt_, &names, &error))
        return Fail(executor, std::move(error));
    std::string newName;
    const int code = TransformName(names, name, isFolder, &newName);
    if (code == kNameDamaged) return Fail(executor, DamagedNameText(item.source));
    if (code != kNameDone) {
        return Fail(executor, std::string(encrypt_ ? "The name cannot be encrypted. "
                                                   : "The name cannot be decrypted. ") +
                                  item.source);
    }
    // Checking reads every name and changes none.
    if (checkOnly_) return 0;

    if (newName == name) return result::kSkipped;
    if (!IsFreeIn(executor.FileSystem(), folder, newName)) {
        const int resolved = ResolveTakenName(executor, item, isFolder, folder, names, &newName);
        if (resolved != 0) return resolved;
    }
    // Checked here rather than left to rename(2): the item keeps its name and
    // the text says why.
    if (newName.size() > kLongestNameBytes) {
        return Fail(executor, std::string(encrypt_ ? "The encrypted" : "The decrypted") +
                                  " name would be longer than 255 bytes, the most a file name "
                                  "may have; the item keeps its name. " +
                                  item.source);
    }

    const std::string newPath = path::Join(folder, newName);
    const Status moved = executor.TryMoveNoted(item.source, newPath, false);
    if (!moved.ok()) {
        executor.RecordError(moved, item.source);
        return result::kFailed;
    }
    RenameBackup(executor, item.source, newPath);
    return 0;
}

int CNameCryptOperation::ResolveTakenName(CJobExecutor& executor, const CFileItem& item,
                                          bool isFolder, const std::string& folder,
                                          const FolderNames& names, std::string* newName) {
    const std::string taken = ErrorText(Status::FromErrno(errc::kExists), item.source);
    if (!executor.Job().HasFlag(RESOLVE_CONFLICTS)) {
        executor.RecordErrorText(taken);
        return result::kSkipped;
    }
    // Numbers go into the plain name, never into encrypted text, so the
    // name found still decrypts to a real name. A variant is free when
    // neither it nor its encrypted form is there: either would meet it again
    // in a later run in the other direction.
    IFileSystem& fs = executor.FileSystem();
    const std::string plain = encrypt_ ? path::FileName(item.source) : *newName;
    std::string_view base, extension;
    SplitPlainName(plain, &base, &extension);
    auto isFree = [&](const std::string& candidate) {
        if (!IsFreeIn(fs, folder, candidate)) return false;
        std::string encrypted;
        return EncryptIn(names, candidate, isFolder, &encrypted) != kNameDone ||
               IsFreeIn(fs, folder, encrypted);
    };
    std::string freePlain;
    if (!FindFreeName(base, extension, isFree, &freePlain)) return Fail(executor, taken);
    if (!encrypt_) {
        *newName = std::move(freePlain);
        return 0;
    }
    if (EncryptIn(names, freePlain, isFolder, newName) != kNameDone)
        return Fail(executor, "The name cannot be encrypted. " + item.source);
    return 0;
}

void CNameCryptOperation::RenameBackup(CJobExecutor& executor, const std::string& oldPath,
                                       const std::string& newPath) {
    if (!executor.Job().HasBackup()) return;
    // Only files follow on the backup drive; its folders keep their names.
    // A name taken there is never overwritten: the copy keeps its old name.
    const std::string oldBackup = executor.BackupPath(oldPath);
    FileInfo info;
    if (!executor.FileSystem().Stat(oldBackup, &info).ok() || info.IsDirectory()) return;
    executor.TryMoveWithRetry(oldBackup, executor.BackupPath(newPath), false);
}

bool CNameCryptOperation::HeaderVerifies(const CryptoMeta& governing) {
    if (governing.version != 2)
        return CCryptoStreamHelper::VerifyPassword(context_->Key(), governing.header.data());
    bool wrong = false;
    return governing.v2 && OpenNameHeader2(*governing.v2, password_, keys_, &wrong).has_value();
}

std::string CNameCryptOperation::MixedFormatText(const CryptoMeta& governing,
                                                 const std::string& itemPath) {
    const int runVersion = format2_ ? 2 : 1;
    if (governing.version == runVersion) return {};
    if (!HeaderVerifies(governing)) return RefusalText(governing, itemPath);
    const std::string folder = path::Parent(governing.path);
    if (governing.version == 1) {
        return "The names in " + folder + " are in the older format (header file " +
               governing.path +
               "), and one folder never holds both formats: decrypt its names first, or choose "
               "the older format for this job. " +
               itemPath;
    }
    return "The names in " + folder + " are in the authenticated format (header file " +
           governing.path +
           "), and one folder never holds both formats: decrypt its names first, or choose the "
           "authenticated format for this job. " +
           itemPath;
}

bool CNameCryptOperation::WriteOwnHeader2(CJobExecutor& executor, const std::string& folder,
                                          FolderNames* names, std::string* error) {
    IFileSystem& fs = executor.FileSystem();
    const CJob& job = executor.Job();
    // The executor's cost: the default, or a cheap one in tests.
    const ScryptParams params = executor.Environment().keyDerivationCost;
    Key256 jobKey;
    std::optional<NameHeader2> header;
    if (keys_.Get(job.password, runSalt_, params, &jobKey))
        header = NewNameHeader2(jobKey, runSalt_, params, job.identifier);
    if (header) names->cipher = CSivNameCipher::FromJobKey(jobKey, header->folderValue);
    WipeSecret(jobKey.data(), jobKey.size());
    std::string headerPath = FolderHeaderPath2(folder);
    if (!header || !names->cipher) {
        *error = std::string(kNoKeys) + " " + headerPath;
        return false;
    }
    const Status written = WriteNameHeader2(fs, folder, *header, &headerPath);
    headers_.clear();
    if (!written.ok()) {
        *error = "The header file could not be written. " + headerPath;
        return false;
    }
    names->version = 2;
    // The backup copy of a file gets the same encrypted name, so its folder
    // there needs the same folder value; a header already there is kept.
    if (job.HasBackup()) {
        const std::string backup = executor.BackupPath(folder);
        std::string backupHeader;
        if (fs.IsDirectory(backup) && !ReadFolderHeader(fs, backup))
            WriteNameHeader2(fs, backup, *header, &backupHeader);
    }
    return true;
}

bool CNameCryptOperation::NamesOf(CJobExecutor& executor, const std::string& folder,
                                  const std::string& itemPath, bool mayWrite, FolderNames* names,
                                  std::string* error) {
    IFileSystem& fs = executor.FileSystem();
    std::optional<CryptoMeta> governing = FindHeaderFile(fs, folder, &headers_);
    if (governing && encrypt_) {
        *error = MixedFormatText(*governing, itemPath);
        if (!error->empty()) return false;
    }
    if (!governing) {
        if (format2_) {
            if (mayWrite) return WriteOwnHeader2(executor, folder, names, error);
            *error = NoHeaderText(itemPath);
            return false;
        }
        if (encrypt_) {
            if (mayWrite && EnsureHeaders(executor, folder, itemPath)) return true;
            *error = "The header file could not be written. " + FolderHeaderPath(folder);
            return false;
        }
        // Names encrypted elsewhere may come without a header; decrypting
        // them with a wrong password would rename them to garbage, so only
        // the user can allow it.
        if (executor.Job().HasFlag(DECRYPT_UNVERIFIED_NAMES)) return true;
        *error = NoHeaderText(itemPath);
        return false;
    }
    if (governing->version != 2) {
        if (CCryptoStreamHelper::VerifyPassword(context_->Key(), governing->header.data()))
            return true;
        *error = WrongPasswordText(governing->path, itemPath);
        return false;
    }
    bool wrong = false;
    if (governing->v2)
        names->cipher = OpenNameHeader2(*governing->v2, executor.Job().password, keys_, &wrong);
    if (!names->cipher) {
        *error = RefusalText(*governing, itemPath);
        return false;
    }
    names->version = 2;
    // Every folder whose entries a format-2 run encrypts has a header of its
    // own, so that equal names in two folders differ.
    if (format2_ && governing->path != FolderHeaderPath2(folder)) {
        if (!mayWrite) {
            *error = NoHeaderText(itemPath);
            return false;
        }
        names->cipher.reset();
        return WriteOwnHeader2(executor, folder, names, error);
    }
    return true;
}

bool CNameCryptOperation::KeepsOwnHeaderReadable(CJobExecutor& executor,
                                                 const std::string& folder) {
    // A folder with an encrypted name holds only a format-2 header, so the
    // names inside a folder with an older header would fall under the
    // header above it once it is renamed. That must be one their own header
    // agrees with; and a format-2 run does not hide an older header.
    std::optional<CryptoMeta> own = ReadFolderHeader(executor.FileSystem(), folder);
    if (!own) return true;
    if (!HeaderVerifies(*own)) {
        Fail(executor, RefusalText(*own, folder));
        return false;
    }
    if (format2_ && own->version == 1) {
        Fail(executor, MixedFormatText(*own, folder));
        return false;
    }
    return true;
}

bool CNameCryptOperation::EnsureHeaders(CJobExecutor& executor, const std::string& folder,
                                        const std::string& itemPath) {
    IFileSystem& fs = executor.FileSystem();
    std::string headerPath;
    const HeaderOutcome outcome = EnsureHeaderFile(fs, *context_, folder, &headerPath);
    headers_.clear();
    if (outcome == HeaderOutcome::kOtherPassword) {
        Fail(executor, WrongPasswordText(headerPath, itemPath));
        return false;
    }
    if (outcome == HeaderOutcome::kWriteFailed) {
        Fail(executor, "The header file could not be written. " + headerPath);
        return false;
    }
    if (executor.Job().HasBackup()) {
        std::string backupHeader;
        const std::string backup = executor.BackupPath(folder);
        if (fs.IsDirectory(backup)) EnsureHeaderFile(fs, *context_, backup, &backupHeader);
    }
    return true;
}

}  // namespace kv
