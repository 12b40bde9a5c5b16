#pragma once
// CCopyChecker reads finished copies back from the device on a thread of its
// own while the job goes on copying the next files, and gives the digest of
// each copy for its item to compare with the source's.
//
// Copies are checked in the order they come, in batches: the thread waits
// until enough copies (or bytes) have come, or until the job waits for one
// of them; then one flush of the file system for the whole batch (a
// file's own flush costs a journal commit each, which made a verified copy
// of many small files several times slower than the copy), then their
// cached pages are dropped and small files are read ahead together, so the
// device serves many reads at once. A batch of one or two files flushes
// each file instead; a file system flush that fails falls back to the
// files' own flushes, so that a failure is told for the file it hit.
//
// Thread-safety: Submit, Wait and Cancel are called from one thread (the
// job's worker); the checker's own thread only reads through the file
// system, whose calls are thread-safe. Stop is asked between blocks from the
// checker's thread and must be thread-safe.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ContentHash.h"
#include "platform/FileSystem.h"
#include "platform/Status.h"

namespace kv {

class CCopyChecker {
  public:
    // What reading one copy's outputs back found.
    struct Outcome {
        std::vector<ContentDigest> digests;  // one per output, when error is ok
        Status error;                        // the first flush, open or read that failed
        std::string errorPath;               // the output it failed on
        bool stopped = false;                // a stop came first: nothing was decided
    };

    CCopyChecker(IFileSystem& fs, size_t bufferSize, std::function<bool()> stop);
    ~CCopyChecker();
    CCopyChecker(const CCopyChecker&) = delete;
    CCopyChecker& operator=(const CCopyChecker&) = delete;

    // Queues the outputs of one finished copy (closed, not yet flushed) of
    // bytes each for checking; returns the ticket that Wait takes.
    uint64_t Submit(std::vector<std::string> outputs, int64_t bytes);
    // Waits until the copy with this ticket was read back. Tickets are
    // waited for in the order Submit gave them.
    Outcome Wait(uint64_t ticket);
    // Drops the copies not yet taken up and waits until the checker's thread
    // is idle: their items stay unchecked.
    void Cancel();

  private:
    struct Request {
        uint64_t ticket = 0;
        std::vector<std::string> outputs;
        int64_t bytes = 0;
        Outcome outcome;
        bool done = false;
    };
    void Work();
    void CheckBatch(std::vector<Request*>& batch);

    IFileSystem& fs_;
    const size_t bufferSize_;
    const std::function<bool()> stop_;
    std::unique_ptr<char[]> buffer_;

    std::mutex lock_;
    std::condition_variable wake_;                   // the thread: work came, or quit
    std::condition_variable done_;                   // the caller: a request was done
    std::deque<std::unique_ptr<Request>> requests_;  // in ticket order, done ones first
    size_t next_ = 0;           // index into requests_ of the first one not taken up
    int64_t waitingBytes_ = 0;  // of the requests not taken up
    uint64_t wanted_ = 0;       // the ticket Wait waits for
    bool busy_ = false;         // the thread works on a batch outside the lock
    bool cancel_ = false;       // the batch under way ends as stopped
    bool quit_ = false;
    uint64_t lastTicket_ = 0;
    std::thread thread_;  // started with the first Submit
};

}  // namespace kv
