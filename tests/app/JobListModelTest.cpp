// The job list's cells and tooltips: the texts of the list for sources,
// sizes, percentages and counter summaries, and a real COPY of a temporary
// tree watched through the model from Scheduled to Running to Finished, with
// its progress bar painted and its status-bar texts.

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "AppTestSupport.h"
#include "app/JobListModel.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/dialogs/ErrorListDialog.h"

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
        << QStringList{"/s1;/s2;Total 3 files or folders.", "100.0%", "0 KB", "0 KB",
                       "Copy 0 files"}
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

QTEST_MAIN(JobListModelTest)
#include "JobListModelTest.moc"
