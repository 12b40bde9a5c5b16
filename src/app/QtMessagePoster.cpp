#include "app/QtMessagePoster.h"

#include <QMetaObject>

namespace kv::app {

CQtMessagePoster::CQtMessagePoster()
    : receiver_(std::make_unique<QObject>()), open_(std::make_shared<std::atomic<bool>>(true)) {}

CQtMessagePoster::~CQtMessagePoster() { Close(); }

bool CQtMessagePoster::Post(std::function<void()> fn) {
    if (!fn || !open_->load()) return false;
    std::shared_ptr<std::atomic<bool>> open = open_;
    return QMetaObject::invokeMethod(
        receiver_.get(),
        [open, fn = std::move(fn)] {
            if (open->load()) fn();
        },
        Qt::QueuedConnection);
}

void CQtMessagePoster::Close() { open_->store(false); }

}  // namespace kv::app
