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
//
// Small files (up to CRewriteBatch::kMaxFileSize) share their flush to the
// device: a file step writes the new file (and the backup copy's), hands
// them to the run's CRewriteBatch and leaves its item waiting
// (result::kItemAwaitsCheck); the executor settles the waiting items when
// the batch is full, before a folder's final step, before the queue is
// saved, at the end and before a run ends early. The first settle flushes
// the whole batch, and each settle then puts its item's new files in place
// and the item is journaled as done. A kill before that finds the originals
// untouched and the items still queued. Runs on the executor's worker
// thread only.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "crypto/CryptoStreamHelper.h"
#include "crypto/NameCrypt.h"
#include "exec/Operation.h"

namespace kv {

class CCryptoContext;
class CRewriteBatch;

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
    // Puts the waiting item's new files in place (the batch is flushed at
    // the first of them); the last item of the batch also flushes the
    // folders.
    int SettleAwaiting(CJobExecutor& executor, CFileItem& item) override;
    void DropAwaiting() override;
    bool AwaitingFull() const override;
    bool SettlesBeforeStop() const override { return true; }
    bool FolderEndWaitsForFiles() const override;

  private:
    // An item whose new files wait in the batch: their tickets, and a
    // failure of the backup copy that is told once the original is in place.
    struct WaitingItem {
        static constexpr size_t kNone = static_cast<size_t>(-1);
        int32_t itemId = 0;
        size_t main = kNone;
        size_t backup = kNone;
        int laterCode = 0;
        std::string laterError;
    };

    // With a batch, a small file's new file waits in it, installed after the
    // ticket after (when given).
    int Transform(CJobExecutor& executor, const std::string& path, int64_t* bytes,
                  CRewriteBatch* batch = nullptr, size_t after = static_cast<size_t>(-1));
    void FinishBatch(CJobExecutor& executor);
    // Under CHECK_ONLY: false (error recorded) when path's last component is
    // an encrypted name that fails to authenticate, or whose folder's header
    // belongs to another password. Names that carry no authentication (the
    // older format) or that no header governs have nothing to check.
    bool NameChecks(CJobExecutor& executor, const std::string& path, bool isFolder);

    bool decrypt_;
    std::unique_ptr<CCryptoContext> context_;
    // The name check's header lookups, for the run.
    HeaderCache headers_;
    std::unique_ptr<CRewriteBatch> batch_;
    std::deque<WaitingItem> waiting_;
};

}  // namespace kv
