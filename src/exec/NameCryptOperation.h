#pragma once
// CNameCryptOperation carries out ENCRYPTNAME and DECRYPTNAME items: every
// file, and with RENAME_FOLDERS every folder after its contents (a selected
// source folder only with RENAME_SOURCE_FOLDERS), is moved to its encrypted
// or decrypted name with the rename job's conflict handling, and so is a
// file's copy on the backup drive. A selected source folder that keeps its
// name receives the name header "[X].meta" under ENCRYPTNAME. DECRYPTNAME
// first checks the job's password against the header governing the item's
// folder, so a wrong password fails the items instead of renaming them to
// garbage. Runs on the executor's worker thread only.

#include <memory>
#include <string>

#include "crypto/NameCrypt.h"
#include "exec/Operation.h"

namespace kv {

class CCryptoContext;

class CNameCryptOperation final : public COperation {
public:
    explicit CNameCryptOperation(bool encrypt);
    ~CNameCryptOperation() override;

    int Prepare(CJobExecutor& executor) override;
    void Finish(CJobExecutor& executor) override;
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override;
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;
    int OnMissingSource(CJobExecutor& executor, CFileItem& item) override;

private:
    int RenameItem(CJobExecutor& executor, CFileItem& item, bool isFolder);
    int EnsureHeaders(CJobExecutor& executor, const CFileItem& item);
    // False (error recorded) when the item cannot be worked on at all.
    bool Ready(CJobExecutor& executor, const CFileItem& item);

    bool encrypt_;
    std::unique_ptr<CCryptoContext> context_;
    std::string prepareError_;
    // Headers looked up while checking the password, per folder, for the run.
    HeaderCache headers_;
};

}  // namespace kv
