// The job wizard driven through its real widgets: the page sequence of each
// operation, the caption and picture, the filter and its history, the
// template checks of the Rename Options page (all or nothing), the password
// rules of the three pages that take one, the help tooltips, and a Cancel on
// "Properties..." leaving the saved job list byte for byte as it was.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include "WizardHarness.h"
#include "app/dialogs/DialogJobPageSource.h"
#include "app/dialogs/TemplateHelpDialog.h"
#include "joblist/JobManager.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

using namespace kv;
using kv::app::CDialogJob;
using kv::test::NewJob;
using kv::test::WizardHarness;

// Registers JobOperation with Qt's metatype system so it can be a QTest data column and be read
// back with QFETCH; without it the addColumn<JobOperation> calls below would not compile.
Q_DECLARE_METATYPE(kv::JobOperation)

class WizardTest : public QObject {
    Q_OBJECT
  private slots:
    // QtTest runs each private slot as a test function; a slot with a matching `_data` slot runs
    // once per row that the `_data` slot adds, and the others run once.
    void pageSequence_data();
    void pageSequence();
    void targetPageShowsWhatTheOperationUses_data();
    void targetPageShowsWhatTheOperationUses();
    void captionTitlesAndPicture();
    void emptyFilterBlocksNextSilently();
    void trashBoxShowsOnlyForDeleteAndSetsTheFlag();
    void filterHistory_data();
    void filterHistory();
    void invalidTemplates_data();
    void invalidTemplates();
    void togglingAPartStoresSilentlyAndWhole();
    void encryptPasswordRules_data();
    void encryptPasswordRules();
    void identifierIsCappedAtFifteenBytes();
    void identifierRuleOfTheOptionCheck_data();
    void identifierRuleOfTheOptionCheck();
    void optionsThatChangeNothingAreRefused_data();
    void optionsThatChangeNothingAreRefused();
    void compressPasswordRules_data();
    void compressPasswordRules();
    void decompressPassword();
    void confirmPageStoresItsChoices();
    void verifyCopiesFollowsTheSettingAndTheOperation_data();
    void verifyCopiesFollowsTheSettingAndTheOperation();
    void helpTooltipsAreAtMost400PixelsWide();
    void cancelOnPropertiesLeavesTheCatalogueAlone_data();
    void cancelOnPropertiesLeavesTheCatalogueAlone();
    void passwordPageTitleNamesTheDirection_data();
    void passwordPageTitleNamesTheDirection();
    void encryptionChoicesSetAndKeepTheirBits_data();
    void encryptionChoicesSetAndKeepTheirBits();
};

using PageList = QList<int>;

// Each row lists the page ids the wizard must visit, in order, for one operation with or without a
// backup path. For example, a delete job without backup goes Source then Confirm, but with backup
// "/media/b" the Target page comes between them to show the backup line.
void WizardTest::pageSequence_data() {
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<PageList>("pages");
    // Short names for the three pages that most rows share; the pages only some operations use are
    // spelled out in their rows.
    const int src = CDialogJob::kSourcePage, tgt = CDialogJob::kTargetPage,
              end = CDialogJob::kConfirmPage;
    QTest::newRow("copy") << JobOperation::COPY << "" << PageList{src, tgt, end};
    QTest::newRow("move+backup") << JobOperation::MOVE << "/media/b" << PageList{src, tgt, end};
    QTest::newRow("delete") << JobOperation::DELETE << "" << PageList{src, end};
    QTest::newRow("delete+backup") << JobOperation::DELETE << "/media/b" << PageList{src, tgt, end};
    QTest::newRow("clean") << JobOperation::CLEAN << "" << PageList{src, end};
    QTest::newRow("shrink") << JobOperation::SHRINK << ""
                            << PageList{src, CDialogJob::kShrinkOptionsPage, end};
    QTest::newRow("rename+backup") << JobOperation::RENAME << "/media/b"
                                   << PageList{src, tgt, CDialogJob::kRenameOptionsPage, end};
    // The four encryption operations share one row shape, and each row is named by the operation's
    // display name so the rows stay apart in the test output.
    for (JobOperation op : {JobOperation::ENCRYPT, JobOperation::DECRYPT, JobOperation::ENCRYPTNAME,
                            JobOperation::DECRYPTNAME}) {
        QTest::newRow(qPrintable(CDialogJob::OperationDisplayName(op)))
            << op << "" << PageList{src, CDialogJob::kPasswordPage, end};
    }
    QTest::newRow("compress") << JobOperation::COMPRESS << ""
                              << PageList{src, CDialogJob::kCompressOptionsPage, end};
    QTest::newRow("decompress") << JobOperation::DECOMPRESS << ""
                                << PageList{src, CDialogJob::kDecompressOptionsPage, end};
}

// Presses Next until the Confirm page, recording every id it lands on, then compares that walk
// with the row. A page that refuses Next fails the test, with the collected messages as the
// failure text.
void WizardTest::pageSequence() {
    QFETCH(JobOperation, operation);
    QFETCH(QString, backup);
    QFETCH(PageList, pages);
    CJob job = NewJob(operation, backup.toStdString());
    job.password = "secret";  // lets the password pages pass
    // The rename row passes through Rename Options, so the job carries a valid name template for
    // that page's check.
    job.name_template = "File_<#>";
    WizardHarness w(job);
    PageList seen{w.CurrentId()};
    while (w.CurrentId() != CDialogJob::kConfirmPage) {
        QVERIFY2(w.Next(), qPrintable(w.Messages().join('\n')));
        seen.push_back(w.CurrentId());
    }
    QCOMPARE(seen, pages);
    // The wizard's own page list must match too, so a page that is held but skipped by the walk
    // would also show up as a difference.
    QCOMPARE(w.Wizard().pageIds(), pages);
    // accept() on the Confirm page stands for Finish, and the dialog's result must then be
    // Accepted.
    w.Wizard().accept();  // Finish
    QCOMPARE(w.Wizard().result(), int(QDialog::Accepted));
}

// Rows pair an operation with whether its target controls are visible and the exact sentence the
// Target page shows for the backup path "/media/b".
void WizardTest::targetPageShowsWhatTheOperationUses_data() {
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<bool>("targetShown");
    QTest::addColumn<QString>("backupLine");
    QTest::newRow("copy") << JobOperation::COPY << true
                          << "Make a copy at the driver /media/b for backup.";
    QTest::newRow("delete") << JobOperation::DELETE << false
                            << "Delete the backup on the driver /media/b at the same path.";
    QTest::newRow("encrypt name") << JobOperation::ENCRYPTNAME << false
                                  << "On the backup driver /media/b, apply Encrypt File Name "
                                     "operations.";
}

// With a backup path set, one Next reaches the Target page for each listed operation. The target
// field and the sync box show only where the row says so, while the backup line shows for all of
// them.
void WizardTest::targetPageShowsWhatTheOperationUses() {
    QFETCH(JobOperation, operation);
    QFETCH(bool, targetShown);
    QFETCH(QString, backupLine);
    CJob job = NewJob(operation, "/media/b");
    WizardHarness w(job);
    QVERIFY(w.Next());
    QCOMPARE(w.CurrentId(), int(CDialogJob::kTargetPage));
    QCOMPARE(w.Control<QLineEdit>("target")->isVisible(), targetShown);
    QCOMPARE(w.Control<QCheckBox>("sync")->isVisible(), targetShown);
    QLabel* line = w.Control<QLabel>("backupLine");
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), backupLine);
    // Where the target is shown, it holds the target NewJob gave a copy job, and checking sync
    // then pressing Next must set job.sync. This shows that the page writes back on Next.
    if (targetShown) {
        QCOMPARE(w.Control<QLineEdit>("target")->text(), QString("/media/usb/archive"));
        w.Check("sync", true);
        QVERIFY(w.Next());
        QVERIFY(w.Job().sync);
    }
}

// The window caption and every page title use the operation's display name, and every page has a
// picture label whose pixmap is 160 by 320.
void WizardTest::captionTitlesAndPicture() {
    WizardHarness w(NewJob(JobOperation::DECRYPTNAME, "/media/b"));
    QCOMPARE(w.Wizard().windowTitle(), QString("Decrypt File Name Job"));
    for (int id : w.Wizard().pageIds()) {
        QWizardPage* page = w.Wizard().page(id);
        QCOMPARE(page->title(), QString("Decrypt File Name Job"));
        auto* picture = page->findChild<QLabel*>("picture");
        QVERIFY(picture != nullptr);
        QCOMPARE(picture->pixmap().size(), QSize(160, 320));
    }
    // Out-of-range operations read as "Copy".
    QCOMPARE(CDialogJob::OperationDisplayName(static_cast<JobOperation>(99)), QString("Copy"));
}

// The filter combo is enabled only while useFilter is checked. An empty filter with the box
// checked keeps the wizard on Source, with no message and no "Filter" history written.
void WizardTest::emptyFilterBlocksNextSilently() {
    WizardHarness w(NewJob(JobOperation::DELETE));
    QVERIFY(!w.Control<QComboBox>("filter")->isEnabled());
    w.Check("useFilter", true);
    QVERIFY(w.Control<QComboBox>("filter")->isEnabled());
    w.SetComboText("filter", "");
    QVERIFY(!w.Next());
    QCOMPARE(w.CurrentId(), int(CDialogJob::kSourcePage));
    QVERIFY(w.Messages().isEmpty());
    QVERIFY(!w.Settings().Has("Filter"));

    // Unchecked, the filter text is dropped rather than kept hidden.
    w.SetComboText("filter", "*.tmp");
    w.Check("useFilter", false);
    QVERIFY(w.Next());
    // After unchecking, Next succeeds and job.filter is empty. "Filter" is still absent from the
    // settings, so an unused filter text does not enter the history.
    QCOMPARE(w.Job().filter, std::string());
    QVERIFY(!w.Settings().Has("Filter"));
}

// A plain loop over cases rather than a data table, and each case builds a fresh harness so one
// case's edits cannot leak into the next.
void WizardTest::trashBoxShowsOnlyForDeleteAndSetsTheFlag() {
    struct Case {
        JobOperation operation;
        bool trashFlag;  // the job's flag when the wizard opens
        bool visible;
    };
    const Case cases[] = {{JobOperation::DELETE, true, true},
                          {JobOperation::DELETE, false, true},
                          {JobOperation::COPY, false, false},
                          {JobOperation::CLEAN, false, false}};
    for (const Case& c : cases) {
        CJob job = NewJob(c.operation);
        // SetFlag sets or clears the bit according to its bool argument, so the wizard opens with
        // exactly the flag state of the case.
        job.SetFlag(USE_TRASH, c.trashFlag);
        WizardHarness w(std::move(job));
        auto* box = w.Control<QCheckBox>("useTrash");
        QCOMPARE(box->isVisible(), c.visible);
        // For operations where the box is hidden, only its visibility is checked.
        if (!c.visible) continue;
        QCOMPARE(box->isChecked(), c.trashFlag);
        // The page stores what the box shows.
        w.Check("useTrash", !c.trashFlag);
        // Flipping the box and pressing Next must invert the stored flag. For example, DELETE
        // opened with USE_TRASH set ends with it cleared.
        QVERIFY(w.Next());
        QCOMPARE(w.Job().HasFlag(USE_TRASH), !c.trashFlag);
    }
}

// `stored` is the "Filter" setting as newline-joined entries, `typed` is the new filter, and
// `expected` is that setting after Next. Worked example: stored "*.png\n*.jpg\n*.gif" with "*.jpg"
// typed gives "*.jpg\n*.png\n*.gif", so the typed entry moves to the front and appears only once.
void WizardTest::filterHistory_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << ""
                           << "*.jpg"
                           << "*.jpg";
    QTest::newRow("moved to front, once") << "*.png\n*.jpg\n*.gif"
                                          << "*.jpg"
                                          << "*.jpg\n*.png\n*.gif";
    // Blank lines in the stored text are not kept: "\n*.png\n\n" plus "*.doc" becomes just
    // "*.doc\n*.png".
    QTest::newRow("empty lines skipped") << "\n*.png\n\n"
                                         << "*.doc"
                                         << "*.doc\n*.png";
    // Eleven stored entries, f1 to f11, are already past the cap of 10. Adding "new" keeps "new"
    // plus f1 to f9, which is ten entries, and drops f10 and f11.
    QStringList eleven;
    for (int i = 1; i <= 11; ++i) eleven << QString("f%1").arg(i);
    QTest::newRow("cap of 10") << eleven.join('\n') << "new"
                               << (QStringList{"new"} + eleven.mid(0, 9)).join('\n');
    // Typing f11, the last stored entry, puts it at the front: the result is f11 followed by f1 to
    // f9, so the moved entry survives the cap and f10 is the one dropped.
    QTest::newRow("cap keeps the moved one")
        << eleven.join('\n') << "f11" << (QStringList{"f11"} + eleven.mid(0, 9)).join('\n');
}

// Writes the history, reloads the wizard, types a filter, and checks both the job's filter and the
// rewritten history after Next.
void WizardTest::filterHistory() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    WizardHarness w(NewJob(JobOperation::COPY));
    // The harness built the wizard from an empty store, so the history is written afterwards, and
    // the next line restarts the wizard so the Source page loads it.
    w.Settings().WriteString("Filter", stored.toStdString());
    w.Wizard().restart();  // reloads the Source page with the history
    auto* combo = w.Control<QComboBox>("filter");
    // The combo holds one item for each non-empty stored line. For example, "\n*.png\n\n" gives
    // one item and the empty string gives none.
    QCOMPARE(combo->count(), int(stored.split('\n', Qt::SkipEmptyParts).size()));
    w.Check("useFilter", true);
    w.SetComboText("filter", typed);
    QVERIFY(w.Next());
    QCOMPARE(w.Job().filter, typed.toStdString());
    QCOMPARE(QString::fromStdString(*w.Settings().ReadString("Filter")), expected);
}

// Each row sets the three part switches and their template texts. `message` is the single message
// expected, and empty means Next must pass. The message names the failing part through the %1
// placeholder.
void WizardTest::invalidTemplates_data() {
    QTest::addColumn<bool>("changeName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("changeExtension");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("reference");
    QTest::addColumn<QString>("referenceText");
    QTest::addColumn<QString>("message");
    const QString bad = "Invalid format for %1 template. Please check and enter again.";
    QTest::newRow("all valid") << true << "File_<###>_<@1>" << true << "<@.:Lowercase>" << true
                               << "<&>-<#>.<*>"
                               << "";
    QTest::newRow("bad name") << true << "a<b" << false << "" << false << "" << bad.arg("name");
    // A bad name template whose part is unchecked is not checked at all, so Next passes.
    QTest::newRow("bad name unchecked") << false << "a<b" << true << "txt" << false << ""
                                        << "";
    QTest::newRow("empty name") << true << "" << false << "" << false << "" << bad.arg("name");
    // An empty extension template is accepted, whereas the "empty name" row above is refused.
    QTest::newRow("empty extension is valid") << true << "x" << true << "" << false << ""
                                              << "";
    QTest::newRow("bad extension")
        << true << "x" << true << "<@0>" << false << "" << bad.arg("extension");
    QTest::newRow("bad reference")
        << true << "x" << false << "<$>" << true << "<&><*>" << bad.arg("reference");
    // All three templates are bad, yet exactly one message appears and it names the name template,
    // so the page reports only the name in that case.
    QTest::newRow("name first") << true << "<>" << true << "<x>" << true << "<?>"
                                << bad.arg("name");
    // Bad extension and reference texts are ignored while their parts are unchecked.
    QTest::newRow("bad ones unchecked") << true << "x" << false << "<x>" << false << "<?>"
                                        << "";
}

// The job gets known old values for every field the page can change, so a stored change can be
// told apart from an untouched field.
void WizardTest::invalidTemplates() {
    QFETCH(bool, changeName);
    QFETCH(QString, name);
    QFETCH(bool, changeExtension);
    QFETCH(QString, extension);
    QFETCH(bool, reference);
    QFETCH(QString, referenceText);
    QFETCH(QString, message);
    CJob job = NewJob(JobOperation::RENAME);
    job.name_template = "Old_<#>";
    job.extension_template = "old";
    job.reference = "<*>";
    // The job starts with numbering mode 0 and the combo is set to index 2, so a stored numbering
    // mode shows up as a change.
    job.numbering_mode = 0;
    WizardHarness w(job);
    QVERIFY(w.GoTo(CDialogJob::kRenameOptionsPage));
    w.Check("changeName", changeName);
    w.Check("changeExtension", changeExtension);
    w.Check("referenceName", reference);
    // Rename folders is switched on and the two other switches off, giving values whose storing
    // the checks below can see.
    w.Check("renameFolders", true);
    w.Check("skipUnmatched", false);
    w.Check("resolveConflicts", false);
    w.Control<QComboBox>("numbering")->setCurrentIndex(2);
    w.SetComboText("nameTemplate", name);
    w.SetComboText("extensionTemplate", extension);
    w.SetComboText("referenceTemplate", referenceText);
    // A copy taken before Next, so the refusal branch can show that no field of the page reached
    // the job.
    const CJob before = w.Job();
    const bool moved = w.Next();
    // Refusal branch: Next must fail, exactly the row's message must appear, and flags, templates,
    // reference and numbering mode must all equal the copy.
    if (!message.isEmpty()) {
        QVERIFY(!moved);
        QCOMPARE(w.Messages(), QStringList{message});
        // Nothing of the page reached the job.
        QCOMPARE(w.Job().flags, before.flags);
        QCOMPARE(w.Job().name_template, before.name_template);
        QCOMPARE(w.Job().extension_template, before.extension_template);
        QCOMPARE(w.Job().reference, before.reference);
        QCOMPARE(w.Job().numbering_mode, before.numbering_mode);
        return;
    }
    // Acceptance branch: the flags must follow the three part switches, and rename folders and
    // resolve conflicts must follow the boxes set above.
    QVERIFY2(moved, qPrintable(w.Messages().join('\n')));
    QVERIFY(w.Messages().isEmpty());
    const CJob& after = w.Job();
    QCOMPARE(after.HasFlag(CHANGE_NAME), changeName);
    QCOMPARE(after.HasFlag(CHANGE_EXTENSION), changeExtension);
    QCOMPARE(after.HasFlag(REFERENCE_NAME), reference);
    QVERIFY(after.HasFlag(RENAME_FOLDERS));
    QVERIFY(!after.HasFlag(RESOLVE_CONFLICTS));
    // An unchecked part keeps its old template (and its switches).
    QCOMPARE(after.name_template, changeName ? name.toStdString() : std::string("Old_<#>"));
    // The numbering mode belongs to the name part, so it becomes 2 only when changeName is checked
    // and otherwise stays 0.
    QCOMPARE(after.numbering_mode, changeName ? 2 : 0);
    QCOMPARE(after.extension_template,
             changeExtension ? extension.toStdString() : std::string("old"));
    QCOMPARE(after.reference, reference ? referenceText.toStdString() : std::string("<*>"));
    QCOMPARE(after.HasFlag(SKIP_UNMATCHED), !reference);  // default on, cleared only when used
}

// Checking a part's switch stores the page right away, without Next, but only while the templates
// are valid. With an invalid template the switch only enables or disables controls.
void WizardTest::togglingAPartStoresSilentlyAndWhole() {
    CJob job = NewJob(JobOperation::RENAME);
    job.name_template = "Keep_<#>";
    WizardHarness w(job);
    QVERIFY(w.GoTo(CDialogJob::kRenameOptionsPage));
    auto* extension = w.Control<QComboBox>("extensionTemplate");
    // The extension combo starts disabled, in line with an unchecked extension part.
    QVERIFY(!extension->isEnabled());

    // A good name template: switching the extension part on stores at once.
    w.SetComboText("nameTemplate", "Pic_<##>");
    w.Check("changeExtension", true);
    QVERIFY(extension->isEnabled());
    // Both the switch and the typed name template reached the job, though Next was never pressed.
    QVERIFY(w.Job().HasFlag(CHANGE_EXTENSION));
    QCOMPARE(w.Job().name_template, std::string("Pic_<##>"));

    // A bad one: the switch still changes the controls, but nothing is
    // stored (not even the switches) and nothing is said.
    w.SetComboText("nameTemplate", "Pic_<");
    w.Check("referenceName", true);
    QVERIFY(w.Control<QComboBox>("referenceTemplate")->isEnabled());
    QVERIFY(w.Control<QCheckBox>("skipUnmatched")->isEnabled());
    // The reference switch did not reach the job, and the name template is still the "Pic_<##>"
    // stored earlier, so the bad "Pic_<" stored nothing.
    QVERIFY(!w.Job().HasFlag(REFERENCE_NAME));
    QCOMPARE(w.Job().name_template, std::string("Pic_<##>"));
    // Turning the name part off disables its template combo and its numbering combo, even while
    // its text is bad.
    w.Check("changeName", false);
    QVERIFY(!w.Control<QComboBox>("nameTemplate")->isEnabled());
    QVERIFY(!w.Control<QComboBox>("numbering")->isEnabled());
    QVERIFY(w.Messages().isEmpty());
}

// For each of the four operations: an empty password is refused. A differing confirmation is
// refused only by ENCRYPT and ENCRYPTNAME, because only these compare the two fields. With the
// password shown, the confirmation is not compared.
void WizardTest::encryptPasswordRules_data() {
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("show");
    QTest::addColumn<QString>("message");
    const QString empty = "Please enter a valid password. Empty password is not allowed.";
    const QString differ = "The password and its confirmation is not the same.";
    for (JobOperation op : {JobOperation::ENCRYPT, JobOperation::DECRYPT, JobOperation::ENCRYPTNAME,
                            JobOperation::DECRYPTNAME}) {
        const QByteArray name = CDialogJob::OperationDisplayName(op).toLatin1();
        // `compares` marks the two encrypting operations. For the decrypting ones the "differs"
        // row expects no message, so Next passes.
        const bool compares = op == JobOperation::ENCRYPT || op == JobOperation::ENCRYPTNAME;
        QTest::newRow((name + ": empty").constData()) << op << ""
                                                      << "" << false << empty;
        QTest::newRow((name + ": same").constData()) << op << "pw"
                                                     << "pw" << false << "";
        QTest::newRow((name + ": differs").constData())
            << op << "pw"
            << "pW" << false << (compares ? differ : QString());
        // With showPassword checked, the confirm field is disabled, and its "other" does not stop
        // Next even for the encrypting operations.
        QTest::newRow((name + ": shown").constData()) << op << "pw"
                                                      << "other" << true << "";
    }
}

// Loads a job that has an old identifier and password, edits the Password page, and checks that
// Next stores both fields or neither.
void WizardTest::encryptPasswordRules() {
    QFETCH(JobOperation, operation);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(bool, show);
    QFETCH(QString, message);
    CJob job = NewJob(operation);
    job.identifier = "old-id";
    job.password = "old-pw";
    WizardHarness w(job);
    QVERIFY(w.GoTo(CDialogJob::kPasswordPage));
    // The page fills both the password and the confirm field from the job's password.
    QCOMPARE(w.Control<QLineEdit>("password")->text(), QString("old-pw"));
    QCOMPARE(w.Control<QLineEdit>("confirm")->text(), QString("old-pw"));
    const bool encrypts =
        operation == JobOperation::ENCRYPT || operation == JobOperation::ENCRYPTNAME;
    // The confirm field is enabled only for the two encrypting operations.
    QCOMPARE(w.Control<QLineEdit>("confirm")->isEnabled(), encrypts);
    // Type clears the field before typing, so "Holiday" replaces "old-id" rather than extending
    // it.
    w.Type("identifier", "Holiday");
    w.Type("password", password);
    // The confirmation is set with setText because the field is disabled for the decrypting
    // operations, and Qt does not deliver key events to a disabled widget.
    w.Control<QLineEdit>("confirm")->setText(confirm);
    w.Check("showPassword", show);
    QCOMPARE(w.Control<QLineEdit>("confirm")->isEnabled(), encrypts && !show);
    QCOMPARE(w.Control<QLineEdit>("password")->echoMode(),
             show ? QLineEdit::Normal : QLineEdit::Password);
    const bool moved = w.Next();
    // A refused Next shows the row's single message and stores neither the password nor the
    // identifier. An accepted one shows nothing and stores both.
    QCOMPARE(w.Messages(), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(moved, message.isEmpty());
    QCOMPARE(w.Job().password, moved ? password.toStdString() : std::string("old-pw"));
    QCOMPARE(w.Job().identifier, moved ? std::string("Holiday") : std::string("old-id"));
}

// Typing into the identifier field stops at 15 bytes of UTF-8. For example, 17 ASCII letters are
// cut to "abcdefghijklmno".
void WizardTest::identifierIsCappedAtFifteenBytes() {
    WizardHarness w(NewJob(JobOperation::ENCRYPT));
    QVERIFY(w.GoTo(CDialogJob::kPasswordPage));
    w.Type("identifier", "abcdefghijklmnopq");
    QCOMPARE(w.Control<QLineEdit>("identifier")->text(), QString("abcdefghijklmno"));
    // Five three-byte characters fill the 15 bytes; a sixth does not fit.
    w.Type("identifier", QString::fromUtf8("春夏秋冬雪月"));
    QCOMPARE(w.Control<QLineEdit>("identifier")->text(), QString::fromUtf8("春夏秋冬雪"));
}

// The option check's identifier rule, also for a text that reaches the
// field without the typing limit: 15 bytes of UTF-8, whatever the characters.
void WizardTest::identifierRuleOfTheOptionCheck_data() {
    // `identifier` is placed in the field directly, and `accepted` says whether Next passes.
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<bool>("accepted");
    const QString a2 = QString::fromUtf8("\xC3\x84");             // two bytes
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // four bytes
    QTest::newRow("ASCII at the limit") << "0123456789abcde" << true;
    QTest::newRow("ASCII past the limit") << "0123456789abcdef" << false;
    // Seven two-byte characters plus "x" make 7×2+1 = 15 bytes, which is accepted. The next row's
    // eight such characters make 16 bytes, which is refused.
    QTest::newRow("2-byte at the limit") << a2.repeated(7) + "x" << true;
    QTest::newRow("2-byte past the limit") << a2.repeated(8) << false;
    // "abc" plus three four-byte characters is 3+12 = 15 bytes, which is accepted. With "abcd" it
    // is 4+12 = 16 bytes, which is refused.
    QTest::newRow("4-byte at the limit") << "abc" + smile.repeated(3) << true;
    QTest::newRow("4-byte past the limit") << "abcd" + smile.repeated(3) << false;
}

// setText bypasses the typing limit, so only the check on Next decides. The password and
// confirmation are equal, so the identifier is the only possible cause of a refusal.
void WizardTest::identifierRuleOfTheOptionCheck() {
    QFETCH(QString, identifier);
    QFETCH(bool, accepted);
    CJob job = NewJob(JobOperation::ENCRYPT);
    job.identifier = "old-id";
    WizardHarness w(job);
    QVERIFY(w.GoTo(CDialogJob::kPasswordPage));
    w.Control<QLineEdit>("identifier")->setText(identifier);
    w.Type("password", "pw");
    w.Type("confirm", "pw");
    QCOMPARE(w.Next(), accepted);
    QCOMPARE(w.Job().identifier, accepted ? identifier.toStdString() : std::string("old-id"));
    if (accepted) {
        QVERIFY(w.Messages().isEmpty());
    } else {
        // A refusal gives exactly one message mentioning the 15-byte limit, and the identifier
        // keeps "old-id".
        QCOMPARE(w.Messages().size(), 1);
        QVERIFY2(w.Messages().front().contains("longer than 15 bytes"),
                 qPrintable(w.Messages().front()));
    }
}

// Every job the command line refuses as changing nothing is refused by the
// wizard page that holds the options, which then stores nothing.
void WizardTest::optionsThatChangeNothingAreRefused_data() {
    // `page` is the id of the options page under test, stored as int for the data table. `off` and
    // `on` list check boxes by object name.
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("off");  // check boxes cleared
    QTest::addColumn<QStringList>("on");   // check boxes set
    QTest::addColumn<QString>("message");
    QTest::newRow("rename: neither files nor folders")
        << JobOperation::RENAME << int(CDialogJob::kRenameOptionsPage)
        << QStringList{"renameFiles", "renameFolders"} << QStringList{}
        << "Neither files nor folders are renamed";
    QTest::newRow("rename: neither name nor extension")
        << JobOperation::RENAME << int(CDialogJob::kRenameOptionsPage)
        << QStringList{"changeName", "changeExtension"} << QStringList{}
        << "Neither the name nor the extension changes";
    // With the reference switched on and skip-unmatched off, the name template "File_<#>" set
    // below uses no piece of the reference "<*>", so renaming by reference changes nothing.
    QTest::newRow("rename: reference whose pieces no template uses")
        << JobOperation::RENAME << int(CDialogJob::kRenameOptionsPage)
        << QStringList{"skipUnmatched"} << QStringList{"referenceName"}
        << "the reference changes nothing";
    QTest::newRow("shrink: neither kind of folder")
        << JobOperation::SHRINK << int(CDialogJob::kShrinkOptionsPage)
        << QStringList{"shrinkFileFolders", "shrinkSubfolderFolders"} << QStringList{}
        << "Neither kind of folder is shrunk";
    // Conflict resolution is switched on while file folders are not shrunk, so no file is lifted
    // and there are no conflicts to resolve.
    QTest::newRow("shrink: conflicts without lifted files")
        << JobOperation::SHRINK << int(CDialogJob::kShrinkOptionsPage)
        << QStringList{"shrinkFileFolders"} << QStringList{"resolveConflicts"}
        << "no file is lifted";
}

// Each row must make Next fail with exactly one message containing the row's fragment, leaving the
// wizard on the same page.
void WizardTest::optionsThatChangeNothingAreRefused() {
    QFETCH(JobOperation, operation);
    QFETCH(int, page);
    QFETCH(QStringList, off);
    QFETCH(QStringList, on);
    QFETCH(QString, message);
    CJob job = NewJob(operation);
    // The job carries valid templates and a reference, so the Rename Options template check passes
    // and only the option rule can refuse.
    job.name_template = "File_<#>";
    job.reference = "<*>";
    WizardHarness w(job);
    QVERIFY(w.GoTo(page));
    // First set what is switched on, so that a part's own controls are enabled.
    for (const QString& name : on) w.Check(qPrintable(name), true);
    // Clearing comes after setting, so a row's final states are the ones listed.
    for (const QString& name : off) w.Check(qPrintable(name), false);
    QVERIFY(!w.Next());
    QCOMPARE(w.Messages().size(), 1);
    QVERIFY2(w.Messages().front().contains(message), qPrintable(w.Messages().front()));
    QCOMPARE(w.CurrentId(), page);
}

// `stored` is the job's password after Next: "kept" when Next is refused, "zip" when it is
// accepted with encryption, and empty in the plain row. That row shows that encryption switched
// off clears the password, even though "ignored" was typed.
void WizardTest::compressPasswordRules_data() {
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("show");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << false << "ignored"
                           << "x" << false << ""
                           << "";
    QTest::newRow("empty") << true << ""
                           << "" << false
                           << "Please enter a valid password. Empty password is not allowed."
                           << "kept";
    QTest::newRow("differs") << true << "zip"
                             << "zap" << false
                             << "The password and its confirmation is not the same."
                             << "kept";
    QTest::newRow("shown") << true << "zip"
                           << "zap" << true << ""
                           << "zip";
    QTest::newRow("same") << true << "zip"
                          << "zip" << false << ""
                          << "zip";
}

// Changes every option of the Compress Options page along with the password, then checks that Next
// stores all of them or none.
void WizardTest::compressPasswordRules() {
    QFETCH(bool, encrypt);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(bool, show);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    CJob job = NewJob(JobOperation::COMPRESS);
    job.password = "kept";
    WizardHarness w(job);
    QVERIFY(w.GoTo(CDialogJob::kCompressOptionsPage));
    QVERIFY(w.Control<QCheckBox>("encrypt")->isChecked());  // the job has a password
    // Before any edit the page shows a starting level of 1 and an archive size of "200".
    QCOMPARE(w.Control<QSpinBox>("fromLevel")->value(), 1);
    QCOMPARE(w.Control<QLineEdit>("archiveSize")->text(), QString("200"));
    // The level, size and root-folder box change too, so a refusal can be seen keeping them: level
    // 1, size 200, and the root-folder flag still set.
    w.Control<QSpinBox>("fromLevel")->setValue(3);
    w.Type("archiveSize", "650");
    w.Check("archiveRootFolder", false);
    w.Check("encrypt", encrypt);
    QCOMPARE(w.Control<QLineEdit>("password")->isEnabled(), encrypt);
    // The password and confirmation are set with setText because the fields are disabled while
    // encryption is off.
    w.Control<QLineEdit>("password")->setText(password);
    w.Control<QLineEdit>("confirm")->setText(confirm);
    w.Check("showPassword", show);
    QCOMPARE(w.Control<QLineEdit>("confirm")->isEnabled(), encrypt && !show);
    const bool moved = w.Next();
    QCOMPARE(w.Messages(), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(moved, message.isEmpty());
    QCOMPARE(w.Job().password, stored.toStdString());
    QCOMPARE(w.Job().from_level, moved ? 3 : 1);
    QCOMPARE(w.Job().archive_size, moved ? 650 : 200);
    // A refused Next leaves the root-folder flag set as the job had it. An accepted one clears it,
    // as the box was unchecked.
    QCOMPARE(w.Job().HasFlag(ARCHIVE_ROOT_FOLDER), !moved);
    QCOMPARE(w.Job().HasFlag(ARCHIVE_ENCRYPT), moved && encrypt);
}

// A job without a password opens with usePassword unchecked and the password field disabled. An
// empty password is then refused without a message, and the extract-root-folder box is not stored
// until Next passes.
void WizardTest::decompressPassword() {
    CJob job = NewJob(JobOperation::DECOMPRESS);
    WizardHarness w(job);
    QVERIFY(w.GoTo(CDialogJob::kDecompressOptionsPage));
    QVERIFY(!w.Control<QCheckBox>("usePassword")->isChecked());
    QVERIFY(!w.Control<QLineEdit>("password")->isEnabled());
    w.Check("extractRootFolder", true);
    w.Check("usePassword", true);
    QVERIFY(!w.Next());  // empty: stays, without a word
    QVERIFY(w.Messages().isEmpty());
    QVERIFY(!w.Job().HasFlag(EXTRACT_ROOT_FOLDER));
    w.Type("password", "rar");
    QVERIFY(w.Next());
    QCOMPARE(w.Job().password, std::string("rar"));
    QVERIFY(w.Job().HasFlag(EXTRACT_ROOT_FOLDER));
}

// Both boxes start checked. After Finish with both unchecked, RunImmediately() reports false and
// ABORT_ON_ERROR is cleared from the job.
void WizardTest::confirmPageStoresItsChoices() {
    WizardHarness w(NewJob(JobOperation::CLEAN));
    QVERIFY(w.GoTo(CDialogJob::kConfirmPage));
    QVERIFY(w.Control<QCheckBox>("runImmediately")->isChecked());
    QVERIFY(w.Control<QCheckBox>("abortOnError")->isChecked());
    w.Check("runImmediately", false);
    w.Check("abortOnError", false);
    w.Wizard().accept();  // Finish
    QCOMPARE(w.Wizard().result(), int(QDialog::Accepted));
    QVERIFY(!w.Wizard().RunImmediately());
    QVERIFY(!w.Job().HasFlag(ABORT_ON_ERROR));
}

// `setting` is the "VerifyCopies" number, with -1 meaning the key is absent. A new job's box
// follows that setting, absent meaning unchecked. An edited job shows its own flag, and DELETE
// hides the box.
void WizardTest::verifyCopiesFollowsTheSettingAndTheOperation_data() {
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<bool>("creating");
    QTest::addColumn<int>("setting");  // -1: absent
    QTest::addColumn<bool>("jobFlag");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("checked");
    QTest::newRow("new copy, no setting")
        << JobOperation::COPY << true << -1 << false << true << false;
    QTest::newRow("new move, setting on")
        << JobOperation::MOVE << true << 1 << false << true << true;
    QTest::newRow("new decompress, setting off")
        << JobOperation::DECOMPRESS << true << 0 << false << true << false;
    QTest::newRow("edited compress keeps its own flag")
        << JobOperation::COMPRESS << false << 0 << true << true << true;
    QTest::newRow("delete never verifies")
        << JobOperation::DELETE << true << 1 << false << false << false;
}

void WizardTest::verifyCopiesFollowsTheSettingAndTheOperation() {
    QFETCH(JobOperation, operation);
    QFETCH(bool, creating);
    QFETCH(int, setting);
    QFETCH(bool, jobFlag);
    QFETCH(bool, shown);
    QFETCH(bool, checked);
    CJob job = NewJob(operation);
    job.SetFlag(VERIFY_COPIES, jobFlag);
    WizardHarness w(job, creating);
    // The setting is written after the harness builds the wizard, so the expected box state relies
    // on the Confirm page reading it when that page is reached.
    if (setting >= 0) w.Settings().WriteNumber("VerifyCopies", setting);
    QVERIFY(w.GoTo(CDialogJob::kConfirmPage));
    auto* box = w.Control<QCheckBox>("verifyCopies");
    QCOMPARE(box->isVisible(), shown);
    QCOMPARE(box->isChecked(), checked);
    // A shown box is flipped, so the stored flag must be the flipped value. For example, "new
    // copy, no setting" opens unchecked and ends with VERIFY_COPIES set.
    if (shown) box->setChecked(!checked);
    w.Wizard().accept();
    QCOMPARE(w.Wizard().result(), int(QDialog::Accepted));
    QCOMPARE(w.Job().HasFlag(VERIFY_COPIES), shown && !checked);
    // A new job's choice becomes the next new job's default.
    if (shown && creating)
        QCOMPARE(w.Settings().ReadNumber("VerifyCopies").value_or(-1), checked ? 0 : 1);
}

// Each help button's tooltip must start with its own text and be shown between 300 and 400 pixels
// wide. Each button must also open one shared Template Help window owned by the wizard.
void WizardTest::helpTooltipsAreAtMost400PixelsWide() {
    WizardHarness w(NewJob(JobOperation::RENAME));
    QVERIFY(w.GoTo(CDialogJob::kRenameOptionsPage));
    const struct {
        const char* button;
        const char* start;
    } helps[] = {{"nameHelp", "The name template and extension template use the same format."},
                 {"extensionHelp", "The name template and extension template"},
                 {"referenceHelp", "If you want to refer to the contents of old file name"}};
    for (const auto& help : helps) {
        auto* button = w.Control<QToolButton>(help.button);
        // The tooltips are HTML, so they are turned into plain text before their opening words are
        // compared.
        QTextDocument doc;
        doc.setHtml(button->toolTip());
        QVERIFY2(doc.toPlainText().trimmed().startsWith(help.start), help.button);
        // Hovering shows the tip (a click opens the Template Help, below).
        QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(button, &hover);
        QWidget* tip = nullptr;
        // The tooltip appears through the event loop, so QTRY_VERIFY polls, processing events,
        // until a visible top-level QTipLabel exists. QTipLabel is the widget class Qt uses for
        // tooltip windows.
        QTRY_VERIFY((tip = [] {
                        for (QWidget* top : QApplication::topLevelWidgets())
                            if (top->inherits("QTipLabel") && top->isVisible()) return top;
                        return static_cast<QWidget*>(nullptr);
                    }()) != nullptr);
        QVERIFY2(tip->width() <= 400, qPrintable(QString::number(tip->width())));
        QVERIFY(tip->width() >= 300);  // wrapped to the width, not to a narrow column
        // Hiding the tip before the next button keeps the search from finding the previous
        // button's tip.
        QToolTip::hideText();
    }
    // The reference help keeps its two blanks before "and".
    QVERIFY(w.Control<QToolButton>("referenceHelp")->toolTip().contains("jpg&quot;  and"));

    // Each button opens the one Template Help window, as the wizard's own
    // (a window of the main frame would be blocked by the modal wizard).
    QPointer<app::CTemplateHelpDialog> first;
    // After each click the dialog is looked up among the wizard's children. The QPointer keeps the
    // first one, and every later click must show that same object rather than a new window.
    for (const auto& help : helps) {
        QTest::mouseClick(w.Control<QToolButton>(help.button), Qt::LeftButton);
        app::CTemplateHelpDialog* shown = w.Wizard().findChild<app::CTemplateHelpDialog*>();
        QVERIFY2(shown != nullptr && shown->isVisible(), help.button);
        if (first.isNull()) first = shown;
        QCOMPARE(shown, first.data());
    }
    // The help text lists the "<###>" form, and the window is closed so it does not stay open into
    // later tests.
    QVERIFY(first->Browser()->toPlainText().contains("<###>"));
    first->close();
}

// Both rows run the same edits. Only the "finish" row accepts the wizard.
void WizardTest::cancelOnPropertiesLeavesTheCatalogueAlone_data() {
    QTest::addColumn<bool>("finish");
    QTest::newRow("cancel") << false;
    QTest::newRow("finish") << true;  // the control: the same edits do reach the file
}

// A real job manager in a temporary directory saves one rename job, and the catalogue's bytes are
// read as the baseline before the wizard opens.
void WizardTest::cancelOnPropertiesLeavesTheCatalogueAlone() {
    QFETCH(bool, finish);
    kv::test::TempDir dir;
    FixedVolumeTable volumes(std::vector<std::string>{});
    CJobManager manager(nullptr, &volumes);
    QVERIFY(manager.Initialize(dir / "data"));
    auto job = std::make_unique<CJob>(NewJob(JobOperation::RENAME));
    job->name_template = "Trip_<###>";
    job->filter = "*.jpg";
    manager.Add(std::move(job));
    // Saving after Add writes the catalogue file, so the baseline holds the job as added.
    QVERIFY(manager.SaveIfChanged());
    const std::string before = kv::test::ReadFile(manager.CataloguePath());

    CMemorySettingsStore settings;
    app::JobWizardServices services;
    services.settings = &settings;
    services.volumes = &volumes;
    bool driven = false;
    // Edits every page the wizard has, then ends it.
    QTimer::singleShot(0, [&] {
        CDialogJob* wizard = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<CDialogJob*>(top); found && found->isVisible())
                wizard = found;
        // If no visible wizard is found, `driven` stays false and the check after the call fails.
        if (wizard == nullptr) return;
        // Messages go to a sink that drops them, since there is no harness list here.
        wizard->SetMessageSink([](const QString&) {});
        QWizardPage* page = wizard->currentPage();
        page->findChild<QComboBox*>("filter")->setEditText("*.png");
        wizard->next();
        page = wizard->currentPage();
        page->findChild<QCheckBox*>("changeExtension")->setChecked(true);  // stores at once
        page->findChild<QComboBox*>("nameTemplate")->setEditText("Other_<#>");
        page->findChild<QComboBox*>("extensionTemplate")->setEditText("<@.:Uppercase>");
        wizard->next();
        page = wizard->currentPage();
        page->findChild<QCheckBox*>("abortOnError")->setChecked(false);
        // `driven` is true only if the two Nexts reached Confirm, through Source, Rename Options
        // and Confirm for a rename job without backup, so the edits covered every page.
        driven = wizard->currentId() == CDialogJob::kConfirmPage;
        if (finish)
            wizard->accept();
        else
            wizard->reject();
    });
    bool run = false;
    // The call blocks until the timer's accept or reject. Its result must equal `finish`: true
    // after Finish and false after Cancel.
    const bool copied = app::RunPropertiesWizard(nullptr, *manager.At(0), services, &run);
    QVERIFY(driven);
    QCOMPARE(copied, finish);
    // Forcing a rewrite means an unchanged file after Cancel shows that the job in memory was left
    // as it was, not merely that no save happened.
    manager.MarkChanged();  // rewrite the file whatever happened
    QVERIFY(manager.SaveIfChanged());
    const std::string after = kv::test::ReadFile(manager.CataloguePath());
    if (finish) {
        QVERIFY(after != before);
        QCOMPARE(manager.At(0)->filter, std::string("*.png"));
        QCOMPARE(manager.At(0)->extension_template, std::string("<@.:Uppercase>"));
    } else {
        QCOMPARE(after, before);
    }
}

// QTEST_MAIN supplies main(): it creates the application object and runs every private slot. The
// .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WizardTest)
#include "WizardTest.moc"

void WizardTest::passwordPageTitleNamesTheDirection_data() {
    // Both encrypting operations expect "Encrypt Options" and both decrypting ones "Decrypt
    // Options".
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<QString>("title");
    QTest::newRow("encrypt") << JobOperation::ENCRYPT << "Encrypt Options";
    QTest::newRow("encrypt name") << JobOperation::ENCRYPTNAME << "Encrypt Options";
    QTest::newRow("decrypt") << JobOperation::DECRYPT << "Decrypt Options";
    QTest::newRow("decrypt name") << JobOperation::DECRYPTNAME << "Decrypt Options";
}

// The decrypting wizards do not call their page "Encrypt Options", when
// created and when edited.
void WizardTest::passwordPageTitleNamesTheDirection() {
    // Each row runs twice, once as a new job and once as an edited one, since the page is built in
    // both modes.
    QFETCH(JobOperation, operation);
    QFETCH(QString, title);
    for (bool creating : {true, false}) {
        WizardHarness w(NewJob(operation), creating);
        QVERIFY(w.GoTo(CDialogJob::kPasswordPage));
        // The direction is named in the page's subtitle. The title carries the job caption, as
        // captionTitlesAndPicture checks.
        QCOMPARE(w.Wizard().currentPage()->subTitle(), title);
    }
}

// `bit` is the flag under test and `before` its state when the wizard opens. `press` names the
// control set to `on`, `after` is the flag expected after Next and after Finish, and `caption` is
// the expected window and page title.
void WizardTest::encryptionChoicesSetAndKeepTheirBits_data() {
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<uint>("bit");
    QTest::addColumn<bool>("before");    // the job's bit when the wizard opens
    QTest::addColumn<QString>("press");  // the control set to `on`, empty: none
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("caption");
    QTest::newRow("encrypt, older format chosen")
        << JobOperation::ENCRYPT << uint(ENCRYPT_FORMAT_1) << false << "olderFormat" << true << true
        << "Encrypt Job (older format)";
    QTest::newRow("encrypt name, the default")
        << JobOperation::ENCRYPTNAME << uint(ENCRYPT_FORMAT_1) << false << "" << false << false
        << "Encrypt File Name Job";
    QTest::newRow("encrypt edited, older format kept")
        << JobOperation::ENCRYPT << uint(ENCRYPT_FORMAT_1) << true << "" << false << true
        << "Encrypt Job (older format)";
    // An edited ENCRYPTNAME job that had the older format drops the bit when the box is unchecked,
    // and the caption loses its suffix.
    QTest::newRow("encrypt name edited, older format dropped")
        << JobOperation::ENCRYPTNAME << uint(ENCRYPT_FORMAT_1) << true << "olderFormat" << false
        << false << "Encrypt File Name Job";
    QTest::newRow("decrypt, check only chosen")
        << JobOperation::DECRYPT << uint(CHECK_ONLY) << false << "checkOnly" << true << true
        << "Decrypt Job (check only)";
    QTest::newRow("decrypt name edited, check only kept")
        << JobOperation::DECRYPTNAME << uint(CHECK_ONLY) << true << "" << false << true
        << "Decrypt File Name Job (check only)";
    QTest::newRow("compress, traditional chosen")
        << JobOperation::COMPRESS << uint(ZIP_TRADITIONAL_ENCRYPTION) << false << "zipTraditional"
        << true << true << "Compress Job (traditional zip encryption)";
    QTest::newRow("compress edited, traditional kept")
        << JobOperation::COMPRESS << uint(ZIP_TRADITIONAL_ENCRYPTION) << true << "" << false << true
        << "Compress Job (traditional zip encryption)";
    // Choosing AES on an edited job clears the traditional-encryption bit and the caption's note.
    QTest::newRow("compress edited, back to AES")
        << JobOperation::COMPRESS << uint(ZIP_TRADITIONAL_ENCRYPTION) << true << "zipAes" << true
        << false << "Compress Job";
    // Without encryption there is no cipher to keep.
    QTest::newRow("compress edited, encryption off")
        << JobOperation::COMPRESS << uint(ZIP_TRADITIONAL_ENCRYPTION) << true << "encrypt" << false
        << false << "Compress Job";
}

// The boxes of the encryption choices load the job's bit, store the user's
// choice through Next and Finish, and the caption names it; each password
// page shows only the box of its direction, the compatibility box with its note.
void WizardTest::encryptionChoicesSetAndKeepTheirBits() {
    // Opens the job, checks that the choice boxes load the bit, applies the row's change, and
    // checks the flag and captions after Next and again after Finish.
    QFETCH(JobOperation, operation);
    QFETCH(uint, bit);
    QFETCH(bool, before);
    QFETCH(QString, press);
    QFETCH(bool, on);
    QFETCH(bool, after);
    QFETCH(QString, caption);
    CJob job = NewJob(operation);
    job.password = "pw";
    // A compress job needs ARCHIVE_ENCRYPT, so the encrypt box starts checked and the cipher
    // choice applies.
    if (operation == JobOperation::COMPRESS) job.SetFlag(ARCHIVE_ENCRYPT, true);
    job.SetFlag(static_cast<JobFlags>(bit), before);
    // A job that carries the bit is opened as an edit, so the "kept" rows show that editing
    // preserves it.
    WizardHarness w(job, !before);
    const bool compress = operation == JobOperation::COMPRESS;
    QVERIFY(w.GoTo(compress ? CDialogJob::kCompressOptionsPage : CDialogJob::kPasswordPage));
    QWizardPage* page = w.Wizard().currentPage();
    if (compress) {
        QCOMPARE(w.Control<QAbstractButton>("zipTraditional")->isChecked(), before);
        QCOMPARE(w.Control<QAbstractButton>("zipAes")->isChecked(), !before);
    } else {
        // On the Password page, ENCRYPT_FORMAT_1 rows belong to encrypting operations, which show
        // olderFormat. The others are decrypting operations, which show checkOnly.
        const bool encrypts = bit == ENCRYPT_FORMAT_1;
        const char* mine = encrypts ? "olderFormat" : "checkOnly";
        QCOMPARE(w.Control<QAbstractButton>(mine)->isChecked(), before);
        // The other direction's box is absent from the page, and the older-format note appears
        // only on the encrypting page.
        QVERIFY(page->findChild<QCheckBox*>(encrypts ? "checkOnly" : "olderFormat") == nullptr);
        QCOMPARE(page->findChild<QLabel*>("olderFormatNote") != nullptr, encrypts);
    }
    if (!press.isEmpty()) w.Check(qPrintable(press), on);
    QVERIFY(w.Next());
    QVERIFY(w.Messages().isEmpty());
    QCOMPARE(w.Job().HasFlag(static_cast<JobFlags>(bit)), after);
    // The window caption and the current page's title both change after Next to name the chosen
    // option.
    QCOMPARE(w.Wizard().windowTitle(), caption);
    QCOMPARE(w.Wizard().currentPage()->title(), caption);
    QVERIFY(w.GoTo(CDialogJob::kConfirmPage));
    w.Wizard().accept();  // Finish
    QCOMPARE(w.Wizard().result(), int(QDialog::Accepted));
    // The bit still equals `after` after Finish, so the remaining pages and Finish leave the
    // choice as it was stored.
    QCOMPARE(w.Job().HasFlag(static_cast<JobFlags>(bit)), after);
}
