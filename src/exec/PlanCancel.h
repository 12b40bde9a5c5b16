#pragma once
// CPlanCancel stops a running dry run (a job plan, a rename preview) from
// another thread, when the page or the newer request that wanted it made it
// useless: the run ends at its next item, while listing or while counting
// the sources. Thread-safe; one instance serves one dry run at a time.

#include <mutex>

#include "exec/ExecResult.h"

namespace kv {

class CJobExecutor;

class CPlanCancel {
  public:
    void Cancel();
    bool IsCancelled() const;
    // Ties the running executor to the cancel; false when already cancelled.
    bool Attach(CJobExecutor* executor);
    void Detach();

  private:
    mutable std::mutex mutex_;
    CJobExecutor* executor_ = nullptr;
    bool cancelled_ = false;
};

// Runs the executor, stoppable through cancel when it is not null; a run
// cancelled before it began does nothing and reports kStopped.
ExecResult RunWithCancel(CJobExecutor& executor, CPlanCancel* cancel);

}  // namespace kv
