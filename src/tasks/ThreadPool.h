#pragma once
// CThreadPool runs a fixed number of worker threads over one blocking FIFO of
// opaque items. Each item is handed to the pool's IThreadPoolExecuter on
// whichever worker takes it first; with one thread the items run strictly one
// after the other, in posting order.
//
// Thread-safety: Start and End are called by the one thread that controls the
// pool (never by a pool thread); PostItem may be called from any thread. The
// executer's methods run on the pool threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

// What a pool calls on each of its threads.
class IThreadPoolExecuter {
  public:
    virtual ~IThreadPoolExecuter() = default;
    // First call on a new thread; returning 0 ends the thread at once
    // (OnThreadEnd is then not called).
    virtual int OnThreadStart() = 0;
    // Last call on a thread that started normally.
    virtual void OnThreadEnd() = 0;
    // Runs one posted item.
    virtual void ExecuteItem(void* item) = 0;
};

class CThreadPool {
  public:
    // How long Start waits for each new thread to report that it runs.
    static constexpr int kThreadStartTimeoutMs = 5000;

    CThreadPool() = default;
    ~CThreadPool();  // ends the pool
    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;

    // Creates the threads one by one, each confirming its start within
    // kThreadStartTimeoutMs. 1 on success; 0 for a null executer, a thread
    // count below 1, a pool already started, or a thread that could not be
    // created or did not confirm in time (the threads already made are then
    // ended and joined again).
    int Start(IThreadPoolExecuter* executer, int threads);

    // When started: queues one quit item per thread behind the items already
    // queued, waits without time limit for every thread, and drops any item
    // left over. Does nothing otherwise.
    void End();

    // Queues an item for the next free thread. False when the pool is not started.
    bool PostItem(void* item);

    bool IsStarted() const;
    int ThreadCount() const { return static_cast<int>(threads_.size()); }

  private:
    struct Item {
        void* pointer = nullptr;
        bool quit = false;
    };

    void ThreadMain();
    // Posts quit items for every created thread and joins them.
    void StopThreads();

    IThreadPoolExecuter* executer_ = nullptr;
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_;
    std::condition_variable available_;   // an item was queued
    std::condition_variable started_cv_;  // a thread confirmed its start
    std::deque<Item> items_;
    size_t threads_confirmed_ = 0;
    bool started_ = false;
};

}  // namespace kv
