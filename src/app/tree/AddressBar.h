#pragma once
// CAddressBar is the address field of the main bar: the label "Address", an
// editable drop-down with the history of visited paths (newest first) and a
// go button. Enter, the go button and Ctrl+G (goAction, which the main
// window may also put in its menus) ask to navigate to the typed text.
// While the user types, folder names of the typed folder are offered for
// completion; they are listed off this thread, so typing never waits for
// the disk.
//
// history()/setHistory() give and take the list as the settings group
// "Settings/Open" keeps it: oldest first, the newest 20. An entry is
// removed with Shift+Delete on it in the open drop-down, or with "Remove
// from History" in the drop-down's shortcut menu.
// However long the paths in it, the bar asks for a modest width, so a
// visited long path never widens the main window.
// User interface thread only.

#include <QStringList>
#include <QWidget>
#include <string>

#include "app/tree/OpenHistory.h"

class QAction;
class QComboBox;
class QCompleter;
class QLabel;
class QSettings;
class QToolButton;

namespace kv {
class IFileSystem;
}

namespace kv::app {

class CFolderCompletionModel;

class CAddressBar final : public QWidget {
    Q_OBJECT

  public:
    // fs (null: the POSIX file system) lists folders for completion; home
    // (empty: $HOME) is what "~" stands for.
    explicit CAddressBar(QWidget* parent = nullptr, IFileSystem* fs = nullptr,
                         std::string home = {});
    ~CAddressBar() override;

    // Oldest first, at most COpenHistory::kKept entries.
    QStringList history() const { return history_.ForSettings(); }
    // Takes the stored list (oldest first); the newest entry is shown in the
    // edit field.
    void setHistory(const QStringList& oldestFirst);
    // The settings form: values "Open0" to "Open19" of the group
    // "Settings/Open", oldest first. Loading takes every non-empty value;
    // saving writes the newest 20 from "Open0" on and the remaining values up
    // to "Open19" empty. Both work from the settings' top level.
    void LoadHistory(QSettings& settings);
    void SaveHistory(QSettings& settings) const;
    // A path that was reached: moves to the top of the drop-down.
    void AddToHistory(const QString& path);
    // Forgets an entry of the history (the edit field keeps its text).
    void RemoveFromHistory(const QString& path);

    QString text() const;
    void setText(const QString& text);
    // As the go button: asks to navigate to the typed text.
    void Go();
    // Says briefly beside the field why the text was not taken.
    void ShowError(const QString& message);

    QAction* goAction() const { return goAction_; }
    QComboBox* comboBox() const { return combo_; }
    QCompleter* completer() const { return completer_; }
    CFolderCompletionModel* completionModel() const { return completion_; }

  signals:
    void navigateRequested(const QString& path);
    // ShowError was called (also for the tests).
    void errorShown(const QString& message);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FillDropDown(const QString& keepText);
    void ShowDropDownMenu(const QPoint& pos);

    COpenHistory history_;
    QLabel* label_;
    QComboBox* combo_;
    QToolButton* go_;
    QAction* goAction_;
    QCompleter* completer_;
    CFolderCompletionModel* completion_;
};

}  // namespace kv::app
