// The job list's cells and tooltips: the texts of the list for sources,
// sizes, percentages and counter summaries, and a real COPY of a temporary
// tree watched through the model from Scheduled to Running to Finished, with
// its progress bar painted and its status-bar texts.

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "AppTestSupport.h"
#include "app/JobListModel.h"
#include "app/JobProgressDelegate.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/LanguageChooser.h"
#include "app/dialogs/ErrorListDialog.h"
#include "app/tree/FolderTreeView.h"
#include "app/tree/FolderView.h"

using namespace kv;
using namespace kv::app;

using M = CJobListModel;

class JobListModelTest : public QObject {
    Q_OBJECT
  private slots:
    void CellsAndTips_data();
    void CellsAndTips();
    void HeadersIconsAndWidths();
    void LongTooltipsWrapAt400Pixels();
    void RealCopyGoesFromScheduledToFinished();
    void CopyWithFailedItemsShowsItsErrors();
    void PercentAndBarWaitForTheCount_data();
    void PercentAndBarWaitForTheCount();
    void RowsKeepALineOfHeightThroughANameEncryption();
    void SeveralSourcesAreOneCentredLine();
    void PercentTextReadsOnTheBarAndTheSelection();
    void StatusColumnHoldsEveryStatus_data();
    void StatusColumnHoldsEveryStatus();
    void LocateSourceSelectsTheFirstSource();
    void WaitingJobsAreAnnouncedAndStartWithoutASelection();
    void EncryptionChoicesAreNamedAboveTheSources();
};

void JobListModelTest::CellsAndTips_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("sources");
    QTest::addColumn<qlonglong>("completed");
    QTest::addColumn<qlonglong>("total");
    QTest::addColumn<QList<int>>(
        "counters");  // files, folders, deleted files, deleted folders, errors
    QTest::addColumn<QStringList>("cells");  // source, percent, completed, total, summary
    QTest::addColumn<QStringList>("tips");   // source, completed, total

    QTest::newRow("three sources, new, no totals")
        << int(JobOperation::COPY) << 3 << 0LL << 0LL << QList<int>{0, 0, 0, 0, 0}
        << QStringList{"/s1;/s2;Total 3 files or folders.", "", "0 KB", "0 KB", "Copy 0 files"}
        << QStringList{"/s1\n/s2\n/s3", "0 KB", "0 KB"};
    QTest::newRow("copy half done")
        << int(JobOperation::COPY) << 1 << 1536LL << 3072LL << QList<int>{10, 2, 0, 0, 0}
        << QStringList{"/s1", "50.0%", "1.50 KB", "3 KB", "Copy 10 files, 2 folders"}
        << QStringList{"/s1", "1.50 KB (1,536 bytes)", "3 KB (3,072 bytes)"};
    QTest::newRow("copy with an error")
        << int(JobOperation::COPY) << 2 << 512LL << 1048576LL << QList<int>{10, 2, 0, 0, 1}
        << QStringList{"/s1;/s2", "0.0%", "512 B", "1 MB", "Copy 10 files, 2 folders; 1 errors"}
        << QStringList{"/s1\n/s2", "512 B (512 bytes)", "1 MB (1,048,576 bytes)"};
    QTest::newRow("move with a synchronised target")
        << int(JobOperation::MOVE) << 1 << 1024LL << 1024LL << QList<int>{4, 1, 2, 1, 0}
        << QStringList{"/s1", "100.0%", "1 KB", "1 KB",
                       "Move 4 files, 1 folders; Delete 2 files, 1 folders"}
        << QStringList{"/s1", "1 KB (1,024 bytes)", "1 KB (1,024 bytes)"};
    QTest::newRow("delete counts deletions")
        << int(JobOperation::DELETE) << 1 << 0LL << 0LL << QList<int>{0, 0, 7, 0, 0}
        << QStringList{"/s1", "100.0%", "0 KB", "0 KB", "Delete 7 files"}
        << QStringList{"/s1", "0 KB", "0 KB"};
}

void JobListModelTest::CellsAndTips() {
    QFETCH(int, operation);
    QFETCH(int, sources);
    QFETCH(qlonglong, completed);
    QFETCH(qlonglong, total);
    QFETCH(QList<int>, counters);
    QFETCH(QStringList, cells);
    QFETCH(QStringList, tips);

    test::AppSandbox sandbox;
    CJobManager manager;
    QVERIFY(manager.Initialize(sandbox.Data()));
    auto job = std::make_unique<CJob>();
    job->id = "ABCDEF01";
    job->operation = JobOperation(operation);
    for (int i = 1; i <= sources; ++i) job->sources.push_back("/s" + std::to_string(i));
    job->target = "/t";
    job->status.transferred_bytes = completed;
    job->status.total_bytes = total;
    job->status.files = counters[0];
    job->status.folders = counters[1];
    job->status.deleted_files = counters[2];
    job->status.deleted_folders = counters[3];
    job->status.error_files = counters[4];
    job->status.last_error = "No such file or directory /s1/x";
    manager.Add(std::move(job));
    CJobListModel model(manager);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 12);
    QCOMPARE(model.CellText(0, M::kSourceColumn), cells[0]);
    QCOMPARE(model.CellText(0, M::kStatusColumn), QString("New"));
    QCOMPARE(model.CellText(0, M::kPercentColumn), cells[1]);
    QCOMPARE(model.CellText(0, M::kCompletedSizeColumn), cells[2]);
    QCOMPARE(model.CellText(0, M::kTotalSizeColumn), cells[3]);
    QCOMPARE(model.CellText(0, M::kFinishedFilesColumn), cells[4]);
    QCOMPARE(model.CellText(0, M::kTimeLeftColumn), QString());
    QCOMPARE(model.CellText(0, M::kTargetColumn), QString("/t"));
    // Tooltips come through the model's tooltip role.
    auto tip = [&](int column) { return model.data(model.index(0, column), Qt::ToolTipRole); };
    QCOMPARE(tip(M::kSourceColumn).toString(), tips[0]);
    QCOMPARE(tip(M::kCompletedSizeColumn).toString(), tips[1]);
    QCOMPARE(tip(M::kTotalSizeColumn).toString(), tips[2]);
    QCOMPARE(tip(M::kFinishedFilesColumn).toString(), cells[4]);
    QCOMPARE(tip(M::kTargetColumn).toString(), QString("/t"));
    QCOMPARE(tip(M::kLastErrorColumn).toString(), QString("No such file or directory /s1/x"));
    for (int column : {M::kStatusColumn, M::kPercentColumn, M::kTimeLeftColumn, M::kBackupColumn})
        QVERIFY2(!tip(column).isValid(), qPrintable(QString::number(column)));
}

void JobListModelTest::HeadersIconsAndWidths() {
    test::AppSandbox sandbox;
    CJobManager manager;
    QVERIFY(manager.Initialize(sandbox.Data()));
    for (int op = 0; op < kJobOperationCount; ++op) {
        auto job = std::make_unique<CJob>();
        job->id = "JOB" + std::to_string(op);
        job->operation = static_cast<JobOperation>(op);
        manager.Add(std::move(job));
    }
    CJobListModel model(manager);
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column)
        headers << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(headers, (QStringList{"Source path", "Status", "Percent", "Time left",
                                   "Processed / Total Files", "Completed size", "Total size",
                                   "Finished Files", "Target path", "Backup driver", "Last file",
                                   "Last error"}));
    // One icon per operation, each of its own, sharp at 16 and 32 pixels.
    QList<QImage> seen;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QIcon icon =
            qvariant_cast<QIcon>(model.data(model.index(row, 0), Qt::DecorationRole));
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(16, 16).size(), QSize(16, 16));
        QCOMPARE(icon.pixmap(32, 32).size(), QSize(32, 32));
        const QImage image = icon.pixmap(32, 32).toImage();
        QVERIFY2(!seen.contains(image), qPrintable(QString("icon %1 repeats another").arg(row)));
        seen << image;
        QVERIFY(!model.data(model.index(row, 1), Qt::DecorationRole).isValid());
    }
    QCOMPARE(seen.size(), 12);
    QCOMPARE(M::DefaultWidth(M::kSourceColumn), 250);
    QCOMPARE(M::DefaultWidth(M::kPercentColumn), 50);
    QCOMPARE(M::DefaultWidth(M::kProcessedColumn), 110);
}

void JobListModelTest::LongTooltipsWrapAt400Pixels() {
    const QFontMetrics metrics(QApplication::font());
    const QString shortTip = "/home/ann\n/home/bob";
    QCOMPARE(CJobView::TooltipText(shortTip, metrics), shortTip);
    QString longLine;
    while (metrics.horizontalAdvance(longLine) <= 400) longLine += "/a/rather/long/folder";
    const QString tip = "/first\n" + longLine + " <&>";
    const QString html = CJobView::TooltipText(tip, metrics);
    QVERIFY(html.startsWith("<table width=\"400\""));
    QVERIFY(html.contains("/first<br>"));
    QVERIFY(html.contains(" &lt;&amp;&gt;"));
}

void JobListModelTest::RealCopyGoesFromScheduledToFinished() {
    test::AppSandbox sandbox;
    test::GatedFileSystem gate;
    const std::string src = sandbox.dir / "src";
    for (int i = 0; i < 40; ++i)
        test::WritePatternFile(src + "/d" + std::to_string(i % 4) + "/f" + std::to_string(i),
                               20000 + i, i);
    test::WritePatternFile(sandbox.dir / "first/one", 1 << 16, 9);

    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    options.fileSystem = &gate.fs;
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
    frame.resize(1400, 500);
    frame.show();
    CJobListModel& model = frame.JobView().Model();

    // Seen states of the second job's row, in order, and its last summary.
    QStringList states;
    connect(&model, &QAbstractItemModel::dataChanged, this, [&] {
        if (model.rowCount() < 2) return;
        const QString state = model.CellText(1, M::kStatusColumn);
        if (states.isEmpty() || states.last() != state) states << state;
    });

    // A first job holds the worker, so the copy waits its turn.
    auto first = std::make_unique<CJob>();
    first->id = app.Manager().NewJobId();
    first->operation = JobOperation::COPY;
    first->flags = CJob::DefaultFlags(JobOperation::COPY);
    first->sources = {sandbox.dir / "first"};
    first->target = sandbox.dir / "gated";
    first->state = JobState::SCHEDULED;
    gate.Hold(app.Manager(), nullptr);
    app.Scheduler().AddJob(std::move(first));
    QVERIFY(test::WaitFor([&] { return gate.reached.load(); }));

    auto copy = std::make_unique<CJob>();
    copy->id = app.Manager().NewJobId();
    copy->operation = JobOperation::COPY;
    copy->flags = CJob::DefaultFlags(JobOperation::COPY);
    copy->sources = {src};
    copy->target = sandbox.dir / "out";
    copy->state = JobState::SCHEDULED;
    app.Scheduler().AddJob(std::move(copy));
    QCOMPARE(model.rowCount(), 2);
    states << model.CellText(1, M::kStatusColumn);
    QCOMPARE(states.first(), QString("Scheduled"));
    QCOMPARE(model.CellText(0, M::kStatusColumn), QString("Running"));
    // The waiting copy has counted nothing: no percent, no bar.
    QCOMPARE(model.CellText(1, M::kPercentColumn), QString());
    QVERIFY(!model.data(model.index(1, M::kPercentColumn), M::kPercentTenthsRole).isValid());

    gate.open = true;
    QVERIFY(test::WaitFor([&] {
        return app.Manager().At(1)->state == JobState::FINISHED &&
               !app.Manager().IsRunning(*app.Manager().At(1));
    }));
    QVERIFY(test::WaitFor([&] { return states.last() == "Finished"; }, 2000));
    QCOMPARE(states, (QStringList{"Scheduled", "Running", "Finished"}));
    QCOMPARE(model.CellText(1, M::kFinishedFilesColumn), QString("Copy 40 files, 5 folders"));
    QCOMPARE(model.CellText(1, M::kPercentColumn), QString("100.0%"));
    const CJobStatus& done = app.Manager().At(1)->status;
    QVERIFY(done.total > 0);
    QCOMPARE(done.processed, done.total);
    QCOMPARE(model.CellText(1, M::kProcessedColumn), QString("%1 / %1").arg(done.total));
    QCOMPARE(model.CellText(1, M::kTimeLeftColumn), QString());
    QCOMPARE(model.data(model.index(1, M::kPercentColumn), M::kPercentTenthsRole).toInt(), 1000);
    QCOMPARE(test::Snapshot(sandbox.dir / "out/src"), test::Snapshot(src));
    // The status bar's file pane empties at the end of a run.
    QCOMPARE(frame.StatusPane(0).text(), QString());
    // Hovering a cell shows its tip; a cell without one shows none.
    CJobView& view = frame.JobView();
    auto hover = [&](int column) {
        const QRect cell = view.visualRect(model.index(1, column));
        QHelpEvent help(QEvent::ToolTip, cell.center(),
                        view.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(hover(M::kSourceColumn), QString::fromStdString(src));
    hover(M::kStatusColumn);
    QTRY_VERIFY(!QToolTip::isVisible());
    // The progress bar and every cell paint (the delegate's path included).
    frame.JobView().SelectRow(1);
    const QImage shot = frame.JobView().grab().toImage();
    QVERIFY(!shot.isNull());
}

// A COPY that fails to write 6 of its 9 files finishes "with errors": the
// state text, a warning sign, the error column, the status bar and Show
// Errors all tell it, and the list copies as "path<TAB>reason" lines.
void JobListModelTest::CopyWithFailedItemsShowsItsErrors() {
    test::AppSandbox sandbox;
    test::FaultyFileSystem fs;
    const std::string src = sandbox.dir / "src";
    const std::string out = sandbox.dir / "out";
    for (int i = 0; i < 9; ++i) test::WriteFile(src + "/f" + std::to_string(i), "data");
    for (int i = 0; i < 6; ++i)
        fs.Fail(test::FsCall::kOpenWrite, out + "/src/f" + std::to_string(i), EACCES);

    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    options.fileSystem = &fs;
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
    frame.resize(1400, 500);
    frame.show();
    CJobListModel& model = frame.JobView().Model();
    CJobView& view = frame.JobView();

    auto copy = std::make_unique<CJob>();
    copy->id = app.Manager().NewJobId();
    copy->operation = JobOperation::COPY;
    copy->flags = CJob::DefaultFlags(JobOperation::COPY);
    copy->SetFlag(ABORT_ON_ERROR, false);
    copy->sources = {src};
    copy->target = out;
    copy->state = JobState::SCHEDULED;
    app.Scheduler().AddJob(std::move(copy));
    view.SelectRow(0);
    QVERIFY(test::WaitFor([&] {
        return app.Manager().At(0)->state == JobState::FINISHED &&
               !app.Manager().IsRunning(*app.Manager().At(0));
    }));
    QTRY_COMPARE(model.CellText(0, M::kStatusColumn), QString("Finished with errors"));
    QCOMPARE(app.Manager().At(0)->status.error_files, 6);
    const QVariant icon = model.data(model.index(0, M::kStatusColumn), Qt::DecorationRole);
    QVERIFY(icon.canConvert<QIcon>() && !icon.value<QIcon>().isNull());
    const QString lastError = model.CellText(0, M::kLastErrorColumn);
    QVERIFY2(lastError.startsWith("Permission denied " + QString::fromStdString(out + "/src/f")),
             qPrintable(lastError));
    QTRY_COMPARE(frame.StatusPane(1).text(), lastError);
    // Another selection and back: the pane follows the selected job.
    view.SelectRow(-1);
    QCOMPARE(frame.StatusPane(1).text(), QString());
    view.SelectRow(0);
    QCOMPARE(frame.StatusPane(1).text(), lastError);
    QVERIFY(view.CanShowErrors());

    // Show Errors lists the six items; two selected rows copy as two lines.
    int rows = -1;
    QString copied, all;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<CErrorListDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        rows = dialog->Table()->model()->rowCount();
        dialog->CopySelection();
        all = QApplication::clipboard()->text();
        dialog->Table()->selectRow(1);
        dialog->Table()->selectionModel()->select(
            dialog->Table()->model()->index(4, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(dialog->Table(), Qt::Key_C, Qt::ControlModifier);
        copied = QApplication::clipboard()->text();
        dialog->reject();
    });
    view.ShowErrors();
    QCOMPARE(rows, 6);
    const QStringList lines = all.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    for (const QString& line : lines) {
        QVERIFY2(line.startsWith(QString::fromStdString(src + "/f")) && line.contains('\t'),
                 qPrintable(line));
    }
    QCOMPARE(copied, lines[1] + '\n' + lines[4] + '\n');
    QCOMPARE(lines.last().section('\t', 1), lastError);
}

namespace {

// The rows of a cell's image that hold ink (pixels unlike the background),
// from top to bottom, {-1, -1} for none. A margin of the cell is left out:
// the focus frame lies there.
std::pair<int, int> InkRows(const QImage& image, const QRect& cell) {
    const QRect inner = cell.adjusted(3, 2, -3, -2);
    const QRgb background = image.pixel(inner.right(), inner.top());
    int top = -1, bottom = -1;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            if (image.pixel(x, y) == background) continue;
            if (top < 0) top = y;
            bottom = y;
            break;
        }
    }
    return {top, bottom};
}

// A list drawn as the job view draws it.
void SetUpView(QTreeView& view, CJobListModel& model) {
    view.setModel(&model);
    view.setItemDelegate(new CJobProgressDelegate(M::kPercentColumn, &view));
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
}

std::unique_ptr<CJob> ListedJob(const std::string& id, JobOperation operation, JobState state,
                                std::vector<std::string> sources, const std::string& target = {}) {
    auto job = std::make_unique<CJob>();
    job->id = id;
    job->operation = operation;
    job->flags = CJob::DefaultFlags(operation);
    job->state = state;
    job->sources = std::move(sources);
    job->target = target;
    return job;
}

}  // namespace

// Before a job has counted its work, a zero total means "not known yet":
// the Percent cell stays empty and no bar is painted, for a job that never
// ran, one paused or failed while counting. Once counted (or finished with
// nothing to do) the percentage and its bar show.
void JobListModelTest::PercentAndBarWaitForTheCount_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("total");  // items counted
    QTest::addColumn<qlonglong>("done");
    QTest::addColumn<qlonglong>("totalBytes");
    QTest::addColumn<QString>("percent");
    QTest::newRow("new") << int(JobState::NEW) << 0 << 0LL << 0LL << QString();
    QTest::newRow("scheduled") << int(JobState::SCHEDULED) << 0 << 0LL << 0LL << QString();
    QTest::newRow("paused while counting") << int(JobState::PAUSED) << 0 << 0LL << 0LL << QString();
    QTest::newRow("failed before counting") << int(JobState::ERROR) << 0 << 0LL << 0LL << QString();
    QTest::newRow("counted, nothing done")
        << int(JobState::PAUSED) << 3 << 0LL << 4096LL << QString("0.0%");
    QTest::newRow("half") << int(JobState::PAUSED) << 3 << 2048LL << 4096LL << QString("50.0%");
    QTest::newRow("finished an empty folder")
        << int(JobState::FINISHED) << 0 << 0LL << 0LL << QString("100.0%");
}

void JobListModelTest::PercentAndBarWaitForTheCount() {
    QFETCH(int, state);
    QFETCH(int, total);
    QFETCH(qlonglong, done);
    QFETCH(qlonglong, totalBytes);
    QFETCH(QString, percent);
    test::AppSandbox sandbox;
    CJobManager manager;
    QVERIFY(manager.Initialize(sandbox.Data()));
    auto job = ListedJob("PCT00001", JobOperation::COPY, JobState(state), {"/s"}, "/t");
    job->status.total = total;
    job->status.transferred_bytes = done;
    job->status.total_bytes = totalBytes;
    manager.Add(std::move(job));
    CJobListModel model(manager);
    QTreeView view;
    SetUpView(view, model);
    view.header()->resizeSection(M::kPercentColumn, 80);
    view.resize(800, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QModelIndex cell = model.index(0, M::kPercentColumn);
    QCOMPARE(model.CellText(0, M::kPercentColumn), percent);
    QCOMPARE(model.data(cell, M::kPercentTenthsRole).isValid(), !percent.isEmpty());
    // Unselected, the cell of a job without a count is bare background.
    view.selectionModel()->clearSelection();
    const QImage image = view.viewport()->grab().toImage();
    const std::pair<int, int> ink = InkRows(image, view.visualRect(cell));
    QCOMPARE(ink.first >= 0, !percent.isEmpty());
}

// Rows keep the height they were first laid out with (a line of text and
// the operation's icon): not while a name-encryption job runs and ends with
// long encrypted names in its cells, not when the rows are laid out again
// while the list is scrolled so that its first visible columns are empty
// (the list then measures a row on those columns alone).
void JobListModelTest::RowsKeepALineOfHeightThroughANameEncryption() {
    test::AppSandbox sandbox;
    const std::string secret = sandbox.dir / "secret";
    for (int i = 0; i < 12; ++i)
        test::WriteFile(
            secret + "/folder" + std::to_string(i % 3) + "/photo " + std::to_string(i) + ".jpg",
            "x");
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
    frame.resize(900, 500);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    CJobView& view = frame.JobView();
    app.Scheduler().AddJob(
        ListedJob("WAITING1", JobOperation::DELETE, JobState::NEW, {sandbox.dir / "nothing"}));
    QCoreApplication::processEvents();
    const int line = QFontMetrics(view.font()).height();
    // The height of a row as first laid out, with the operation's icon.
    const int rowHeight = view.visualRect(view.Model().index(0, M::kSourceColumn)).height();
    QVERIFY(rowHeight >= line);

    QList<int> heights;
    auto measure = [&] {
        for (int row = 0; row < view.Model().rowCount(); ++row)
            heights << view.visualRect(view.Model().index(row, M::kStatusColumn)).height();
    };
    // The leftmost visible columns hold nothing for a job that never ran.
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    connect(&view.Model(), &QAbstractItemModel::dataChanged, this, measure);
    connect(&view.Model(), &QAbstractItemModel::modelReset, this, measure);

    auto encrypt = ListedJob("NAMEENC1", JobOperation::ENCRYPTNAME, JobState::SCHEDULED, {secret});
    encrypt->password = "pw";
    encrypt->identifier = "Private";
    app.Scheduler().AddJob(std::move(encrypt));
    QVERIFY(test::WaitFor([&] {
        const CJob* job = app.Manager().At(1);
        return job->state == JobState::FINISHED && !app.Manager().IsRunning(*job);
    }));
    QTest::qWait(M::kRefreshPeriodMs * 2);
    QVERIFY2(
        !app.Manager().At(1)->status.last_file.empty() || app.Manager().At(1)->status.files > 0,
        "the job encrypted nothing");
    view.Model().Reload();
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    measure();
    QVERIFY(!heights.isEmpty());
    for (int height : heights) QVERIFY2(height == rowHeight, qPrintable(QString::number(height)));
}

// A job of several sources shows them on one line, vertically centred in
// its row like a single path, even when a name holds a line break.
void JobListModelTest::SeveralSourcesAreOneCentredLine() {
    test::AppSandbox sandbox;
    CJobManager manager;
    QVERIFY(manager.Initialize(sandbox.Data()));
    manager.Add(ListedJob("ONESRC01", JobOperation::COPY, JobState::NEW, {"/home/ann/Photos"},
                          "/home/ann/Photos"));
    manager.Add(ListedJob("MANYSRC1", JobOperation::COPY, JobState::NEW,
                          {"/home/ann/Photos", "/home/ann/Letters\nMay", "/home/ann/Music"},
                          "/home/ann/Photos"));
    CJobListModel model(manager);
    QTreeView view;
    SetUpView(view, model);
    view.header()->resizeSection(M::kSourceColumn, 160);
    view.header()->resizeSection(M::kTargetColumn, 160);
    view.resize(900, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Rows laid out while the list is scrolled to its empty last columns.
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    model.Reload();
    QCoreApplication::processEvents();
    view.horizontalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    view.setCurrentIndex(QModelIndex());  // no focus frame around a cell
    const QImage image = view.viewport()->grab().toImage();
    // The target cell's single path gives the line's place in each row.
    for (int row = 0; row < 2; ++row) {
        QRect source = view.visualRect(model.index(row, M::kSourceColumn));
        source.setLeft(source.left() + 28);  // the operation's icon is not text
        const std::pair<int, int> path = InkRows(image, source);
        const QRect targetCell = view.visualRect(model.index(row, M::kTargetColumn));
        const std::pair<int, int> target = InkRows(image, targetCell);
        QVERIFY2(path.first >= 0 && target.first >= 0, qPrintable(QString::number(row)));
        QVERIFY2(
            // One line, at the height of the single path's line.
            std::abs((path.first + path.second) - (target.first + target.second)) <= 2 &&
                path.second - path.first < QFontMetrics(view.font()).height() + 1,
            qPrintable(QString("row %1: path %2-%3, target %4-%5")
                           .arg(row)
                           .arg(path.first)
                           .arg(path.second)
                           .arg(target.first)
                           .arg(target.second)));
    }
}

// The percentage on the bar reads against the bar's empty and filled parts
// in light and dark palettes, on selected rows too.
void JobListModelTest::PercentTextReadsOnTheBarAndTheSelection() {
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(61, 174, 233));
    dark.setColor(QPalette::HighlightedText, QColor(252, 252, 252));
    QPalette pale;
    pale.setColor(QPalette::Highlight, QColor(255, 230, 120));
    pale.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    for (const QPalette& palette : {QApplication::palette(), dark, pale}) {
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Highlight}) {
            const QColor background = palette.color(QPalette::Active, role);
            const QColor text = CJobProgressDelegate::ReadableTextColor(background, palette);
            QVERIFY2(CJobProgressDelegate::ContrastRatio(text, background) >= 4.5,
                     qPrintable(background.name() + " / " + text.name()));
        }
    }
    QCOMPARE(CJobProgressDelegate::ContrastRatio(Qt::black, Qt::white), 21.0);

    // On screen: the selected row's percent text differs from the bar it
    // lies on (it is drawn, in a colour of its own).
    test::AppSandbox sandbox;
    CJobManager manager;
    QVERIFY(manager.Initialize(sandbox.Data()));
    auto job = ListedJob("READ0001", JobOperation::COPY, JobState::PAUSED, {"/s"}, "/t");
    job->status.total = 1;
    job->status.transferred_bytes = 1000;
    job->status.total_bytes = 1000;
    manager.Add(std::move(job));
    CJobListModel model(manager);
    QTreeView view;
    SetUpView(view, model);
    view.header()->resizeSection(M::kPercentColumn, 90);
    view.resize(600, 100);
    view.setPalette(pale);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.selectionModel()->select(model.index(0, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QImage image = view.viewport()->grab().toImage();
    const QRect cell = view.visualRect(model.index(0, M::kPercentColumn));
    const QColor fill = pale.color(QPalette::Active, QPalette::Highlight);
    const QColor expected = CJobProgressDelegate::ReadableTextColor(fill, pale);
    double best = 1.0;
    for (int y = cell.top() + 4; y < cell.bottom() - 4; ++y) {
        for (int x = cell.left() + 4; x < cell.right() - 4; ++x)
            best = std::max(best,
                            CJobProgressDelegate::ContrastRatio(QColor(image.pixel(x, y)), fill));
    }
    QVERIFY2(best >= CJobProgressDelegate::ContrastRatio(expected, fill) * 0.8,
             qPrintable(QString::number(best)));
}

// The Status column is as wide as its longest text in the language shown,
// with the warning sign before it, whatever the font.
void JobListModelTest::StatusColumnHoldsEveryStatus_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QString("en_US");
    QTest::newRow("Chinese") << QString("zh_CN");
}

void JobListModelTest::StatusColumnHoldsEveryStatus() {
    QFETCH(QString, language);
    test::AppSandbox sandbox;
    CLanguageChooser chooser;
    QVERIFY(chooser.Install(
        *QCoreApplication::instance(),
        CLanguageChooser::Choose(CLanguageChooser::Available(QString()), language)));
    const QFont font = QApplication::font();
    for (int pointSize : {9, 16}) {
        QFont bigger = font;
        bigger.setPointSize(pointSize);
        QApplication::setFont(bigger);
        AppOptions options;
        options.dataFolder = sandbox.Data();
        options.settingsFile = sandbox.SettingsFile();
        CKestrovaneApp app(options);
        QVERIFY(app.Open());
        CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
        CJobView& view = frame.JobView();
        const QFontMetrics metrics(view.font());
        const QStringList texts = CJobListModel::StatusTexts();
        QVERIFY(texts.contains(language == "zh_CN" ? QString("已计划") : QString("Scheduled")));
        for (const QString& text : texts) {
            QVERIFY2(view.header()->sectionSize(M::kStatusColumn) >=
                         metrics.horizontalAdvance(text) + 16 + 8,
                     qPrintable(text + " at " + QString::number(pointSize)));
        }
        app.Close();
    }
    QApplication::setFont(font);
}

// Locate Source selects the first source of the job (never its target), a
// file as the file itself.
void JobListModelTest::LocateSourceSelectsTheFirstSource() {
    test::AppSandbox sandbox;
    const std::string home = sandbox.dir / "home";
    test::WriteFile(home + "/Photos/2024/a.jpg", "a");
    test::WriteFile(home + "/Letters/may.txt", "m");
    test::WriteFile(home + "/USB/old.txt", "o");
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(home));
    frame.resize(1000, 500);
    frame.show();
    app.Scheduler().AddJob(ListedJob("LOCATE01", JobOperation::COPY, JobState::NEW,
                                     {home + "/Photos/2024", home + "/Letters"}, home + "/USB"));
    app.Scheduler().AddJob(
        ListedJob("LOCATE02", JobOperation::DELETE, JobState::NEW, {home + "/Letters/may.txt"}));
    CFolderView& tree = frame.FolderView();
    // The item selected in the tree (check boxes or not).
    auto selected = [&] {
        const QModelIndexList rows = tree.treeView()->selectionModel()->selectedRows();
        return rows.size() == 1 ? tree.model()->PathOf(rows.front()) : std::string();
    };
    const struct {
        int row;
        std::string expected;
    } cases[] = {{0, home + "/Photos/2024"}, {1, home + "/Letters/may.txt"}};
    for (const auto& c : cases) {
        frame.JobView().SelectRow(c.row);
        QVERIFY(frame.Action(kCmdLocateSource)->isEnabled());
        frame.Action(kCmdLocateSource)->trigger();
        QVERIFY2(test::WaitFor(
                     [&] { return !tree.NavigationPending() && selected() == c.expected; }, 5000),
                 (selected() + " instead of " + c.expected).c_str());
    }
    QVERIFY(tree.ShowFiles());
}

// Jobs left scheduled wait for Start: the status bar says how many, Start
// is enabled with no job selected and starts the first of them; the rest
// follow in their turn, and the hint goes once they run.
void JobListModelTest::WaitingJobsAreAnnouncedAndStartWithoutASelection() {
    test::AppSandbox sandbox;
    const std::string src = sandbox.dir / "src";
    test::WriteFile(src + "/a.txt", "alpha");
    {
        CJobManager previous;
        QVERIFY(previous.Initialize(sandbox.Data()));
        previous.Add(ListedJob("DONE0001", JobOperation::COPY, JobState::FINISHED, {src},
                               sandbox.dir / "old"));
        previous.Add(ListedJob("WAIT0001", JobOperation::COPY, JobState::SCHEDULED, {src},
                               sandbox.dir / "one"));
        previous.Add(ListedJob("WAIT0002", JobOperation::COPY, JobState::SCHEDULED, {src},
                               sandbox.dir / "two"));
        QVERIFY(previous.SaveIfChanged());
    }
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
    frame.show();
    QCoreApplication::processEvents();
    // Nothing started by itself.
    QVERIFY(!app.Scheduler().IsJobRunning());
    QCOMPARE(frame.JobView().SelectedIndex(), -1);
    QCOMPARE(frame.StatusPane(0).text(), QString("2 jobs are waiting: press Start"));
    QVERIFY(frame.Action(kCmdStart)->isEnabled());
    // A job that is not waiting, when selected, is what Start acts on.
    frame.JobView().SelectRow(0);
    QVERIFY(frame.JobView().CanStart());
    frame.JobView().SelectRow(-1);

    frame.Action(kCmdStart)->trigger();
    QVERIFY(app.Scheduler().IsJobRunning());
    QCOMPARE(app.Scheduler().RunningIndex(), 1);
    QCOMPARE(frame.JobView().SelectedIndex(), 1);
    QVERIFY(!frame.StatusPane(0).text().contains("press Start"));
    QVERIFY(test::WaitFor([&] {
        return app.Manager().At(2)->state == JobState::FINISHED && !app.Scheduler().IsJobRunning();
    }));
    QCOMPARE(app.Manager().At(0)->state, JobState::FINISHED);
    QCOMPARE(test::ReadFile(sandbox.dir / "two/src/a.txt"), std::string("alpha"));
    QVERIFY(!frame.StatusPane(0).text().contains("press Start"));

    // One waiting job reads in the singular; none selected and none waiting
    // leaves Start off.
    frame.JobView().SelectRow(0);
    app.Manager().Schedule(*app.Manager().At(1));
    frame.UpdateCommandStates();
    QCOMPARE(frame.StatusPane(0).text(), QString("1 job is waiting: press Start"));
    app.Manager().Pause(*app.Manager().At(1));
    frame.JobView().SelectRow(-1);
    frame.UpdateCommandStates();
    QCOMPARE(frame.StatusPane(0).text(), QString());
    QVERIFY(!frame.Action(kCmdStart)->isEnabled());
}

// A check-only decryption, the older format and the traditional zip cipher
// show the same icon as the plain operation: the source tooltip names them.
void JobListModelTest::EncryptionChoicesAreNamedAboveTheSources() {
    test::AppSandbox sandbox;
    CJobManager manager;
    QVERIFY(manager.Initialize(sandbox.Data()));
    const struct {
        JobOperation operation;
        uint32_t flags;
        const char* tip;
    } cases[] = {
        {JobOperation::DECRYPT, CHECK_ONLY, "Decrypt (check only)\n/s1"},
        {JobOperation::DECRYPTNAME, CHECK_ONLY, "Decrypt File Name (check only)\n/s1"},
        {JobOperation::ENCRYPT, ENCRYPT_FORMAT_1, "Encrypt (older format)\n/s1"},
        {JobOperation::COMPRESS, ARCHIVE_ENCRYPT | ZIP_TRADITIONAL_ENCRYPTION,
         "Compress (traditional zip encryption)\n/s1"},
        {JobOperation::DECRYPT, 0, "/s1"},
        {JobOperation::ENCRYPTNAME, 0, "/s1"},
        {JobOperation::COMPRESS, ARCHIVE_ENCRYPT, "/s1"},
        // A bit that the operation does not use is not shown as a choice.
        {JobOperation::COPY, CHECK_ONLY | ENCRYPT_FORMAT_1, "/s1"},
    };
    for (const auto& c : cases) {
        auto job = std::make_unique<CJob>();
        job->id = manager.NewJobId();
        job->operation = c.operation;
        job->flags = c.flags;
        job->sources = {"/s1"};
        manager.Add(std::move(job));
    }
    CJobListModel model(manager);
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.data(model.index(row, M::kSourceColumn), Qt::ToolTipRole).toString(),
                 QString(cases[row].tip));
}

QTEST_MAIN(JobListModelTest)
#include "JobListModelTest.moc"
