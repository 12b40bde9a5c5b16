#pragma once
// CPlanCancel stops a running job plan from another thread (the wizard page
// that wanted it was left): the plan ends at its next item or while it
// counts the sources. Thread-safe; one instance serves one plan at a time.

#include <mutex>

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

}  // namespace kv
