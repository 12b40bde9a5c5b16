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
// Not thread-safe: one thread (the job's worker) uses a batch.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

    // Takes a rewrite whose new file is complete and prepared
    // (CInPlaceRewrite::PrepareReplace) and returns its ticket: the number
    // of rewrites taken before it since the batch was last emptied.
    size_t Add(std::unique_ptr<CInPlaceRewrite> rewrite, int64_t bytes);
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
    // batch first if it was not). 0, or -1 / -16 with *error: a failed
    // flush, an original that changed meanwhile (kept), a refused rename.
    int Install(size_t ticket, std::string* error);
    // Drops the ticket's new file; its original stays as it is.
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
        int code = 0;  // a failure of its flush
        std::string error;
    };

    IFileSystem& fs_;
    std::vector<Entry> entries_;
    std::vector<std::string> folders_;  // of installed files, each once
    int64_t bytes_ = 0;
    bool flushed_ = false;
};

}  // namespace kv
