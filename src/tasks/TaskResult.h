#pragma once
// TaskResult names the common outcomes of a task's Execute. The service hands
// whatever int Execute returned unchanged to the executer's OnTaskFinished,
// so an executer with richer outcomes (the job executor) keeps its own codes;
// one that only needs these returns TaskCode(...) and compares the finished
// result against it. The values agree with the job executor's codes of the
// same meaning.
//
// Thread-safety: constants only.

namespace kv {

enum class TaskResult : int {
    kSuccess = 0,
    kFailed = -1,
    kStopped = -3,  // Stop was called before the work was done
};

// The int code of an outcome, as Execute returns it.
constexpr int TaskCode(TaskResult result) {
    return static_cast<int>(result);
}

// What a call on the task service itself came to (CTaskService's Start,
// Submit, Cancel, HandleMessage and the like), apart from any task's result.
enum class TaskServiceResult : int {
    kOk = 0,
    kRefused = -1,         // the service's state or the arguments do not allow it
    kNoTask = -3,          // a notification for a task that is gone
    kUnknownMessage = -4,  // a message id the service does not know
    kNoSuchId = -5,        // Cancel of an id no task has
};

}  // namespace kv
