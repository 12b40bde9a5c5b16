// The Change Drivers dialog (its OK rule, the rows it shows, a drive that is
// gone kept as an entry), the Enter Password dialog (OK only with a password,
// the check boxes round-trip, and through the password store the settings
// they land in), the About box, and Template Help (its examples hold).

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "app/SecretServiceStore.h"
#include "app/dialogs/AboutDialog.h"
#include "app/dialogs/DialogFixDrivers.h"
#include "app/dialogs/DialogPassword.h"
#include "app/dialogs/DialogPasswordWindow.h"
#include "app/dialogs/DriverComboBox.h"
#include "app/dialogs/TemplateHelpDialog.h"
#include "crypto/PasswordHandler.h"
#include "jobs/Job.h"
#include "platform/MemorySettingsStore.h"
#include "platform/VolumeTable.h"
#include "rename/RenamingTemplate.h"

using namespace kv;
using kv::app::CDialogFixDrivers;
using kv::app::CDialogPasswordWindow;
using kv::app::ChosenDrives;

// Registered so JobOperation can be a QTest data column in driversRowsAndCurrentDrives_data.
Q_DECLARE_METATYPE(kv::JobOperation)

namespace {

// Runs `step` on the first visible top-level widget of type T once the
// event loop is running (inside a modal exec).
template <typename T>
void WhenShown(std::function<void(T*)> step) {
    // A zero-delay single shot only runs once events are processed, which here happens inside the
    // modal exec of the call made after WhenShown; so WhenShown must be called before that
    // blocking call. step is captured by value because the lambda outlives this function.
    QTimer::singleShot(0, [step] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // Only the first visible match receives step; hidden top-level widgets of the same
            // type are passed over.
            if (auto* found = qobject_cast<T*>(top); found && found->isVisible()) {
                step(found);
                return;
            }
        }
        // QFAIL returns from this lambda, not from the test function, and marks the running test
        // as failed.
        QFAIL("no dialog was shown");
    });
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT
  private slots:
    void driversOkRule_data();
    void driversOkRule();
    void driversRowsAndCurrentDrives_data();
    void driversRowsAndCurrentDrives();
    void missingDriveIsKeptAsAnEntry();
    void passwordOkNeedsText();
    void templateHelpExamplesGiveTheNamesShown();
    void passwordCheckBoxesRoundTrip_data();
    void passwordCheckBoxesRoundTrip();
    void passwordStoreWritesWhatTheDialogSays();
    void aboutShowsPictureNameAndVersion();
    void passwordDialogNamesFolderAndWarns_data();
    void passwordDialogNamesFolderAndWarns();
    void withoutSessionBusPasswordsGoToTheFileWithAWarning();
};

void DialogsTest::driversOkRule_data() {
    QTest::addColumn<bool>("targetShown");
    QTest::addColumn<bool>("backupShown");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<bool>("ok");
    QTest::newRow("copy, all chosen") << true << true << "/"
                                      << "/a"
                                      << "/b" << true;
    // An empty string makes choose clear the box with index -1; no source, or a missing target or
    // backup where its row is shown, makes the choice incomplete.
    QTest::newRow("no source") << true << false << ""
                               << "/a"
                               << "" << false;
    QTest::newRow("no target") << true << false << "/"
                               << ""
                               << "" << false;
    QTest::newRow("no backup") << true << true << "/"
                               << "/a"
                               << "" << false;
    // The backup may not share the target's drive: /a for both fails.
    QTest::newRow("backup on target") << true << true << "/"
                                      << "/a"
                                      << "/a" << false;
    // /media/A and /media/a count as different drives, so the backup is allowed.
    QTest::newRow("backup differs by case") << true << true << "/"
                                            << "/media/A"
                                            << "/media/a" << true;
    // With no target row the backup may share the source's drive, /a here.
    QTest::newRow("delete, no target row") << false << true << "/a"
                                           << ""
                                           << "/a" << true;
    QTest::newRow("delete, no backup") << false << true << "/a"
                                       << ""
                                       << "" << false;
    // Target and source may share a drive, / here, when no backup row is shown.
    QTest::newRow("no backup row") << true << false << "/"
                                   << "/"
                                   << "" << true;
}

void DialogsTest::driversOkRule() {
    QFETCH(bool, targetShown);
    QFETCH(bool, backupShown);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, backup);
    QFETCH(bool, ok);
    const ChosenDrives chosen{source.toStdString(), target.toStdString(), backup.toStdString()};
    // The static rule is checked on its own first, then the same choice is made through the
    // dialog.
    QCOMPARE(CDialogFixDrivers::ChoiceIsComplete(targetShown, backupShown, chosen), ok);

    // The same choice made in the dialog's boxes drives its OK button.
    FixedVolumeTable volumes({"/a", "/b", "/media/A", "/media/a"});
    CJob job;
    // COPY gives the dialog a target row and DELETE does not, matching targetShown.
    job.operation = targetShown ? JobOperation::COPY : JobOperation::DELETE;
    job.sources = {"/a/x"};
    if (targetShown) job.target = "/b/t";
    if (backupShown) job.backup = "/b";
    CDialogFixDrivers dialog(job, volumes);
    // An empty drive clears the box with index -1; otherwise SelectDrive must find it, and QVERIFY
    // failing here returns only from this lambda.
    auto choose = [](app::CDriverComboBox* box, const QString& drive) {
        if (drive.isEmpty())
            box->setCurrentIndex(-1);
        else
            QVERIFY(box->SelectDrive(drive.toStdString()));
    };
    choose(dialog.SourceBox(), source);
    if (targetShown) choose(dialog.TargetBox(), target);
    if (backupShown) choose(dialog.BackupBox(), backup);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    // The OK button's enabled state and CanAccept must both agree with ChoiceIsComplete for every
    // row.
    QCOMPARE(buttons->button(QDialogButtonBox::Ok)->isEnabled(), ok);
    QCOMPARE(dialog.CanAccept(), ok);
}

void DialogsTest::driversRowsAndCurrentDrives_data() {
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<bool>("targetRow");
    QTest::addColumn<bool>("backupRow");
    QTest::newRow("copy") << JobOperation::COPY << "" << true << false;
    QTest::newRow("copy+backup") << JobOperation::COPY << "/b" << true << true;
    QTest::newRow("delete+backup") << JobOperation::DELETE << "/b" << false << true;
    // CLEAN with no backup shows neither a target row nor a backup row.
    QTest::newRow("clean, no target") << JobOperation::CLEAN << "" << false << false;
}

void DialogsTest::driversRowsAndCurrentDrives() {
    QFETCH(JobOperation, operation);
    QFETCH(QString, backup);
    QFETCH(bool, targetRow);
    QFETCH(bool, backupRow);
    FixedVolumeTable volumes({"/a", "/b"});
    CJob job;
    job.operation = operation;
    // Two sources on different drives; the dialog takes the current source drive from the first,
    // /a.
    job.sources = {"/a/photos/x.jpg", "/b/other"};
    if (operation == JobOperation::COPY) job.target = "/b/target";
    job.backup = backup.toStdString();
    CDialogFixDrivers dialog(job, volumes);
    dialog.show();
    QCOMPARE(dialog.TargetRowShown(), targetRow);
    QCOMPARE(dialog.BackupRowShown(), backupRow);
    QCOMPARE(dialog.TargetBox()->isVisible(), targetRow);
    QCOMPARE(dialog.BackupBox()->isVisible(), backupRow);
    // The current source field shows the drive, /a, not the path /a/photos/x.jpg.
    QCOMPARE(dialog.findChild<QLineEdit*>("currentSource")->text(), QString("/a"));
    QCOMPARE(dialog.SourceBox()->Drive(), std::string("/a"));
    // The target /b/target is preselected as its drive /b.
    if (targetRow) QCOMPARE(dialog.TargetBox()->Drive(), std::string("/b"));
    if (backupRow) QCOMPARE(dialog.findChild<QLineEdit*>("currentBackup")->text(), backup);
    // Untouched, the job's own drives make a complete choice only when the
    // backup is not on the target's drive.
    QCOMPARE(dialog.CanAccept(), !(targetRow && backupRow));
    const ChosenDrives chosen = dialog.Chosen();
    // Chosen leaves the target and backup empty for rows that are not shown.
    QCOMPARE(chosen.target.empty(), !targetRow);
    QCOMPARE(chosen.backup.empty(), !backupRow);
}

void DialogsTest::missingDriveIsKeptAsAnEntry() {
    FixedVolumeTable volumes({"/mnt/here"});
    CJob job;
    job.operation = JobOperation::COPY;
    job.sources = {"/mnt/here/x"};
    job.target = "/mnt/here/t";
    job.backup = "/media/gone";
    CDialogFixDrivers dialog(job, volumes);
    app::CDriverComboBox* box = dialog.BackupBox();
    // The backup box holds every present drive plus one extra entry for /media/gone, which is not
    // in the volume table.
    QCOMPARE(box->count(), int(volumes.UserDrives().size()) + 1);
    QCOMPARE(box->Drive(), std::string("/media/gone"));
    // The entry's text starts with the path but may carry more after it.
    QVERIFY(box->currentText().startsWith("/media/gone"));
    // Choosing a present drive and back again works like any entry.
    QVERIFY(box->SelectDrive("/"));
    // A backup on / does not share the target's drive /mnt/here, so the choice is complete.
    QVERIFY(dialog.CanAccept());
    QVERIFY(box->SelectDrive("/media/gone"));
    QCOMPARE(dialog.Chosen().backup, std::string("/media/gone"));
    // The other boxes list the present drives only.
    QCOMPARE(dialog.SourceBox()->count(), int(volumes.UserDrives().size()));
}

void DialogsTest::passwordOkNeedsText() {
    PasswordDialogFields fields;
    fields.identifier = "Holiday";
    CDialogPasswordWindow dialog(fields);
    dialog.show();
    QVERIFY(dialog.findChild<QLabel*>("identifier")->text() == "Holiday");
    QVERIFY(!dialog.OkButton()->isEnabled());
    // accept with an empty password box leaves the dialog open and its result Rejected.
    dialog.accept();  // Enter with an empty box
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QTest::keyClicks(dialog.PasswordBox(), "pw");
    QVERIFY(dialog.OkButton()->isEnabled());
    // Clearing the box disables OK again, so enablement follows every change of the text.
    dialog.PasswordBox()->clear();
    QVERIFY(!dialog.OkButton()->isEnabled());
    QTest::keyClicks(dialog.PasswordBox(), "s3cret");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Fields().password, std::string("s3cret"));
    QCOMPARE(dialog.Fields().identifier, std::string("Holiday"));
}

void DialogsTest::passwordCheckBoxesRoundTrip_data() {
    QTest::addColumn<bool>("show");
    QTest::addColumn<bool>("save");
    QTest::newRow("neither") << false << false;
    QTest::newRow("show") << true << false;
    QTest::newRow("save") << false << true;
    QTest::newRow("both") << true << true;
}

void DialogsTest::passwordCheckBoxesRoundTrip() {
    QFETCH(bool, show);
    QFETCH(bool, save);
    // The aggregate is filled in the order identifier, password, showPassword, savePassword.
    PasswordDialogFields fields{"id", "prefilled", show, save};
    CDialogPasswordWindow dialog(fields);
    QCOMPARE(dialog.ShowBox()->isChecked(), show);
    QCOMPARE(dialog.SaveBox()->isChecked(), save);
    QCOMPARE(dialog.PasswordBox()->text(), QString("prefilled"));
    // The show box sets the echo mode: checked shows the text as typed, unchecked masks it.
    QCOMPARE(dialog.PasswordBox()->echoMode(), show ? QLineEdit::Normal : QLineEdit::Password);
    // Clicking flips each box; Fields must report the flipped values while the prefilled password
    // is unchanged.
    dialog.ShowBox()->click();
    dialog.SaveBox()->click();
    QCOMPARE(dialog.PasswordBox()->echoMode(), !show ? QLineEdit::Normal : QLineEdit::Password);
    const PasswordDialogFields out = dialog.Fields();
    QCOMPARE(out.showPassword, !show);
    QCOMPARE(out.savePassword, !save);
    QCOMPARE(out.password, std::string("prefilled"));
}

// Through the real password store: the dialog opens pre-filled with its
// settings, and what the user confirms lands in them.
void DialogsTest::passwordStoreWritesWhatTheDialogSays() {
    CMemorySettingsStore settings;
    // Show password is preset to 1 and save password left unset, so the window should open with
    // Show checked and Save not.
    settings.WriteNumber(kSettingShowPassword, 1);
    app::CDialogPassword dialog;
    CPasswordHandler handler(settings, dialog);
    // LoadSettings must run before Prompt for the dialog to open with these settings.
    handler.LoadSettings();

    bool sawShow = false;
    WhenShown<CDialogPasswordWindow>([&](CDialogPasswordWindow* window) {
        // What the window opened with is recorded here and checked after Prompt returns, since a
        // failed QVERIFY inside the lambda would not stop the test.
        sawShow = window->ShowBox()->isChecked() && !window->SaveBox()->isChecked();
        QTest::keyClicks(window->PasswordBox(), "pw1");
        window->SaveBox()->setChecked(true);
        window->ShowBox()->setChecked(false);
        window->OkButton()->click();
    });
    std::string password;
    QVERIFY(handler.Prompt("Holiday", &password));
    QVERIFY(sawShow);
    QCOMPARE(password, std::string("pw1"));
    // The handler wrote the confirmed check boxes back: show 0, save 1, and a non-empty stored
    // password; the stored string is not compared with pw1.
    QCOMPARE(settings.ReadNumber(kSettingShowPassword).value_or(-1), 0);
    QCOMPARE(settings.ReadNumber(kSettingSavePassword).value_or(-1), 1);
    QVERIFY(!settings.ReadString(kSettingPassword).value_or("").empty());

    // Cancel: nothing returned, nothing more written.
    const std::string saved = *settings.ReadString(kSettingPassword);
    WhenShown<CDialogPasswordWindow>([](CDialogPasswordWindow* window) { window->reject(); });
    // A rejected dialog makes Prompt return false and leaves the stored password as it was.
    QVERIFY(!handler.Prompt("Other", &password));
    QCOMPARE(*settings.ReadString(kSettingPassword), saved);
}

void DialogsTest::aboutShowsPictureNameAndVersion() {
    app::CAboutDialog about;
    about.show();
    QCOMPARE(about.findChild<QLabel*>("picture")->pixmap().size(), QSize(160, 320));
    QCOMPARE(about.findChild<QLabel*>("name")->text(), QString("Kestrovane"));
    // Version must be non-empty, otherwise contains on the version label would hold for any text.
    QVERIFY(about.findChild<QLabel*>("version")->text().contains(app::CAboutDialog::Version()));
    QVERIFY(!app::CAboutDialog::Version().isEmpty());
    QVERIFY(!about.findChild<QLabel*>("description")->text().isEmpty());
}

// What the dialog says: the folder and identifier when asked for a folder's
// names (else the identifier under the file sentence), and the warning about
// the settings file only while saving is checked and no keyring runs.
void DialogsTest::passwordDialogNamesFolderAndWarns_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<bool>("save");
    QTest::newRow("file, keyring, not saving") << QString() << false << false;
    // inFile sets savesInSettingsFile, the case with no keyring; save sets whether saving starts
    // checked.
    QTest::newRow("folder, no keyring, saving") << QString("/home/ann/Vault") << true << true;
    QTest::newRow("folder, no keyring, not saving") << QString("/home/ann/Vault") << true << false;
    QTest::newRow("folder, keyring, saving") << QString("/home/ann/Vault") << false << true;
}

void DialogsTest::passwordDialogNamesFolderAndWarns() {
    QFETCH(QString, folder);
    QFETCH(bool, inFile);
    QFETCH(bool, save);
    PasswordDialogFields fields;
    fields.identifier = "Private";
    fields.folder = folder.toStdString();
    fields.savesInSettingsFile = inFile;
    fields.savePassword = save;
    CDialogPasswordWindow dialog(fields);
    dialog.show();
    // With a folder, the identifier label starts with the folder path and still contains the
    // identifier.
    const QString shown = dialog.IdentifierText()->text();
    QVERIFY(shown.contains("Private"));
    if (!folder.isEmpty()) QVERIFY(shown.startsWith(folder));
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    // All labels are searched because the file sentence has no object name; it must appear only
    // when no folder is given.
    const bool sentenceForFile = std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text().contains("following file");
    });
    QCOMPARE(sentenceForFile, folder.isEmpty());
    // The warning shows only while the password would be saved and it goes to the settings file.
    QCOMPARE(dialog.KeyringWarning()->isVisible(), inFile && save);
    // Toggling Save makes the warning follow at once, without reopening the dialog.
    dialog.SaveBox()->click();
    QCOMPARE(dialog.KeyringWarning()->isVisible(), inFile && !save);
    QCOMPARE(dialog.Fields().folder, folder.toStdString());
}

// No session bus at all: the keyring is not there (decided without
// waiting), the dialog warns, and a saved password goes to the settings
// file in its protected form.
void DialogsTest::withoutSessionBusPasswordsGoToTheFileWithAWarning() {
    // Both variables are kept and unset so CSecretServiceStore finds no session bus to reach.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    app::CSecretServiceStore keyring;
    // The keyring is judged unavailable at construction; the variables are restored right after
    // and it must still count as unavailable below.
    QVERIFY(!keyring.Available());
    // Only non-empty values are put back, so a variable that was not set stays unset.
    if (!bus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    if (!runtime.isEmpty()) qputenv("XDG_RUNTIME_DIR", runtime);

    CMemorySettingsStore settings;
    app::CDialogPassword dialog;
    // This handler is given the keyring as third argument, unlike the handlers built without one.
    CPasswordHandler handler(settings, dialog, &keyring);
    handler.LoadSettings();
    QVERIFY(!handler.SavesToKeyring());
    bool warned = false;
    WhenShown<CDialogPasswordWindow>([&](CDialogPasswordWindow* window) {
        window->SaveBox()->setChecked(true);
        // The warning is read after Save is checked, since it shows only while saving to the
        // settings file.
        warned = window->KeyringWarning()->isVisible();
        QTest::keyClicks(window->PasswordBox(), "pw1");
        window->OkButton()->click();
    });
    std::string password;
    QVERIFY(handler.PromptWithParent(nullptr, "Private", &password, "/home/ann/Vault"));
    QVERIFY(warned);
    // A fresh handler without a keyring, over the same settings, finding pw1 by identifier shows
    // the password was stored in the settings.
    CPasswordHandler reloaded(settings, dialog);
    reloaded.LoadSettings();
    std::string back;
    QVERIFY(reloaded.Lookup("Private", &back));
    QCOMPARE(back, std::string("pw1"));
    // The stored form is only checked to be non-empty, not compared with pw1.
    QVERIFY(!settings.ReadString(kSettingPassword).value_or("").empty());
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"

// Each worked example of Template Help is what a rename job makes of the old
// name with those templates, and the page shows it.
void DialogsTest::templateHelpExamplesGiveTheNamesShown() {
    const QString page = app::CTemplateHelpDialog::PageText();
    QVERIFY(!app::CTemplateHelpDialog::Examples().empty());
    for (const app::TemplateExample& example : app::CTemplateHelpDialog::Examples()) {
        const std::string extension = example.extensionTemplate;
        const std::string reference = example.reference;
        // The extension and reference flags follow whether those templates are non-empty; the
        // first and fourth flags are always true.
        CRenamingTemplate engine;
        QVERIFY2(engine.Configure(true, !extension.empty(), !reference.empty(), true,
                                  example.nameTemplate, extension, reference),
                 example.nameTemplate);
        // Reset runs after Configure and before each example's GenerateName.
        engine.Reset();
        std::string name;
        // The result is compared as int so the enum value prints on failure.
        QCOMPARE(int(engine.GenerateName(example.oldName, &name)),
                 int(CRenamingTemplate::NEW_NAME));
        QCOMPARE(QString::fromStdString(name), QString::fromUtf8(example.newName));
        for (const char* cell : {example.oldName, example.nameTemplate, example.newName})
            QVERIFY2(page.contains(QString::fromUtf8(cell).toHtmlEscaped()), cell);
    }
    app::CTemplateHelpDialog dialog;
    // The browser's plain text shows the rendered page, where the template reads unescaped.
    QVERIFY(dialog.Browser()->toPlainText().contains("<$taken:%Y-%m-%d>"));
}
