#pragma once
// The interfaces a task service talks to.
//
// CTaskExecuter is the object that knows how to run, stop and follow one kind
// of task; the service pairs it with an opaque parameter per submitted task.
// Execute runs on a worker thread and Stop on the thread that cancels; every
// other method runs on the thread that owns the service, in the order the
// worker caused them (started, then each message, then finished).
//
// CTaskThreadInitializer prepares and tears down each worker thread.
//
// CTaskMessageParameter is the object a running task posts with a progress
// message. Ownership: when word2 is 0 the poster keeps it (it must outlive the
// handling of the message); when word2 is non-zero it is heap-allocated with
// new and handed over: the receiver's OnTaskMessage takes it when the task is
// still listed, otherwise the service deletes it.

#include <cstdint>

namespace kv {

class CTask;

struct CTaskMessageParameter {
    int32_t taskId;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

class CTaskExecuter {
  public:
    virtual ~CTaskExecuter() = default;

    // Owning thread: a worker has taken the task.
    virtual int OnTaskStarted(void* parameter) { return 0; }
    // Worker thread: does the work; the result is handed to OnTaskFinished.
    virtual int Execute(void* parameter, int taskId) = 0;
    // Cancelling thread: must make Execute return soon. May come before
    // Execute started, or after it returned.
    virtual int Stop(void* parameter) = 0;
    // Owning thread: Execute returned. taskPosition is the task's index in the
    // service's task list at that moment.
    virtual int OnTaskFinished(void* parameter, int taskPosition, int result) { return 0; }
    // Owning thread: one progress message of the task.
    virtual int OnTaskMessage(void* parameter, CTaskMessageParameter* message, const CTask& task) {
        return 0;
    }
};

class CTaskThreadInitializer {
  public:
    virtual ~CTaskThreadInitializer() = default;
    // Called on each worker thread before it takes any task.
    virtual void InitThread() = 0;
    // Called on each worker thread when it ends.
    virtual void ExitThread() = 0;
};

}  // namespace kv
