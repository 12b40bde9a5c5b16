/*
 * Implements a FIFO of callbacks guarded by one mutex. Any thread may Post or Close; the owning
 * thread drains the queue with RunPending or RunOne. Every callback is popped under the lock and
 * then run with the lock released.
 */
#include "tasks/MessageQueue.h"

#include <utility>

namespace kv {

bool CMessageQueue::Post(std::function<void()> fn) {
    if (!fn) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The closed check and the push share one lock hold, so a Close that has returned can
        // never be followed by a successful Post.
        if (closed_) return false;
        items_.push_back(std::move(fn));
    }
    // The waiter is notified after the lock is released, so it does not wake up only to block on
    // the mutex.
    available_.notify_one();
    return true;
}

size_t CMessageQueue::RunPending() {
    size_t budget;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        budget = items_.size();
    }
    size_t ran = 0;
    // Only as many as were queued on entry: a callback that posts again must
    // not keep this loop going forever.
    while (ran < budget) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Another thread running RunOne may have emptied the queue since the budget was taken,
            // so the loop stops early.
            if (items_.empty()) break;
            fn = std::move(items_.front());
            items_.pop_front();
        }
        fn();
        ++ran;
    }
    return ran;
}

bool CMessageQueue::RunOne(std::chrono::milliseconds timeout) {
    std::function<void()> fn;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate guards against spurious wakeups, and it returns at once when items are
        // already queued.
        if (!available_.wait_for(lock, timeout, [this] { return !items_.empty() || closed_; }))
            return false;
        if (items_.empty()) return false;  // closed and nothing left
        fn = std::move(items_.front());
        items_.pop_front();
    }
    fn();
    return true;
}

void CMessageQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    // notify_all wakes every thread blocked in RunOne, so each one returns when the queue is
    // empty.
    available_.notify_all();
}

bool CMessageQueue::IsClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

size_t CMessageQueue::PendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
}

}  // namespace kv
