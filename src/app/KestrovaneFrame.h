#pragma once
// CKestrovaneFrame is the main window: the menus (Job, Edit, View, Help), the
// toolbar, a splitter with the folder view and the job list, and a status
// bar of two panes (the running job's last file; the last error). It turns
// menu, toolbar and key commands into actions: the Edit commands create jobs
// from the folder view's chosen paths, the Job commands go to the job list,
// the View commands switch bars and folder-view options. Command enabling is
// evaluated when a menu opens and whenever the selection or a job's state
// changes. The view switches and the window placement are read when the
// window is made and written when it closes; closing first stops a running
// job (it stays scheduled) and saves the job list.
//
// GUI thread only.

#include <QAction>
#include <QMainWindow>
#include <QStringList>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandIds.h"
#include "app/KestrovaneFrameContext.h"
#include "app/WindowPlacement.h"
#include "jobs/JobTypes.h"

class QLabel;
class QMenu;
class QSplitter;
class QToolBar;

namespace kv::app {

class CAddressBar;
class CFileJobPlan;
class CKestrovaneApp;
class CFolderView;
class CJobView;
class CDesktopNotifier;
class CLauncherProgress;

class CKestrovaneFrame final : public QMainWindow {
    Q_OBJECT
  public:
    // rootFolder: the top of the folder view (the home folder by default).
    explicit CKestrovaneFrame(CKestrovaneApp& app, const QString& rootFolder = {},
                              QWidget* parent = nullptr);
    ~CKestrovaneFrame() override;

    // Shows the window as the stored placement says (maximized by default).
    void ShowWithPlacement();

    QAction* Action(CommandId id) const;
    CJobView& JobView() const { return *jobView_; }
    CFolderView& FolderView() const { return *folderView_; }
    CAddressBar& AddressBar() const { return *addressBar_; }
    // Shows the paths that exist in the folder tree, the first selected;
    // with check boxes shown, every one is checked as well. A file is shown
    // as itself ("Show Files" goes on for it), never through its folder.
    // False when none can be shown.
    bool ShowPaths(const std::vector<std::string>& paths);
    QSplitter& Splitter() const { return *splitter_; }
    QToolBar& ToolBar() const { return *toolBar_; }
    QMenu& JobMenu() const { return *jobMenu_; }
    QMenu& JobContextMenu() const { return *jobContextMenu_; }
    QLabel& StatusPane(int pane) const { return pane == 0 ? *filePane_ : *errorPane_; }
    // The status bar's note of what the folder commands act on.
    QLabel& ChoicePane() const { return *choicePane_; }
    const CKestrovaneFrameContext& Context() const { return context_; }

    // Sets every command's enabled and checked state from the current
    // selection, job states and view switches.
    void UpdateCommandStates();

    // A new job from outside the window (`kestrovane --new-job`, the file
    // managers' menus): opens the job wizard of operation over sources, as
    // the Edit command does for the tree's choice. A copy or move without a
    // target asks for the folder first. Sources that do not exist refuse the
    // whole request, saying which. False when refused or cancelled.
    bool OpenNewJobWizard(JobOperation operation, const std::vector<std::string>& sources,
                          const std::string& target = {});
    // Desktop notifications about jobs, and the job a notification shows:
    // the window comes to the front with the job of that id selected.
    CDesktopNotifier& Notifier() const { return *notifier_; }
    void ShowJob(const QString& jobId);
    // One instance: a command line handed over by a second `kestrovane`
    // (paths already absolute). Brings the window to the front and shows
    // the paths, or opens the wizard of `--new-job`, as a command line at
    // start does.
    void HandleCommandLine(const QStringList& arguments);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QAction* AddCommand(CommandId id, const QString& text, const QKeySequence& key = {});
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void ApplyViewSwitches();
    void ApplySplitter();
    void SaveSettings();

    void ConnectFolderView();
    // Makes the job from the chosen items (the Trash flag only for DELETE).
    void CreateOperationJob(JobOperation operation, bool toTrash = true);
    // Copy (kDropCopy) or Cut (kDropMove) of the chosen items.
    void PutSelectionOnClipboard(int effect);
    void PasteInto(const std::string& folder);
    void CreateCopyOrMoveJob(const CFileJobPlan& plan);
    void LocateSource();
    void ShowNextPath();
    void OnNavigationFinished(bool reached);
    void DeleteKey();
    // Shift+Delete in the folder tree: asks, then a Delete job without the
    // Trash.
    void DeletePermanentlyKey();
    void ToggleSwitch(CommandId id);
    // Check boxes and the chosen items: says why a folder command that
    // needs attribute does nothing; clears the checks once a job was made
    // from exactly the checked items.
    void SayWhyNotDone(unsigned attribute);
    void ClearChecksUsedBy(std::vector<std::string> sources);

    CKestrovaneApp& app_;
    CKestrovaneFrameContext context_;
    CWindowPlacement placement_;
    std::map<int, QAction*> actions_;
    CFolderView* folderView_ = nullptr;
    CAddressBar* addressBar_ = nullptr;
    QToolBar* addressToolBar_ = nullptr;
    CJobView* jobView_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QMenu* jobMenu_ = nullptr;
    QMenu* jobContextMenu_ = nullptr;
    QLabel* filePane_ = nullptr;
    QLabel* errorPane_ = nullptr;
    bool splitterApplied_ = false;
    bool clipboardHasFiles_ = false;
    bool closed_ = false;
    // Paths of ShowPaths still to reach and check.
    std::deque<std::string> pathsToCheck_;
    std::string firstPathToShow_;
    bool awaitingCheck_ = false;
    // Status bar pane: what the folder commands act on.
    QLabel* choicePane_ = nullptr;

    // Desktop notifications and the launcher entry's progress.
    void ConnectDesktop();
    // A run ended: a notification when the window is not active.
    void NotifyJobEnded(int row);
    void UpdateLauncher();
    // Shows the window (restored if minimized) above the others, active.
    void BringToFront();
    CDesktopNotifier* notifier_ = nullptr;
    std::unique_ptr<CLauncherProgress> launcher_;

    // The status bar's hint about scheduled jobs waiting for Start.
    void ShowWaitingHint();
    QString waitingHint_;
};

}  // namespace kv::app
