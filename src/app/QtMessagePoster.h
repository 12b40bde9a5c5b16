#pragma once
// CQtMessagePoster carries the job worker's notifications into the Qt event
// loop of the thread that owns it: each posted callback becomes a queued
// call on that thread, run in posting order. Once Close is called, later
// posts are refused; callbacks already queued still run (the task service
// makes them harmless once it has shut down). Destroying the poster drops
// the queued callbacks that have not run.
//
// Thread-safety: Post may be called from any thread; construction, Close and
// destruction belong to the owning (GUI) thread.

#include <QObject>
#include <atomic>
#include <memory>

#include "tasks/MessageQueue.h"

namespace kv::app {

class CQtMessagePoster final : public IMessagePoster {
  public:
    CQtMessagePoster();
    ~CQtMessagePoster() override;

    bool Post(std::function<void()> fn) override;
    void Close();

  private:
    // Queued calls go through this object; deleting it drops them.
    std::unique_ptr<QObject> receiver_;
    std::atomic<bool> open_{true};
};

}  // namespace kv::app
