#include "platform/WritebackQueue.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace kv {

CWritebackQueue::CWritebackQueue(size_t maxPending)
    : maxPending_(maxPending == 0 ? 1 : maxPending) {}

CWritebackQueue::~CWritebackQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The thread starts whatever still waits before it ends.
    if (thread_.joinable()) thread_.join();
}

void CWritebackQueue::StartNow(const Request& request) {
    // A refusal (a file system without it, a file that is no regular file)
    // or a failure leaves the writing to the file's flush.
    ::sync_file_range(request.fd, static_cast<off64_t>(request.offset),
                      static_cast<off64_t>(request.length), SYNC_FILE_RANGE_WRITE);
}

void CWritebackQueue::Start(int fd, uint64_t offset, uint64_t length) {
    if (fd < 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!threadTried_) {
        threadTried_ = true;
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: every request is started by its caller.
        }
    }
    if (!thread_.joinable() || pending_.size() >= maxPending_) {
        lock.unlock();
        StartNow({fd, offset, length});
        return;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        lock.unlock();
        StartNow({fd, offset, length});
        return;
    }
    pending_.push_back({copy, offset, length});
    lock.unlock();
    wake_.notify_one();
}

void CWritebackQueue::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;  // stopping, nothing left
        const Request request = pending_.front();
        pending_.pop_front();
        lock.unlock();
        StartNow(request);
        ::close(request.fd);
        lock.lock();
    }
}

}  // namespace kv
