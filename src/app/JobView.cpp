/*
 * A job list view that shows CJobListModel and turns menu commands into scheduler calls, keeping
 * the selection and the two status-bar panes in step. The constructor makes the model the
 * scheduler's listener, and the destructor removes it again. Model signals are relayed as
 * statusText for pane 0 (last file) and pane 1 (last error), and as selectedJobChanged and
 * commandStatesChanged. Each command pairs a Can check, which the scheduler decides for the
 * selected row, with an action that checks again before acting. Commands that open a modal dialog
 * look the job up again by pointer afterwards, because the list may change while the dialog is
 * open.
 */
#include "app/JobView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "app/JobListModel.h"
#include "app/JobProgressDelegate.h"
#include "app/KestrovaneApp.h"
#include "app/dialogs/ConflictDialog.h"
#include "app/dialogs/DialogFixDrivers.h"
#include "app/dialogs/DialogJob.h"
#include "app/dialogs/ErrorListDialog.h"
#include "jobs/ConflictDecisions.h"
#include "jobs/JobErrorLog.h"
#include "jobs/JobOptionCheck.h"
#include "jobs/JobText.h"

namespace kv::app {

CJobView::CJobView(CKestrovaneApp& app, QWidget* parent)
    : QTreeView(parent), app_(app), model_(new CJobListModel(app.Manager(), this)) {
    // setModel must come first, because it creates the selection model that the connections below
    // use.
    setModel(model_);
    setItemDelegate(new CJobProgressDelegate(CJobListModel::kPercentColumn, this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    ApplyColumnWidths();
    // The model receives scheduler notifications from here on, and the destructor detaches it
    // before the model, a child of this view, is destroyed.
    app_.Scheduler().SetListener(model_);

    // A new selection shows that job's last error in pane 1 and prompts command states to be
    // recomputed.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        ShowSelectedError();
        emit selectedJobChanged();
        emit commandStatesChanged();
    });
    // After a reset the selection may refer to a different job, so listeners read it again.
    connect(model_, &CJobListModel::modelReset, this, [this] {
        emit selectedJobChanged();
        emit commandStatesChanged();
    });
    connect(model_, &CJobListModel::jobStatesChanged, this, &CJobView::commandStatesChanged);
    connect(model_, &CJobListModel::progressText, this,
            [this](const QString& lastFile, const QString& lastError) {
                emit statusText(0, lastFile);
                emit statusText(1, lastError);
            });
    // The model emits this after progressText, so pane 1 ends up showing the selected job's error
    // rather than the ended job's error.
    connect(model_, &CJobListModel::jobEnded, this, [this] {
        emit statusText(0, QString());
        ShowSelectedError();
    });
    // A job that stopped with conflicts set aside asks about them, once the
    // end of the run has been dealt with.
    connect(model_, &CJobListModel::jobEnded, this, [this](int index) {
        const CJob* job = app_.Manager().At(index);
        if (!askOnConflicts_ || job == nullptr || job->status.decisions_waiting <= 0) return;
        QTimer::singleShot(0, this, [this, job] {
            // The row is found again by pointer. If the job has left the list, nothing is asked.
            const int row = app_.Manager().IndexOf(job);
            if (row < 0) return;
            SelectRow(row);
            ResolveConflicts();
        });
    });
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && CanEditProperties()) Properties();
    });
}

CJobView::~CJobView() {
    app_.Scheduler().SetListener(nullptr);
}

// Example: with a longest status text of 120 px, a 16 px icon and a margin of 2, the width is 120
// + 16 + 12 = 148.
int CJobView::StatusColumnWidth() const {
    // The longest status text of the current language, after the warning
    // sign of a job that finished with errors, with the cell's margins.
    const QFontMetrics metrics(font());
    int text = 0;
    for (const QString& status : CJobListModel::StatusTexts())
        text = std::max(text, metrics.horizontalAdvance(status));
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int icon = iconSize().isValid() && iconSize().width() > 0
                         ? iconSize().width()
                         : style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    return text + icon + 6 * margin;
}

// Example: at 144 dots per inch the scale is 1.5, so a default of 250 becomes int(375 + 0.5) =
// 375, unless the header text needs more.
void CJobView::ApplyColumnWidths() {
    // The widths are given at 96 dots per inch; a column is never narrower
    // than its header text, whose length depends on the language, and the
    // Status column holds its longest text.
    const double scale = logicalDpiX() / 96.0;
    for (int column = 0; column < CJobListModel::kColumnCount; ++column) {
        int width = std::max(int(CJobListModel::DefaultWidth(column) * scale + 0.5),
                             header()->sectionSizeHint(column));
        if (column == CJobListModel::kStatusColumn) width = std::max(width, StatusColumnWidth());
        header()->resizeSection(column, width);
    }
}

// Selection is single and by row, so the first selected row is the only one. Returns -1 when
// nothing is selected.
int CJobView::SelectedIndex() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Any out-of-range row, including -1, clears the selection. A valid row becomes current and
// selected, and is scrolled into view.
void CJobView::SelectRow(int row) {
    if (row < 0 || row >= model_->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

// Selects the job that a list change moved or created, then prompts command states to be
// recomputed.
void CJobView::AfterListChange(int rowToSelect) {
    SelectRow(rowToSelect);
    emit commandStatesChanged();
}

// Returns false when there are no sources, when the options check fails (after informing the
// user), or when the wizard is cancelled. The check runs before ABORT_ON_ERROR is set and before
// the wizard opens. The job gets its id before the wizard, and it joins the list as SCHEDULED or
// NEW depending on the wizard's run-immediately choice.
bool CJobView::CreateJob(JobOperation operation, const std::vector<std::string>& sources,
                         const std::string& target, bool toTrash) {
    if (sources.empty()) return false;
    CJobManager& manager = app_.Manager();
    auto job = std::make_unique<CJob>();
    job->operation = operation;
    job->flags = CJob::DefaultFlags(operation);
    // Delete moves to the Trash by default in the desktop program, as file
    // managers do; Shift+Delete asks and deletes for good.
    if (operation == JobOperation::DELETE && toTrash) job->SetFlag(USE_TRASH, true);
    job->sources = sources;
    job->target = target;
    // Compress and decompress jobs do not take the view's backup drive.
    if (operation != JobOperation::COMPRESS && operation != JobOperation::DECOMPRESS)
        job->backup = backupDrive_;
    const CJobMessage problem = CheckJobOptions(*job, manager.Volumes(), kJobSourceOptions);
    if (!problem.ok()) {
        app_.Prompter().Inform(problem);
        return false;
    }
    job->SetFlag(ABORT_ON_ERROR, true);
    // The wizard asks about existing extracted files rather than keeping
    // or replacing them silently.
    if (operation == JobOperation::DECOMPRESS) job->on_conflict = ConflictPolicy::kAsk;
    job->id = manager.NewJobId();
    bool runImmediately = true;
    if (!RunJobWizard(window(), *job, true, app_.WizardServices(), &runImmediately)) return false;
    job->state = runImmediately ? JobState::SCHEDULED : JobState::NEW;
    // AddJob returns the new row, which becomes the selection.
    const int row = app_.Scheduler().AddJob(std::move(job));
    AfterListChange(row);
    setFocus();
    return true;
}

// The first scheduled job that is not running, or -1 if there is none.
int CJobView::FirstWaitingIndex() const {
    const CJobManager& manager = app_.Manager();
    for (int i = 0; i < manager.Count(); ++i) {
        const CJob* job = manager.At(i);
        if (job->state == JobState::SCHEDULED && !manager.IsRunning(*job)) return i;
    }
    return -1;
}

// Returns 0 while any job runs. Otherwise it counts every scheduled job.
int CJobView::WaitingCount() const {
    const CJobManager& manager = app_.Manager();
    if (app_.Scheduler().IsJobRunning()) return 0;
    int count = 0;
    for (int i = 0; i < manager.Count(); ++i) {
        if (manager.At(i)->state == JobState::SCHEDULED) ++count;
    }
    return count;
}

// Start acts on the selected job, or on the first waiting job when nothing is selected.
int CJobView::StartIndex() const {
    const int selected = SelectedIndex();
    return selected >= 0 ? selected : FirstWaitingIndex();
}

bool CJobView::CanStart() const {
    return app_.Scheduler().CanStart(StartIndex());
}
bool CJobView::CanPause() const {
    return app_.Scheduler().CanPause(SelectedIndex());
}
bool CJobView::CanRestart() const {
    return app_.Scheduler().CanRestart(SelectedIndex());
}
bool CJobView::CanChangeDrives() const {
    return app_.Scheduler().CanChangeDrives(SelectedIndex());
}
bool CJobView::CanMoveUp() const {
    return app_.Scheduler().CanMoveUp(SelectedIndex());
}
bool CJobView::CanMoveDown() const {
    return app_.Scheduler().CanMoveDown(SelectedIndex());
}
bool CJobView::CanDelete() const {
    return app_.Scheduler().CanDelete(SelectedIndex());
}
bool CJobView::CanEditProperties() const {
    return app_.Scheduler().CanEditProperties(SelectedIndex());
}

void CJobView::Start() {
    const int index = StartIndex();
    if (!app_.Scheduler().CanStart(index)) return;
    // The job pointer is kept so its row can be found again after the start, rather than assuming
    // its index did not change.
    const CJob* job = app_.Manager().At(index);
    const bool chosen = SelectedIndex() >= 0;
    if (!app_.Scheduler().Start(index)) return;
    // Without a selection the first waiting job started: its row shows which.
    if (!chosen) SelectRow(app_.Manager().IndexOf(job));
}

void CJobView::Pause() {
    if (CanPause()) app_.Scheduler().Pause(SelectedIndex());
}

void CJobView::Restart() {
    if (CanRestart()) app_.Scheduler().Restart(SelectedIndex());
}

void CJobView::ChangeDrives() {
    const int row = SelectedIndex();
    // The row is read before the check, and CanChangeDrives checks the same selection.
    if (!CanChangeDrives()) return;
    CJob* job = app_.Manager().At(row);
    ChosenDrives chosen;
    if (!RunChangeDriversDialog(window(), *job, app_.Manager().Volumes(), &chosen)) return;
    // The list may have changed while the dialog was open.
    const int index = app_.Manager().IndexOf(job);
    if (index < 0) return;
    app_.Scheduler().ChangeDrives(index, chosen.source, chosen.target, chosen.backup);
}

void CJobView::MoveUp() {
    const int row = SelectedIndex();
    // The selection follows the moved job.
    if (CanMoveUp() && app_.Scheduler().MoveUp(row)) AfterListChange(row - 1);
}

void CJobView::MoveDown() {
    const int row = SelectedIndex();
    if (CanMoveDown() && app_.Scheduler().MoveDown(row)) AfterListChange(row + 1);
}

void CJobView::Delete() {
    const int row = SelectedIndex();
    if (!CanDelete() || !app_.Scheduler().Delete(row)) return;
    const int count = app_.Manager().Count();
    // The job that took the deleted row's place is selected, or the last row if the deleted job
    // was last. Example: deleting row 3 of four leaves three jobs and selects row 2. An empty list
    // gives -1, which clears the selection.
    AfterListChange(row < count ? row : count - 1);
}

void CJobView::Properties() {
    const int row = SelectedIndex();
    if (!CanEditProperties()) return;
    CJob* job = app_.Manager().At(row);
    // The wizard edits a copy, so cancelling leaves the job untouched.
    CJob edited(*job);
    bool runImmediately = true;
    if (!RunJobWizard(window(), edited, false, app_.WizardServices(), &runImmediately)) return;
    const int index = app_.Manager().IndexOf(job);
    if (index < 0) return;
    app_.Scheduler().ApplyProperties(index, edited, runImmediately);
}

void CJobView::ShowSelectedError() {
    const int row = SelectedIndex();
    emit statusText(1,
                    row >= 0 ? model_->CellText(row, CJobListModel::kLastErrorColumn) : QString());
}

// True when the job counted failed files, or when its error file exists and is not empty.
bool CJobView::CanShowErrors() const {
    const CJob* job = app_.Manager().At(SelectedIndex());
    if (job == nullptr) return false;
    if (job->status.error_files > 0) return true;
    FileInfo info;
    return app_.Manager().FileSystem().Stat(app_.Manager().ErrorFilePath(*job), &info).ok() &&
           info.size > 0;
}

void CJobView::ShowErrors() {
    const CJob* job = app_.Manager().At(SelectedIndex());
    if (job == nullptr) return;
    std::vector<JobErrorEntry> entries;
    const Status loaded =
        CJobErrorLog(app_.Manager().FileSystem(), app_.Manager().ErrorFilePath(*job))
            .Load(&entries);
    // When the error list cannot be loaded, a warning names the reason and no dialog opens.
    if (!loaded.ok()) {
        QMessageBox::warning(window(), tr("Show Errors"),
                             tr("The error list cannot be read: %1")
                                 .arg(QString::fromStdString(
                                     ErrorText(loaded, app_.Manager().ErrorFilePath(*job)))));
        return;
    }
    CErrorListDialog dialog(QString::fromStdString(SourcesText(*job, false)), entries, window());
    dialog.exec();
}

bool CJobView::CanResolveConflicts() const {
    const CJob* job = app_.Manager().At(SelectedIndex());
    return job != nullptr && !app_.Manager().IsRunning(*job) && job->status.decisions_waiting > 0;
}

// After the dialog is accepted, the job's status is updated with the number of decisions still
// waiting, and the job is started again. This is skipped if the job has left the list or started
// running meanwhile.
void CJobView::ResolveConflicts() {
    if (!CanResolveConflicts()) return;
    CJobManager& manager = app_.Manager();
    CJob* job = manager.At(SelectedIndex());
    CConflictDialog dialog(manager.FileSystem(),
                           CConflictDecisions::PathFor(manager.DataFolder(), job->id), window());
    if (dialog.exec() != QDialog::Accepted) return;
    // The list may have changed while the dialog was open.
    const int index = manager.IndexOf(job);
    if (index < 0 || manager.IsRunning(*job)) return;
    CJobStatus status = job->status;
    status.decisions_waiting = dialog.WaitingAfter();
    manager.UpdateStatus(*job, status);
    app_.Scheduler().Start(index);
    emit commandStatesChanged();
}

bool CJobView::CanUndo() const {
    const CJob* job = app_.Manager().At(SelectedIndex());
    return job != nullptr && app_.Manager().UndoRefusalOf(*job) == CJobManager::UndoRefusal::kNone;
}

// kNothing means nothing is recorded to undo. Any other refusal means the record could not be
// read, and recordError explains why. On success, the row the scheduler reports in undoIndex is
// selected.
void CJobView::Undo() {
    if (!CanUndo()) return;
    int undoIndex = -1;
    Status recordError;
    const CJobManager::UndoRefusal refusal =
        app_.Scheduler().Undo(SelectedIndex(), &undoIndex, &recordError);
    if (refusal == CJobManager::UndoRefusal::kNothing) {
        QMessageBox::information(window(), tr("Undo"),
                                 tr("The selected job made no changes that can be undone."));
        return;
    }
    if (refusal != CJobManager::UndoRefusal::kNone) {
        QMessageBox::warning(window(), tr("Undo"),
                             tr("The changes of the selected job cannot be read: %1")
                                 .arg(QString::fromStdString(recordError.Message())));
        return;
    }
    AfterListChange(undoIndex);
    setFocus();
}

QString CJobView::SourceToLocate() const {
    // The command is named for the source: the first one, whatever the
    // operation (the target of a COPY is not where its files come from).
    const CJob* job = app_.Manager().At(SelectedIndex());
    if (job == nullptr || job->sources.empty()) return {};
    return QString::fromStdString(job->sources.front());
}

// A tip whose lines all fit is returned as plain text. Otherwise it is HTML-escaped, so characters
// such as angle brackets in paths show as written, its line breaks become br tags, and it is put
// in a table kTooltipWidth wide so the tooltip wraps at that width.
QString CJobView::TooltipText(const QString& tip, const QFontMetrics& metrics) {
    bool fits = true;
    for (const QString& line : tip.split('\n'))
        fits = fits && metrics.horizontalAdvance(line) <= kTooltipWidth;
    if (fits) return tip;
    QString html = tip.toHtmlEscaped();
    html.replace('\n', QStringLiteral("<br>"));
    return QStringLiteral(
               "<table width=\"%1\" cellspacing=\"0\" cellpadding=\"0\"><tr><td>%2"
               "</td></tr></table>")
        .arg(kTooltipWidth)
        .arg(html);
}

bool CJobView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTreeView::viewportEvent(event);
    // The tip belongs to the cell under the mouse and goes when the mouse
    // leaves that cell.
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    // A position outside any cell counts as having no tip.
    const QString tip = index.isValid() ? model_->GetTip(index.row(), index.column()) : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        // Hides any tip left from another cell, and reports the event as handled.
        event->ignore();
        return true;
    }
    // Passing the cell's rectangle makes the tip close when the mouse leaves that cell.
    QToolTip::showText(help->globalPos(), TooltipText(tip, QFontMetrics(QToolTip::font())),
                       viewport(), visualRect(index));
    return true;
}

void CJobView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    // Right-clicking a row selects it first, so the menu's commands apply to that row. The menu
    // still opens over empty space.
    if (index.isValid()) SelectRow(index.row());
    if (contextMenu_) contextMenu_->exec(event->globalPos());
}

}  // namespace kv::app
