#include "app/QtMessagePoster.h"

#include <QMetaObject>

namespace kv::app {

CQtMessagePoster::CQtMessagePoster() : receiver_(std::make_unique<QObject>()) {}

CQtMessagePoster::~CQtMessagePoster() {
    Close();
}

bool CQtMessagePoster::Post(std::function<void()> fn) {
    if (!fn || !open_.load()) return false;
    // What was posted before Close still runs: a notification may own data
    // that only its callback frees.
    return QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::QueuedConnection);
}

void CQtMessagePoster::Close() {
    open_.store(false);
}

}  // namespace kv::app
