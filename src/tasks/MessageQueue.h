#pragma once
// IMessagePoster carries notifications from worker threads to the thread that
// owns a service (the user interface thread), in the order they were posted.
// CMessageQueue is the poster used by the command line and the tests: a FIFO
// of callbacks that the owning thread drains with RunPending or RunOne.
//
// Thread-safety: Post and Close may be called from any thread. RunPending and
// RunOne run the callbacks on the calling thread, which is meant to be the one
// owning thread; callbacks run without the queue's lock held, so they may post
// again.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kv {

class IMessagePoster {
  public:
    virtual ~IMessagePoster() = default;
    // Queues fn to run on the owning thread, in posting order. False when it cannot be queued.
    virtual bool Post(std::function<void()> fn) = 0;
};

class CMessageQueue : public IMessagePoster {
  public:
    CMessageQueue() = default;
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    // False when fn is empty or the queue was closed.
    bool Post(std::function<void()> fn) override;

    // Runs the callbacks that are queued at the moment of the call (not those
    // they post in turn) and returns how many ran.
    size_t RunPending();

    // Waits up to timeout for one callback and runs it. False when none came,
    // or at once when the queue is closed and empty.
    bool RunOne(std::chrono::milliseconds timeout);

    // Later Posts fail. What is already queued can still be drained; callbacks
    // left in the queue when it is destroyed are dropped without running.
    void Close();

    bool IsClosed() const;
    size_t PendingCount() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> items_;
    bool closed_ = false;
};

}  // namespace kv
