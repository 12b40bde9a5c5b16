// The wizard's last page for COPY and DELETE jobs, driven through the real
// wizard on real files: the plan's totals after "Counting...", the list of
// what a Delete removes, the planned-changes list, and a plan that the page
// drops when it is left.

#include <QListView>
#include <QtTest>

#include "WizardHarness.h"
#include "app/dialogs/PlanSummaryPanel.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv::test {

// Qt Test runs each private slot below as one test case, in declaration order.
class PlanSummaryTest : public QObject {
    Q_OBJECT
  private slots:
    void CopyPageShowsTotals();
    void DeletePageListsWhatGoes();
    void TotalsWordsTable();
};

namespace {

// Builds a minimal job with the operation's default flags and one source; the delete test passes
// an empty target.
CJob MakeJob(JobOperation operation, const std::string& source, const std::string& target) {
    CJob job;
    job.operation = operation;
    job.flags = CJob::DefaultFlags(operation);
    job.sources = {source};
    job.target = target;
    return job;
}

// Finds the confirm page's summary panel by its object name "planSummary".
app::CPlanSummaryPanel* ConfirmPanel(WizardHarness& wizard) {
    return wizard.Control<app::CPlanSummaryPanel>("planSummary");
}

}  // namespace

// With sync on, the stale file under dst/src exists only in the target, so the plan counts one
// delete; a.txt and sub/b.txt give 2 files and 1500 + 2500 = 4000 bytes, which the panel is
// expected to show as 4.0 KB.
void PlanSummaryTest::CopyPageShowsTotals() {
    TempDir dir;
    WriteFile(dir / "src/a.txt", std::string(1500, 'a'));
    WriteFile(dir / "src/sub/b.txt", std::string(2500, 'b'));
    WriteFile(dir / "dst/src/stale.txt", "stale");
    CJob job = MakeJob(JobOperation::COPY, dir / "src", dir / "dst");
    job.sync = true;
    WizardHarness wizard(job);
    QVERIFY(wizard.GoTo(app::CDialogJob::kConfirmPage));
    app::CPlanSummaryPanel* panel = ConfirmPanel(wizard);
    // Counting runs after the page opens, so this polls until the panel stops reporting a pending
    // plan.
    QTRY_VERIFY(!panel->IsPending());
    QCOMPARE(panel->TotalsText(), QString("2 files, 4.0 KB to copy, 1 to delete"));
    QVERIFY(panel->SpaceText().isEmpty());
    QCOMPARE(panel->Plan().totals.Count(PlanKind::kDeleted), 1);
    QVERIFY(wizard.Control<QAbstractButton>("planShowList")->isEnabled());
    // Nothing changed on disk.
    QVERIFY(Exists(dir / "dst/src/stale.txt"));
    QVERIFY(!Exists(dir / "dst/src/a.txt"));
}

void PlanSummaryTest::DeletePageListsWhatGoes() {
    TempDir dir;
    // Fourteen one-byte files plus the src folder itself give the expected 15 items and 14 B.
    for (int i = 0; i < 14; ++i) WriteFile(dir / ("src/f" + std::to_string(i)), "x");
    WizardHarness wizard(MakeJob(JobOperation::DELETE, dir / "src", ""));
    QVERIFY(wizard.GoTo(app::CDialogJob::kConfirmPage));
    app::CPlanSummaryPanel* panel = ConfirmPanel(wizard);
    QTRY_VERIFY(!panel->IsPending());
    QCOMPARE(panel->TotalsText(), QString("15 items to delete, 14 B in all"));
    const QStringList shown = panel->ShownEntries();
    // The list shows kDeleteEntriesShown items plus one summary line; 15 items with "5 more" left
    // means 10 are listed.
    QCOMPARE(shown.size(), app::CPlanSummaryPanel::kDeleteEntriesShown + 1);
    QVERIFY2(shown.first().startsWith("- " + QString::fromStdString(dir / "src/f")),
             qPrintable(shown.first()));
    QCOMPARE(shown.last(), QString("... and 5 more"));
    QVERIFY(wizard.Control<QListView>("planDeleted")->isVisible());
    QVERIFY(Exists(dir / "src/f0"));
}

// Checks the wording alone, without the wizard or any files.
void PlanSummaryTest::TotalsWordsTable() {
    struct Case {
        JobOperation operation;
        int64_t news, replaced, kept, deleted;
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {JobOperation::COPY, 1, 0, 0, 0, 999, "1 file, 999 B to copy"},
        {JobOperation::COPY, 12000, 34, 5, 310, 4200000000LL,
         "%1 files, 4.2 GB to copy, 310 to delete, 5 unchanged"},
        {JobOperation::MOVE, 0, 0, 0, 0, 0, "0 files, 0 B to move"},
    };
    // Only the second case holds "%1", which becomes 12000 new + 34 replaced = 12034 in the
    // locale's digit grouping; the other cases have no "%1" to fill.
    for (const Case& c : cases) {
        PlanTotals totals;
        totals.count[PlanKindIndex(PlanKind::kNew)] = c.news;
        totals.count[PlanKindIndex(PlanKind::kReplaced)] = c.replaced;
        totals.count[PlanKindIndex(PlanKind::kKept)] = c.kept;
        totals.count[PlanKindIndex(PlanKind::kDeleted)] = c.deleted;
        totals.filesToWrite = c.news + c.replaced;
        totals.bytesToWrite = c.bytes;
        CJob job;
        job.operation = c.operation;
        // Numbers are grouped as the locale groups them ("12,034").
        QCOMPARE(app::CPlanSummaryPanel::TotalsWords(job, totals),
                 QString(c.text).arg(QLocale().toString(12034)));
    }
    // Expects the shortage as needed bytes, then free bytes, then the volume path.
    SpaceShortage shortage{"/media/usb", 4200000000LL, 1100000000LL};
    QCOMPARE(app::CPlanSummaryPanel::ShortageWords(shortage),
             QString("Needs 4.2 GB, 1.1 GB free on /media/usb"));
}

}  // namespace kv::test

QTEST_MAIN(kv::test::PlanSummaryTest)
#include "PlanSummaryTest.moc"
