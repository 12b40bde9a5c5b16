/*
 * Tests for a single-consumer callback queue, a worker thread pool and the task service built on
 * them. Worker threads run each submitted task's Execute. The service's started, message and
 * finished notifications are posted to a CMessageQueue. The tests run those notifications on their
 * own thread through RunOne or RunPending, often through DrainUntil. RecordingExecuter turns each
 * notification into a text event, and the tests compare those events. Worker threads write only to
 * the mutex-guarded worker log and to each TaskControl's atomics and condition variable. The
 * expected call order is CreatePools, Start, Submit, and then Cancel, Stop or Shutdown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tasks/MessageQueue.h"
#include "tasks/TaskExecuter.h"
#include "tasks/TaskService.h"
#include "tasks/ThreadPool.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// Runs queued callbacks on this thread until done() holds; false when that
// does not happen within a generous limit (guards against hangs only).
bool DrainUntil(CMessageQueue& queue, const std::function<bool()>& done) {
    // The 30 s limit only turns a hang into a test failure; a passing run normally returns long
    // before it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The short wait makes the loop check done() again at least about every 20 ms, even when
        // nothing is posted.
        queue.RunOne(20ms);
    }
    return true;
}

// ---------------------------------------------------------------------------
// CMessageQueue

TEST(MessageQueueTest, RunPendingRunsOnlyWhatWasQueuedInOrder) {
    CMessageQueue queue;
    std::vector<std::string> log;
    ASSERT_TRUE(queue.Post([&] { log.push_back("a"); }));
    ASSERT_TRUE(queue.Post([&] {
        log.push_back("b");
        // This is posted while RunPending is running. The results below show that RunPending runs
        // only what was queued when it began, so "c" waits for the next call.
        queue.Post([&] { log.push_back("c"); });
    }));
    // A null callback is refused and adds nothing to the queue.
    EXPECT_FALSE(queue.Post(nullptr));

    // The first call runs "a" and "b" (2). The second runs the "c" that "b" posted (1). The third
    // finds nothing (0).
    EXPECT_EQ(queue.RunPending(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(queue.RunPending(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(queue.RunPending(), 0u);
}

TEST(MessageQueueTest, CloseRefusesPostsButKeepsQueuedOnes) {
    CMessageQueue queue;
    int ran = 0;
    ASSERT_TRUE(queue.Post([&] { ++ran; }));
    queue.Close();
    // Once closed, the queue refuses new posts, but the item queued before Close still runs below.
    EXPECT_FALSE(queue.Post([&] { ran += 10; }));
    EXPECT_TRUE(queue.RunOne(1s));
    EXPECT_EQ(ran, 1);
    // Closed and empty: returns without waiting for the timeout to matter.
    EXPECT_FALSE(queue.RunOne(std::chrono::milliseconds(60'000)));
}

TEST(MessageQueueTest, RunOneReceivesFromAnotherThread) {
    CMessageQueue queue;
    std::atomic<int> ran{0};
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            queue.Post([&ran, i] {
                // This check runs on the draining thread. The i-th callback must see exactly i
                // earlier runs, so posting order from the other thread is kept.
                EXPECT_EQ(ran.load(), i);  // posting order kept
                ++ran;
            });
        }
    });
    // The queue is drained here while the poster thread is still adding items.
    EXPECT_TRUE(DrainUntil(queue, [&] { return ran.load() == 100; }));
    poster.join();
}

// ---------------------------------------------------------------------------
// CThreadPool

class RecordingPoolExecuter : public IThreadPoolExecuter {
  public:
    // The value returned from OnThreadStart decides whether a pool thread goes on;
    // ThreadDecliningStartEndsWithoutRunningItems passes 0 to make every thread decline.
    explicit RecordingPoolExecuter(int startResult = 1) : start_result_(startResult) {}
    int OnThreadStart() override {
        // Several pool threads call these hooks at once, so every recorded set is guarded by the
        // one mutex.
        std::lock_guard<std::mutex> lock(mutex);
        started.insert(std::this_thread::get_id());
        return start_result_;
    }
    void OnThreadEnd() override {
        std::lock_guard<std::mutex> lock(mutex);
        ended.insert(std::this_thread::get_id());
    }
    void ExecuteItem(void* item) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Items are pointers to ints owned by the test. Each test ends the pool while those ints
        // are still in scope.
        items.push_back(*static_cast<int*>(item));
    }

    std::mutex mutex;
    std::set<std::thread::id> started, ended;
    std::vector<int> items;

  private:
    int start_result_;
};

TEST(ThreadPoolTest, StartRefusesBadArgumentsAndSecondStart) {
    RecordingPoolExecuter executer;
    CThreadPool pool;
    // A null executer and thread counts of zero or below are each refused with 0, and the pool
    // stays unstarted.
    EXPECT_EQ(pool.Start(nullptr, 1), 0);
    EXPECT_EQ(pool.Start(&executer, 0), 0);
    EXPECT_EQ(pool.Start(&executer, -1), 0);
    EXPECT_FALSE(pool.IsStarted());
    // Posting to a pool that was never started fails.
    EXPECT_FALSE(pool.PostItem(nullptr));

    ASSERT_EQ(pool.Start(&executer, 1), 1);
    // A second Start on a running pool returns 0 and leaves the running pool as it is.
    EXPECT_EQ(pool.Start(&executer, 1), 0);
    pool.End();
    EXPECT_FALSE(pool.IsStarted());
    // A pool that was ended can be started again.
    EXPECT_EQ(pool.Start(&executer, 1), 1);
}

TEST(ThreadPoolTest, OneThreadRunsItemsInPostingOrderBeforeEnding) {
    RecordingPoolExecuter executer;
    CThreadPool pool;
    ASSERT_EQ(pool.Start(&executer, 1), 1);
    int values[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int& v : values) ASSERT_TRUE(pool.PostItem(&v));
    pool.End();  // quit items queue behind the posted ones

    // A single thread takes items in posting order, so all eight values come back in sequence.
    EXPECT_EQ(executer.items, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(executer.started.size(), 1u);
    EXPECT_EQ(executer.ended, executer.started);
    // Items run on the pool's own thread, never on the thread that posted them.
    EXPECT_EQ(executer.started.count(std::this_thread::get_id()), 0u);
    // After End the pool refuses new items.
    EXPECT_FALSE(pool.PostItem(&values[0]));
}

TEST(ThreadPoolTest, EveryThreadStartsAndEnds) {
    RecordingPoolExecuter executer;
    {
        CThreadPool pool;
        ASSERT_EQ(pool.Start(&executer, 3), 1);
        EXPECT_EQ(pool.ThreadCount(), 3);
    }  // the destructor ends the pool
    // The sets are read without the lock because the destructor has already ended the pool's
    // threads. Each of the 3 thread ids was recorded once at start and once at end.
    EXPECT_EQ(executer.started.size(), 3u);
    EXPECT_EQ(executer.ended, executer.started);
}

TEST(ThreadPoolTest, ThreadDecliningStartEndsWithoutRunningItems) {
    // With startResult 0 both threads decline in OnThreadStart.
    RecordingPoolExecuter executer(/*startResult=*/0);
    CThreadPool pool;
    ASSERT_EQ(pool.Start(&executer, 2), 1);
    int value = 1;
    // The post result is not checked; either way, no item may run.
    pool.PostItem(&value);
    pool.End();  // must not wait for threads that are already gone
    EXPECT_TRUE(executer.items.empty());
    // A thread that declined its start does not get OnThreadEnd.
    EXPECT_TRUE(executer.ended.empty());
}

// ---------------------------------------------------------------------------
// CTaskService

// What one test task does; its address is the task's opaque parameter.
struct TaskControl {
    // The task's Execute returns result. For example, TaskControl("A", 7) ends with the event
    // "finished A 7".
    explicit TaskControl(std::string n, int r = 0) : name(std::move(n)), result(r) {}

    std::string name;
    int result;
    int messages = 0;             // owned progress messages posted at the start
    bool waitForRelease = false;  // Execute waits for Release or Stop
    bool postAfterStop = false;   // one more owned message once stopped

    // stopCalls, entered and left are atomic because the worker writes them while the test thread
    // reads them.
    std::atomic<int> stopCalls{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    std::thread::id thread;

    std::mutex mutex;
    std::condition_variable cv;
    // Both flags are guarded by mutex and are waited on through cv in Execute. Either one ends the
    // wait.
    bool stopRequested = false;
    bool released = false;

    // Release and Stop both set a flag under the lock before notifying, so a wake-up cannot be
    // lost when it comes before the wait.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cv.notify_all();
    }
};

// Runs on both sides of the service. Execute and Stop touch only thread-safe state. The
// notification handlers append to events and are expected to run on the draining thread only.
class RecordingExecuter : public CTaskExecuter {
  public:
    // This must be set before any task runs, because Execute posts its messages through it; the
    // fixture constructor sets it.
    CTaskService* service = nullptr;

    int OnTaskStarted(void* parameter) override {
        events.push_back("started " + Control(parameter)->name);
        return 0;
    }

    // Runs on a worker thread: it posts the requested messages, optionally blocks until released
    // or stopped, then returns the task's result.
    int Execute(void* parameter, int taskId) override {
        TaskControl* c = Control(parameter);
        c->thread = std::this_thread::get_id();
        c->entered = true;
        Log("enter " + c->name);
        for (int i = 0; i < c->messages; ++i) PostOwned(taskId, static_cast<uint32_t>(i));
        if (c->waitForRelease) {
            std::unique_lock<std::mutex> lock(c->mutex);
            // Because the predicate is checked first, a Release or Stop that came before this
            // point does not block. This is why a task stopped before it ran returns at once.
            c->cv.wait(lock, [c] { return c->released || c->stopRequested; });
        }
        // When this is set, one more owned message (word1 99) is posted after the wait. Once the
        // task has been cancelled, that message finds no task.
        if (c->postAfterStop) PostOwned(taskId, 99);
        Log("leave " + c->name);
        c->left = true;
        return c->result;
    }

    // Called from Cancel, CancelAll or Stop on a thread other than the worker. It wakes a blocked
    // Execute through the stopRequested flag.
    int Stop(void* parameter) override {
        TaskControl* c = Control(parameter);
        ++c->stopCalls;
        std::lock_guard<std::mutex> lock(c->mutex);
        c->stopRequested = true;
        c->cv.notify_all();
        return 0;
    }

    int OnTaskFinished(void* parameter, int taskPosition, int result) override {
        const std::string& name = Control(parameter)->name;
        events.push_back("finished " + name + " " + std::to_string(result));
        // The latest position reported for each task name is kept, so a test can check where the
        // task stood in the list when it finished.
        positions[name] = taskPosition;
        return 0;
    }

    int OnTaskMessage(void* parameter, CTaskMessageParameter* message, const CTask& task) override {
        // The message's task id and the task's parameter must match the task the service passed
        // in.
        EXPECT_EQ(task.Id(), message->taskId);
        EXPECT_EQ(task.Parameter(), parameter);
        events.push_back("message " + Control(parameter)->name + " " +
                         std::to_string(message->word1));
        // A nonzero word2 marks a heap message from PostOwned that this handler frees. A word2 of
        // 0 marks a message its poster keeps.
        if (message->word2 != 0) delete message;
        return 0;
    }

    // Events of one task, in the order they were handled.
    std::vector<std::string> EventsOf(const std::string& name) const {
        // Picks events whose second word is the name. For "message A 0": space=7, end=9,
        // substr(8,1)="A". For "started A": end is npos, so the rest, "A", is taken.
        std::vector<std::string> out;
        for (const std::string& e : events) {
            const size_t space = e.find(' ');
            const size_t end = e.find(' ', space + 1);
            if (e.substr(space + 1, end - space - 1) == name) out.push_back(e);
        }
        return out;
    }

    bool Has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    size_t Count(const std::string& prefix) const {
        // rfind(prefix, 0) == 0 is a starts-with test, so Count("finished") counts every finished
        // event.
        return std::count_if(events.begin(), events.end(),
                             [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }

    // The log is returned as a copy taken under the lock, because workers may still be appending.
    std::vector<std::string> WorkerLog() {
        std::lock_guard<std::mutex> lock(log_mutex_);
        return worker_log_;
    }

    std::vector<std::string> events;  // owning thread only
    std::map<std::string, int> positions;

  private:
    static TaskControl* Control(void* parameter) { return static_cast<TaskControl*>(parameter); }

    void PostOwned(int taskId, uint32_t word1) {
        // A word2 of 1 marks the message as owned, so whoever handles it frees it.
        auto* message = new CTaskMessageParameter{taskId, word1, 1};
        // A refused message is never delivered, so it is freed here.
        if (service->PostTaskMessage(message) != TaskServiceResult::kOk) delete message;
    }

    // Called from worker threads, so each append happens under the lock.
    void Log(std::string entry) {
        std::lock_guard<std::mutex> lock(log_mutex_);
        worker_log_.push_back(std::move(entry));
    }

    std::mutex log_mutex_;
    std::vector<std::string> worker_log_;
};

// Records the worker thread ids from InitThread and ExitThread under a mutex, because several pool
// threads call them.
class RecordingInitializer : public CTaskThreadInitializer {
  public:
    void InitThread() override {
        std::lock_guard<std::mutex> lock(mutex);
        initialised.push_back(std::this_thread::get_id());
    }
    void ExitThread() override {
        std::lock_guard<std::mutex> lock(mutex);
        exited.push_back(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::vector<std::thread::id> initialised, exited;
};

class TaskServiceTest : public ::testing::Test {
  protected:
    TaskServiceTest() { executer.service = &service; }

    // One pool is created per entry, with that many threads. There is no thread initializer, and
    // the fixture's queue receives every notification.
    void CreateAndStart(std::vector<int> threadCounts) {
        ASSERT_EQ(service.CreatePools(threadCounts, nullptr, &queue), TaskServiceResult::kOk);
        ASSERT_EQ(service.Start(), TaskServiceResult::kOk);
    }

    int SubmitOk(TaskControl& control, int pool = 0) {
        // The id stays -1 if Submit does not set it.
        int id = -1;
        EXPECT_EQ(service.Submit(&executer, &control, pool, &id), TaskServiceResult::kOk);
        return id;
    }

    bool DrainUntilEvent(const std::string& event) {
        return DrainUntil(queue, [&] { return executer.Has(event); });
    }

    // Declared first so that it outlives the service's worker threads.
    CMessageQueue queue;
    // Members are destroyed in reverse order, so the service goes before the executer its workers
    // call into.
    RecordingExecuter executer;
    CTaskService service;
};

TEST_F(TaskServiceTest, NotificationsArriveStartedMessagesFinishedPerTask) {
    CreateAndStart({2});
    TaskControl a("A", 7), b("B", 8), c("C", -2);
    a.messages = 2;
    b.messages = 3;
    // Ids are handed out in submission order, starting at 0.
    EXPECT_EQ(SubmitOk(a), 0);
    EXPECT_EQ(SubmitOk(b), 1);
    EXPECT_EQ(SubmitOk(c), 2);
    // All three tasks are counted as soon as they are submitted, whether or not they have started
    // yet.
    EXPECT_EQ(service.TaskCount(), 3u);

    // With two threads the tasks interleave, so only each task's own event order is fixed;
    // EventsOf checks that order per task.
    ASSERT_TRUE(DrainUntil(queue, [&] { return executer.Count("finished") == 3; }));
    EXPECT_EQ(executer.EventsOf("A"), (std::vector<std::string>{"started A", "message A 0",
                                                                "message A 1", "finished A 7"}));
    EXPECT_EQ(executer.EventsOf("B"),
              (std::vector<std::string>{"started B", "message B 0", "message B 1", "message B 2",
                                        "finished B 8"}));
    EXPECT_EQ(executer.EventsOf("C"), (std::vector<std::string>{"started C", "finished C -2"}));
    // A task stops being counted once its finished notification has been handled.
    EXPECT_EQ(service.TaskCount(), 0u);
}

TEST_F(TaskServiceTest, FinishedReportsTheTaskPositionInTheList) {
    // Two one-thread pools let second run on pool 1 while first blocks pool 0.
    CreateAndStart({1, 1});
    TaskControl first("first", 1), second("second", 2);
    first.waitForRelease = true;
    SubmitOk(first, 0);
    SubmitOk(second, 1);

    // second finishes while first is still listed ahead of it.
    ASSERT_TRUE(DrainUntilEvent("finished second 2"));
    // first, submitted earlier, still sits at position 0, so second reports position 1.
    EXPECT_EQ(executer.positions["second"], 1);
    EXPECT_EQ(service.TaskCount(), 1u);

    first.Release();
    ASSERT_TRUE(DrainUntilEvent("finished first 1"));
    // Once second is gone, first is at position 0.
    EXPECT_EQ(executer.positions["first"], 0);
    EXPECT_EQ(service.TaskCount(), 0u);
}

TEST_F(TaskServiceTest, OneThreadRunsTheNextTaskOnlyAfterThePreviousReturned) {
    CreateAndStart({1});
    TaskControl a("A"), b("B");
    a.waitForRelease = true;
    SubmitOk(a);
    SubmitOk(b);

    ASSERT_TRUE(DrainUntilEvent("started A"));
    // Anything still queued is handled. B must still not have entered, because the only thread is
    // busy inside A.
    queue.RunPending();
    EXPECT_FALSE(b.entered.load());
    EXPECT_FALSE(executer.Has("started B"));

    a.Release();
    ASSERT_TRUE(DrainUntil(queue, [&] { return executer.Count("finished") == 2; }));
    EXPECT_EQ(executer.WorkerLog(),
              (std::vector<std::string>{"enter A", "leave A", "enter B", "leave B"}));
    // Both tasks ran one after the other on the same worker thread.
    EXPECT_EQ(a.thread, b.thread);
    EXPECT_NE(a.thread, std::this_thread::get_id());
}

TEST_F(TaskServiceTest, SubmitRefusals) {
    ASSERT_EQ(service.CreatePools(std::vector<int>{1}, nullptr, &queue), TaskServiceResult::kOk);
    TaskControl control("X");
    int id = 42;

    // A task submitted before Start is refused even though the pool exists.
    EXPECT_EQ(service.Submit(&executer, &control, 0, &id),
              TaskServiceResult::kRefused);  // not running
    ASSERT_EQ(service.Start(), TaskServiceResult::kOk);
    EXPECT_EQ(service.Start(), TaskServiceResult::kRefused);
    EXPECT_TRUE(service.IsRunning());

    EXPECT_EQ(service.Submit(&executer, &control, 1, &id),
              TaskServiceResult::kRefused);  // only pool 0 exists
    EXPECT_EQ(service.Submit(&executer, &control, -1, &id), TaskServiceResult::kRefused);
    EXPECT_EQ(service.Submit(nullptr, &control, 0, &id), TaskServiceResult::kRefused);
    // No refused Submit wrote the id.
    EXPECT_EQ(id, 42);
    EXPECT_EQ(service.TaskCount(), 0u);

    EXPECT_EQ(service.Stop(), TaskServiceResult::kOk);
    EXPECT_FALSE(service.IsRunning());
    // Stopping a service that is not running is refused.
    EXPECT_EQ(service.Stop(), TaskServiceResult::kRefused);
    EXPECT_EQ(service.Submit(&executer, &control, 0, &id), TaskServiceResult::kRefused);
    EXPECT_EQ(service.TaskCount(), 0u);
    EXPECT_EQ(id, 42);
    EXPECT_FALSE(control.entered.load());

    // Started again, the service runs tasks; refused submits used no ids.
    ASSERT_EQ(service.Start(), TaskServiceResult::kOk);
    EXPECT_EQ(service.Submit(&executer, &control, 0, &id), TaskServiceResult::kOk);
    // The id is 0 again because none of the refused submits used an id.
    EXPECT_EQ(id, 0);
    ASSERT_TRUE(DrainUntilEvent("finished X 0"));
}

TEST_F(TaskServiceTest, CancelWithWaitStopsRemovesAndSilencesTheTask) {
    CreateAndStart({1});
    TaskControl a("A", 5);
    a.waitForRelease = true;
    a.postAfterStop = true;  // an owned message for a task that will be gone
    const int id = SubmitOk(a);
    ASSERT_TRUE(DrainUntilEvent("started A"));

    EXPECT_EQ(service.Cancel(id, true), TaskServiceResult::kOk);
    // Cancel with wait calls Stop once and returns only after Execute has left.
    EXPECT_EQ(a.stopCalls.load(), 1);
    EXPECT_TRUE(a.left.load());
    EXPECT_EQ(service.TaskCount(), 0u);

    // The late message is freed by the service, the finished message ignored.
    EXPECT_EQ(queue.RunPending(), 2u);
    // The two queued items, the late owned message and the finished notification, find no task and
    // record nothing.
    EXPECT_EQ(executer.events, (std::vector<std::string>{"started A"}));

    // The id is gone after the first cancel, and an id that was never used is treated the same
    // way.
    EXPECT_EQ(service.Cancel(id, true), TaskServiceResult::kNoSuchId);
    EXPECT_EQ(service.Cancel(12345, false), TaskServiceResult::kNoSuchId);
}

TEST_F(TaskServiceTest, CancelWithoutWaitLetsTheTaskFinishNormally) {
    CreateAndStart({1});
    TaskControl a("A", 3);
    a.waitForRelease = true;
    const int id = SubmitOk(a);
    ASSERT_TRUE(DrainUntilEvent("started A"));

    // Without wait the task stays listed; Stop only ends its wait.
    EXPECT_EQ(service.Cancel(id, false), TaskServiceResult::kOk);
    EXPECT_EQ(a.stopCalls.load(), 1);
    // The task's own result, 3, is still reported through the normal finished notification.
    ASSERT_TRUE(DrainUntilEvent("finished A 3"));
    EXPECT_EQ(service.TaskCount(), 0u);
}

TEST_F(TaskServiceTest, CancelAllWithWaitStopsAndRemovesEveryTask) {
    CreateAndStart({2});
    TaskControl a("A"), b("B"), c("C");
    for (TaskControl* t : {&a, &b, &c}) {
        t->waitForRelease = true;
        t->postAfterStop = true;
        SubmitOk(*t);
    }
    // Two run, the third waits in the queue behind them.
    ASSERT_TRUE(DrainUntil(queue, [&] { return executer.Count("started") == 2; }));

    // CancelAll also stops C while C is still queued.
    EXPECT_EQ(service.CancelAll(true), TaskServiceResult::kOk);
    EXPECT_EQ(service.TaskCount(), 0u);
    // C shows left as well: its stopRequested flag was already set when it ran, so its Execute
    // returned without waiting.
    for (TaskControl* t : {&a, &b, &c}) {
        SCOPED_TRACE(t->name);
        EXPECT_EQ(t->stopCalls.load(), 1);
        EXPECT_TRUE(t->left.load());
    }

    // Everything still queued concerns removed tasks and does nothing.
    queue.RunPending();
    // No new started, message or finished events appear.
    EXPECT_EQ(executer.Count("started"), 2u);
    EXPECT_EQ(executer.Count("message"), 0u);
    EXPECT_EQ(executer.Count("finished"), 0u);
}

TEST_F(TaskServiceTest, StopSkipsTasksTakenAfterwardsWithoutHanging) {
    CreateAndStart({1});
    TaskControl a("A"), b("B");
    a.waitForRelease = true;
    SubmitOk(a);
    SubmitOk(b);
    ASSERT_TRUE(DrainUntilEvent("started A"));

    // A is stopped and awaited; the thread then takes B while the service is
    // stopping: B is not executed, yet Stop's wait for it completes.
    EXPECT_EQ(service.Stop(), TaskServiceResult::kOk);
    EXPECT_FALSE(service.IsRunning());
    EXPECT_EQ(service.TaskCount(), 0u);
    EXPECT_EQ(a.stopCalls.load(), 1);
    // Stop is called for B even though B never entered Execute.
    EXPECT_EQ(b.stopCalls.load(), 1);
    EXPECT_FALSE(b.entered.load());

    TaskControl late("late");
    // The id pointer may be left out.
    EXPECT_EQ(service.Submit(&executer, &late, 0), TaskServiceResult::kRefused);
    queue.RunPending();
    // Only A's started event was recorded. The queued late notifications for A and B add nothing.
    EXPECT_EQ(executer.events, (std::vector<std::string>{"started A"}));
}

TEST_F(TaskServiceTest, ThreadInitializerRunsOnEveryWorkerThread) {
    RecordingInitializer initializer;
    // The pools {2, 1} give three worker threads.
    ASSERT_EQ(service.CreatePools(std::vector<int>{2, 1}, &initializer, &queue),
              TaskServiceResult::kOk);
    ASSERT_EQ(service.Start(), TaskServiceResult::kOk);
    TaskControl a("A"), b("B");
    SubmitOk(a, 0);
    SubmitOk(b, 1);
    ASSERT_TRUE(DrainUntil(queue, [&] { return executer.Count("finished") == 2; }));
    ASSERT_EQ(service.Stop(), TaskServiceResult::kOk);
    // Shutdown ends the threads, so every ExitThread has run before the vectors are read.
    service.Shutdown();

    const std::set<std::thread::id> initialised(initializer.initialised.begin(),
                                                initializer.initialised.end());
    const std::set<std::thread::id> exited(initializer.exited.begin(), initializer.exited.end());
    EXPECT_EQ(initializer.initialised.size(), 3u);
    // Three calls on three distinct threads: no thread was initialised twice.
    EXPECT_EQ(initialised.size(), 3u);
    EXPECT_EQ(initializer.exited.size(), 3u);
    EXPECT_EQ(exited, initialised);
    EXPECT_EQ(initialised.count(std::this_thread::get_id()), 0u);
    // Tasks ran on the initialised threads.
    EXPECT_EQ(initialised.count(a.thread), 1u);
    EXPECT_EQ(initialised.count(b.thread), 1u);
}

TEST_F(TaskServiceTest, CreatePoolsRefusals) {
    const std::vector<int> one{1};
    const std::vector<int> none;
    const std::vector<int> withEmptyPool{1, 0};
    // An empty pool list, a null queue and a pool with 0 threads are each refused.
    EXPECT_EQ(service.CreatePools(none, nullptr, &queue), TaskServiceResult::kRefused);
    EXPECT_EQ(service.CreatePools(one, nullptr, nullptr), TaskServiceResult::kRefused);
    EXPECT_EQ(service.CreatePools(withEmptyPool, nullptr, &queue), TaskServiceResult::kRefused);
    // Start succeeds even with no pools.
    ASSERT_EQ(service.Start(), TaskServiceResult::kOk);
    TaskControl control("X");
    EXPECT_EQ(service.Submit(&executer, &control, 0),
              TaskServiceResult::kRefused);  // the failed call left no pool

    EXPECT_EQ(service.CreatePools(one, nullptr, &queue), TaskServiceResult::kOk);
    // Once pools exist, a second CreatePools is refused.
    EXPECT_EQ(service.CreatePools(one, nullptr, &queue), TaskServiceResult::kRefused);
}

TEST_F(TaskServiceTest, PostFailuresAndUnmatchedMessages) {
    CTaskMessageParameter kept{0, 1, 0};
    // Before CreatePools there is no queue to post to.
    EXPECT_FALSE(service.Post(CTaskService::kTaskStartedMessage, 0));  // no poster yet
    EXPECT_EQ(service.PostTaskMessage(&kept), TaskServiceResult::kRefused);

    CreateAndStart({1});
    EXPECT_EQ(service.PostTaskMessage(nullptr), TaskServiceResult::kRefused);
    // 77 is not one of the service's message ids.
    EXPECT_EQ(service.HandleMessage(77, 0), TaskServiceResult::kUnknownMessage);
    // No task exists for 5, so the started notification finds nothing.
    EXPECT_EQ(service.HandleMessage(CTaskService::kTaskStartedMessage, 5),
              TaskServiceResult::kNoTask);
    // Unmatched: a message the poster keeps is left alone (it is on the
    // stack here), an owned one is freed.
    EXPECT_EQ(
        service.HandleMessage(CTaskService::kTaskMessageMessage, reinterpret_cast<intptr_t>(&kept)),
        TaskServiceResult::kNoTask);
    auto* owned = new CTaskMessageParameter{9, 0, 1};
    EXPECT_EQ(
        service.HandleMessage(CTaskService::kTaskMessageMessage, reinterpret_cast<intptr_t>(owned)),
        TaskServiceResult::kNoTask);

    EXPECT_EQ(service.PostTaskMessage(&kept), TaskServiceResult::kOk);
    // The message is delivered. With no task submitted and a word2 of 0, its handling frees
    // nothing.
    EXPECT_EQ(queue.RunPending(), 1u);
    queue.Close();
    // A closed queue refuses the post, and the service passes that refusal on.
    EXPECT_EQ(service.PostTaskMessage(&kept), TaskServiceResult::kRefused);
    EXPECT_FALSE(service.Post(CTaskService::kTaskFinishedMessage, 0));
}

// Notifications still queued when the service goes away must do nothing, and
// owned message parameters among them must not leak.
class TaskServiceTeardownTest : public ::testing::TestWithParam<bool> {};

TEST_P(TaskServiceTeardownTest, QueuedCallbacksOutliveTheService) {
    const bool explicitShutdown = GetParam();
    CMessageQueue queue;
    RecordingExecuter executer;
    // A unique_ptr lets the service be destroyed partway through while the queue and executer live
    // on.
    auto service = std::make_unique<CTaskService>();
    executer.service = service.get();
    ASSERT_EQ(service->CreatePools(std::vector<int>{1}, nullptr, &queue), TaskServiceResult::kOk);
    ASSERT_EQ(service->Start(), TaskServiceResult::kOk);

    TaskControl a("A"), b("B");
    a.messages = 3;
    b.messages = 2;
    ASSERT_EQ(service->Submit(&executer, &a, 0), TaskServiceResult::kOk);
    ASSERT_EQ(service->Submit(&executer, &b, 0), TaskServiceResult::kOk);

    // Ending the pool still runs the queued tasks, so every notification is
    // posted before the threads are joined.
    if (explicitShutdown) {
        service->Shutdown();
        EXPECT_TRUE(a.left.load());
        EXPECT_TRUE(b.left.load());
        // The count is 9: A gives started, 3 messages and finished (5), and B gives started, 2
        // messages and finished (4).
        EXPECT_EQ(queue.RunPending(), 9u);
        service.reset();
    } else {
        service.reset();
        EXPECT_TRUE(a.left.load());
        EXPECT_TRUE(b.left.load());
        EXPECT_EQ(queue.RunPending(), 9u);
    }
    // Every notification was handled after the service was gone, so none reached the executer.
    EXPECT_TRUE(executer.events.empty());
}

// Runs the test once with an explicit Shutdown (true) and once with plain destruction (false).
INSTANTIATE_TEST_SUITE_P(ShutdownOrDestroy, TaskServiceTeardownTest, ::testing::Bool());

}  // namespace
}  // namespace kv
