/*
 * Implements the pool. Start creates threads one at a time and waits until each has counted itself
 * in threads_confirmed_. Workers block on available_ and take items in FIFO order. End, or a
 * failed Start, queues one quit item per thread and joins them all. started_ gates PostItem, and
 * every change to the queue or the count happens under mutex_.
 */
#include "tasks/ThreadPool.h"

#include <chrono>
#include <system_error>

namespace kv {

CThreadPool::~CThreadPool() {
    End();
}

int CThreadPool::Start(IThreadPoolExecuter* executer, int threads) {
    if (executer == nullptr || threads < 1) return 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_ || !threads_.empty()) return 0;
        // Resetting the queue and the count here lets a pool that was ended, or whose Start
        // failed, be started again.
        items_.clear();
        threads_confirmed_ = 0;
    }
    executer_ = executer;
    threads_.reserve(static_cast<size_t>(threads));

    for (int i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back(&CThreadPool::ThreadMain, this);
        } catch (const std::system_error&) {
            StopThreads();
            return 0;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t wanted = static_cast<size_t>(i) + 1;
        // wanted is i + 1 because threads may confirm in any order; the wait only needs the total
        // to reach the number created so far.
        if (!started_cv_.wait_for(lock, std::chrono::milliseconds(kThreadStartTimeoutMs),
                                  [&] { return threads_confirmed_ >= wanted; })) {
            lock.unlock();
            // A thread that is late still reaches its queue eventually and
            // takes a quit item there, so joining it cannot be skipped: the
            // thread uses this object.
            StopThreads();
            return 0;
        }
    }

    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    return 1;
}

void CThreadPool::End() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) return;
        started_ = false;
    }
    StopThreads();
}

void CThreadPool::StopThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < threads_.size(); ++i) items_.push_back(Item{nullptr, true});
    }
    available_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    // Quit items not taken by threads that ended early, and items posted
    // behind them, have nobody left to run them.
    items_.clear();
    threads_confirmed_ = 0;
}

bool CThreadPool::PostItem(void* item) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) return false;
        items_.push_back(Item{item, false});
    }
    available_.notify_one();
    return true;
}

bool CThreadPool::IsStarted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

void CThreadPool::ThreadMain() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The thread confirms before OnThreadStart runs, so Start's timeout covers only thread
        // creation. A thread whose OnThreadStart returns 0 leaves without taking a quit item.
        ++threads_confirmed_;
    }
    started_cv_.notify_all();

    if (executer_->OnThreadStart() == 0) return;

    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A quit item ends only the thread that takes it, so one quit item per thread ends
            // them all, after the items queued before them.
            available_.wait(lock, [this] { return !items_.empty(); });
            item = items_.front();
            items_.pop_front();
        }
        if (item.quit) break;
        executer_->ExecuteItem(item.pointer);
    }

    executer_->OnThreadEnd();
}

}  // namespace kv
