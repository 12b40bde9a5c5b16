#include "app/dialogs/DialogPassword.h"

#include <QApplication>
#include <QThread>

#include "app/dialogs/DialogPasswordWindow.h"

namespace kv {
namespace app {

namespace {

bool RunOnThisThread(QWidget* parent, PasswordDialogFields* fields) {
    CDialogPasswordWindow dialog(*fields, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    *fields = dialog.Fields();
    return true;
}

}  // namespace

bool CDialogPassword::Run(void* parent, PasswordDialogFields* fields) {
    auto* parentWidget = static_cast<QWidget*>(parent);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    if (QThread::currentThread() == app->thread()) return RunOnThisThread(parentWidget, fields);
    // A worker (the folder tree's enumeration) asks: the dialog opens on the
    // GUI thread while the worker waits for the answer.
    bool confirmed = false;
    QMetaObject::invokeMethod(
        app, [&] { confirmed = RunOnThisThread(parentWidget, fields); },
        Qt::BlockingQueuedConnection);
    return confirmed;
}

}  // namespace app
}  // namespace kv
