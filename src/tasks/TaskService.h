#pragma once
// CTaskService runs tasks on worker pools and reports their start, their
// progress messages and their end back to the thread that owns the service.
// A task is a CTaskExecuter plus an opaque parameter; the service keeps one
// CTask record per submitted task until its finished notification has been
// handled, or until Cancel / CancelAll with wait removed it.
//
// Notifications travel through the injected IMessagePoster, so every
// CTaskExecuter call except Execute and Stop happens on the thread that drains
// that poster, in the order the worker posted them. Callbacks still queued when
// the service is shut down or destroyed do nothing (owned message parameters
// are freed).
//
// Thread-safety: everything except Post and PostTaskMessage belongs to the
// owning thread (the one draining the poster). Post and PostTaskMessage may be
// called from any thread while the service has pools. Cancel with wait,
// CancelAll with wait and Stop block the owning thread until the affected
// Execute calls return, so Execute must honour Stop promptly and must never
// wait for the owning thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "tasks/MessageQueue.h"
#include "tasks/TaskExecuter.h"
#include "tasks/TaskResult.h"
#include "tasks/ThreadPool.h"

namespace kv {

// One submitted task. The owning thread reads it; the worker that runs it
// stores the result and signals the done event (a manual-reset event: once
// signalled it stays signalled).
class CTask {
  public:
    CTask(int32_t id, CTaskExecuter* executer, void* parameter)
        : id_(id), executer_(executer), parameter_(parameter) {}
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    int32_t Id() const { return id_; }
    // 0 until Execute returned.
    int32_t Result() const { return result_.load(); }
    CTaskExecuter* Executer() const { return executer_; }
    void* Parameter() const { return parameter_; }

    void SetResult(int32_t result) { result_.store(result); }
    void SignalDone();
    void WaitDone() const;
    bool IsDone() const;

  private:
    const int32_t id_;
    std::atomic<int32_t> result_{0};
    CTaskExecuter* const executer_;
    void* const parameter_;

    mutable std::mutex done_mutex_;
    mutable std::condition_variable done_cv_;
    bool done_ = false;
};

class CTaskService : private IThreadPoolExecuter {
  public:
    // The service's three notifications, as passed to Post.
    static constexpr int kTaskStartedMessage = 1;   // value: task id
    static constexpr int kTaskFinishedMessage = 2;  // value: task id
    static constexpr int kTaskMessageMessage = 3;   // value: CTaskMessageParameter*

    CTaskService() = default;
    ~CTaskService() override;  // shuts down: joins the pools
    CTaskService(const CTaskService&) = delete;
    CTaskService& operator=(const CTaskService&) = delete;

    // Stores the thread initialiser (may be null) and the poster (not owned;
    // must outlive the service's pools), then creates and starts one pool per
    // entry, pool i with threadCounts[i] threads. kOk, or kRefused when threadCounts
    // is empty, poster is null, pools exist already, or a pool fails to start
    // (the pools started so far are then ended again).
    TaskServiceResult CreatePools(std::span<const int> threadCounts, CTaskThreadInitializer* init,
                                  IMessagePoster* poster);

    // kOk, or kRefused when already running. Also leaves the stopping state, so a
    // stopped service can be started again.
    TaskServiceResult Start();

    // Lists a new task and queues it on pool poolIndex; ids are handed out
    // 0, 1, 2, ... kOk, or kRefused when the service is not running (or stopping),
    // executer is null, or poolIndex is out of range (no task is created then).
    TaskServiceResult Submit(CTaskExecuter* executer, void* parameter, int poolIndex,
                             int* taskId = nullptr);

    // Calls the task's Stop; with wait, waits until its worker is done with it
    // and removes it, so its finished notification will do nothing.
    // kOk, or kNoSuchId when no task has that id.
    TaskServiceResult Cancel(int taskId, bool wait);

    // Calls Stop for every task; with wait, waits until every worker is done
    // with its task and removes them all. kOk.
    TaskServiceResult CancelAll(bool wait);

    // Enters the stopping state (tasks taken by a worker from now on are not
    // executed), cancels every task with wait and leaves the running state.
    // kOk, or kRefused when not running or already stopping.
    TaskServiceResult Stop();

    // Ends every pool (queued tasks are still taken; threads are joined),
    // deletes the pools and detaches from the poster: callbacks still queued
    // there do nothing. Tasks not removed yet stay listed.
    void Shutdown();

    // Queues a notification for the owning thread. For kTaskMessageMessage the
    // parameter's taskId and word2 are read now, on the posting thread.
    // False when the service has no poster or the poster refused it.
    bool Post(int messageId, intptr_t value);

    // A running task's progress report. kOk, or kRefused when p is null or the post
    // failed (the caller then keeps p, whatever its word2).
    TaskServiceResult PostTaskMessage(CTaskMessageParameter* p);

    // The owning thread's handler for one notification: kOk when handled,
    // kNoTask when no task matches, kUnknownMessage for an unknown message id.
    TaskServiceResult HandleMessage(int messageId, intptr_t value);

    size_t TaskCount() const { return tasks_.size(); }
    bool IsRunning() const { return running_.load(); }

  private:
    // Shared with every queued callback; cleared on Shutdown so that late
    // callbacks find no service.
    struct Liveness {
        explicit Liveness(CTaskService* s) : service(s) {}
        std::atomic<CTaskService*> service;
    };

    int OnThreadStart() override;
    void OnThreadEnd() override;
    void ExecuteItem(void* item) override;

    TaskServiceResult Dispatch(int messageId, intptr_t value, int32_t messageTaskId,
                               bool messageOwned);
    // Index in tasks_, or -1.
    int FindTask(int32_t taskId) const;
    void RemoveTask(int32_t taskId);

    CTaskThreadInitializer* init_ = nullptr;
    IMessagePoster* poster_ = nullptr;
    std::shared_ptr<Liveness> liveness_;
    std::vector<std::unique_ptr<CThreadPool>> pools_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    int32_t next_task_id_ = 0;
    std::vector<std::unique_ptr<CTask>> tasks_;
};

}  // namespace kv
