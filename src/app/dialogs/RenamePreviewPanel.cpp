/*
 * Shows a rename job's preview, at most kMaxEntries items, which PreviewRename computes on a
 * worker thread. Request and ShowProblem only record what is waiting and restart a single-shot
 * debounce timer, so quick edits lead to one run. On timeout, a waiting problem is shown at once,
 * a waiting job starts, or a running preview is cancelled and its end starts the waiting one. A
 * generation counter, bumped on every request, marks which result is still current.
 */
#include "app/dialogs/RenamePreviewPanel.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/VolumeTable.h"

namespace kv {
namespace app {

namespace {
// Marks of the listed items: failures stand out most, taken names less.
const QColor kFailureColor(0xb0, 0x00, 0x20);
const QColor kTakenColor(0xa0, 0x58, 0x00);
}  // namespace

CRenamePreviewPanel::CRenamePreviewPanel(IFileSystem* fs, const IVolumeTable* volumes,
                                         QWidget* parent)
    : QWidget(parent), fs_(fs != nullptr ? fs : &IFileSystem::Default()), volumes_(volumes) {
    if (volumes_ == nullptr) {
        ownVolumes_ = std::make_unique<MountInfoVolumeTable>();
        volumes_ = ownVolumes_.get();
    }
    status_ = new QLabel(this);
    status_->setObjectName("previewStatus");
    status_->setWordWrap(true);
    list_ = new QListWidget(this);
    list_->setObjectName("previewList");
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(status_);
    layout->addWidget(list_, 1);

    // Each Request or ShowProblem restarts the timer, so a run starts only after kDebounceMs pass
    // with no new request.
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMs);
    connect(&debounce_, &QTimer::timeout, this, [this] {
        // Nothing is waiting when ShowWaitingProblem or StartWaiting has already taken it.
        if (!hasWaiting_) return;
        if (!waitingProblem_.isEmpty()) {
            ShowWaitingProblem();
            return;
        }
        // The running preview is out of date: stop it; its end starts ours.
        if (running_) {
            runningCancel_->Cancel();
            return;
        }
        StartWaiting();
    });
    connect(&watcher_, &QFutureWatcher<Result>::finished, this, [this] { OnFinished(); });
}

CRenamePreviewPanel::~CRenamePreviewPanel() {
    // The timer is stopped first so that its timeout cannot start a run while the panel is being
    // destroyed.
    debounce_.stop();
    if (running_) {
        runningCancel_->Cancel();
        // The worker reads fs_ and volumes_; waiting keeps them alive until it ends.
        watcher_.waitForFinished();
    }
}

void CRenamePreviewPanel::Request(const CJob& job) {
    ++generation_;
    waitingJob_ = job;
    waitingProblem_.clear();
    hasWaiting_ = true;
    status_->setText(tr("Updating the preview..."));
    debounce_.start();
}

void CRenamePreviewPanel::ShowProblem(const QString& reason) {
    ++generation_;  // whatever runs now is out of date
    hasWaiting_ = true;
    // Unlike Request, this leaves the status text alone until the timer fires.
    waitingProblem_ = reason;
    debounce_.start();
}

void CRenamePreviewPanel::ShowWaitingProblem() {
    hasWaiting_ = false;
    // The cancelled run's result carries an older generation, so OnFinished drops it.
    if (running_) runningCancel_->Cancel();
    shown_.clear();
    list_->clear();
    status_->setText(waitingProblem_);
    emit Shown();
}

void CRenamePreviewPanel::StartWaiting() {
    hasWaiting_ = false;
    running_ = true;
    auto cancel = std::make_shared<CRenamePreviewCancel>();
    runningCancel_ = cancel;
    const quint64 generation = generation_;
    IFileSystem* fs = fs_;
    const IVolumeTable* volumes = volumes_;
    // The job is copied into the lambda; later requests change only waitingJob_.
    watcher_.setFuture(QtConcurrent::run([job = waitingJob_, generation, fs, volumes, cancel] {
        Result result;
        result.generation = generation;
        RenamePreviewOptions options;
        options.maxEntries = kMaxEntries;
        // Items that keep their name because the wanted one is taken are listed too.
        options.includeSkipped = true;
        options.cancel = cancel.get();
        result.code = PreviewRename(job, *fs, *volumes, &result.entries, options);
        return result;
    }));
}

void CRenamePreviewPanel::OnFinished() {
    running_ = false;
    const Result result = watcher_.result();
    // A result is shown only when no newer request was made and nothing is waiting.
    if (result.generation == generation_ && !hasWaiting_) Show(result);
    // A request that arrived during the run starts now. If its debounce is still counting, the
    // timeout starts it instead.
    if (hasWaiting_ && !debounce_.isActive()) StartWaiting();
}

void CRenamePreviewPanel::Show(const Result& result) {
    shown_ = result.entries;
    list_->clear();
    for (const RenamePreviewEntry& entry : shown_) {
        const QString oldName = QString::fromStdString(path::FileName(entry.oldPath));
        const QString wanted = QString::fromStdString(entry.wantedName);
        QString newName = QString::fromStdString(entry.newName);
        QString tip = QString::fromStdString(entry.oldPath);
        QColor mark;
        // Skipped is checked before error, so a skipped entry that also has an error text is
        // marked as taken, not as failed.
        if (entry.skipped) {
            newName = oldName;
            tip += QLatin1Char('\n') +
                   tr("The name %1 is taken, so the item keeps its name.").arg(wanted) +
                   QLatin1Char('\n') + QString::fromStdString(entry.error);
            mark = kTakenColor;
        } else if (!entry.error.empty()) {
            // A failure with no wanted name shows "(fails)" as its new name.
            newName = wanted.isEmpty() ? tr("(fails)") : wanted;
            tip += QLatin1Char('\n') + QString::fromStdString(entry.error);
            mark = kFailureColor;
        } else if (!wanted.isEmpty() && wanted != newName) {
            tip +=
                QLatin1Char('\n') +
                tr("The name %1 is taken, so the item gets the free name %2.").arg(wanted, newName);
            mark = kTakenColor;
        }
        QString line = oldName + QStringLiteral(" -> ") + newName;
        // A photo without a date taken (or not a photo at all) was dated or
        // ordered by its modification time.
        if (entry.noDateTaken) line += QLatin1Char(' ') + tr("(no date taken: date modified used)");
        auto* item = new QListWidgetItem(line, list_);
        item->setToolTip(tip);
        if (mark.isValid()) item->setForeground(mark);
    }
    if (shown_.empty())
        status_->setText(tr("No item gets a new name."));
    else if (static_cast<int>(shown_.size()) >= kMaxEntries)
        status_->setText(tr("The first %1 items and their new names:").arg(kMaxEntries));
    else
        status_->setText(tr("The items and their new names:"));
    emit Shown();
}

QStringList CRenamePreviewPanel::ShownLines() const {
    QStringList lines;
    // These are the displayed lines, including any "(no date taken ...)" note.
    for (int i = 0; i < list_->count(); ++i) lines.push_back(list_->item(i)->text());
    return lines;
}

QString CRenamePreviewPanel::StatusText() const {
    return status_->text();
}

}  // namespace app
}  // namespace kv
