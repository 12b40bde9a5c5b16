#pragma once
// CRewriteBatch lets many small in-place rewrites (CInPlaceRewrite) share
// their flush to the device. Each rewrite comes in with its new file
// written and prepared and its original untouched. A part of the batch is
// committed in two steps: all its new files are made durable together (one
// flush of each file system, instead of one per file), and only then is
// each new file put in its original's place, in ticket order, with the same
// checks as a rewrite on its own: an original that changed meanwhile is
// kept and its item fails. Finish makes the folders of the installed files
// durable, each once.
//
// Until its part is committed, an original is as it was and its new file
// has no name (or, where the file system has no unnamed files, the
// original's staging name, which the step redone after a kill removes
// first): a process killed with a batch open loses no file and leaves
// nothing behind, and the items whose files were not installed are simply
// done again.
//
// Parts are committed on a thread of the batch's own while its caller
// writes the next new files: once kCommitAheadFrom rewrites wait, the ones
// taken before the latest original's (a backup copy's rewrite stays with
// its original's) go, and all the rest go when the caller asks for an
// outcome (Install). The flush of one part and the removal of its
// originals, whose freeing of blocks waits for the device, so run beside
// the writing of the next part. Install(ticket) waits for that ticket; the
// caller learns the outcomes in the order of the tickets and journals them
// so. A kill therefore finds up to a batch of files in place whose items
// the caller has not journaled yet: their steps, redone, find them done and
// skip them (an ENCRYPT takes no encrypted file, a DECRYPT no plain one),
// and nothing is lost or done twice.
//
// Not thread-safe: one thread (the job's worker) calls a batch; its commit
// thread touches only the rewrites handed to it, and lets go of them in
// Finish, Clear and the destructor.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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
    // Rewrites waiting before a part of them is committed ahead of the
    // caller's call for their outcome; fewer wait until it asks.
    static constexpr size_t kCommitAheadFrom = 64;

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
    bool Full() const { return entries_.size() >= kMaxRewrites || bytes_ >= kMaxBytes; }

    // Makes every new file of the batch not yet committed durable, on the
    // caller's thread, and installs none. A flush of a whole file system
    // that fails is followed by a flush of each of its files, so that only
    // the files whose own flush fails fail.
    void Flush();
    // Puts the ticket's new file in its original's place (committing every
    // rewrite of the batch not committed yet: flushed, then installed in
    // order). 0, or -1 / -16 with *error: a failed flush, an original that
    // changed meanwhile (kept), a refused rename; kDropped (no error) when
    // the ticket it comes after failed.
    int Install(size_t ticket, std::string* error);
    static constexpr int kDropped = -4;
    // Gives up the ticket's new file (its item stopped before it was
    // complete); its original stays as it is. A rewrite already handed to
    // the commit thread is committed still: the item, done again, finds it
    // done.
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
        bool flushed = false;
        bool done = false;  // installed or given up (under mutex_)
    };

    // Hands the rewrites before end to the commit thread (starting it).
    void Hand(size_t end);
    // The commit thread: flushes, then installs, each part handed to it.
    void CommitLoop();
    // Commits the rewrites handed and not yet committed (lock holds
    // mutex_, and is let go while files are flushed and installed).
    void CommitHanded(std::unique_lock<std::mutex>& lock);
    // Flushes entries [from, to) not flushed yet (the caller owns them).
    void FlushRange(size_t from, size_t to);
    // Stops the commit thread's work after the entry it is at and waits for
    // it to let go; the entries it did not reach stay as they are.
    void Abandon();

    IFileSystem& fs_;
    // A deque: the commit thread holds on to entries while the caller adds.
    // Its structure (size, push_back) changes only under mutex_.
    std::deque<Entry> entries_;
    std::thread committer_;  // started with the first hand-over (if it can be)
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t handed_ = 0;        // under mutex_: the entries before it are the commit thread's
    size_t committed_ = 0;     // under mutex_: the commit thread is through the ones before it
    bool committing_ = false;  // under mutex_: the commit thread works on a part
    bool abandon_ = false;     // under mutex_: the commit thread stops after its entry
    bool quit_ = false;        // under mutex_
    std::vector<std::string> folders_;  // of installed files, each once
    int64_t bytes_ = 0;
};

}  // namespace kv
