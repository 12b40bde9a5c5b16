#pragma once
// CEncryptOperation carries out ENCRYPT and DECRYPT items: every file in
// scope has its contents encrypted (or decrypted) in place, and its copy on
// the backup drive, when that is an existing file, gets the same operation
// (in the older format with the same per-file values, so identical plain
// files give identical encrypted files; in the authenticated format with a
// file nonce of its own). ENCRYPT writes the authenticated format unless the
// job has ENCRYPT_FORMAT_1; DECRYPT reads both, and with CHECK_ONLY only
// reads and authenticates. Folders need no step. Symbolic links are skipped, so
// nothing outside the selection changes through a link; FIFOs, sockets and
// devices fail without being opened. The run's crypto context is made in
// Prepare from the job's password and identifier.
// Runs on the executor's worker thread only.

#include <memory>
#include <string>

#include "crypto/CryptoStreamHelper.h"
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
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;

  private:
    int Transform(CJobExecutor& executor, const std::string& path, int64_t* bytes);

    bool decrypt_;
    std::unique_ptr<CCryptoContext> context_;
};

}  // namespace kv
