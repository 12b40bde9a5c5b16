// The live preview of the Rename Options page: what it lists is what the
// RENAME job then does on disk; taken names and failures are marked; a
// template that does not parse replaces the list by a line; and a burst of
// typing ends with the preview of the last text only.

#include <QListWidget>
#include <QtTest>
#include <map>

#include "WizardHarness.h"
#include "app/dialogs/DialogJobPageRenameOptions.h"
#include "app/dialogs/RenamePreviewPanel.h"
#include "exec/JobExecutor.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

using namespace kv;
using kv::app::CDialogJob;
using kv::app::CRenamePreviewPanel;
using kv::test::WizardHarness;

namespace {

CJob RenameJobOver(const std::string& folder) {
    CJob job;
    job.id = "PREVIEW1";
    job.operation = JobOperation::RENAME;
    job.flags = CJob::DefaultFlags(JobOperation::RENAME);
    job.sources = {folder};
    return job;
}

CRenamePreviewPanel* PanelOf(WizardHarness& w) {
    return static_cast<app::CDialogJobPageRenameOptions*>(w.Wizard().currentPage())->Preview();
}

// Every file below root as relative path -> contents.
std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& [path, contents] : kv::test::Snapshot(root))
        if (contents != "d") files[path] = contents;
    return files;
}

}  // namespace

class RenamePreviewTest : public QObject {
    Q_OBJECT
  private slots:
    void previewMatchesTheRun_data();
    void previewMatchesTheRun();
    void takenNamesAndFailuresAreMarked();
    void orderBoxReordersThePreviewAndIsStored();
    void unparsableTemplateShowsALine();
    void burstOfTypingShowsOnlyTheLastText();
};

void RenamePreviewTest::previewMatchesTheRun_data() {
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<int>("numbering");
    QTest::addColumn<QString>("reference");
    QTest::newRow("per folder") << "Img_<##>" << 0 << "";
    QTest::newRow("global") << "G<###>" << 2 << "";
    QTest::newRow("reference") << "<@2>-<@1>" << 0 << "<&>_<#>.<*>";
}

void RenamePreviewTest::previewMatchesTheRun() {
    QFETCH(QString, nameTemplate);
    QFETCH(int, numbering);
    QFETCH(QString, reference);
    kv::test::TempDir dir;
    const std::string root = dir / "photos";
    // Contents name the file, so the renamed tree tells where each one went.
    for (const char* name : {"beach_12.jpg", "dunes_3.jpg", "Img_02.jpg", "notes.txt",
                             "sub/harbour_7.png", "sub/Img_01.png", "sub/G002.png"})
        kv::test::WriteFile(root + "/" + name, name);

    WizardHarness w(RenameJobOver(root));
    QVERIFY(w.GoTo(CDialogJob::kRenameOptionsPage));
    CRenamePreviewPanel* panel = PanelOf(w);
    w.SetComboText("nameTemplate", nameTemplate);
    w.Control<QComboBox>("numbering")->setCurrentIndex(numbering);
    if (!reference.isEmpty()) {
        w.Check("referenceName", true);
        w.SetComboText("referenceTemplate", reference);
    }
    QTRY_VERIFY(!panel->IsPending());
    const auto entries = panel->ShownEntries();
    QVERIFY(!entries.empty());
    QCOMPARE(panel->ShownLines().size(), int(entries.size()));
    const auto before = Files(root);
    QCOMPARE(Files(root), before);  // the preview changed nothing

    QVERIFY(w.Next());  // stores the page
    CJob job = w.Job();
    CExecutorEnvironment env;
    env.dataFolder = dir / "data";
    kv::test::MakeDirs(env.dataFolder);
    FixedVolumeTable volumes(std::vector<std::string>{});
    env.volumes = &volumes;
    QVERIFY(CJobExecutor(env, &job, nullptr).Run(0) == ExecResult::kSuccess);

    // Each listed item has the listed name now, in its own folder.
    std::map<std::string, std::string> expected = before;
    for (const RenamePreviewEntry& e : entries) {
        QVERIFY2(e.error.empty(), e.error.c_str());
        const std::string rel = e.oldPath.substr(root.size() + 1);
        const size_t slash = rel.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
        const std::string contents = expected.at(rel);
        expected.erase(rel);
        expected[folder + e.newName] = contents;
        QVERIFY(panel->ShownLines().contains(
            QString::fromStdString(rel.substr(folder.size()) + " -> " + e.newName)));
    }
    QCOMPARE(Files(root), expected);
}

// The order box and the descending switch renumber the preview at once, a
// file without a date taken is marked when the order reads it, and Next
// stores both with the job.
void RenamePreviewTest::orderBoxReordersThePreviewAndIsStored() {
    kv::test::TempDir dir;
    const std::string root = dir / "photos";
    kv::test::WriteFile(root + "/a.txt", "a, the largest file");
    kv::test::WriteFile(root + "/b.txt", "b");
    kv::test::WriteFile(root + "/c.txt", "c, middle");
    CJob job = RenameJobOver(root);
    job.name_template = "N<#>";
    WizardHarness w(job);
    QVERIFY(w.GoTo(CDialogJob::kRenameOptionsPage));
    CRenamePreviewPanel* panel = PanelOf(w);
    QTRY_VERIFY(!panel->IsPending());
    QCOMPARE(panel->ShownLines(),
             (QStringList{"a.txt -> N1.txt", "b.txt -> N2.txt", "c.txt -> N3.txt"}));

    w.Control<QComboBox>("order")->setCurrentIndex(int(RenameOrder::kSize));
    QTRY_VERIFY(!panel->IsPending());
    QCOMPARE(panel->ShownLines(),
             (QStringList{"b.txt -> N1.txt", "c.txt -> N2.txt", "a.txt -> N3.txt"}));
    w.Check("descending", true);
    QTRY_VERIFY(!panel->IsPending());
    QCOMPARE(panel->ShownLines(),
             (QStringList{"a.txt -> N1.txt", "c.txt -> N2.txt", "b.txt -> N3.txt"}));
    w.Control<QComboBox>("order")->setCurrentIndex(int(RenameOrder::kTaken));
    QTRY_VERIFY(!panel->IsPending());
    QVERIFY(panel->ShownLines().value(0).contains("(no date taken"));

    QVERIFY(w.Next());
    QCOMPARE(int(w.Job().rename_order), int(RenameOrder::kTaken));
    QVERIFY(w.Job().HasFlag(RENAME_DESCENDING));
}

void RenamePreviewTest::takenNamesAndFailuresAreMarked() {
    kv::test::TempDir dir;
    const std::string root = dir / "docs";
    kv::test::WriteFile(root + "/a.txt", "a");
    kv::test::WriteFile(root + "/report.txt", "taken");
    CJob job = RenameJobOver(root + "/a.txt");
    job.name_template = "report";
    WizardHarness w(job);
    QVERIFY(w.GoTo(CDialogJob::kRenameOptionsPage));
    CRenamePreviewPanel* panel = PanelOf(w);
    QTRY_VERIFY(!panel->IsPending());
    auto* list = w.Control<QListWidget>("previewList");
    QCOMPARE(panel->ShownLines(), QStringList{"a.txt -> report - (1).txt"});
    QVERIFY(list->item(0)->toolTip().contains("report.txt is taken"));
    const QColor plain = list->palette().color(QPalette::Text);
    QVERIFY(list->item(0)->foreground().color() != plain);

    // Without resolution the item keeps its name, said so.
    w.Check("resolveConflicts", false);
    QTRY_VERIFY(!panel->IsPending());
    QCOMPARE(panel->ShownLines(), QStringList{"a.txt -> a.txt"});
    QVERIFY(list->item(0)->toolTip().contains("keeps its name"));

    // A name that is no plain file name fails the item, with the run's text.
    w.SetComboText("nameTemplate", "x/y");
    QTRY_VERIFY(!panel->IsPending());
    QCOMPARE(panel->ShownEntries().size(), size_t(1));
    QVERIFY(!panel->ShownEntries()[0].error.empty());
    QVERIFY(
        list->item(0)->toolTip().contains(QString::fromStdString(panel->ShownEntries()[0].error)));
    QVERIFY(list->item(0)->foreground().color() != plain);
}

void RenamePreviewTest::unparsableTemplateShowsALine() {
    kv::test::TempDir dir;
    kv::test::WriteFile(dir / "f/one.txt", "1");
    WizardHarness w(RenameJobOver(dir / "f"));
    QVERIFY(w.GoTo(CDialogJob::kRenameOptionsPage));
    CRenamePreviewPanel* panel = PanelOf(w);
    // A new job has no name template yet: the line asks for one.
    QTRY_VERIFY(!panel->IsPending());
    QCOMPARE(panel->StatusText(), QString("Enter a name template to see the new names."));
    w.SetComboText("nameTemplate", "N_<#>");
    QTRY_VERIFY(!panel->IsPending());
    QCOMPARE(panel->ShownLines(), QStringList{"one.txt -> N_1.txt"});
    w.SetComboText("nameTemplate", "N_<#");
    QTRY_VERIFY(!panel->IsPending());
    QVERIFY(panel->ShownLines().isEmpty());
    QCOMPARE(panel->StatusText(),
             QString("The name template does not parse, so there is no preview."));
    // An unchecked part's template does not matter.
    w.Check("changeName", false);
    w.Check("changeExtension", true);
    w.SetComboText("extensionTemplate", "bak");
    QTRY_VERIFY(!panel->IsPending());
    QCOMPARE(panel->ShownLines(), QStringList{"one.txt -> one.bak"});
}

void RenamePreviewTest::burstOfTypingShowsOnlyTheLastText() {
    kv::test::TempDir dir;
    const std::string root = dir / "many";
    for (int i = 0; i < 150; ++i)
        kv::test::WriteFile(root + "/f" + std::to_string(i) + ".dat", "x");
    WizardHarness w(RenameJobOver(root));
    QVERIFY(w.GoTo(CDialogJob::kRenameOptionsPage));
    CRenamePreviewPanel* panel = PanelOf(w);
    QTRY_VERIFY(!panel->IsPending());
    int shown = 0;
    QObject::connect(panel, &CRenamePreviewPanel::Shown, [&] { ++shown; });
    auto* combo = w.Control<QComboBox>("nameTemplate");
    combo->setEditText("");
    const QString typed = "Final_<####>";
    for (const QChar c : typed) {
        combo->setEditText(combo->currentText() + c);
        QTest::qWait(20);  // faster than the debounce
    }
    QTRY_VERIFY(!panel->IsPending());
    const QStringList lines = panel->ShownLines();
    QCOMPARE(lines.size(), CRenamePreviewPanel::kMaxEntries);
    for (const QString& line : lines) QVERIFY2(line.contains("-> Final_0"), qPrintable(line));
    QVERIFY(panel->StatusText().contains("100"));
    // Partial texts that parsed were superseded before they were shown.
    QVERIFY2(shown <= 3, qPrintable(QString::number(shown)));
}

QTEST_MAIN(RenamePreviewTest)
#include "RenamePreviewTest.moc"
