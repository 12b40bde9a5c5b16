#pragma once
// CQtMessagePoster carries the job worker's notifications into the Qt event
// loop of the thread that owns it: each posted callback becomes a queued
// call on that thread, run in posting order. Once Close is called (or the
// poster is destroyed), later posts are refused and queued callbacks that
// have not run yet are dropped.
//
// Thread-safety: Post may be called from any thread; construction, Close and
// destruction belong to the owning (GUI) thread.

#include <QObject>
#include <atomic>
#include <memory>

#include "exec/MessageQueue.h"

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
    std::shared_ptr<std::atomic<bool>> open_;
};

}  // namespace kv::app
