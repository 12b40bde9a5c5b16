/*
 * Presents the job manager's jobs as a flat table model, working out each cell's text, tooltip,
 * icon and percent value from the job record only when a view asks for it. Scheduler notifications
 * tell views which rows changed. Progress reports are collected in pendingRows_ and flushed
 * together by the single-shot refreshTimer_. Job changes and job ends are signalled at once, and
 * they drop the row from the pending set so it is not repainted a second time. OnProgress records
 * the time-left estimate for one job, and OnJobEnded clears it.
 */
#include "app/JobListModel.h"

#include "app/AppIcons.h"
#include "app/CoreText.h"
#include "app/dialogs/DialogJob.h"
#include "jobs/JobText.h"
#include "jobs/StringTable.h"

namespace kv::app {

namespace {

// Converts the job layer's std::string values to QString, reading them as UTF-8.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The string-table id of each column's header.
constexpr int kHeaderIds[CJobListModel::kColumnCount] = {12, 19, 17, 16, 55, 18,
                                                         26, 15, 13, 14, 43, 44};
// The status column holds "Finished with errors" after a warning sign.
constexpr int kWidths[CJobListModel::kColumnCount] = {250, 150, 50,  100, 110, 80,
                                                      80,  200, 250, 60,  250, 250};
// This id is looked up in English and in the current language, so the Last file column can
// translate the placeholder the executor writes.
constexpr int kCalculatingTextId = 47;

}  // namespace

// Loads one icon for each operation value from 0 to 11. The timer is single-shot and OnProgress
// starts it only when it is idle, so pending rows are flushed at most once every kRefreshPeriodMs.
CJobListModel::CJobListModel(CJobManager& manager, QObject* parent)
    : QAbstractTableModel(parent), manager_(manager) {
    for (int op = 0; op < 12; ++op)
        icons_[op] = CAppIcons::Operation(static_cast<JobOperation>(op));
    warningIcon_ = CAppIcons::Warning();
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(kRefreshPeriodMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &CJobListModel::FlushPendingRows);
}

CJobListModel::~CJobListModel() = default;

// Any column outside the table gets 100.
int CJobListModel::DefaultWidth(int column) {
    return column >= 0 && column < kColumnCount ? kWidths[column] : 100;
}

// Feeds one scratch job through StateText for each case the column can show. That is the five
// states, the running form, finished with errors, and paused with 1 and with 99 waiting decisions,
// so one- and two-digit counts are both measured: nine texts in all.
QStringList CJobListModel::StatusTexts() {
    QStringList texts;
    CJob job;
    for (JobState state : {JobState::NEW, JobState::SCHEDULED, JobState::PAUSED, JobState::ERROR,
                           JobState::FINISHED}) {
        job.state = state;
        texts << Q(StateText(job, false));
    }
    // The job is still FINISHED from the loop, and true takes the running branch that CellText
    // selects through IsRunning.
    texts << Q(StateText(job, true));
    job.state = JobState::FINISHED;
    job.status.error_files = 1;
    texts << Q(StateText(job, false));
    job.state = JobState::PAUSED;
    for (int waiting : {1, 99}) {
        job.status.decisions_waiting = waiting;
        texts << Q(StateText(job, false));
    }
    return texts;
}

// The table is flat, so a valid parent has no rows.
int CJobListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : manager_.Count();
}

int CJobListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// Returns an empty text for a row the manager no longer has.
QString CJobListModel::CellText(int row, int column) const {
    const CJob* job = manager_.At(row);
    if (job == nullptr) return {};
    const CJobStatus& s = job->status;
    switch (column) {
        case kSourceColumn:
            return Q(SourcesText(*job, false));
        case kStatusColumn:
            return Q(StateText(*job, manager_.IsRunning(*job)));
        case kPercentColumn:
            return Q(PercentText(*job));
        case kTimeLeftColumn:
            // Shows the estimate only for the job that reported it last, and only while that job
            // runs, so a finished job or another row never shows a stale time.
            return job == timeLeftJob_ && manager_.IsRunning(*job) ? timeLeft_ : QString();
        case kProcessedColumn:
            return Q(ProcessedText(s));
        case kCompletedSizeColumn:
            return Q(SizeText(s.transferred_bytes + s.skipped_bytes, false));
        case kTotalSizeColumn:
            return Q(SizeText(s.total_bytes, false));
        case kFinishedFilesColumn:
            return Q(CounterSummary(*job));
        case kTargetColumn:
            return Q(job->target);
        case kBackupColumn:
            return Q(job->backup);
        case kLastFileColumn:
            // The executor's counting phase names itself in English.
            if (s.last_file == EnglishStringText(kCalculatingTextId))
                return Q(std::string(StringText(kCalculatingTextId)));
            return Q(s.last_file);
        case kLastErrorColumn:
            return Q(s.last_error);
        default:
            return {};
    }
}

// The running check hides the warning while a finished job is being run again.
bool CJobListModel::FinishedWithErrors(int row) const {
    const CJob* job = manager_.At(row);
    return job != nullptr && job->state == JobState::FINISHED && job->status.error_files > 0 &&
           !manager_.IsRunning(*job);
}

// Tips pass true to SourcesText and SizeText, which is the long form of the cell text. Status,
// Percent, Time left and Backup fall to the default case, so they have no tip.
QString CJobListModel::GetTip(int row, int column) const {
    const CJob* job = manager_.At(row);
    if (job == nullptr) return {};
    const CJobStatus& s = job->status;
    switch (column) {
        case kSourceColumn:
            // The icon is the operation's own: a job with an encryption
            // choice ("Decrypt (check only)") names it above its sources.
            if (!CDialogJob::OptionNote(*job).isEmpty())
                return CDialogJob::JobDisplayName(*job) + "\n" + Q(SourcesText(*job, true));
            return Q(SourcesText(*job, true));
        case kProcessedColumn:
            return Q(ProcessedText(s));
        case kCompletedSizeColumn:
            return Q(SizeText(s.transferred_bytes + s.skipped_bytes, true));
        case kTotalSizeColumn:
            return Q(SizeText(s.total_bytes, true));
        case kFinishedFilesColumn:
            return Q(CounterSummary(*job));
        case kTargetColumn:
            return Q(job->target);
        case kLastFileColumn:
            // Reuses the cell text so the tip shows the same translated placeholder.
            return CellText(row, column);
        case kLastErrorColumn:
            return Q(s.last_error);
        default:
            return {};
    }
}

QVariant CJobListModel::data(const QModelIndex& index, int role) const {
    // Rejects rows past the manager's count before any At lookup below.
    if (!index.isValid() || index.row() >= manager_.Count()) return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return CellText(row, column);
        case Qt::ToolTipRole: {
            const QString tip = GetTip(row, column);
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        case Qt::DecorationRole:
            if (column == kSourceColumn) {
                const int op = static_cast<int>(manager_.At(row)->operation);
                // An operation value outside the loaded icons falls back to the first one.
                return op >= 0 && op < 12 ? icons_[op] : icons_[0];
            }
            if (column == kStatusColumn && FinishedWithErrors(row)) return warningIcon_;
            return {};
        case kPercentTenthsRole: {
            // No bar until the job has counted its work.
            const int tenths = PercentTenths(*manager_.At(row));
            // An invalid value tells the delegate to draw neither a bar nor text.
            return tenths == kPercentNotCounted ? QVariant() : QVariant(tenths);
        }
        case Qt::TextAlignmentRole:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant CJobListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only the horizontal header is labelled, and its text is looked up in the current language
    // each time.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return Q(std::string(StringText(kHeaderIds[section])));
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// Pending rows are discarded inside the reset because, after a list change, their indices may
// point at different jobs.
void CJobListModel::Reload() {
    beginResetModel();
    pendingRows_.clear();
    endResetModel();
}

// Silently drops rows that have gone since they were queued, and marks all twelve columns of a
// valid row.
void CJobListModel::EmitRowChanged(int row) {
    if (row < 0 || row >= manager_.Count()) return;
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

void CJobListModel::FlushPendingRows() {
    // The set is emptied before any receiver runs, so a report that arrives during the flush
    // starts a new batch.
    const QSet<int> rows = std::exchange(pendingRows_, {});
    for (int row : rows) EmitRowChanged(row);
}

// This row is signalled now, so it leaves the pending batch.
void CJobListModel::OnJobChanged(int index) {
    pendingRows_.remove(index);
    EmitRowChanged(index);
    emit jobStatesChanged();
}

void CJobListModel::OnListChanged() {
    Reload();
    emit jobStatesChanged();
}

// Example: reports at 0, 50 and 120 ms each queue their row, but only the first one starts the
// timer. At 200 ms, each queued row gets one dataChanged. The status-bar text goes out on every
// report, without throttling.
void CJobListModel::OnProgress(int index, const CJobStatus& status, const JobTiming& timing) {
    const CJob* job = manager_.At(index);
    if (job == nullptr) return;
    timeLeftJob_ = job;
    timeLeft_ = Q(TimeLeftText(*job, status, timing));
    emit progressText(CellText(index, kLastFileColumn), Q(status.last_error));
    pendingRows_.insert(index);
    // While the timer is running, restarting it would postpone the flush for as long as reports
    // keep arriving.
    if (!refreshTimer_.isActive()) refreshTimer_.start();
}

void CJobListModel::OnJobEnded(int index, ExecResult result) {
    // The estimate is cleared before the row is signalled, so the repaint shows no time left.
    timeLeftJob_ = nullptr;
    timeLeft_.clear();
    pendingRows_.remove(index);
    EmitRowChanged(index);
    if (const CJob* job = manager_.At(index))
        emit progressText(QString(), Q(job->status.last_error));
    emit jobEnded(index);
    emit jobStatesChanged();
}

}  // namespace kv::app
