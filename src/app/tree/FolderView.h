#pragma once
// CFolderView is the folder pane of the main window: the backup-drive box
// above the folder tree. It answers the main window's questions about what
// the user chose (GetSelection, SelectionCount, SelectionAllows), navigates
// the tree to a path, and turns the tree's own context menu, drops and the
// address bar into signals and calls.
//
// The chosen items, which every job command, the clipboard commands and the
// context menu act on: the checked sources (see CFolderTreeModel) when check
// boxes are shown and any item is checked; otherwise the selected item,
// unless it is "Computer". ChoiceText names them for the status bar and the
// context menu, so the user sees what a command will take.
// Paths in signals are QStrings made with PathToQString; turn them back
// with QStringToPath to get the exact bytes (names need not be UTF-8).
//
// Wiring for the main window:
//  - ConnectAddressBar(bar): the bar's Enter, go button and Ctrl+G navigate
//    here; reached paths enter the bar's history.
//  - FolderChangeHook() as CExecutorEnvironment::folderNotifier: folders a
//    job creates or removes show up in the tree.
//  - editCommandRequested(id): a job command chosen in the context menu, or
//    Ctrl+C / Ctrl+X pressed in the tree while the command is disabled, with
//    the ids of the Edit menu (kCommand* below); the right-clicked item is
//    selected first. The command acts on the chosen items.
//  - pasteRequested(folder) / filesDropped(paths, folder, effect): make the
//    COPY / MOVE job. Dropped lists have
//    already lost entries that are not existing local files, and a target
//    inside a source has been refused with a message.
//
// User interface thread only.

#include <QPersistentModelIndex>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/tree/FolderTreeModel.h"

namespace kv::app {

class CAddressBar;
class CBackupDriveBox;
class CFolderTreeView;
struct FileList;

class CFolderView : public QWidget {
    Q_OBJECT

  public:
    // Command ids of the Edit menu that the context menu offers.
    enum Command {
        kCommandPaste = 40003,
        kCommandCopy = 40004,
        kCommandCut = 40005,
        kCommandRefresh = 40012,
        kCommandDelete = 40014,
        kCommandClean = 40015,
        kCommandShrink = 40016,
        kCommandEncrypt = 40024,
        kCommandDecrypt = 40025,
        kCommandRename = 40026,
        kCommandCompress = 40032,
        kCommandDecompress = 40034,
        kCommandEncryptName = 40035,
        kCommandDecryptName = 40036,
    };

    // Where the chosen items come from.
    enum class Choice { kNone, kChecked, kSelected };

    explicit CFolderView(CFolderTreeModel::Setup setup, QWidget* parent = nullptr);
    explicit CFolderView(QWidget* parent = nullptr);
    ~CFolderView() override;

    // The chosen paths; true when there is at least one.
    bool GetSelection(std::vector<std::string>* paths) const;
    // The chosen paths and where they come from (kNone: paths is empty).
    Choice GetChoice(std::vector<std::string>* paths) const;
    int SelectionCount() const;
    // Whether every chosen item allows the command (CFolderTreeModel::kCan*);
    // false when nothing is chosen.
    bool SelectionAllows(unsigned attribute) const;
    // What the commands act on, as the user reads it: "3 checked items",
    // "1 selected item", or that nothing is chosen.
    QString ChoiceText() const;
    // Why a command that needs attribute cannot act on the chosen items.
    QString WhyNotAllowed(unsigned attribute) const;
    // The selected item's path when it is a folder (home, drive or folder):
    // the target of Paste. Empty otherwise.
    std::string SelectedFolder() const;

    // Shows path in the tree: "~" stands for the home folder. Items on the
    // way are expanded as their children come in, and a folder that does not
    // show the next name (made after it was listed) is listed again;
    // navigationFinished tells when it is done.
    // With select, exactly the item for path is selected, or nothing: a path
    // that does not exist, or that the tree cannot reach (a link or an
    // unreadable folder on the way), clears the selection rather than leave
    // an ancestor selected for the next command. A file while files are
    // hidden: with showFilesForFile, "Show Files" is switched on for it
    // (showFilesChanged); without, its folder is the item shown.
    // Without select, the walk ends at the nearest existing folder.
    // False when the path cannot be shown at all (then nothing is pending).
    bool Navigate(const std::string& path, bool select, bool showFilesForFile = false);
    bool NavigationPending() const { return pending_.active; }
    // Lists every shown folder again (F5).
    void Refresh();
    // A job ended on these paths: the listed folders at and below them, and
    // the folders holding them, are listed again.
    void RefreshAfterJob(const std::vector<std::string>& paths);

    // The backup-drive box: the chosen mount point, empty for "No Backup
    // Driver".
    std::string BackupDrive() const;
    void SetBackupDrive(const std::string& mountPoint);

    bool ShowCheckbox() const { return model_->ShowCheckbox(); }
    bool ShowFiles() const { return model_->ShowFiles(); }
    void SetShowCheckbox(bool on);
    // Also says so by showFilesChanged when the switch changed.
    void SetShowFiles(bool on);
    // Clears every check mark ("Clear Selection").
    void ClearSelection();

    // The bar's Enter, go button and Ctrl+G navigate here; a path reached
    // enters the history and the keyboard focus moves to the tree; one not
    // reached is reported beside the bar. The bar shows the path of the
    // item selected in the tree unless the user is typing in it.
    void ConnectAddressBar(CAddressBar* bar);
    std::function<void(FolderChange, const std::string&)> FolderChangeHook();

    CFolderTreeModel* model() const { return model_; }
    CFolderTreeView* treeView() const { return tree_; }

    // The path "~", "~/x" and relative forms resolve to: an absolute path
    // without "." and ".." components; empty when it cannot be made one.
    std::string ResolveTypedPath(const std::string& typed) const;

  signals:
    void selectionChanged();
    void pasteRequested(const QString& targetFolder);
    void filesDropped(const QStringList& paths, const QString& targetFolder, int effect);
    void editCommandRequested(int commandId);
    void backupDriveChanged(const QString& mountPoint);
    // A navigation ended at the item for path; reached is false when it
    // stopped at a folder above it.
    void navigationFinished(const QString& path, bool reached);
    // A message for the user was shown (also for the tests).
    void messageShown(const QString& text);
    // "Show Files" was switched, by SetShowFiles or for a file navigated to.
    void showFilesChanged(bool on);

  private:
    struct PendingNavigation {
        bool active = false;
        bool select = false;
        std::string target;
        std::vector<QPersistentModelIndex> roots;
        size_t rootIndex = 0;
        QPersistentModelIndex current;
        std::deque<std::string> remaining;
        QPersistentModelIndex best;
        size_t bestLeft = 0;
        // Listings asked for again at the current level.
        int relisted = 0;
        bool fromBar = false;
        QString typed;
    };

    void Build(CFolderTreeModel::Setup setup);
    void ShowDefaultItem();
    bool StartNavigation(const std::string& typed, bool select, bool showFilesForFile,
                         bool fromBar);
    void StartRoot();
    void StepNavigation();
    void FinishNavigation(const QModelIndex& index, bool reached);
    void OnChildrenLoaded(const QModelIndex& parent);
    void ShowContextMenu(const QPoint& pos);
    void OnFileListDropped(const FileList& list, const std::string& target, int effect);
    void ShowMessage(const QString& text);
    QModelIndex SelectedIndex() const;
    Choice ChosenItems(std::vector<QModelIndex>* items) const;

    IFileSystem* fs_ = nullptr;
    std::string home_;
    CFolderTreeModel* model_ = nullptr;
    CFolderTreeView* tree_ = nullptr;
    CBackupDriveBox* drives_ = nullptr;
    PendingNavigation pending_;
    CAddressBar* bar_ = nullptr;
};

}  // namespace kv::app
