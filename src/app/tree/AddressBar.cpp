/*
 * An editable combo box with a folder-path completer, a Go button bound to Ctrl+G, and a drop-down
 * of recently opened paths. Every way of confirming ends in Go, which emits navigateRequested with
 * the trimmed text: Enter in the field, Enter handed over by the completion popup, choosing a
 * drop-down entry, or the Go action. The history lives in history_; each change rebuilds the
 * drop-down through FillDropDown and keeps the given text. LoadHistory and SaveHistory map the
 * history to the keys Open0 up to OpenN in the Settings/Open group. Completion is asynchronous:
 * edits ask the model to list folders, and its listed signal opens the popup only if the text
 * still fits.
 */
#include "app/tree/AddressBar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include "app/tree/FolderCompletionModel.h"
#include "platform/FileSystem.h"
#include "platform/System.h"

namespace kv::app {

CAddressBar::CAddressBar(QWidget* parent, IFileSystem* fs, std::string home) : QWidget(parent) {
    // An empty home argument falls back to the HOME environment variable.
    if (home.empty()) home = GetEnv("HOME");
    label_ = new QLabel(tr("Address"), this);
    combo_ = new QComboBox(this);
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    // The drop-down can show as many rows as the history keeps.
    combo_->setMaxVisibleItems(COpenHistory::kKept);
    // The width comes from the layout, never from the longest entry: a
    // 3,000-character path in the history must not widen the window.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(24);
    combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Middle elision keeps both the start and the last folder of a long path visible.
    combo_->view()->setTextElideMode(Qt::ElideMiddle);
    combo_->view()->installEventFilter(this);
    combo_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(combo_->view(), &QWidget::customContextMenuRequested, this,
            &CAddressBar::ShowDropDownMenu);
    label_->setBuddy(combo_);

    // A null fs means the default file system.
    completion_ = new CFolderCompletionModel(fs ? *fs : IFileSystem::Default(), home, this);
    completer_ = new QCompleter(completion_, this);
    // Matching is case-sensitive, so "/Home" does not complete to "/home".
    completer_->setCaseSensitivity(Qt::CaseSensitive);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    combo_->setCompleter(completer_);

    goAction_ = new QAction(style()->standardIcon(QStyle::SP_ArrowForward), tr("Go"), this);
    goAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    // Registered on this widget with window context, Ctrl+G works from anywhere in the window.
    goAction_->setShortcutContext(Qt::WindowShortcut);
    goAction_->setToolTip(tr("Go to the typed folder (Ctrl+G)"));
    addAction(goAction_);
    go_ = new QToolButton(this);
    go_->setDefaultAction(goAction_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    layout->addWidget(combo_, 1);
    layout->addWidget(go_);

    connect(goAction_, &QAction::triggered, this, &CAddressBar::Go);
    // Enter is taken before the field sees it: the combo box would pass an
    // Enter the field ignored back to it, and it would be reported twice.
    combo_->lineEdit()->installEventFilter(this);
    // While the completion list is open it takes Enter itself and hands it
    // to the field past the filter: the field's own signal covers that.
    connect(combo_->lineEdit(), &QLineEdit::returnPressed, this, &CAddressBar::Go);
    // Choosing an entry of the drop-down goes there at once.
    connect(combo_, &QComboBox::activated, this, [this](int) { Go(); });
    connect(combo_->lineEdit(), &QLineEdit::textEdited, completion_,
            &CFolderCompletionModel::Update);
    connect(completion_, &CFolderCompletionModel::listed, this, [this](const QString& prefix) {
        QString typed = combo_->currentText();
        // A listing can arrive after more typing. If the listing for "/ho" comes back while the
        // text is "/usr", or after focus has left the field, no popup opens.
        if (!typed.startsWith(prefix) || !combo_->lineEdit()->hasFocus()) return;
        // The prefix is the full current text, not the listed prefix, so the popup only offers
        // entries that match what is typed now.
        completer_->setCompletionPrefix(typed);
        completer_->complete();
    });
}

CAddressBar::~CAddressBar() = default;

bool CAddressBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == combo_->lineEdit() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Go();
            return true;
        }
    }
    if (watched == combo_->view() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = combo_->view()->currentIndex();
        // Shift+Delete on the highlighted drop-down row removes that path from the history.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ShiftModifier &&
            current.isValid()) {
            RemoveFromHistory(current.data().toString());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CAddressBar::ShowDropDownMenu(const QPoint& pos) {
    const QModelIndex index = combo_->view()->indexAt(pos);
    if (!index.isValid()) return;
    const QString path = index.data().toString();
    QMenu menu(combo_->view());
    QAction* remove = menu.addAction(tr("Remove from History"));
    remove->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    // The entry is removed only if the user picks the action; dismissing the menu leaves the
    // history as it was.
    if (menu.exec(combo_->view()->viewport()->mapToGlobal(pos)) == remove) RemoveFromHistory(path);
}

void CAddressBar::RemoveFromHistory(const QString& path) {
    // Remove returns false for a path that is not in the history, and then the combo box is not
    // touched.
    if (!history_.Remove(path)) return;
    // The typed text is saved and put back afterwards, because removing an item can change the
    // current item and with it the edit text.
    const QString text = combo_->currentText();
    const int row = combo_->findText(path);
    if (row >= 0) combo_->removeItem(row);
    combo_->setEditText(text);
}

QString CAddressBar::text() const {
    return combo_->currentText();
}

void CAddressBar::setText(const QString& text) {
    combo_->setEditText(text);
}

void CAddressBar::setHistory(const QStringList& oldestFirst) {
    history_.Set(oldestFirst);
    QStringList newest = history_.NewestFirst();
    // After a new history is set, the field shows its newest entry, or an empty text when the
    // history is empty.
    FillDropDown(newest.isEmpty() ? QString() : newest.front());
}

void CAddressBar::LoadHistory(QSettings& settings) {
    QStringList entries;
    settings.beginGroup(QStringLiteral("Settings/Open"));
    // At most kKept keys are read. Empty values are skipped, so gaps in the numbering close up.
    for (int i = 0; i < COpenHistory::kKept; ++i) {
        QString value = settings.value(QStringLiteral("Open%1").arg(i)).toString();
        if (!value.isEmpty()) entries << value;
    }
    settings.endGroup();
    setHistory(entries);
}

void CAddressBar::SaveHistory(QSettings& settings) const {
    QStringList entries = history_.ForSettings();
    settings.beginGroup(QStringLiteral("Settings/Open"));
    // Every one of the kKept keys is written, with empty strings past the end, so entries left
    // over from a longer history are overwritten.
    for (int i = 0; i < COpenHistory::kKept; ++i)
        settings.setValue(QStringLiteral("Open%1").arg(i),
                          i < entries.size() ? entries[i] : QString());
    settings.endGroup();
}

void CAddressBar::AddToHistory(const QString& path) {
    history_.Add(path);
    FillDropDown(path);
}

void CAddressBar::FillDropDown(const QString& keepText) {
    // Signals are blocked so that clearing and refilling do not report index or text changes while
    // the list is rebuilt.
    QSignalBlocker block(combo_);
    combo_->clear();
    static const QIcon folder = QFileIconProvider().icon(QFileIconProvider::Folder);
    for (const QString& path : history_.NewestFirst()) combo_->addItem(folder, path);
    // findText gives -1 for a text that is not in the history, which leaves no item current;
    // setEditText then restores the text itself.
    combo_->setCurrentIndex(combo_->findText(keepText));
    combo_->setEditText(keepText);
}

void CAddressBar::Go() {
    QString typed = combo_->currentText().trimmed();
    // Text made only of spaces requests nothing.
    if (typed.isEmpty()) return;
    emit navigateRequested(typed);
}

void CAddressBar::ShowError(const QString& message) {
    // Not before the window shows (a stale history entry at start-up).
    if (combo_->isVisible())
        QToolTip::showText(combo_->mapToGlobal(QPoint(0, combo_->height())), message, combo_);
    emit errorShown(message);
}

}  // namespace kv::app
