/*
 * Keeps one QTimer per id, made on first use, and forwards each timeout with its id to the
 * callback.
 */
#include "app/QtTimerHost.h"

namespace kv::app {

CQtTimerHost::~CQtTimerHost() {
    // Stops every timer before the map deletes them.
    for (auto& [id, timer] : timers_) timer->stop();
}

void CQtTimerHost::StartTimer(int id, int milliseconds, bool repeating) {
    std::unique_ptr<QTimer>& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        // The connection is made only when the timer is created, so restarting an id does not add
        // a second handler.
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] {
            if (onTimer_) onTimer_(id);
        });
    }
    timer->setSingleShot(!repeating);
    timer->start(milliseconds);
}

void CQtTimerHost::StopTimer(int id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) it->second->stop();
}

bool CQtTimerHost::IsActive(int id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

}  // namespace kv::app
