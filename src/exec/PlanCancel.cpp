/*
 * Lets another thread stop a dry run. Cancel sets a flag under the mutex and stops an attached
 * executor, while RunWithCancel attaches before Run and detaches after.
 */
#include "exec/PlanCancel.h"

#include "exec/JobExecutor.h"

namespace kv {

void CPlanCancel::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (executor_ != nullptr) executor_->RequestStop();
}

bool CPlanCancel::IsCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool CPlanCancel::Attach(CJobExecutor* executor) {
    std::lock_guard lock(mutex_);
    executor_ = executor;
    return !cancelled_;
}

void CPlanCancel::Detach() {
    std::lock_guard lock(mutex_);
    executor_ = nullptr;
}

ExecResult RunWithCancel(CJobExecutor& executor, CPlanCancel* cancel) {
    if (cancel == nullptr) return executor.Run(0);
    if (!cancel->Attach(&executor)) {
        // Attach stores the executor even when it refuses, so it is cleared here.
        cancel->Detach();
        return ExecResult::kStopped;
    }
    const ExecResult code = executor.Run(0);
    cancel->Detach();
    return code;
}

}  // namespace kv
