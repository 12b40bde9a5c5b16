#pragma once
// CRewriteBatch lets many small in-place rewrites (CInPlaceRewrite) share
// their flush to the device. Each rewrite comes in with its new file
// written and prepared and its original untouched; Flush makes all the new
// files durable together (one flush of each file system, instead of one
// per file), and only then does Install put each new file in its
// original's place, with the same checks as a rewrite on its own: an
// original that changed meanwhile is kept and its item fails. Finish makes
// the folders of the installed files durable, each once.
//
// Until Install, an original is as it was and its new file has no name (or,
// where the file system has no unnamed files, the original's staging name,
// which the step redone after a kill removes first): a process killed with
// a batch open loses no file and leaves nothing behind, and the items whose
// files were not installed are simply done again.
//
// Installs wait mostly for the device (the removal of each original frees
// its blocks), so a batch installs on a few threads of its own at once and
// Install(ticket) waits for that ticket; the caller still learns the
// outcomes in the order of the tickets, and journals them so. The installs
// run only a few tickets ahead of the ones taken back.
//
// Not thread-safe: one thread (the job's worker) calls a batch; its
// install threads touch only the rewrites and end in Finish or Clear.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"

namespace kv {

class CInPlaceRewrite;

class CRewriteBatch {
  public:
    // Files up to this size are batched; a larger one pays its own flush,
    // which is small next to its writing.
    static constexpr int64_t kMaxFileSize = int64_t{1} << 20;
    // A batch holds at most this many rewrites or bytes: the new files wait
    // open (one file each), and the work a kill makes redo stays small.
    static constexpr size_t kMaxRewrites = 256;
    static constexpr int64_t kMaxBytes = int64_t{32} << 20;

    explicit CRewriteBatch(IFileSystem& fs);
    ~CRewriteBatch();
    CRewriteBatch(const CRewriteBatch&) = delete;
    CRewriteBatch& operator=(const CRewriteBatch&) = delete;

    static constexpr size_t kNoTicket = static_cast<size_t>(-1);
    // Takes a rewrite whose new file is complete and prepared
    // (CInPlaceRewrite::PrepareReplace) and returns its ticket: the number
    // of rewrites taken before it since the batch was last emptied. With
    // after, the file is only installed once that ticket's was, and is
    // dropped when that one fails (a backup copy follows its original).
    size_t Add(std::unique_ptr<CInPlaceRewrite> rewrite, int64_t bytes, size_t after = kNoTicket);
    size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    bool Full() const { return entries_.size() >= kMaxRewrites || bytes_ >= kMaxBytes; }

    // Makes every new file of the batch durable. A flush of a whole file
    // system that fails is followed by a flush of each of its files, so that
    // only the files whose own flush fails fail. Does nothing the second
    // time.
    void Flush();
    bool Flushed() const { return flushed_; }
    // Puts the ticket's new file in its original's place (flushing the
    // batch first if it was not, and starting the installs of the whole
    // batch). 0, or -1 / -16 with *error: a failed flush, an original that
    // changed meanwhile (kept), a refused rename; kDropped (no error) when
    // the ticket it comes after failed.
    int Install(size_t ticket, std::string* error);
    static constexpr int kDropped = -4;
    // Gives up the ticket's new file before the installs begin (its item
    // stopped before it was complete); its original stays as it is.
    void Drop(size_t ticket);
    // Flushes the folders of the installed files, each once, and empties the
    // batch (new files not installed are dropped). A failed folder flush is
    // returned with *folder its path; the other folders are flushed still.
    Status Finish(std::string* folder);
    // Drops every new file not installed and empties the batch.
    void Clear();

  private:
    struct Entry {
        std::unique_ptr<CInPlaceRewrite> rewrite;
        uint64_t device = 0;
        size_t after = kNoTicket;
        int code = 0;  // a failure of its flush, then the install's outcome
        std::string error;
        bool done = false;  // installed or given up (under mutex_)
    };

    void StartInstalls();
    // The loop of an install thread: the next ticket not yet taken.
    void InstallLoop();
    void StopInstalls();

    IFileSystem& fs_;
    std::vector<Entry> entries_;
    std::vector<std::thread> installers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t nextInstall_ = 0;  // under mutex_
    size_t collected_ = 0;    // under mutex_: the tickets before it were taken back by Install
    bool stopping_ = false;   // under mutex_: no more installs are started
    std::vector<std::string> folders_;  // of installed files, each once
    int64_t bytes_ = 0;
    bool flushed_ = false;
};

}  // namespace kv
