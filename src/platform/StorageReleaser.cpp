#include "platform/StorageReleaser.h"

#include <unistd.h>

#include <system_error>

namespace kv {

CStorageReleaser::CStorageReleaser(size_t threads, size_t maxPending)
    : threadCount_(threads == 0 ? 1 : threads), maxPending_(maxPending == 0 ? 1 : maxPending) {}

CStorageReleaser::~CStorageReleaser() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The threads close whatever still waits before they end.
    for (std::thread& thread : threads_) thread.join();
}

void CStorageReleaser::Release(int fd) {
    if (fd < 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (threads_.empty()) {
        try {
            threads_.reserve(threadCount_);
            for (size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the caller closes, and waits, itself.
            if (threads_.empty()) {
                lock.unlock();
                ::close(fd);
                return;
            }
        }
    }
    room_.wait(lock, [this] { return pending_.size() < maxPending_; });
    pending_.push_back(fd);
    lock.unlock();
    wake_.notify_one();
}

void CStorageReleaser::Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return pending_.empty() && closing_ == 0; });
}

void CStorageReleaser::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;  // stopping, nothing left
        const int fd = pending_.front();
        pending_.pop_front();
        closing_ += 1;
        lock.unlock();
        room_.notify_all();
        // The descriptor refers to a file without a name: a failed close
        // loses nothing anybody could still reach.
        ::close(fd);
        lock.lock();
        closing_ -= 1;
        room_.notify_all();
    }
}

}  // namespace kv
