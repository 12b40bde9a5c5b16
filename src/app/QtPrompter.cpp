/*
 * Turns core question and message texts into translated Qt text and shows it in a message box, or
 * passes it to the answer hook when one is set.
 */
#include "app/QtPrompter.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "app/CoreText.h"
#include "app/dialogs/JobMessageText.h"

namespace kv::app {

namespace {

QString Title() {
    return QCoreApplication::translate("KestrovaneFrame", "Quillhaven Kestrovane");
}

}  // namespace

bool CQtPrompter::Confirm(std::string_view question) {
    const QString text = CoreText(question);
    if (hook_) return hook_(text, true);
    // No is the default button, so pressing Enter declines.
    return QMessageBox::question(parent_, Title(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void CQtPrompter::Inform(std::string_view message) {
    Show(CoreText(message));
}

void CQtPrompter::Inform(const CJobMessage& message) {
    Show(CJobMessageText::Text(message));
}

void CQtPrompter::Show(const QString& text) {
    if (hook_) {
        hook_(text, false);
        return;
    }
    QMessageBox::information(parent_, Title(), text);
}

}  // namespace kv::app
