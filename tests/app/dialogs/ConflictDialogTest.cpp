// The conflict dialog over a real decisions file in a temporary folder: the
// rows it lists (name, both sizes and types), the answer buttons on the
// selected row and with "Apply to all", OK storing the answers and Cancel
// storing nothing; and the wizard's "If a file exists:" choice for COPY,
// MOVE and DECOMPRESS.

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "WizardHarness.h"
#include "app/dialogs/ConflictDialog.h"
#include "app/dialogs/ConflictPolicyBox.h"
#include "app/dialogs/ConflictTableModel.h"
#include "app/dialogs/DialogJob.h"
#include "jobs/ConflictDecisions.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

using namespace kv;
using kv::app::CConflictDialog;
using kv::app::CConflictTableModel;

// Registering JobOperation and ConflictPolicy as metatypes lets wizardChoice_data use them as
// QTest data columns and lets wizardChoice read them back with QFETCH.
Q_DECLARE_METATYPE(kv::JobOperation)
Q_DECLARE_METATYPE(kv::ConflictPolicy)

class ConflictDialogTest : public QObject {
    Q_OBJECT
  private slots:
    // QTest runs each private slot as a test function, and a slot ending in _data supplies the
    // rows for the slot of the same name without that suffix.
    void listsEveryWaitingConflict();
    void buttonsAnswerSelectedRowsAndOkStoresThem();
    void applyToAllAnswersEveryRow();
    void cancelStoresNothing();
    void wizardChoice_data();
    void wizardChoice();

  private:
    // A decisions file with three waiting conflicts (a text, a picture, a
    // folder in the way) and one already answered, which the dialog leaves
    // out.
    std::string MakeDecisions(test::TempDir& dir) {
        // The decisions file sits in the temporary folder, which is removed when the TempDir goes
        // out of scope at the end of each test.
        const std::string path = dir / "JOB.decisions";
        CConflictDecisions d(IFileSystem::Default(), path);
        // Each entry's source and target share its name under src/ and dst/, so later checks find
        // an entry with Find on its dst path; the source time 1700000000 is below the target time
        // 1710000000, so the existing side is always the newer one.
        auto add = [&](const std::string& name, int64_t size, int64_t targetSize, bool folder) {
            ConflictEntry e;
            e.source = dir / ("src/" + name);
            e.target = dir / ("dst/" + name);
            e.source_size = size;
            e.source_time = {1700000000, 0};
            e.target_size = targetSize;
            e.target_time = {1710000000, 0};
            e.folder = folder;
            d.Entries().push_back(e);
        };
        // The incoming notes.txt is 2048 bytes against 100 existing; photo.png is 5 MiB against 4
        // MiB; music is a folder whose target size is 0.
        add("notes.txt", 2048, 100, false);
        add("photo.png", 5 * 1024 * 1024, 4 * 1024 * 1024, false);
        add("music", 10, 0, true);
        add("done.txt", 1, 2, false);
        // Only done.txt gets an answer, so it is the single entry that is not waiting and the
        // dialog should list the other three.
        d.Entries().back().answer = ConflictPolicy::kSkip;
        // qFatal ends the whole run rather than failing one test, since nothing after it means
        // anything without the file.
        if (!d.Save().ok()) qFatal("cannot write the decisions file");
        return path;
    }
    // Stored builds a fresh CConflictDecisions and loads from disk, so checks see what the dialog
    // wrote rather than its in-memory state.
    CConflictDecisions Stored(const std::string& path) {
        CConflictDecisions d(IFileSystem::Default(), path);
        if (!d.Load().ok()) qFatal("cannot read the decisions file");
        return d;
    }
    // Buttons are found by object name, so renaming one in the dialog stops the run here with its
    // name in the message.
    QPushButton* Button(CConflictDialog& dialog, const char* name) {
        auto* button = dialog.findChild<QPushButton*>(name);
        if (button == nullptr) qFatal("no button %s", name);
        return button;
    }
    // OK is taken from the first QDialogButtonBox child of the dialog.
    QPushButton* Ok(CConflictDialog& dialog) {
        return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    }
};

void ConflictDialogTest::listsEveryWaitingConflict() {
    test::TempDir dir;
    CConflictDialog dialog(IFileSystem::Default(), MakeDecisions(dir), nullptr);
    QVERIFY(dialog.Loaded());
    CConflictTableModel* model = dialog.Model();
    // Four entries were saved, but done.txt is already answered, which leaves three rows.
    QCOMPARE(model->rowCount(), 3);
    auto cell = [&](int row, int column) {
        return model->data(model->index(row, column), Qt::DisplayRole).toString();
    };
    QCOMPARE(cell(0, CConflictTableModel::kName), QString("notes.txt"));
    QCOMPARE(cell(1, CConflictTableModel::kName), QString("photo.png"));
    // Sizes go through QLocale::formattedDataSize, so the expected text follows whatever locale
    // the test runs in.
    QCOMPARE(cell(0, CConflictTableModel::kIncomingSize), QLocale().formattedDataSize(2048));
    QCOMPARE(cell(1, CConflictTableModel::kExistingSize),
             QLocale().formattedDataSize(4 * 1024 * 1024));
    // The type of each side by its name; a folder says so.
    QVERIFY(!cell(0, CConflictTableModel::kIncomingType).isEmpty());
    // notes.txt and photo.png have different extensions, so their incoming type texts must differ.
    QVERIFY(cell(1, CConflictTableModel::kIncomingType) !=
            cell(0, CConflictTableModel::kIncomingType));
    // Row 2 is music, saved with folder set: its type reads Folder and its size cell stays empty
    // although a size of 0 was stored.
    QCOMPARE(cell(2, CConflictTableModel::kExistingType), QString("Folder"));
    QCOMPARE(cell(2, CConflictTableModel::kExistingSize), QString());
    QVERIFY(!model->data(model->index(0, CConflictTableModel::kName), Qt::DecorationRole)
                 .value<QIcon>()
                 .isNull());
    QCOMPARE(cell(0, CConflictTableModel::kAnswer), QString("Waiting"));
    QVERIFY(!cell(0, CConflictTableModel::kIncomingTime).isEmpty());
    // Nothing answered yet: OK stores nothing.
    QVERIFY(!Ok(dialog)->isEnabled());
}

void ConflictDialogTest::buttonsAnswerSelectedRowsAndOkStoresThem() {
    test::TempDir dir;
    const std::string path = MakeDecisions(dir);
    CConflictDialog dialog(IFileSystem::Default(), path, nullptr);
    dialog.show();
    // The first row is selected; each answer moves on to the next row.
    QTest::mouseClick(Button(dialog, "answerOverwrite"), Qt::LeftButton);
    // The first click answered notes.txt and moved the selection, so this one answers photo.png.
    QTest::mouseClick(Button(dialog, "answerNewer"), Qt::LeftButton);
    QVERIFY(Ok(dialog)->isEnabled());
    QTest::mouseClick(Ok(dialog), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // notes.txt and photo.png are answered, leaving only music waiting.
    QCOMPARE(dialog.WaitingAfter(), 1);

    CConflictDecisions stored = Stored(path);
    QCOMPARE(stored.Find(dir / "dst/notes.txt")->answer, ConflictPolicy::kOverwrite);
    QCOMPARE(stored.Find(dir / "dst/photo.png")->answer, ConflictPolicy::kNewer);
    QVERIFY(stored.Find(dir / "dst/music")->Waiting());
    // done.txt keeps the answer it had before the dialog opened.
    QCOMPARE(stored.Find(dir / "dst/done.txt")->answer, ConflictPolicy::kSkip);
}

void ConflictDialogTest::applyToAllAnswersEveryRow() {
    test::TempDir dir;
    const std::string path = MakeDecisions(dir);
    CConflictDialog dialog(IFileSystem::Default(), path, nullptr);
    dialog.show();
    // With applyToAll checked, one click sets the answer on all three listed rows instead of the
    // selected one.
    dialog.findChild<QCheckBox*>("applyToAll")->setChecked(true);
    QTest::mouseClick(Button(dialog, "answerKeepBoth"), Qt::LeftButton);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(
            dialog.Model()
                ->data(dialog.Model()->index(row, CConflictTableModel::kAnswer), Qt::DisplayRole)
                .toString(),
            app::CConflictPolicyBox::PolicyText(ConflictPolicy::kKeepBoth));
    }
    QTest::mouseClick(Ok(dialog), Qt::LeftButton);
    QCOMPARE(dialog.WaitingAfter(), 0);
    CConflictDecisions stored = Stored(path);
    QCOMPARE(stored.WaitingCount(), 0);
    QCOMPARE(stored.Find(dir / "dst/music")->answer, ConflictPolicy::kKeepBoth);
}

void ConflictDialogTest::cancelStoresNothing() {
    test::TempDir dir;
    const std::string path = MakeDecisions(dir);
    // The exact bytes of the file before the dialog opens, to show that a rejected dialog writes
    // nothing at all.
    const std::string before = test::ReadFile(path);
    CConflictDialog dialog(IFileSystem::Default(), path, nullptr);
    dialog.show();
    QTest::mouseClick(Button(dialog, "answerSkip"), Qt::LeftButton);
    // The skip answer given above stays in the dialog only; reject discards it.
    dialog.reject();
    QCOMPARE(test::ReadFile(path), before);
}

void ConflictDialogTest::wizardChoice_data() {
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<ConflictPolicy>("shown");
    QTest::addColumn<ConflictPolicy>("chosen");
    // shown is the policy the box starts with for that operation, and chosen is a different one
    // set in the box and expected in the job afterwards.
    QTest::newRow("copy") << JobOperation::COPY << ConflictPolicy::kOverwriteChanged
                          << ConflictPolicy::kNewer;
    QTest::newRow("move") << JobOperation::MOVE << ConflictPolicy::kOverwriteChanged
                          << ConflictPolicy::kRenameOld;
    QTest::newRow("decompress") << JobOperation::DECOMPRESS << ConflictPolicy::kSkip
                                << ConflictPolicy::kAsk;
}

void ConflictDialogTest::wizardChoice() {
    QFETCH(JobOperation, operation);
    QFETCH(ConflictPolicy, shown);
    QFETCH(ConflictPolicy, chosen);
    test::WizardHarness w(test::NewJob(operation));
    // DECOMPRESS offers the choice on its options page, COPY and MOVE on the Target page.
    const int page = operation == JobOperation::DECOMPRESS ? app::CDialogJob::kDecompressOptionsPage
                                                           : app::CDialogJob::kTargetPage;
    QVERIFY(w.GoTo(page));
    auto* box = w.Control<app::CConflictPolicyBox>("onConflict");
    QVERIFY(box->isVisible());
    QCOMPARE(box->Policy(), shown);
    box->SetPolicy(chosen);
    QVERIFY(w.Next());
    // Next carries the box's policy into the job's on_conflict.
    QCOMPARE(w.Job().on_conflict, chosen);
}

QTEST_MAIN(ConflictDialogTest)
#include "ConflictDialogTest.moc"
