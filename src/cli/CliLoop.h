#pragma once
// CCliLoop is the command line's stand-in for a window message loop: it
// drains the task service's notifications, fires the scheduler's timers and
// notices Ctrl-C (SIGINT), SIGTERM and SIGHUP. Single-threaded: everything it calls
// runs on the thread that runs the loop; only the signal flag is shared.

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "joblist/JobScheduler.h"
#include "tasks/MessageQueue.h"

namespace kv::cli {

class CCliLoop final : public ITimerHost {
  public:
    CCliLoop();
    ~CCliLoop() override;

    CMessageQueue& Queue() { return queue_; }
    void SetTimerHandler(std::function<void(int)> handler) { onTimer_ = std::move(handler); }

    void StartTimer(int id, int milliseconds, bool repeating) override;
    void StopTimer(int id) override;

    // Runs notifications and timers until done() is true or a signal
    // arrives; returns the signal number (0 when done).
    int RunUntil(const std::function<bool()>& done, const std::function<void()>& idle = {});

    // Installs handlers that record SIGINT, SIGTERM and SIGHUP instead of
    // ending the process.
    static void CatchSignals();
    // True for Ctrl-C (the user stops the job), false for the signals of a
    // shutdown or a closed terminal (the job is only interrupted).
    static bool IsInterrupt(int signal);
    // "SIGTERM" and the like.
    static std::string SignalName(int signal);
    static int PendingSignal();

  private:
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::chrono::milliseconds period;
        bool repeating;
    };
    void FireDueTimers();

    CMessageQueue queue_;
    std::map<int, Timer> timers_;
    std::function<void(int)> onTimer_;
};

}  // namespace kv::cli
