/*
 * Plans a job on a worker thread and shows the outcome. Request resets the panel, hides it for
 * jobs CanPlan rejects, and runs PlanJob and CheckSpace through QtConcurrent::run on a copy of the
 * job. OnFinished then fills the totals, the shortage warning and the Delete preview. A generation
 * counter, bumped by Request and by Stop, tags each run, so a result whose generation no longer
 * matches is dropped. A shared cancel object lets the GUI thread stop the worker.
 */
#include "app/dialogs/PlanSummaryPanel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/dialogs/PlanListModel.h"
#include "platform/FileSystem.h"
#include "platform/VolumeTable.h"

namespace kv {
namespace app {

namespace {
const QColor kWarningColor(0xb0, 0x00, 0x20);
}  // namespace

CPlanSummaryPanel::CPlanSummaryPanel(IFileSystem* fs, const IVolumeTable* volumes, QWidget* parent)
    : QWidget(parent), fs_(fs != nullptr ? fs : &IFileSystem::Default()), volumes_(volumes) {
    if (volumes_ == nullptr) {
        // Without a given volume table the panel makes its own. ownVolumes_ keeps it alive for the
        // worker, which holds only the raw pointer.
        ownVolumes_ = std::make_unique<MountInfoVolumeTable>();
        volumes_ = ownVolumes_.get();
    }
    totals_ = new QLabel(this);
    totals_->setObjectName("planTotals");
    totals_->setWordWrap(true);
    space_ = new QLabel(this);
    space_->setObjectName("planSpace");
    space_->setWordWrap(true);
    QPalette warning = space_->palette();
    warning.setColor(QPalette::WindowText, kWarningColor);
    space_->setPalette(warning);
    space_->hide();
    deletedModel_ = new QStringListModel(this);
    deleted_ = new QListView(this);
    deleted_->setObjectName("planDeleted");
    deleted_->setModel(deletedModel_);
    deleted_->setUniformItemSizes(true);
    // Long paths lose their middle, never the file's name and size.
    deleted_->setTextElideMode(Qt::ElideMiddle);
    deleted_->setSelectionMode(QAbstractItemView::NoSelection);
    deleted_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list stays hidden until a Delete plan has entries to list.
    deleted_->hide();
    showList_ = new QPushButton(tr("Show &List..."), this);
    showList_->setObjectName("planShowList");
    showList_->setEnabled(false);
    connect(showList_, &QPushButton::clicked, this, [this] { ShowList(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(showList_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(totals_);
    layout->addWidget(space_);
    layout->addWidget(deleted_, 1);
    layout->addLayout(buttons);
    connect(&watcher_, &QFutureWatcher<Result>::finished, this, [this] { OnFinished(); });
}

CPlanSummaryPanel::~CPlanSummaryPanel() {
    if (running_) {
        runningCancel_->Cancel();
        // The worker reads fs_ and volumes_, and volumes_ may be ownVolumes_; waiting keeps them
        // alive until the worker ends.
        watcher_.waitForFinished();
    }
}

void CPlanSummaryPanel::Request(const CJob& job) {
    // Stop cancels an older run and bumps the generation; the bump that follows gives this request
    // a number of its own.
    Stop();
    ++generation_;
    job_ = job;
    plan_ = JobPlan();
    space_->hide();
    deleted_->hide();
    deletedModel_->setStringList({});
    showList_->setEnabled(false);
    // When CanPlan is false the panel is hidden and no run starts; the state cleared above stays
    // cleared.
    setVisible(CanPlan(job));
    if (!CanPlan(job)) return;
    totals_->setText(tr("Counting..."));
    running_ = true;
    // Each run gets a fresh cancel object. The lambda's shared_ptr keeps it alive for that worker
    // even after runningCancel_ moves on to a newer run.
    auto cancel = std::make_shared<CPlanCancel>();
    runningCancel_ = cancel;
    const quint64 generation = generation_;
    IFileSystem* fs = fs_;
    const IVolumeTable* volumes = volumes_;
    // The lambda copies the job and the pointers, so a later Request does not change what this
    // worker reads.
    watcher_.setFuture(QtConcurrent::run([job, generation, fs, volumes, cancel] {
        Result result;
        result.generation = generation;
        PlanOptions options;
        options.cancel = cancel.get();
        result.code = PlanJob(job, *fs, *volumes, &result.plan, options);
        // A stopped plan is incomplete, so its space check is skipped.
        if (result.code != ExecResult::kStopped)
            result.shortages = CheckSpace(job, result.plan.totals, *volumes);
        return result;
    }));
}

void CPlanSummaryPanel::Stop() {
    if (!running_) return;
    runningCancel_->Cancel();
    // running_ stays true until OnFinished, so IsPending still reports the cancelled run.
    ++generation_;  // its result is dropped
}

void CPlanSummaryPanel::OnFinished() {
    running_ = false;
    Result result = watcher_.result();
    // A stale result is dropped; running_ has already been cleared.
    if (result.generation != generation_) return;
    plan_ = std::move(result.plan);
    totals_->setText(TotalsWords(job_, plan_.totals));
    QStringList shortages;
    for (const SpaceShortage& shortage : result.shortages) shortages << ShortageWords(shortage);
    space_->setText(shortages.join(QLatin1Char('\n')));
    space_->setVisible(!shortages.isEmpty());
    if (job_.operation == JobOperation::DELETE) {
        QStringList lines;
        for (const PlanEntry& entry : plan_.entries) {
            // Only the first kDeleteEntriesShown deleted entries are listed. With 25 deleted
            // entries, for example, 10 lines appear and then "... and 15 more".
            if (lines.size() >= kDeleteEntriesShown) break;
            if (entry.kind == PlanKind::kDeleted) lines << EntryText(entry);
        }
        const int64_t deleted = plan_.totals.Count(PlanKind::kDeleted);
        if (deleted > lines.size())
            lines << tr("... and %Ln more", "", static_cast<int>(deleted - lines.size()));
        deletedModel_->setStringList(lines);
        deleted_->setVisible(!lines.isEmpty());
    }
    // Show List... is enabled only when the plan has at least one entry.
    showList_->setEnabled(!plan_.entries.empty());
    emit Shown();
}

QString CPlanSummaryPanel::TotalsText() const {
    return totals_->text();
}

QString CPlanSummaryPanel::SpaceText() const {
    // A hidden warning reads as empty even if the label still holds an earlier text.
    return space_->isHidden() ? QString() : space_->text();
}

QStringList CPlanSummaryPanel::ShownEntries() const {
    return deletedModel_->stringList();
}

void CPlanSummaryPanel::ShowList() {
    QDialog dialog(this);
    dialog.setObjectName("planListDialog");
    dialog.setWindowTitle(tr("Planned Changes"));
    auto* view = new QListView(&dialog);
    view->setObjectName("planList");
    view->setUniformItemSizes(true);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model takes its own copy of plan_ and is owned by the view, so it goes away with the
    // dialog.
    view->setModel(new CPlanListModel(plan_, view));
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(close, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(totals_->text(), &dialog));
    layout->addWidget(view, 1);
    layout->addWidget(close);
    dialog.resize(640, 420);
    dialog.exec();
}

QString CPlanSummaryPanel::EntryText(const PlanEntry& entry) {
    // The core's tab becomes two spaces, giving lines like "+ /path  1.2 MB".
    return QString::fromStdString(PlanEntryLine(entry))
        .replace(QLatin1Char('\t'), QStringLiteral("  "));
}

QString CPlanSummaryPanel::TotalsWords(const CJob& job, const PlanTotals& totals) {
    const QString bytes = QString::fromStdString(ByteSizeText(totals.bytesToWrite));
    const auto count = [&](PlanKind kind) { return static_cast<int>(totals.Count(kind)); };
    QStringList parts;
    if (job.operation == JobOperation::DELETE) {
        // A count of 1 picks the singular source string; %Ln also lets a translation choose its
        // own plural form.
        parts << (count(PlanKind::kDeleted) == 1
                      ? tr("%Ln item to delete", "", 1)
                      : tr("%Ln items to delete", "", count(PlanKind::kDeleted)));
        parts << tr("%1 in all").arg(QString::fromStdString(ByteSizeText(totals.bytesToDelete)));
    } else {
        const int files = static_cast<int>(totals.filesToWrite);
        parts << (files == 1 ? tr("%Ln file", "", 1) : tr("%Ln files", "", files));
        // Jobs other than Delete report filesToWrite and bytesToWrite, worded "to move" for MOVE
        // and "to copy" otherwise. For example, 3 files of 1.2 MB with 2 kept give "3 files, 1.2
        // MB to copy, 2 unchanged".
        parts << (job.operation == JobOperation::MOVE ? tr("%1 to move").arg(bytes)
                                                      : tr("%1 to copy").arg(bytes));
        if (count(PlanKind::kDeleted) > 0)
            parts << tr("%Ln to delete", "", count(PlanKind::kDeleted));
        if (count(PlanKind::kKept) > 0) parts << tr("%Ln unchanged", "", count(PlanKind::kKept));
        if (count(PlanKind::kConflict) > 0)
            parts << tr("%Ln left alone", "", count(PlanKind::kConflict));
    }
    // Failures are counted for every operation and always come last.
    if (count(PlanKind::kFailed) > 0) parts << tr("%Ln will fail", "", count(PlanKind::kFailed));
    return parts.join(tr(", "));
}

QString CPlanSummaryPanel::ShortageWords(const SpaceShortage& shortage) {
    return tr("Needs %1, %2 free on %3")
        .arg(QString::fromStdString(ByteSizeText(shortage.needed)),
             QString::fromStdString(ByteSizeText(shortage.available)),
             QString::fromStdString(shortage.where));
}

}  // namespace app
}  // namespace kv
