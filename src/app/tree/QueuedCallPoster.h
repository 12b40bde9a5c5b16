#pragma once
// CQueuedCallPoster delivers a task service's notifications to the thread of
// a QObject through queued calls: the Qt counterpart of the queue the
// command line drains. Calls still queued when the context object is
// destroyed are dropped by Qt.
//
// Thread-safety: Post may be called from any thread; the context must
// outlive every thread that posts.

#include <QMetaObject>
#include <QObject>
#include <functional>

#include "tasks/MessageQueue.h"

namespace kv::app {

class CQueuedCallPoster final : public IMessagePoster {
  public:
    explicit CQueuedCallPoster(QObject* context) : context_(context) {}

    bool Post(std::function<void()> fn) override {
        if (!fn) return false;
        return QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
    }

  private:
    QObject* const context_;
};

}  // namespace kv::app
