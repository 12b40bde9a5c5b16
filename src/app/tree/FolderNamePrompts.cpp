#include "app/tree/FolderNamePrompts.h"

#include <QTimer>
#include <optional>

#include "crypto/PasswordProvider.h"

namespace kv::app {

namespace {

// Asks the user with the dialog centred on the tree's window, naming the
// folder whose names are being shown.
class AskingPasswords final : public IPasswordLookup {
  public:
    AskingPasswords(CPasswordProvider& store, QWidget* parent) : store_(store), parent_(parent) {}
    void SetFolder(const std::string& folder) { folder_ = folder; }
    bool Lookup(std::string_view id, std::string* password) override {
        return store_.Lookup(id, password);
    }
    bool Prompt(std::string_view id, std::string* password) override {
        // The store is not a Qt class: the window travels as an opaque
        // handle to the dialog, which knows it as a QWidget again.
        return store_.PromptWithParent(static_cast<void*>(parent_), id, password, folder_);
    }

  private:
    CPasswordProvider& store_;
    QWidget* parent_;
    std::string folder_;
};

}  // namespace

CFolderNamePrompts::CFolderNamePrompts(IFileSystem& fs, CPasswordProvider* passwords,
                                       QObject* parent)
    : QObject(parent), fs_(fs), passwords_(passwords) {}

void CFolderNamePrompts::QueueChildren(FolderNode& folder) {
    if (!passwords_) return;
    bool queued = false;
    for (auto& c : folder.children) {
        if (!c->needsPrompt) continue;
        waiting_[c->serial] = c.get();
        queue_.push_back(c->serial);
        queued = true;
    }
    if (queued) QTimer::singleShot(0, this, &CFolderNamePrompts::Resolve);
}

void CFolderNamePrompts::Reset() {
    waiting_.clear();
    queue_.clear();
    ForgetAnswers();
}

void CFolderNamePrompts::ForgetAnswers() {
    headers_.clear();
    givenUp_.clear();
    if (passwords_) passwords_->ResetCancel();
}

// Runs once at a time: the modal dialog spins the event loop, and more
// folders may arrive meanwhile; they join the queue.
void CFolderNamePrompts::Resolve() {
    if (resolving_ || !passwords_) return;
    resolving_ = true;
    AskingPasswords asking(*passwords_, dialogParent_.data());
    while (!queue_.empty()) {
        uint64_t serial = queue_.front();
        queue_.pop_front();
        auto live = waiting_.find(serial);
        if (live == waiting_.end()) continue;
        FolderNode* n = live->second;
        if (!n->needsPrompt) {
            waiting_.erase(live);
            continue;
        }
        n->needsPrompt = false;
        std::string folder = n->parent->path;
        std::string name = n->name;
        std::optional<CryptoMeta> header = FindHeaderFile(fs_, folder, &headers_);
        // After three wrong passwords (or none) for a header, the other names
        // it governs stay encrypted without asking again until a refresh.
        std::optional<std::string> plain;
        if (!header || givenUp_.count(header->path) == 0) {
            asking.SetFolder(folder);
            plain = DecryptNameForDisplay(fs_, folder, name, asking, &headers_);
            if (!plain && header) givenUp_.insert(header->path);
        }
        // The dialog ran the event loop: the node may have been removed
        // meanwhile, which takes it out of waiting_.
        live = waiting_.find(serial);
        if (live == waiting_.end()) continue;
        waiting_.erase(live);
        if (!plain) continue;
        n->display = QString::fromStdString(*plain);
        emit nameShown(n);
    }
    resolving_ = false;
    emit finished();
}

}  // namespace kv::app
