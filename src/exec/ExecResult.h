#pragma once
// ExecResult is how a job's run (CJobExecutor::Run) or a rename preview
// ended, and the codes the executor's steps pass among themselves. The
// numbers are those the task service carries as a task's int result.
// Plain constants; thread-safe.

namespace kv {

enum class ExecResult : int {
    kSuccess = 0,          // the queue was emptied
    kItemFinished = 1,     // a step finished its item, which leaves the queue
    kItemInterrupted = 2,  // a step stopped inside its item, which stays
    kItemAwaitsCheck = 3,  // a step copied its item; the check of the copy is to come
    kFailed = -1,
    kArchiveFailed = -2,  // an archive part could not be finished
    kStopped = -3,        // a stop was requested; the job continues later
    kSkipped = -4,        // a step left its item alone
    kNoQueueFile = -5,
    // Outcomes of the archive code that end a run as they are.
    kArchiveData = -8,
    kCannotOpen = -9,
    kCannotCreate = -16,
    kArchiveDataBad = -22,
};

// The run failed: it ended with an error, not by a stop.
constexpr bool RunFailed(ExecResult result) {
    return static_cast<int>(result) < 0 && result != ExecResult::kStopped;
}

}  // namespace kv
