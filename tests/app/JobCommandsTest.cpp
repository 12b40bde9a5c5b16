// The main window's command enabling over job states (nothing running, this
// job running, another job running), the selection rule of the operation
// commands, and what the Job commands do through the menus and the job
// list's shortcut menu. A "gated" job stays running until the test lets it go.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWizard>

#include "AppTestSupport.h"
#include "app/JobListModel.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/dialogs/ConflictDialog.h"
#include "app/dialogs/ConflictTableModel.h"
#include "app/tree/FolderTreeView.h"
#include "app/tree/FolderView.h"
#include "jobs/JobText.h"

using namespace kv;
using namespace kv::app;

// Registers JobOperation with Qt's meta-type system, so PasteMakesACopyOrMoveJob_data can add it
// as a column and the test can read it back with QFETCH.
Q_DECLARE_METATYPE(kv::JobOperation)

namespace {

// The job commands by letter, in the order the expectations list them.
const std::pair<char, CommandId> kJobCommands[] = {
    {'S', kCmdStart},     {'P', kCmdPause},      {'R', kCmdRestart},
    {'V', kCmdDrivers},   {'U', kCmdMoveUp},     {'D', kCmdMoveDown},
    {'X', kCmdDeleteJob}, {'O', kCmdProperties}, {'L', kCmdLocateSource}};

// Walks kJobCommands in its fixed order and appends the letter of each enabled action. The result
// is therefore always a subsequence of "SPRVUDXOL" and can be compared directly with the strings
// in Enabling_data. For example, with only Start and Pause enabled it returns "SP", and with
// nothing enabled it returns an empty string.
QString EnabledLetters(const CKestrovaneFrame& frame) {
    QString letters;
    for (const auto& [letter, id] : kJobCommands) {
        if (frame.Action(id)->isEnabled()) letters += QChar(letter);
    }
    return letters;
}

// Each test slot builds its own Fixture, so no state carries over between tests. Members are
// destroyed in reverse order of declaration: frame goes first, then app, then gate and sandbox, so
// the gated file system and the sandbox outlive the app that uses them.
struct Fixture {
    // Points the app at the sandbox's data folder and settings file, and at gate.fs as its file
    // system, so that writes can be held at the gate. If Open fails, QVERIFY returns from the
    // constructor before frame is built, and the destructor checks frame for null.
    Fixture() {
        options.dataFolder = sandbox.Data();
        options.settingsFile = sandbox.SettingsFile();
        options.fileSystem = &gate.fs;
        app = std::make_unique<CKestrovaneApp>(options);
        QVERIFY(app->Open());
        frame =
            std::make_unique<CKestrovaneFrame>(*app, QString::fromStdString(sandbox.dir / "tree"));
        // Records every prompt's text in asked. For a question it returns the test's current
        // answer; for a plain message it returns false. Tests therefore set answer before
        // triggering a command that asks.
        app->Prompter().SetAnswerHook([this](const QString& text, bool question) {
            asked << text;
            return question && answer;
        });
    }
    // Sets gate.open first, so that any write still held at the gate can go on before the frame is
    // closed and the app is torn down.
    ~Fixture() {
        gate.open = true;
        if (frame) frame->close();
    }

    // A COPY job of one file; a gated one stays running until released.
    std::unique_ptr<CJob> CopyJob(const std::string& name, bool gated, JobState state) {
        // Writes a source file of 1 << 16 = 65536 bytes under src/, named after the job.
        test::WritePatternFile(sandbox.dir / ("src/" + name), 1 << 16, 3);
        auto job = std::make_unique<CJob>();
        job->id = app->Manager().NewJobId();
        job->operation = JobOperation::COPY;
        job->flags = CJob::DefaultFlags(JobOperation::COPY);
        job->sources = {sandbox.dir / ("src/" + name)};
        // Gated and ungated jobs write into different target folders under the sandbox.
        job->target = sandbox.dir / (gated ? "gated" : "out");
        job->state = state;
        return job;
    }

    // Adds a job and starts it through the Job menu; returns when its first
    // write waits at the gate.
    void RunGated(int row) {
        // The hold is registered before Start is triggered, so the job's first write is caught.
        // UpdateCommandStates refreshes the commands for the new selection before Start is used.
        gate.Hold(app->Manager(), app->Manager().At(row));
        frame->JobView().SelectRow(row);
        frame->UpdateCommandStates();
        frame->Action(kCmdStart)->trigger();
        // Polls until the gate reports that it holds a write. When RunGated returns, the job is
        // known to be running, not merely queued.
        QVERIFY(test::WaitFor([&] { return gate.reached.load(); }));
    }

    test::AppSandbox sandbox;
    test::GatedFileSystem gate;
    AppOptions options;
    std::unique_ptr<CKestrovaneApp> app;
    std::unique_ptr<CKestrovaneFrame> frame;
    QStringList asked;
    bool answer = true;
};

// Makes path the folder tree's choice as a user would: selected, and
// checked while check boxes show.
bool Choose(CKestrovaneFrame& frame, const QString& path) {
    // Returns false at once if the tree cannot show the path. Otherwise it polls for up to 5000 ms
    // until navigation has finished and the selection is exactly this one path, so a parent or a
    // second selected path does not count.
    if (!frame.ShowPaths({path.toStdString()})) return false;
    return test::WaitFor(
        [&] {
            std::vector<std::string> chosen;
            frame.FolderView().GetSelection(&chosen);
            return !frame.FolderView().NavigationPending() &&
                   chosen == std::vector<std::string>{path.toStdString()};
        },
        5000);
}

// Accepts the next wizard, noting in *trashBox whether its Trash box was on
// (1), off (0) or not shown (-1).
void AcceptNextWizardNotingTrashBox(int* trashBox) {
    // The 100 ms timer fires while the command's wizard runs its own modal event loop inside
    // trigger(), so this must be armed before the trigger. If no wizard is active by then,
    // *trashBox is left untouched, which is why callers set it to -1 first.
    QTimer::singleShot(100, [trashBox] {
        auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget());
        if (wizard == nullptr) return;
        auto* box = wizard->findChild<QCheckBox*>("useTrash");
        *trashBox = box != nullptr && box->isVisible() ? int(box->isChecked()) : -1;
        wizard->accept();
    });
}

}  // namespace

// Each private slot is one test. An _data slot supplies rows for the slot of the same name, and
// that slot runs once per row.
class JobCommandsTest : public QObject {
    Q_OBJECT
  private slots:
    void ToolBarButtonsInOrderWithTheirTips();
    void Accelerators_data();
    void Accelerators();
    void Enabling_data();
    void Enabling();
    void OperationCommandsFollowTheFolderSelection();
    void PasteMakesACopyOrMoveJob_data();
    void PasteMakesACopyOrMoveJob();
    void PasteIntoItsOwnSourceIsRefused();
    void ShortcutMenuRepeatsTheJobMenu();
    void DeleteAsksAndSelectsTheRowNowAtTheSameIndex();
    void ShiftDeleteAsksThenDeletesForGood();
    void DeleteGoesToTheTrash();
    void PausingTheRunningJobKeepsItsRowAndShowsPaused();
    void AJobStoppedWithConflictsAsksAndItsAnswersAreApplied();
    void UndoPutsBackAFinishedRenameOnce();
};

void JobCommandsTest::ToolBarButtonsInOrderWithTheirTips() {
    Fixture f;
    QStringList buttons;
    // Lists the toolbar as the data value of each action, with "|" for each separator, so that
    // both the order and the grouping are compared as one string.
    for (QAction* action : f.frame->ToolBar().actions())
        buttons << (action->isSeparator() ? QString("|") : action->data().toString());
    QCOMPARE(buttons.join(" "), QString("40004 40005 | 40003 | 40014 40015 40016 | 40026 | "
                                        "40024 40025 | 40032 40034 | 40035 40036 | 40001 40002"));
    // Every button, separators aside, must have an icon and a tooltip ending in a period.
    for (QAction* action : f.frame->ToolBar().actions()) {
        if (action->isSeparator()) continue;
        QVERIFY(!action->icon().isNull());
        QVERIFY2(action->toolTip().endsWith('.'), qPrintable(action->toolTip()));
    }
    QCOMPARE(f.frame->Action(kCmdStart)->toolTip(), QString("Start the selected job."));
    QCOMPARE(f.frame->Action(kCmdDeleteItems)->toolTip(),
             QString("Delete the selected folders and files."));
    // Only part of Shrink's longer tooltip is compared.
    QVERIFY(f.frame->Action(kCmdShrink)->toolTip().contains("the foldlers which are the only"));
}

void JobCommandsTest::Accelerators_data() {
    // The command is carried as an int and cast back to CommandId in Accelerators.
    QTest::addColumn<int>("command");
    QTest::addColumn<QKeySequence>("key");
    const std::pair<CommandId, QKeySequence> keys[] = {
        {kCmdToggleStatus, Qt::CTRL | Qt::Key_B},
        {kCmdCopy, Qt::CTRL | Qt::Key_C},
        {kCmdGo, Qt::CTRL | Qt::Key_G},
        {kCmdToggleMenu, Qt::CTRL | Qt::Key_M},
        {kCmdPause, Qt::CTRL | Qt::Key_P},
        {kCmdStart, Qt::CTRL | Qt::Key_S},
        {kCmdToggleToolBar, Qt::CTRL | Qt::Key_T},
        {kCmdPaste, Qt::CTRL | Qt::Key_V},
        {kCmdCut, Qt::CTRL | Qt::Key_X},
        {kCmdMoveUp, Qt::CTRL | Qt::Key_Up},
        {kCmdMoveDown, Qt::CTRL | Qt::Key_Down},
        {kCmdDeleteKey, QKeySequence(Qt::Key_Delete)},
        {kCmdDeletePermanentlyKey, QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
        {kCmdRefresh, QKeySequence(Qt::Key_F5)}};
    // Each row is named by QKeySequence::toString, for example "Ctrl+B", so every key gives its
    // own row name.
    for (const auto& [id, key] : keys) QTest::newRow(qPrintable(key.toString())) << int(id) << key;
}

void JobCommandsTest::Accelerators() {
    QFETCH(int, command);
    QFETCH(QKeySequence, key);
    Fixture f;
    QAction* action = f.frame->Action(CommandId(command));
    QCOMPARE(action->shortcut(), key);
    // The key is the command's alone, and works with the menu bar hidden.
    int holders = 0;
    // Each bool comparison adds 0 or 1. Only actions added to the frame itself are counted, and
    // exactly one of them may hold the key.
    for (QAction* other : f.frame->actions()) holders += other->shortcut() == key;
    QCOMPARE(holders, 1);
    QVERIFY(f.frame->actions().contains(action));
}

void JobCommandsTest::Enabling_data() {
    // Worked reading of the rows: in "new, nothing running", Pause and Restart are off, giving
    // "SVUDXOL". In "this job running", only Pause, the two moves and Locate Source remain, giving
    // "PUDL".
    QTest::addColumn<int>("state");        // of the selected job (row 1 of 3)
    QTest::addColumn<QString>("running");  // "none", "this" (row 1) or "other" (row 0)
    QTest::addColumn<QString>("enabled");

    QTest::newRow("new, nothing running") << int(JobState::NEW) << "none"
                                          << "SVUDXOL";
    QTest::newRow("scheduled, nothing running") << int(JobState::SCHEDULED) << "none"
                                                << "SPRVUDXOL";
    QTest::newRow("paused, nothing running") << int(JobState::PAUSED) << "none"
                                             << "SRVUDXOL";
    QTest::newRow("failed, nothing running") << int(JobState::ERROR) << "none"
                                             << "SRVUDXOL";
    QTest::newRow("finished, nothing running") << int(JobState::FINISHED) << "none"
                                               << "SRVUDXOL";
    QTest::newRow("this job running") << int(JobState::SCHEDULED) << "this"
                                      << "PUDL";
    QTest::newRow("another running, new") << int(JobState::NEW) << "other"
                                          << "SVUDXOL";
    QTest::newRow("another running, scheduled") << int(JobState::SCHEDULED) << "other"
                                                << "PVUDXOL";
    QTest::newRow("another running, paused") << int(JobState::PAUSED) << "other"
                                             << "SRVUDXOL";
    QTest::newRow("another running, finished") << int(JobState::FINISHED) << "other"
                                               << "SRVUDXOL";
}

void JobCommandsTest::Enabling() {
    QFETCH(int, state);
    QFETCH(QString, running);
    QFETCH(QString, enabled);
    Fixture f;
    CJobScheduler& scheduler = f.app->Scheduler();
    // Added as NEW, so that none starts by being added.
    scheduler.AddJob(f.CopyJob("a", running == "other", JobState::NEW));
    scheduler.AddJob(f.CopyJob("b", running == "this", JobState::NEW));
    scheduler.AddJob(f.CopyJob("c", false, JobState::NEW));
    // Starts row 1 for "this" and row 0 for "other"; in the "none" rows nothing runs.
    if (running != "none") f.RunGated(running == "this" ? 1 : 0);
    // When another job or no job runs, row 1's state is written straight into the manager's job,
    // so the tested state does not depend on a run. When row 1 itself runs, its state stays
    // whatever running gave it.
    if (running != "this") f.app->Manager().At(1)->state = JobState(state);
    // Confirms the setup: the scheduler reports a running job exactly when the row asks for one.
    QCOMPARE(scheduler.IsJobRunning(), running != "none");

    f.frame->JobView().SelectRow(1);
    // The toolbar follows the selection without a menu being opened ...
    QCOMPARE(EnabledLetters(*f.frame), enabled);
    // ... and opening the menu evaluates the same rules.
    emit f.frame->JobMenu().aboutToShow();
    QCOMPARE(EnabledLetters(*f.frame), enabled);

    // First and last rows cannot move past the ends; no selection, no command.
    f.frame->JobView().SelectRow(0);
    QVERIFY(!f.frame->Action(kCmdMoveUp)->isEnabled());
    QVERIFY(f.frame->Action(kCmdMoveDown)->isEnabled());
    f.frame->JobView().SelectRow(2);
    QVERIFY(f.frame->Action(kCmdMoveUp)->isEnabled());
    QVERIFY(!f.frame->Action(kCmdMoveDown)->isEnabled());
    // Row -1 clears the selection.
    f.frame->JobView().SelectRow(-1);
    // Without a selection only Start works, on a scheduled job left waiting.
    const bool waits = running == "none" && state == int(JobState::SCHEDULED);
    QCOMPARE(EnabledLetters(*f.frame), waits ? QString("S") : QString());
    // Commands that never depend on a job.
    QVERIFY(f.frame->Action(kCmdExit)->isEnabled());
    QVERIFY(f.frame->Action(kCmdAbout)->isEnabled());
}

void JobCommandsTest::OperationCommandsFollowTheFolderSelection() {
    Fixture f;
    test::MakeDirs(f.sandbox.dir / "tree/photos");
    test::WriteFile(f.sandbox.dir / "tree/notes.txt", "n");
    // These twelve operation commands must all be off while no folder is chosen, and all on once
    // one folder is chosen.
    const CommandId operations[] = {kCmdCopy,     kCmdCut,        kCmdDeleteItems, kCmdClean,
                                    kCmdShrink,   kCmdRename,     kCmdEncrypt,     kCmdDecrypt,
                                    kCmdCompress, kCmdDecompress, kCmdEncryptName, kCmdDecryptName};
    auto allEnabled = [&](bool on) {
        for (CommandId id : operations) {
            if (f.frame->Action(id)->isEnabled() != on) return false;
        }
        return true;
    };
    QVERIFY(allEnabled(false));
    const QString photos = QString::fromStdString(f.sandbox.dir / "tree/photos");
    QVERIFY(Choose(*f.frame, photos));
    QVERIFY(allEnabled(true));

    // Paste needs a selected folder and files on the clipboard.
    QVERIFY(!f.frame->Action(kCmdPaste)->isEnabled());
    // QClipboard::setMimeData takes ownership of data, so the test never deletes it.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(f.sandbox.dir / "tree/notes.txt"))});
    QGuiApplication::clipboard()->setMimeData(data);
    // Paste follows clipboard changes rather than being checked at the moment of use, so the test
    // polls for up to 2000 ms, both after setting the data and after clearing it.
    QVERIFY(test::WaitFor([&] { return f.frame->Action(kCmdPaste)->isEnabled(); }, 2000));
    QGuiApplication::clipboard()->clear();
    QVERIFY(test::WaitFor([&] { return !f.frame->Action(kCmdPaste)->isEnabled(); }, 2000));

    // Clear Selection needs check boxes shown.
    QVERIFY(f.frame->Action(kCmdClearSelection)->isEnabled());
    f.frame->Action(kCmdShowCheckbox)->trigger();
    QVERIFY(!f.frame->Action(kCmdClearSelection)->isEnabled());
    QVERIFY(!f.frame->Action(kCmdShowCheckbox)->isChecked());
}

// Finishes the wizard that the next job command opens.
static void FinishNextWizard() {
    // The same timer scheme as AcceptNextWizardNotingTrashBox, but it only accepts the wizard and
    // records nothing.
    QTimer::singleShot(100, [] {
        if (auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget()))
            wizard->accept();
    });
}

void JobCommandsTest::PasteMakesACopyOrMoveJob_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<JobOperation>("operation");
    // With URLs only, paste makes a COPY job. The gnome-copied-files mark decides by its first
    // line, "copy" or "cut", and the KDE cutselection mark "1" makes a MOVE job.
    QTest::newRow("no mark") << QString() << QByteArray() << JobOperation::COPY;
    QTest::newRow("file manager copy")
        << "x-special/gnome-copied-files" << QByteArray("copy\nfile:///x") << JobOperation::COPY;
    QTest::newRow("file manager cut")
        << "x-special/gnome-copied-files" << QByteArray("cut\nfile:///x") << JobOperation::MOVE;
    QTest::newRow("KDE cut") << "application/x-kde-cutselection" << QByteArray("1")
                             << JobOperation::MOVE;
}

void JobCommandsTest::PasteMakesACopyOrMoveJob() {
    QFETCH(QString, format);
    QFETCH(QByteArray, mark);
    QFETCH(JobOperation, operation);
    Fixture f;
    const std::string file = f.sandbox.dir / "elsewhere/notes.txt";
    test::WriteFile(file, "pasted");
    test::MakeDirs(f.sandbox.dir / "tree/inbox");
    // A sibling, so that checking inbox does not check its whole parent.
    test::MakeDirs(f.sandbox.dir / "tree/outbox");
    const QString inbox = QString::fromStdString(f.sandbox.dir / "tree/inbox");
    QVERIFY(Choose(*f.frame, inbox));
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    // The "no mark" row carries the file URL alone.
    if (!format.isEmpty()) data->setData(format, mark);
    QGuiApplication::clipboard()->setMimeData(data);
    QVERIFY(test::WaitFor([&] { return f.frame->Action(kCmdPaste)->isEnabled(); }, 2000));

    // Armed before the trigger, because the wizard runs modally inside trigger().
    FinishNextWizard();
    f.frame->Action(kCmdPaste)->trigger();
    // Paste adds exactly one job: the clipboard file is its only source, the chosen folder is its
    // target, ABORT_ON_ERROR is set, and the new row 0 is selected.
    QCOMPARE(f.app->Manager().Count(), 1);
    const CJob& job = *f.app->Manager().At(0);
    QCOMPARE(job.operation, operation);
    QCOMPARE(job.sources, std::vector<std::string>{file});
    QCOMPARE(job.target, inbox.toStdString());
    QVERIFY(job.HasFlag(ABORT_ON_ERROR));
    QCOMPARE(f.frame->JobView().SelectedIndex(), 0);
    // Run at once: nothing else was running.
    QVERIFY(test::WaitFor([&] { return job.state == JobState::FINISHED; }));
    QCOMPARE(test::ReadFile(inbox.toStdString() + "/notes.txt"), std::string("pasted"));
    // The source file survives only a COPY; a MOVE must have removed it.
    QCOMPARE(test::Exists(file), operation == JobOperation::COPY);
    // Clearing the clipboard stops this test's file list from reaching later tests.
    QGuiApplication::clipboard()->clear();
}

void JobCommandsTest::PasteIntoItsOwnSourceIsRefused() {
    Fixture f;
    test::MakeDirs(f.sandbox.dir / "tree/photos/2024");
    test::MakeDirs(f.sandbox.dir / "tree/photos/2023");
    test::MakeDirs(f.sandbox.dir / "tree/music");
    const QString photos = QString::fromStdString(f.sandbox.dir / "tree/photos");
    // The chosen target, photos/2024, lies inside the pasted folder photos.
    QVERIFY(Choose(*f.frame, photos + "/2024"));
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(photos)});
    QGuiApplication::clipboard()->setMimeData(data);
    QVERIFY(test::WaitFor([&] { return f.frame->Action(kCmdPaste)->isEnabled(); }, 2000));
    f.frame->Action(kCmdPaste)->trigger();
    // Refusing the paste adds no job, and the only prompt is the scheduler's invalid-target
    // message. No wizard timer is armed, because no wizard should open.
    QCOMPARE(f.app->Manager().Count(), 0);
    QCOMPARE(f.asked, QStringList{QString::fromUtf8(CJobScheduler::kInvalidTargetMessage)});
    QGuiApplication::clipboard()->clear();
}

void JobCommandsTest::ShortcutMenuRepeatsTheJobMenu() {
    Fixture f;
    f.app->Scheduler().AddJob(f.CopyJob("a", false, JobState::FINISHED));
    f.frame->JobView().SelectRow(0);
    QMenu& menu = f.frame->JobContextMenu();
    emit menu.aboutToShow();
    QStringList texts;
    QString enabled;
    for (QAction* entry : menu.actions()) {
        texts << (entry->isSeparator() ? QString("|") : entry->text());
        // Enabled entries are recorded by the first two characters of their text: "&Start" gives
        // "&S" and "Propert&ies..." gives "Pr". So "&S&RDr&L&DPr" stands for Start, Restart,
        // Drivers, Locate Source, Delete and Properties on this finished job.
        if (!entry->isSeparator() && entry->isEnabled()) enabled += entry->text().left(2);
    }
    QCOMPARE(texts.join(","),
             QString("&Start,&Pause,&Restart,|,Dri&vers...,|,Move &Up,Move Do&wn,|,"
                     "&Locate Source,|,U&ndo,&Delete...,|,Propert&ies...,"
                     "Show &Errors...,Resolve &Conflicts..."));
    QCOMPARE(enabled, QString("&S&RDr&L&DPr"));

    // An entry runs its command: Restart of a finished job asks first.
    f.answer = false;
    // Entry 2 is "&Restart" in the list checked above.
    menu.actions().at(2)->trigger();
    QCOMPARE(f.asked, QStringList{QString::fromUtf8(CJobScheduler::kFinishedRestartQuestion)});
    QCOMPARE(f.app->Manager().At(0)->state, JobState::FINISHED);
}

void JobCommandsTest::DeleteAsksAndSelectsTheRowNowAtTheSameIndex() {
    Fixture f;
    for (const char* name : {"a", "b", "c"})
        f.app->Scheduler().AddJob(f.CopyJob(name, false, JobState::NEW));
    const std::string third = f.app->Manager().At(2)->id;
    f.frame->JobView().SelectRow(1);
    // The first Delete is answered No and must leave all three jobs in place.
    f.answer = false;
    f.frame->Action(kCmdDeleteJob)->trigger();
    QCOMPARE(f.app->Manager().Count(), 3);
    f.answer = true;
    f.frame->Action(kCmdDeleteJob)->trigger();
    // Two prompts were recorded, one for each trigger, and the last is the delete question.
    QCOMPARE(f.asked.size(), 2);
    QCOMPARE(f.asked.last(), QString::fromUtf8(CJobScheduler::kDeleteQuestion));
    QCOMPARE(f.app->Manager().Count(), 2);
    QCOMPARE(f.frame->JobView().Model().rowCount(), 2);
    // After row 1 is deleted, the job that was third moves to index 1 and is selected.
    QCOMPARE(f.frame->JobView().SelectedIndex(), 1);
    QCOMPARE(f.app->Manager().At(1)->id, third);
    // Deleting the last row selects the row now last.
    f.frame->Action(kCmdDeleteJob)->trigger();
    // Index 1 is now the last row, so deleting it selects row 0.
    QCOMPARE(f.frame->JobView().SelectedIndex(), 0);
}

void JobCommandsTest::PausingTheRunningJobKeepsItsRowAndShowsPaused() {
    Fixture f;
    f.app->Scheduler().AddJob(f.CopyJob("a", true, JobState::NEW));
    f.RunGated(0);
    CJobListModel& model = f.frame->JobView().Model();
    // The gated job is running, so its status cell reads "Running" before Pause is triggered.
    QCOMPARE(model.CellText(0, CJobListModel::kStatusColumn), QString("Running"));
    f.frame->Action(kCmdPause)->trigger();
    QCOMPARE(f.app->Manager().At(0)->state, JobState::PAUSED);
    QCOMPARE(model.CellText(0, CJobListModel::kStatusColumn), QString("Paused"));
    // After pausing, Start is on again and Pause is off.
    QVERIFY(f.frame->Action(kCmdStart)->isEnabled());
    QVERIFY(!f.frame->Action(kCmdPause)->isEnabled());
    // The paused job's queue file is still on disk.
    QVERIFY(QFile::exists(
        QString::fromStdString(f.app->Manager().QueueFilePath(*f.app->Manager().At(0)))));
}

void JobCommandsTest::DeleteGoesToTheTrash() {
    int trashBox = -1;
    // Each call arms the timer that accepts the next wizard and records the state of its Trash box
    // in trashBox.
    auto finishNoting = [&] { AcceptNextWizardNotingTrashBox(&trashBox); };

    {
        Fixture f;
        // The Trash follows the freedesktop layout: deleted items go under files/, with a matching
        // .trashinfo entry under info/.
        const std::string trash = f.sandbox.dir / "share/Trash";
        test::WriteFile(f.sandbox.dir / "tree/old/a.txt", "a");
        test::WriteFile(f.sandbox.dir / "tree/older/b.txt", "b");
        f.frame->show();
        // Delete: the wizard's box is on and the folder lands in the Trash.
        QVERIFY(Choose(*f.frame, QString::fromStdString(f.sandbox.dir / "tree/old")));
        finishNoting();
        f.frame->Action(kCmdDeleteItems)->trigger();
        // 1 means the box was shown and checked.
        QCOMPARE(trashBox, 1);
        QCOMPARE(f.app->Manager().Count(), 1);
        const CJob& toTrash = *f.app->Manager().At(0);
        QVERIFY(toTrash.HasFlag(USE_TRASH));
        QVERIFY(test::WaitFor([&] { return toTrash.state == JobState::FINISHED; }));
        QCOMPARE(test::ReadFile(trash + "/files/old/a.txt"), std::string("a"));
        QVERIFY(test::Exists(trash + "/info/old.trashinfo"));
    }
}

void JobCommandsTest::ShiftDeleteAsksThenDeletesForGood() {
    int trashBox = -1;
    auto finishNoting = [&] { AcceptNextWizardNotingTrashBox(&trashBox); };
    // Shift+Delete asks first; No changes nothing.
    Fixture f;
    const std::string trash = f.sandbox.dir / "share/Trash";
    test::WriteFile(f.sandbox.dir / "tree/old/b.txt", "b");
    f.frame->show();
    QVERIFY(Choose(*f.frame, QString::fromStdString(f.sandbox.dir / "tree/old")));
    // The key command is triggered while the folder tree holds focus; the test waits for up to
    // 2000 ms until it actually does.
    f.frame->FolderView().treeView()->setFocus();
    QVERIFY(test::WaitFor([&] { return f.frame->FolderView().treeView()->hasFocus(); }, 2000));
    // Clearing asked means only this command's prompts are counted.
    f.asked.clear();
    f.answer = false;
    f.frame->Action(kCmdDeletePermanentlyKey)->trigger();
    QCOMPARE(f.asked.size(), 1);
    QVERIFY2(f.asked[0].startsWith("Delete permanently?") && f.asked[0].contains("Trash"),
             qPrintable(f.asked[0]));
    QCOMPARE(f.app->Manager().Count(), 0);

    // Yes: a Delete job without the Trash, the wizard's box off.
    f.answer = true;
    // Reset, so that the value checked next can only come from this wizard.
    trashBox = -1;
    finishNoting();
    f.frame->Action(kCmdDeletePermanentlyKey)->trigger();
    // 0 means the box was shown but unchecked, as opposed to -1 for not shown.
    QCOMPARE(trashBox, 0);
    QCOMPARE(f.app->Manager().Count(), 1);
    const CJob& permanent = *f.app->Manager().At(0);
    QCOMPARE(permanent.operation, JobOperation::DELETE);
    QVERIFY(!permanent.HasFlag(USE_TRASH));
    QVERIFY(test::WaitFor([&] { return permanent.state == JobState::FINISHED; }));
    QVERIFY(!test::Exists(f.sandbox.dir / "tree/old"));
    // The folder is gone and nothing of it was moved to the Trash.
    QVERIFY(!test::Exists(trash + "/files/old"));
    // Only the chosen folder went, not the folder it was the only child of.
    QVERIFY(test::Exists(f.sandbox.dir / "tree"));
}

void JobCommandsTest::AJobStoppedWithConflictsAsksAndItsAnswersAreApplied() {
    // A copy onto a target that holds an edited file of the same name, with
    // "ask": the job stops with the decision waiting and the conflict dialog
    // opens by itself; Overwrite and OK schedule the job, which replaces
    // the file.
    Fixture f;
    auto job = f.CopyJob("a", false, JobState::SCHEDULED);
    // kAsk makes the name clash with the edited target file wait for an answer instead of being
    // settled on its own.
    job->on_conflict = ConflictPolicy::kAsk;
    // Matches the job's target folder "out" plus its source name "a".
    const std::string target = f.sandbox.dir / "out/a";
    test::WriteFile(target, "edited in the target");
    bool asked = false;
    // Polls every 20 ms for the conflict dialog. The local asked flag makes sure the dialog is
    // answered only once.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<CConflictDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || asked) return;
        asked = true;
        // While the dialog is open, the job is PAUSED with one decision waiting, and the dialog
        // shows one row.
        const CJob* waiting = f.app->Manager().At(0);
        QCOMPARE(waiting->state, JobState::PAUSED);
        QCOMPARE(StateText(*waiting), std::string("1 decision waiting"));
        QCOMPARE(dialog->Model()->rowCount(), 1);
        dialog->findChild<QPushButton*>("answerOverwrite")->click();
        dialog->accept();
    });
    // Started before AddJob, because a SCHEDULED job begins running as soon as it is added.
    answer.start(20);
    f.app->Scheduler().AddJob(std::move(job));
    QVERIFY(
        test::WaitFor([&] { return f.app->Manager().At(0)->state == JobState::FINISHED; }, 10000));
    QVERIFY(asked);
    // Overwrite replaced the edited target with the source's contents.
    QVERIFY(test::SameContents(target, f.sandbox.dir / "src/a"));
    QCOMPARE(f.app->Manager().At(0)->status.decisions_waiting, 0);
    f.frame->JobView().SelectRow(0);
    f.frame->UpdateCommandStates();
    // Once no decisions are waiting, Resolve Conflicts is off for the job.
    QVERIFY(!f.frame->Action(kCmdResolveConflicts)->isEnabled());
}

void JobCommandsTest::UndoPutsBackAFinishedRenameOnce() {
    // A finished rename: Job > Undo adds the undo job, which runs at once
    // and gives every file its name back; the job cannot be undone twice.
    Fixture f;
    const std::string folder = f.sandbox.dir / "photos";
    for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg"})
        test::WriteFile(folder + "/" + name, name);
    // Maps the folder's files before the rename, so the undo can be compared against it.
    const std::map<std::string, std::string> before = test::Snapshot(folder);
    auto job = std::make_unique<CJob>();
    job->id = f.app->Manager().NewJobId();
    job->operation = JobOperation::RENAME;
    job->flags = CJob::DefaultFlags(JobOperation::RENAME);
    job->sources = {folder};
    job->name_template = "Holiday_<##>";
    job->state = JobState::SCHEDULED;
    f.app->Scheduler().AddJob(std::move(job));
    QVERIFY(
        test::WaitFor([&] { return f.app->Manager().At(0)->state == JobState::FINISHED; }, 10000));
    // With three files and the template "Holiday_<##>", the name Holiday_03.jpg must exist.
    QVERIFY(test::Exists(folder + "/Holiday_03.jpg"));

    f.frame->JobView().SelectRow(0);
    f.frame->UpdateCommandStates();
    QVERIFY(f.frame->Action(kCmdUndo)->isEnabled());
    f.frame->Action(kCmdUndo)->trigger();
    // Undo adds a second job at row 1, marks it as an undo, and selects it.
    QCOMPARE(f.app->Manager().Count(), 2);
    QVERIFY(f.app->Manager().At(1)->IsUndo());
    QCOMPARE(f.frame->JobView().SelectedIndex(), 1);
    QVERIFY(
        test::WaitFor([&] { return f.app->Manager().At(1)->state == JobState::FINISHED; }, 10000));
    // The folder matches the snapshot taken before the rename.
    QCOMPARE(test::Snapshot(folder), before);

    // Reselecting the rename shows that Undo is now off, so the job cannot be undone twice.
    f.frame->JobView().SelectRow(0);
    f.frame->UpdateCommandStates();
    QVERIFY(!f.frame->Action(kCmdUndo)->isEnabled());
}

// Builds main, which creates the application object and runs the private slots in order of
// declaration, each _data slot before its test.
QTEST_MAIN(JobCommandsTest)
#include "JobCommandsTest.moc"
