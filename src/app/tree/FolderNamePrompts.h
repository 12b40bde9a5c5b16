#pragma once
// CFolderNamePrompts asks for the passwords of encrypted names that the
// folder lister could not show in plain. The tree queues a folder's names
// marked as needing a prompt only when the user acted on that folder
// (expanded it, went into it, refreshed the tree); on the next turn of the
// event loop they are tried in order on this thread with the "Enter
// Password" dialog, which names the folder, at most three attempts per
// header. When the user gives up on a header, the other names it governs
// stay encrypted without asking again until ForgetAnswers. Every name shown
// in plain is reported by nameShown; finished follows once the queue is
// empty.
//
// The dialog is modal and runs the event loop, so nodes may be removed while
// it is open: the owner calls Forget for every node it drops, and no signal
// names a forgotten node.
//
// Thread-safety: user interface thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>

#include "app/tree/FolderNode.h"
#include "crypto/NameCrypt.h"

namespace kv {
class CPasswordProvider;
class IFileSystem;
}  // namespace kv

namespace kv::app {

class CFolderNamePrompts final : public QObject {
    Q_OBJECT

  public:
    // passwords may be null: nothing is ever asked.
    CFolderNamePrompts(IFileSystem& fs, CPasswordProvider* passwords, QObject* parent = nullptr);

    // The window the dialogs are centred on.
    void SetDialogParent(QWidget* parent) { dialogParent_ = parent; }
    // Queues the children of folder that need a prompt.
    void QueueChildren(FolderNode& folder);
    // node is about to be destroyed.
    void Forget(const FolderNode& node) { waiting_.erase(node.serial); }
    // Drops the queue and every answer (the tree is rebuilt).
    void Reset();
    // Names given up on get a fresh chance; cached headers are read again.
    void ForgetAnswers();

  signals:
    // node's display text is now its plain name.
    void nameShown(kv::app::FolderNode* node);
    // The queue is empty again after at least one name was tried.
    void finished();

  private:
    void Resolve();

    IFileSystem& fs_;
    CPasswordProvider* passwords_;
    QPointer<QWidget> dialogParent_;
    // The nodes waiting, by serial; a forgotten node leaves at once.
    std::unordered_map<uint64_t, FolderNode*> waiting_;
    std::deque<uint64_t> queue_;
    bool resolving_ = false;
    HeaderCache headers_;
    std::set<std::string> givenUp_;  // headers whose password was not given
};

}  // namespace kv::app
