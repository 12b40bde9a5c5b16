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

}  // namespace kv
