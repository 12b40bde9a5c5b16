/*
 * Workers call the hook, which posts Note to the relay's thread while holding the shared mutex;
 * the destructor takes the same mutex to clear the pointer. Note gathers parent folders into a
 * set, and Flush emits them.
 */
#include "app/tree/FolderChangeRelay.h"

#include <QMutex>

#include "platform/Path.h"

namespace kv::app {

// Shared with every hook handed out, so that a hook outliving the relay
// finds it gone instead of calling into freed memory.
struct CFolderChangeRelay::Liveness {
    QMutex mutex;
    CFolderChangeRelay* relay = nullptr;
};

CFolderChangeRelay::CFolderChangeRelay(QObject* parent)
    : QObject(parent), liveness_(std::make_shared<Liveness>()) {
    liveness_->relay = this;
    timer_.setSingleShot(true);
    timer_.setInterval(150);
    connect(&timer_, &QTimer::timeout, this, &CFolderChangeRelay::Flush);
}

CFolderChangeRelay::~CFolderChangeRelay() {
    QMutexLocker lock(&liveness_->mutex);
    liveness_->relay = nullptr;
}

std::function<void(bool, const std::string&)> CFolderChangeRelay::Hook() {
    std::shared_ptr<Liveness> liveness = liveness_;
    return [liveness](bool removed, const std::string& path) {
        QMutexLocker lock(&liveness->mutex);
        CFolderChangeRelay* relay = liveness->relay;
        if (!relay) return;
        QMetaObject::invokeMethod(
            relay, [relay, removed, path] { relay->Note(removed, path); }, Qt::QueuedConnection);
    };
}

void CFolderChangeRelay::Note(bool removed, const std::string& path) {
    std::string p = path::StripTrailingSlashes(path);
    std::string parent = path::Parent(p);
    if (!parent.empty()) changed_.insert(parent);
    // Example: creating /a/b/c notes /a/b; removing /a/b then notes /a and drops /a/b.
    if (removed) changed_.erase(p);
    // Later notes do not restart the timer, so a batch goes out 150 ms after its first note.
    if (!timer_.isActive()) timer_.start();
}

void CFolderChangeRelay::Flush() {
    std::set<std::string> folders;
    folders.swap(changed_);
    for (const std::string& f : folders) emit folderChanged(f);
}

}  // namespace kv::app
