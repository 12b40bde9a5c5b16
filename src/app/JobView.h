#pragma once
// CJobView is the second pane of the main window: the job list (one row per
// job of the manager, in list order) and the host of the job commands. It
// creates jobs from chosen paths (the checks of a new job, the wizard, then
// the list), and carries Start, Pause, Restart, Drivers, Move Up / Down,
// Delete and Properties on the selected job through the scheduler, with the
// scheduler's enabling rules. Double click opens Properties; the right mouse
// button opens the "Job" menu. The selected job's last error goes to the
// status bar (the running job's while it reports progress, and the selected
// one's again when a run ends). Show Errors opens the selected job's error
// list.
//
// GUI thread only.

#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "jobs/Job.h"

class QMenu;

namespace kv::app {

class CKestrovaneApp;
class CJobListModel;

class CJobView final : public QTreeView {
    Q_OBJECT
  public:
    CJobView(CKestrovaneApp& app, QWidget* parent = nullptr);
    ~CJobView() override;

    CJobListModel& Model() { return *model_; }
    // The selected row, -1 when none.
    int SelectedIndex() const;
    void SelectRow(int row);
    // The menu shown on a right click (filled by the main window).
    void SetContextMenu(QMenu* menu) { contextMenu_ = menu; }

    // Builds a job of the operation on sources (and target for COPY and
    // MOVE), checks it, lets the wizard confirm it and adds it to the list;
    // false when it was refused or cancelled. A DELETE goes to the Trash
    // unless toTrash is false (the wizard shows the choice).
    bool CreateJob(JobOperation operation, const std::vector<std::string>& sources,
                   const std::string& target = {}, bool toTrash = true);
    // The backup drive that new jobs receive (empty: none).
    void SetBackupDrive(const std::string& drive) { backupDrive_ = drive; }

    // Start acts on the selected job; with none selected, on the first
    // scheduled job that waits (jobs left scheduled when the program closed
    // wait for the user's Start, they never start by themselves).
    bool CanStart() const;
    bool CanPause() const;
    bool CanRestart() const;
    bool CanChangeDrives() const;
    bool CanMoveUp() const;
    bool CanMoveDown() const;
    bool CanDelete() const;
    bool CanEditProperties() const;
    bool CanLocateSource() const { return !SourceToLocate().isEmpty(); }
    // The selected job's latest run left an error list (failed items, or
    // notes of what a target could not keep).
    bool CanShowErrors() const;

    void Start();
    void Pause();
    void Restart();
    void ChangeDrives();
    void MoveUp();
    void MoveDown();
    void Delete();
    void Properties();
    // Opens the selected job's error list (the list `kestrovane-cli show JOB
    // --errors` prints).
    void ShowErrors();
    // The path the folder tree should show for the selected job: its first
    // source.
    QString SourceToLocate() const;
    // The scheduled jobs that wait while none runs (0 while one runs): the
    // status bar asks the user to press Start for them.
    int WaitingCount() const;
    // The row of the first scheduled job that does not run, -1 when none.
    int FirstWaitingIndex() const;

    // The selected job waits for decisions about conflicts and is not
    // running.
    bool CanResolveConflicts() const;
    // Opens the conflict dialog for the selected job; its answers schedule
    // the job to apply them.
    void ResolveConflicts();
    // The selected job changed names or places, has run and was not undone.
    bool CanUndo() const;
    // Adds the job that puts back the selected job's changes and starts it
    // (or lets it wait its turn); says why when there is nothing to put back.
    void Undo();
    // Whether a job that stops with decisions waiting opens the dialog by
    // itself (on by default; tests turn it off).
    void SetAskOnConflicts(bool ask) { askOnConflicts_ = ask; }

    // The text a cell tooltip shows for tip: as it is when every line fits
    // in 400 pixels, else rich text that wraps at 400 pixels (line feeds
    // still break lines).
    static QString TooltipText(const QString& tip, const QFontMetrics& metrics);
    static constexpr int kTooltipWidth = 400;
    // The width the Status column needs for its longest text in the
    // current language and font.
    int StatusColumnWidth() const;

  signals:
    // The selection moved to another job (or to none).
    void selectedJobChanged();
    // Text for status-bar pane 0 (last file) and pane 1 (last error).
    void statusText(int pane, const QString& text);
    // Commands may have changed their enabling.
    void commandStatesChanged();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void ApplyColumnWidths();
    // The job Start acts on: the selected one, else the first waiting one.
    int StartIndex() const;
    void AfterListChange(int rowToSelect);
    // Status-bar pane 1: the selected job's last error (empty without one).
    void ShowSelectedError();

    CKestrovaneApp& app_;
    CJobListModel* model_;
    QMenu* contextMenu_ = nullptr;
    std::string backupDrive_;
    bool askOnConflicts_ = true;
};

}  // namespace kv::app
