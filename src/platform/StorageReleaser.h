#pragma once
// CStorageReleaser closes descriptors of files that were already unlinked on
// a few threads of its own. The last close of an unlinked file frees its
// blocks, and on a file system mounted with online discard that close waits
// for the device to discard them, a wait of up to milliseconds per file. A
// removal that hands the descriptor over here returns as soon as the name is
// gone, and the device gets several discards at a time instead of one.
// Thread-safe: Release and Finish may be called from any thread; the
// destructor waits for every descriptor handed over.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

class CStorageReleaser {
  public:
    // threads closing at a time; at most maxPending descriptors wait, after
    // which Release closes on the caller's thread's turn (it blocks).
    explicit CStorageReleaser(size_t threads = 8, size_t maxPending = 64);
    ~CStorageReleaser();
    CStorageReleaser(const CStorageReleaser&) = delete;
    CStorageReleaser& operator=(const CStorageReleaser&) = delete;

    // Takes fd over and closes it on a thread of its own; waits while
    // maxPending descriptors are waiting already.
    void Release(int fd);
    // Returns once every descriptor handed over so far is closed.
    void Finish();

  private:
    void Run();

    const size_t threadCount_;
    const size_t maxPending_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a descriptor waits, or the end came
    std::condition_variable room_;  // a descriptor was taken or closed
    std::deque<int> pending_;
    size_t closing_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // started with the first Release
};

}  // namespace kv
