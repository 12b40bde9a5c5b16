/*
 * Drives the command line's event loop. Signal handlers only record the last signal number in a
 * flag, and RunUntil polls that flag before each round. Each round waits on the message queue for
 * at most 50 ms, or until the nearest timer is due. It then runs any further pending
 * notifications, fires due timers through the handler set with SetTimerHandler, and calls the idle
 * callback.
 */
#include "cli/CliLoop.h"

#include <csignal>
#include <vector>

namespace kv::cli {

namespace {

// Written only by RecordSignal. A later signal overwrites an earlier one, and nothing here resets
// it, so once it is set every RunUntil returns at once.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void RecordSignal(int number) {
    g_signal = number;
}

}  // namespace

CCliLoop::CCliLoop() = default;
CCliLoop::~CCliLoop() {
    queue_.Close();
}

void CCliLoop::CatchSignals() {
    std::signal(SIGINT, RecordSignal);
    std::signal(SIGTERM, RecordSignal);
    std::signal(SIGHUP, RecordSignal);
}

bool CCliLoop::IsInterrupt(int signal) {
    return signal == SIGINT;
}

std::string CCliLoop::SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal);
    }
}

int CCliLoop::PendingSignal() {
    return static_cast<int>(g_signal);
}

void CCliLoop::StartTimer(int id, int milliseconds, bool repeating) {
    auto period = std::chrono::milliseconds(milliseconds);
    timers_[id] = Timer{std::chrono::steady_clock::now() + period, period, repeating};
}

void CCliLoop::StopTimer(int id) {
    timers_.erase(id);
}

void CCliLoop::FireDueTimers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<int> due;
    for (auto& [id, timer] : timers_) {
        if (timer.due <= now) due.push_back(id);
    }
    // Due ids are collected before any handler runs, because a handler may start or stop timers
    // and so change the map being walked.
    for (int id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;  // stopped by an earlier handler
        // A repeating timer is rescheduled from now, not from its old due time, so a late round
        // shifts later firings instead of firing several times to catch up.
        if (it->second.repeating)
            it->second.due = now + it->second.period;
        else
            timers_.erase(it);
        if (onTimer_) onTimer_(id);
    }
}

int CCliLoop::RunUntil(const std::function<bool()>& done, const std::function<void()>& idle) {
    while (!done()) {
        if (g_signal != 0) return static_cast<int>(g_signal);
        auto wait = std::chrono::milliseconds(50);
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [id, timer] : timers_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now);
            // The wait shrinks to the nearest timer's remaining time, clamped at zero for overdue
            // timers. With a timer due in 20 ms the queue waits 20 ms; with no timers it waits 50
            // ms.
            if (left < wait) wait = std::max(left, std::chrono::milliseconds(0));
        }
        if (queue_.RunOne(wait)) queue_.RunPending();
        FireDueTimers();
        if (idle) idle();
    }
    return 0;
}

}  // namespace kv::cli
