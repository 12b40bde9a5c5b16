/*
 * Runs tasks on worker thread pools and reports their progress back to the owning thread through
 * an IMessagePoster. Each task is a CTask record owned by tasks_. Workers call ExecuteItem, which
 * posts started and finished messages; Dispatch, running on the owning thread, calls the
 * executer's callbacks and removes finished records. Every posted closure holds a shared Liveness,
 * so messages handled after Shutdown do not reach the service. The done flag in each CTask lets
 * Cancel, CancelAll and the finished handler wait until the worker has let go of the record. The
 * expected call order is CreatePools, Start, Submit, Stop and then Shutdown.
 */
#include "tasks/TaskService.h"

#include <utility>

namespace kv {

void CTask::SignalDone() {
    // Notify under the lock: a waiter can only return, and then delete this
    // record, after the lock is released.
    std::lock_guard<std::mutex> lock(done_mutex_);
    done_ = true;
    done_cv_.notify_all();
}

void CTask::WaitDone() const {
    std::unique_lock<std::mutex> lock(done_mutex_);
    // The predicate covers spurious wakeups and also the case where SignalDone ran before the wait
    // began.
    done_cv_.wait(lock, [this] { return done_; });
}

bool CTask::IsDone() const {
    std::lock_guard<std::mutex> lock(done_mutex_);
    return done_;
}

CTaskService::~CTaskService() {
    Shutdown();
}

TaskServiceResult CTaskService::CreatePools(std::span<const int> threadCounts,
                                            CTaskThreadInitializer* init, IMessagePoster* poster) {
    // Pools can be created only once. A second call fails while pools_ is not empty; Shutdown
    // clears it.
    if (threadCounts.empty() || poster == nullptr || !pools_.empty())
        return TaskServiceResult::kRefused;
    init_ = init;
    poster_ = poster;
    // Liveness exists before any pool starts, because workers Post through it.
    liveness_ = std::make_shared<Liveness>(this);
    for (int count : threadCounts) {
        auto pool = std::make_unique<CThreadPool>();
        if (!pool->Start(this, count)) {
            // On a partial failure, Shutdown ends the pools already started and clears the poster
            // and the liveness.
            Shutdown();
            return TaskServiceResult::kRefused;
        }
        pools_.push_back(std::move(pool));
    }
    return TaskServiceResult::kOk;
}

TaskServiceResult CTaskService::Start() {
    if (running_.load()) return TaskServiceResult::kRefused;
    // Every task of an earlier run was awaited by Stop, so nothing queued can
    // see the cleared flag by mistake.
    stopping_.store(false);
    running_.store(true);
    return TaskServiceResult::kOk;
}

TaskServiceResult CTaskService::Submit(CTaskExecuter* executer, void* parameter, int poolIndex,
                                       int* taskId) {
    if (!running_.load() || stopping_.load() || executer == nullptr)
        return TaskServiceResult::kRefused;
    if (poolIndex < 0 || static_cast<size_t>(poolIndex) >= pools_.size())
        return TaskServiceResult::kRefused;

    // Ids grow with each call, so an id is used up even when the pool refuses the task. If id 1
    // fails, the next task gets 2.
    const int32_t id = next_task_id_++;
    tasks_.push_back(std::make_unique<CTask>(id, executer, parameter));
    CTask* task = tasks_.back().get();
    if (!pools_[static_cast<size_t>(poolIndex)]->PostItem(task)) {
        tasks_.pop_back();
        return TaskServiceResult::kRefused;
    }
    if (taskId != nullptr) *taskId = id;
    return TaskServiceResult::kOk;
}

TaskServiceResult CTaskService::Cancel(int taskId, bool wait) {
    const int index = FindTask(taskId);
    if (index < 0) return TaskServiceResult::kNoSuchId;
    CTask* task = tasks_[static_cast<size_t>(index)].get();
    // Stop can come before Execute has started. Without wait, the record stays listed until the
    // finished message removes it.
    task->Executer()->Stop(task->Parameter());
    if (wait) {
        task->WaitDone();
        // The finished message that arrives later finds no task and returns kNoTask.
        RemoveTask(taskId);
    }
    return TaskServiceResult::kOk;
}

TaskServiceResult CTaskService::CancelAll(bool wait) {
    // Stop every task before waiting for any, so tasks sharing a thread cannot
    // hold each other up.
    std::vector<CTask*> snapshot;
    snapshot.reserve(tasks_.size());
    for (const auto& task : tasks_) snapshot.push_back(task.get());
    for (CTask* task : snapshot) task->Executer()->Stop(task->Parameter());
    if (!wait) return TaskServiceResult::kOk;
    for (CTask* task : snapshot) task->WaitDone();
    // Records are removed by id because erasing one shifts the indexes of the others.
    for (CTask* task : snapshot) RemoveTask(task->Id());
    return TaskServiceResult::kOk;
}

TaskServiceResult CTaskService::Stop() {
    if (!running_.load() || stopping_.load()) return TaskServiceResult::kRefused;
    // stopping_ is set before CancelAll, so tasks still queued in a pool skip Execute and only
    // signal done, which lets the waits end.
    stopping_.store(true);
    CancelAll(true);
    running_.store(false);
    return TaskServiceResult::kOk;
}

void CTaskService::Shutdown() {
    for (auto& pool : pools_) pool->End();
    pools_.clear();
    // Closures already queued hold their own shared_ptr; once the pointer is null they only free
    // owned parameters.
    if (liveness_) liveness_->service.store(nullptr);
    liveness_.reset();
    poster_ = nullptr;
}

namespace {

// The task id and ownership of a task message's parameter (none for other
// messages).
void ReadMessageParameter(int messageId, intptr_t value, int32_t* taskId, bool* owned) {
    *taskId = 0;
    *owned = false;
    // Only task messages carry a parameter pointer; for any other message, or a zero value, the id
    // is 0 and nothing is owned.
    if (messageId == CTaskService::kTaskMessageMessage && value != 0) {
        const auto* p = reinterpret_cast<const CTaskMessageParameter*>(value);
        *taskId = p->taskId;
        *owned = p->word2 != 0;
    }
}

}  // namespace

bool CTaskService::Post(int messageId, intptr_t value) {
    IMessagePoster* poster = poster_;
    // The copy keeps Liveness alive inside the closure even if Shutdown resets the member.
    std::shared_ptr<Liveness> liveness = liveness_;
    if (poster == nullptr || !liveness) return false;

    // A message parameter that the poster keeps may be gone by the time the
    // message is handled, so its id and ownership are taken now.
    int32_t messageTaskId = 0;
    bool messageOwned = false;
    ReadMessageParameter(messageId, value, &messageTaskId, &messageOwned);

    return poster->Post([liveness, messageId, value, messageTaskId, messageOwned] {
        if (CTaskService* service = liveness->service.load()) {
            service->Dispatch(messageId, value, messageTaskId, messageOwned);
        } else if (messageId == kTaskMessageMessage && messageOwned) {
            // A kept parameter is left alone, because its poster still owns it.
            delete reinterpret_cast<CTaskMessageParameter*>(value);
        }
    });
}

TaskServiceResult CTaskService::PostTaskMessage(CTaskMessageParameter* p) {
    if (p == nullptr) return TaskServiceResult::kRefused;
    return Post(kTaskMessageMessage, reinterpret_cast<intptr_t>(p)) ? TaskServiceResult::kOk
                                                                    : TaskServiceResult::kRefused;
}

// Dispatches synchronously on the calling thread and reads the parameter at that moment.
TaskServiceResult CTaskService::HandleMessage(int messageId, intptr_t value) {
    int32_t messageTaskId = 0;
    bool messageOwned = false;
    ReadMessageParameter(messageId, value, &messageTaskId, &messageOwned);
    return Dispatch(messageId, value, messageTaskId, messageOwned);
}

TaskServiceResult CTaskService::Dispatch(int messageId, intptr_t value, int32_t messageTaskId,
                                         bool messageOwned) {
    switch (messageId) {
        case kTaskStartedMessage: {
            // For started and finished messages, value is the task id itself.
            const int index = FindTask(static_cast<int32_t>(value));
            if (index < 0) return TaskServiceResult::kNoTask;
            CTask* task = tasks_[static_cast<size_t>(index)].get();
            task->Executer()->OnTaskStarted(task->Parameter());
            return TaskServiceResult::kOk;
        }
        case kTaskFinishedMessage: {
            const int32_t id = static_cast<int32_t>(value);
            const int index = FindTask(id);
            if (index < 0)
                return TaskServiceResult::kNoTask;  // already removed by Cancel / CancelAll
            CTask* task = tasks_[static_cast<size_t>(index)].get();
            // The worker posts this message just before it signals the event.
            task->WaitDone();
            // index is the task's current position in tasks_, as OnTaskFinished documents.
            task->Executer()->OnTaskFinished(task->Parameter(), index, task->Result());
            // The callback may have submitted or cancelled tasks: look again.
            RemoveTask(id);
            return TaskServiceResult::kOk;
        }
        case kTaskMessageMessage: {
            auto* message = reinterpret_cast<CTaskMessageParameter*>(value);
            // The id read when the message was posted is used here.
            const int index = message != nullptr ? FindTask(messageTaskId) : -1;
            if (index < 0) {
                if (messageOwned) delete message;
                return TaskServiceResult::kNoTask;
            }
            CTask* task = tasks_[static_cast<size_t>(index)].get();
            // An owned parameter passes to OnTaskMessage here; Dispatch does not delete it.
            task->Executer()->OnTaskMessage(task->Parameter(), message, *task);
            return TaskServiceResult::kOk;
        }
        default:
            return TaskServiceResult::kUnknownMessage;
    }
}

int CTaskService::FindTask(int32_t taskId) const {
    for (size_t i = 0; i < tasks_.size(); ++i) {
        if (tasks_[i]->Id() == taskId) return static_cast<int>(i);
    }
    return -1;
}

void CTaskService::RemoveTask(int32_t taskId) {
    const int index = FindTask(taskId);
    // Erasing destroys the CTask record, so pointers to it must not be used afterwards.
    if (index >= 0) tasks_.erase(tasks_.begin() + index);
}

int CTaskService::OnThreadStart() {
    if (init_ != nullptr) init_->InitThread();
    // Always returns 1.
    return 1;
}

void CTaskService::OnThreadEnd() {
    if (init_ != nullptr) init_->ExitThread();
}

void CTaskService::ExecuteItem(void* item) {
    auto* task = static_cast<CTask*>(item);
    if (task == nullptr) return;
    // A task taken after stopping began posts no messages and does not run.
    if (!stopping_.load()) {
        const int32_t id = task->Id();
        Post(kTaskStartedMessage, id);
        const int result = task->Executer()->Execute(task->Parameter(), id);
        // The result is stored before SignalDone, and the finished handler waits for done before
        // it reads Result.
        task->SetResult(result);
        Post(kTaskFinishedMessage, id);
    }
    // This is the worker's last touch of the record; after it, a waiter may remove and destroy it.
    task->SignalDone();
}

}  // namespace kv
