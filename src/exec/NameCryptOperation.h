#pragma once
// CNameCryptOperation carries out ENCRYPTNAME and DECRYPTNAME items: every
// file, and with RENAME_FOLDERS every folder after its contents (a selected
// source folder only with RENAME_SOURCE_FOLDERS), is moved to its encrypted
// or decrypted name, and so is a file's copy on the backup drive, to the
// same final name.
//
// Every encrypted name lies under a header file of the job's password, so
// that it can be checked and decrypted later: a selected folder that keeps
// its name receives "[X].meta" before anything in it is renamed; the folder
// holding a selected file, or a selected folder that is renamed, receives it
// as well unless a header of the same password already governs it. A header
// of another password is never replaced: the items under it fail instead.
// DECRYPTNAME renames only where a header governs and verifies with the
// job's password, or, with DECRYPT_UNVERIFIED_NAMES, where none governs.
//
// ENCRYPTNAME writes the authenticated format unless the job asks for the
// older one (ENCRYPT_FORMAT_1): then every folder whose entries are renamed
// gets a format-2 header of its own, with a random folder value, before its
// first entry is renamed; a resumed run finds that header and keeps using
// it. One job key is derived per run (and one per header of an earlier run
// met). The two formats are never mixed under one header: a folder governed
// by a header of the other format is refused with the way out. DECRYPTNAME
// reads each folder in the format of the header governing it; a format-2
// name that fails authentication keeps its name and is listed as damaged.
// With CHECK_ONLY, DECRYPTNAME renames nothing and only lists the damage.
//
// A taken new name is skipped or, with RESOLVE_CONFLICTS, replaced by a free
// numbered variant of the plain name, which is then encrypted, so that every
// encrypted name decrypts to a real name. A source that is gone is an error,
// except for an item of a resumed run that is found under its planned name.
//
// Runs on the executor's worker thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "crypto/NameCrypt.h"
#include "exec/Operation.h"

namespace kv {

class CCryptoContext;
class CJob;

class CNameCryptOperation final : public COperation {
  public:
    explicit CNameCryptOperation(bool encrypt);
    ~CNameCryptOperation() override;

    int Prepare(CJobExecutor& executor) override;
    void Finish(CJobExecutor& executor) override;
    int OnFolderEnter(CJobExecutor& executor, CFileItem& item) override;
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override;
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;
    int OnMissingSource(CJobExecutor& executor, CFileItem& item) override;
    // Header files are neither renamed nor counted: the run writes one into a
    // folder after the folder was counted.
    bool TakesFile(std::string_view name) const override { return !IsHeaderFileName(name); }

  private:
    // How the names of one folder are encrypted: by the run's format-1
    // context, or by the cipher of the folder's format-2 header.
    struct FolderNames {
        int version = 1;
        std::optional<CSivNameCipher> cipher;
    };

    bool RenamesFolder(const CJob& job, const CFileItem& item) const;
    // Whether the job's direction leaves name as it is.
    bool LeavesAlone(std::string_view name, bool isFolder) const;
    // EncryptItemName or DecryptItemName, by the job's direction, in the
    // format of names.
    int TransformName(const FolderNames& names, std::string_view name, bool isFolder,
                      std::string* newName) const;
    // EncryptItemName in the format of names.
    int EncryptIn(const FolderNames& names, std::string_view name, bool isFolder,
                  std::string* newName) const;
    // How names in folder are read and written by this run. Under a
    // format-2 ENCRYPTNAME with mayWrite, a folder without a header of its
    // own receives one first. False with *error set when the folder may
    // not be worked on (another password, the other format, no header to
    // verify against, a header that cannot be written).
    bool NamesOf(CJobExecutor& executor, const std::string& folder, const std::string& itemPath,
                 bool mayWrite, FolderNames* names, std::string* error);
    // The error when the header governing a folder is of the other format
    // than this ENCRYPTNAME run writes; empty when it is not.
    std::string MixedFormatText(const CryptoMeta& governing, const std::string& itemPath);
    // Whether password is the one governing's header was made with.
    bool HeaderVerifies(const CryptoMeta& governing);
    // Writes a new format-2 header into folder (and a copy into its
    // counterpart on the backup drive). False with *error set.
    bool WriteOwnHeader2(CJobExecutor& executor, const std::string& folder, FolderNames* names,
                         std::string* error);
    int RenameItem(CJobExecutor& executor, CFileItem& item, bool isFolder);
    // The final new name when newName is taken in folder: a free numbered
    // variant of the plain name, in the job's direction. 0, or -4 / -1 with
    // the error recorded.
    int ResolveTakenName(CJobExecutor& executor, const CFileItem& item, bool isFolder,
                         const std::string& folder, const FolderNames& names, std::string* newName);
    // The file's copy on the backup drive follows it to newPath's name, if
    // that is free there; the outcome does not change the item's.
    void RenameBackup(CJobExecutor& executor, const std::string& oldPath,
                      const std::string& newPath);
    // Whether names in folder may be changed with the job's password; under
    // ENCRYPTNAME a folder no header governs receives one first. False with
    // the error recorded for itemPath.
    // Under ENCRYPTNAME, whether folder may get an encrypted name: not while
    // it holds a header of another password, which its new name would hide.
    // False with the error recorded.
    bool KeepsOwnHeaderReadable(CJobExecutor& executor, const std::string& folder);
    // Has a header of the job's password govern folder (and its counterpart
    // on the backup drive). False with the error recorded for itemPath.
    bool EnsureHeaders(CJobExecutor& executor, const std::string& folder,
                       const std::string& itemPath);
    // False (error recorded) when the item cannot be worked on at all.
    bool Ready(CJobExecutor& executor, const CFileItem& item);
    // Records text as the item's error; returns -1.
    int Fail(CJobExecutor& executor, std::string text);

    bool encrypt_;
    // This run writes format 2 (ENCRYPTNAME without ENCRYPT_FORMAT_1).
    bool format2_ = false;
    // DECRYPTNAME with CHECK_ONLY: names are checked, never renamed.
    bool checkOnly_ = false;
    std::unique_ptr<CCryptoContext> context_;
    // The job's password, for the format-2 headers met on the way.
    std::string password_;
    // Job keys of this run by salt: the run's own and those of headers met.
    CDerivedKeyCache keys_;
    // The salt of the headers this run writes, drawn when it starts.
    Salt128 runSalt_{};
    std::string prepareError_;
    // Headers looked up during the run, per folder; emptied whenever a
    // header is written.
    HeaderCache headers_;
    // Source folders refused at their start; their own rename is not tried.
    std::unordered_set<int32_t> refusedFolders_;
};

}  // namespace kv
