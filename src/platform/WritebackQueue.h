#pragma once
// CWritebackQueue starts the device's writing of ranges of open files on a
// thread of its own. Handing a range's pages to the device (sync_file_range)
// is work done on the calling thread: block allocation and building the
// writes take a good part of what copying the range took. Queued, that work
// runs beside the copy instead of between its blocks. Each request keeps a
// duplicate of the file's descriptor until it is done, so the caller may
// close the file at once. Only a hint: a start that fails leaves the writing
// to the file's later flush, which reports any write the device lost.
// Thread-safe: Start may be called from any thread; the destructor waits for
// every request handed over.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace kv {

class CWritebackQueue {
  public:
    // At most maxPending requests wait; past that the caller starts the
    // writing itself.
    explicit CWritebackQueue(size_t maxPending = 64);
    ~CWritebackQueue();
    CWritebackQueue(const CWritebackQueue&) = delete;
    CWritebackQueue& operator=(const CWritebackQueue&) = delete;

    // Starts the writing of [offset, offset + length) of the file open as fd
    // (length 0: up to its end) on the queue's thread; fd stays the
    // caller's. Without a thread, or with the queue full, it is started on
    // the caller's thread.
    void Start(int fd, uint64_t offset, uint64_t length);

  private:
    struct Request {
        int fd;
        uint64_t offset;
        uint64_t length;
    };
    static void StartNow(const Request& request);
    void Run();

    const size_t maxPending_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a request waits, or the end came
    std::deque<Request> pending_;
    bool stopping_ = false;
    bool threadTried_ = false;
    std::thread thread_;  // started with the first request
};

}  // namespace kv
