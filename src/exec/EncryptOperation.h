#pragma once
// CEncryptOperation carries out ENCRYPT and DECRYPT items: every file in
// scope has its contents encrypted (or decrypted) in place, and its copy on
// the backup drive, when that is an existing file, gets the same operation
// (in the older format with the same per-file values, so identical plain
// files give identical encrypted files; in the authenticated format with a
// file nonce of its own). ENCRYPT writes the authenticated format unless the
// job has ENCRYPT_FORMAT_1; DECRYPT reads both, and with CHECK_ONLY only
// reads and authenticates, names included: an encrypted name ("[X]...") of
// a file or folder in scope is authenticated under its folder's header when
// that header is of the job's password. Otherwise folders need no step. Symbolic links are skipped,
// so nothing outside the selection changes through a link; FIFOs, sockets and devices fail without
// being opened. The run's crypto context is made in Prepare from the job's password and identifier.
// Runs on the executor's worker thread only.

#include <memory>
#include <string>

#include "crypto/CryptoStreamHelper.h"
#include "crypto/NameCrypt.h"
#include "exec/Operation.h"

namespace kv {

class CCryptoContext;

class CEncryptOperation final : public COperation {
  public:
    explicit CEncryptOperation(bool decrypt);
    ~CEncryptOperation() override;

    // Creates the crypto context; -1 (with an error text) when the job has
    // no password or the context cannot be made, which ends the run.
    int Prepare(CJobExecutor& executor) override;
    void Finish(CJobExecutor& executor) override;
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    // With CHECK_ONLY, the folder's own encrypted name is checked.
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override;
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;

  private:
    int Transform(CJobExecutor& executor, const std::string& path, int64_t* bytes);
    // Under CHECK_ONLY: false (error recorded) when path's last component is
    // an encrypted name that fails to authenticate, or whose folder's header
    // belongs to another password. Names that carry no authentication (the
    // older format) or that no header governs have nothing to check.
    bool NameChecks(CJobExecutor& executor, const std::string& path, bool isFolder);

    bool decrypt_;
    std::unique_ptr<CCryptoContext> context_;
    // The name check's header lookups, for the run.
    HeaderCache headers_;
};

}  // namespace kv
