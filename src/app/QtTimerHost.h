#pragma once
// CQtTimerHost realises the job list's timers (the 30-second save, the
// start-next one-shot) as QTimers of the GUI thread and hands each firing to
// a callback with the timer's id. Restarting an id re-arms its timer.
// GUI thread only.

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "joblist/JobScheduler.h"

namespace kv::app {

class CQtTimerHost final : public ITimerHost {
  public:
    explicit CQtTimerHost(std::function<void(int)> onTimer) : onTimer_(std::move(onTimer)) {}
    ~CQtTimerHost() override;

    void StartTimer(int id, int milliseconds, bool repeating) override;
    void StopTimer(int id) override;
    bool IsActive(int id) const;

  private:
    std::function<void(int)> onTimer_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace kv::app
