// What the folder commands act on, in the main window over a real folder
// tree: the checked items when any is checked, else the selected one (check
// boxes shown or not); the status bar and the tree's context menu name them;
// checks are cleared once a job is made from them and kept when the wizard
// is cancelled; a command that finds nothing to act on says why.

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWizard>
#include <algorithm>

#include "AppTestSupport.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/tree/FileClipboard.h"
#include "app/tree/FolderTreeView.h"
#include "app/tree/FolderView.h"
#include "app/tree/PathText.h"

using namespace kv;
using namespace kv::app;

namespace {

// Builds an app and a frame over a home folder holding a, b and c, each with a file.txt. The
// check-box switch is toggled only when its stored state differs from the one asked for. Message
// boxes go to a hook that records their text and answers yes only to questions.
struct Fixture {
    explicit Fixture(bool checkBoxes = true) {
        options.dataFolder = sandbox.Data();
        options.settingsFile = sandbox.SettingsFile();
        app = std::make_unique<CKestrovaneApp>(options);
        // On failure QVERIFY returns from the constructor before frame is made, and the destructor
        // allows for a null frame.
        QVERIFY(app->Open());
        // A home with three folders of one file each.
        for (const char* name : {"a", "b", "c"}) test::WriteFile(Path(name) + "/file.txt", name);
        frame = std::make_unique<CKestrovaneFrame>(*app, QString::fromStdString(Path(".")));
        // The hook returns its question flag, so a question is answered yes and a plain message
        // gets false.
        app->Prompter().SetAnswerHook([this](const QString& text, bool question) {
            asked << text;
            return question;
        });
        if (frame->FolderView().ShowCheckbox() != checkBoxes)
            frame->Action(kCmdShowCheckbox)->trigger();
        frame->show();
    }
    ~Fixture() {
        if (frame) frame->close();
    }

    // A folder of the home by name; "." is the home itself.
    std::string Path(const std::string& name) const {
        // All test folders live under <sandbox>/tree, and "." maps to that tree folder itself.
        return name == "." ? sandbox.dir / "tree" : sandbox.dir / ("tree/" + name);
    }
    CFolderView& View() const { return frame->FolderView(); }

    // Shows the folder in the tree and selects it (without checking it);
    // "." selects the home item itself.
    bool Select(const std::string& name) {
        if (name == ".") {
            // The home item is made current from its model index, with no navigation.
            View().treeView()->setCurrentIndex(View().model()->HomeIndex());
            return true;
        }
        const std::string path = Path(name);
        // Navigation can finish later while the tree loads. The wait, up to 5 s, needs both no
        // pending navigation and the current index's path equal to the wanted one.
        if (!View().Navigate(path, true)) return false;
        return test::WaitFor(
            [&] {
                return !View().NavigationPending() &&
                       View().model()->PathOf(View().treeView()->currentIndex()) == path;
            },
            5000);
    }
    bool Check(const std::string& name) {
        if (!Select(name)) return false;
        // Checking goes through setData with CheckStateRole, as a click on the box would, and the
        // selection stays on the checked item.
        return View().model()->setData(View().treeView()->currentIndex(), Qt::Checked,
                                       Qt::CheckStateRole);
    }
    void FocusTree() {
        // Key clicks reach the tree only when the window is active and the tree has focus, so both
        // are awaited.
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        View().treeView()->setFocus();
        QVERIFY(test::WaitFor([&] { return View().treeView()->hasFocus(); }, 2000));
    }
    std::vector<std::string> Checked() const { return View().model()->CheckedPaths(); }
    std::vector<std::string> Paths(std::initializer_list<const char*> names) const {
        std::vector<std::string> out;
        for (const char* n : names) out.push_back(Path(n));
        return out;
    }

    // The sandbox is declared first, so it is built before and destroyed after the app and frame
    // that use its folders.
    test::AppSandbox sandbox;
    AppOptions options;
    std::unique_ptr<CKestrovaneApp> app;
    std::unique_ptr<CKestrovaneFrame> frame;
    // Texts of the message boxes shown, in order, as recorded by the prompter hook.
    QStringList asked;
};

// While it lives, accepts (or cancels) the first wizard that a job command
// opens, once it is up (a menu may open first).
class WizardAnswer {
  public:
    explicit WizardAnswer(bool accept) {
        // The wizard runs modally and blocks the code that opened it, so a timer polls every 50
        // ms. Anything modal that is not a QWizard, such as a menu, is passed over until the
        // wizard appears.
        QObject::connect(&poll_, &QTimer::timeout, [this, accept] {
            auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget());
            if (wizard == nullptr) return;
            // The timer stops before answering, so only the first wizard is answered.
            poll_.stop();
            answered = true;
            accept ? wizard->accept() : wizard->reject();
        });
        poll_.start(50);
    }
    bool answered = false;

  private:
    QTimer poll_;
};

// The tree's context menu on the folder `name`, read and left by its entry
// (Refresh by default, which changes nothing): the menu's texts, "|" for a
// separator, "-" before a disabled entry.
QStringList UseContextMenu(Fixture& f, const std::string& name,
                           const QString& entry = QStringLiteral("Refresh")) {
    CFolderTreeView* tree = f.View().treeView();
    // "not shown" marks a failed selection, so any comparison on the result fails visibly.
    if (!f.Select(name)) return {"not shown"};
    f.FocusTree();
    const QModelIndex index = tree->currentIndex();
    tree->scrollTo(index);
    QStringList texts;
    QTimer poll;
    // The menu runs inside the emit below, so it is read and answered from a timer that fires
    // while it is open.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        poll.stop();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            // For example, a disabled "2 checked items" becomes "-2 checked items", and a
            // separator becomes "|".
            texts << (a->isSeparator() ? QString("|")
                                       : (a->isEnabled() ? QString() : QString("-")) + a->text());
            if (a->text() == entry) chosen = a;
        }
        // Closing the menu without an entry does not end it on the
        // offscreen platform; a missing entry is left by Refresh.
        if (chosen == nullptr) chosen = menu->actions().last();
        menu->setActiveAction(chosen);
        // Return triggers the active entry and closes the menu, which lets the emit return with
        // texts filled in.
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll.start(50);
    // The request is emitted at the item's centre, as a right click there would be.
    emit tree->customContextMenuRequested(tree->visualRect(index).center());
    return texts;
}

}  // namespace

class FolderChoiceTest : public QObject {
    Q_OBJECT
  private slots:
    void CommandsTakeTheCheckedItemsElseTheSelection_data();
    void CommandsTakeTheCheckedItemsElseTheSelection();
    void DeleteKeyWithBoxesShownAndNothingCheckedDeletesTheSelection();
    void ChecksAreClearedByTheJobAndKeptByACancel_data();
    void ChecksAreClearedByTheJobAndKeptByACancel();
    void ContextMenuNamesWhatItsCommandsActOn();
    void ACommandWithNothingToActOnSaysWhy_data();
    void ACommandWithNothingToActOnSaysWhy();
};

// Each row pairs the check-box setting and the checked and selected folders with what the commands
// take, the status pane text, and which of Copy, Cut, Delete and Compress are enabled. The home
// can be copied or compressed but not cut or deleted. Computer gives nothing, with all four
// disabled.
void FolderChoiceTest::CommandsTakeTheCheckedItemsElseTheSelection_data() {
    QTest::addColumn<bool>("boxes");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QString>("selected");  // "" for "Computer"
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QString>("enabled");  // C copy, X cut, D delete, Z compress

    QTest::newRow("boxes, nothing checked: the selected folder")
        << true << QStringList{} << "a" << QStringList{"a"} << "1 selected item"
        << "CXDZ";
    QTest::newRow("boxes, two checked: not the selected folder")
        << true << QStringList{"b", "c"} << "a" << QStringList{"b", "c"} << "2 checked items"
        << "CXDZ";
    QTest::newRow("boxes, one checked")
        << true << QStringList{"c"} << "a" << QStringList{"c"} << "1 checked item"
        << "CXDZ";
    QTest::newRow("no boxes: the selected folder")
        << false << QStringList{} << "b" << QStringList{"b"} << "1 selected item"
        << "CXDZ";
    QTest::newRow("boxes, the home selected: copied, never deleted")
        << true << QStringList{} << "." << QStringList{"."} << "1 selected item"
        << "CZ";
    QTest::newRow("boxes, Computer selected: nothing")
        << true << QStringList{} << "" << QStringList{} << "Nothing checked or selected"
        << "";
    QTest::newRow("no boxes, Computer selected: nothing")
        << false << QStringList{} << "" << QStringList{} << "Nothing selected"
        << "";
}

void FolderChoiceTest::CommandsTakeTheCheckedItemsElseTheSelection() {
    QFETCH(bool, boxes);
    QFETCH(QStringList, checked);
    QFETCH(QString, selected);
    QFETCH(QStringList, chosen);
    QFETCH(QString, pane);
    QFETCH(QString, enabled);
    Fixture f(boxes);
    // Folders are checked first and the selection is set after, so the selection can fall on an
    // unchecked folder.
    for (const QString& name : checked) QVERIFY(f.Check(name.toStdString()));
    // An empty name selects the Computer item, which lies above the home.
    if (selected.isEmpty())
        f.View().treeView()->setCurrentIndex(f.View().model()->ComputerIndex());
    else
        QVERIFY(f.Select(selected.toStdString()));

    std::vector<std::string> paths, expected;
    for (const QString& name : chosen) expected.push_back(f.Path(name.toStdString()));
    f.View().GetSelection(&paths);
    QCOMPARE(paths, expected);
    // The status bar follows without a menu being opened.
    QCOMPARE(f.frame->ChoicePane().text(), pane);
    QString letters;
    // The enabled letters are built in the order C, X, D, Z to match the row's string.
    for (const auto& [letter, id] : {std::pair{'C', kCmdCopy}, std::pair{'X', kCmdCut},
                                     std::pair{'D', kCmdDeleteItems}, std::pair{'Z', kCmdCompress}})
        if (f.frame->Action(id)->isEnabled()) letters += QChar(letter);
    QCOMPARE(letters, enabled);

    // Copy puts exactly the chosen items on the clipboard.
    if (!enabled.contains('C')) return;
    f.frame->Action(kCmdCopy)->trigger();
    // Copy puts a file list in the clipboard's mime data, and ReadFileList turns it back into
    // paths through the manager's file system.
    const FileList list =
        ReadFileList(*QGuiApplication::clipboard()->mimeData(), f.app->Manager().FileSystem());
    QCOMPARE(list.paths, expected);
    // The clipboard is cleared so the next row starts with nothing to paste.
    QGuiApplication::clipboard()->clear();
}

// With boxes shown and nothing checked, Delete acts on the selected folder. The result is one
// DELETE job for b, which goes to the trash under the sandbox's share folder, while a stays.
void FolderChoiceTest::DeleteKeyWithBoxesShownAndNothingCheckedDeletesTheSelection() {
    Fixture f(true);
    QVERIFY(f.Select("b"));
    f.FocusTree();
    // The answer must exist before the key click, because the click opens the wizard modally and
    // returns only after it closes.
    WizardAnswer answer(true);
    QTest::keyClick(f.View().treeView(), Qt::Key_Delete);
    QVERIFY(answer.answered);
    QCOMPARE(f.app->Manager().Count(), 1);
    const CJob& job = *f.app->Manager().At(0);
    QCOMPARE(job.operation, JobOperation::DELETE);
    QCOMPARE(job.sources, f.Paths({"b"}));
    // The job runs in the background, and WaitFor keeps events flowing until it finishes, for up
    // to 20 s by default.
    QVERIFY(test::WaitFor([&] { return job.state == JobState::FINISHED; }));
    QVERIFY(!test::Exists(f.Path("b")));
    QVERIFY(test::Exists(f.Path("a/file.txt")));
    QVERIFY(test::Exists(f.sandbox.dir / "share/Trash/files/b/file.txt"));
}

// Each row names how the command is started and which operation the job must have.
void FolderChoiceTest::ChecksAreClearedByTheJobAndKeptByACancel_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<JobOperation>("operation");
    QTest::newRow("Edit > Delete") << "action" << JobOperation::DELETE;
    QTest::newRow("Edit > Compress") << "action" << JobOperation::COMPRESS;
    QTest::newRow("Delete key") << "delete key" << JobOperation::DELETE;
    QTest::newRow("Shift+Delete") << "shift delete" << JobOperation::DELETE;
    QTest::newRow("context menu, Delete Empty Folders") << "menu" << JobOperation::CLEAN;
    QTest::newRow("Copy, then Paste") << "paste" << JobOperation::COPY;
    QTest::newRow("Cut, then Paste") << "paste" << JobOperation::MOVE;
}

void FolderChoiceTest::ChecksAreClearedByTheJobAndKeptByACancel() {
    QFETCH(QString, way);
    QFETCH(JobOperation, operation);
    Fixture f(true);
    // a/inbox gives Paste a target folder that is not checked.
    test::MakeDirs(f.Path("a/inbox"));
    QVERIFY(f.Check("b"));
    QVERIFY(f.Check("c"));
    // The selection elsewhere: the checked items are what the job takes.
    QVERIFY(f.Select(way == "paste" ? "a/inbox" : "a"));
    f.FocusTree();
    if (way == "paste") {
        f.frame->Action(operation == JobOperation::MOVE ? kCmdCut : kCmdCopy)->trigger();
        // Paste becomes enabled only once the clipboard change has been seen.
        QVERIFY(test::WaitFor([&] { return f.frame->Action(kCmdPaste)->isEnabled(); }, 2000));
        // Copying and cutting make no job: the checks stay.
        QCOMPARE(f.Checked(), f.Paths({"b", "c"}));
    }
    // The same steps run twice: first the wizard is cancelled, then accepted.
    const auto run = [&] {
        f.FocusTree();
        if (way == "action") {
            f.frame->Action(operation == JobOperation::DELETE ? kCmdDeleteItems : kCmdCompress)
                ->trigger();
        } else if (way == "delete key") {
            QTest::keyClick(f.View().treeView(), Qt::Key_Delete);
        } else if (way == "shift delete") {
            QTest::keyClick(f.View().treeView(), Qt::Key_Delete, Qt::ShiftModifier);
        } else if (way == "menu") {
            // Right-clicked on an unchecked folder: the menu still takes the
            // checked ones, and says so.
            const QStringList texts = UseContextMenu(f, "a", "Delete Empty Folders...");
            // The leading '-' marks the disabled line that names what the commands act on.
            QVERIFY2(texts.contains("-2 checked items"), qPrintable(texts.join(",")));
        } else {
            f.frame->Action(kCmdPaste)->trigger();
        }
    };

    {
        WizardAnswer cancel(false);
        run();
        QVERIFY(cancel.answered);
    }
    // A cancel makes no job and keeps both checks, and the pane still names them.
    QCOMPARE(f.app->Manager().Count(), 0);
    QCOMPARE(f.Checked(), f.Paths({"b", "c"}));
    QCOMPARE(f.frame->ChoicePane().text(), QString("2 checked items"));

    {
        WizardAnswer accept(true);
        run();
        QVERIFY(accept.answered);
    }
    QCOMPARE(f.app->Manager().Count(), 1);
    const CJob& job = *f.app->Manager().At(0);
    QCOMPARE(job.operation, operation);
    QCOMPARE(job.sources, f.Paths({"b", "c"}));
    if (way == "paste") QCOMPARE(job.target, f.Path("a/inbox"));
    // Only a Delete started without Shift uses the trash; the other operations never set the flag.
    QCOMPARE(job.HasFlag(USE_TRASH), way != "shift delete" && operation == JobOperation::DELETE);
    // Accepting clears every check, so the pane falls back to the selection.
    QCOMPARE(f.Checked(), std::vector<std::string>{});
    // The next command takes the selection again.
    QVERIFY(f.frame->ChoicePane().text().endsWith("selected item"));
    QGuiApplication::clipboard()->clear();
}

void FolderChoiceTest::ContextMenuNamesWhatItsCommandsActOn() {
    Fixture f(true);
    QVERIFY(f.Select("a"));
    // Nothing checked: the clicked folder, named on the line above the
    // commands; its own entries first.
    const QStringList texts = UseContextMenu(f, "b");
    // mid(0, 9) keeps the folder's own entries, the separator, the disabled count line and the
    // four commands; later entries are not compared.
    QCOMPARE(texts.mid(0, 9).join(","),
             QString("Open,Paste,Rename,|,-1 selected item,Cut,Copy,Delete...,"
                     "Delete Empty Folders..."));
    {
        WizardAnswer accept(true);
        // UseContextMenu selects c before opening the menu, so the job's source is c, not the
        // earlier a.
        UseContextMenu(f, "c", "Delete...");
        QVERIFY(accept.answered);
    }
    QCOMPARE(f.app->Manager().Count(), 1);
    QCOMPARE(f.app->Manager().At(0)->sources, f.Paths({"c"}));

    // The home folder: nothing that moves, renames or deletes it.
    const QStringList home = UseContextMenu(f, ".");
    // A '-' prefix means disabled: Cut, Delete and both Rename forms are off for the home, while
    // Copy stays on.
    for (const char* entry : {"-Cut", "Copy", "-Delete...", "-Rename", "-Rename..."})
        QVERIFY2(home.contains(entry), entry);
}

void FolderChoiceTest::ACommandWithNothingToActOnSaysWhy_data() {
    QTest::addColumn<bool>("boxes");
    QTest::addColumn<QString>("selected");  // "" for "Computer"
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("statusBar");
    QTest::addColumn<QString>("why");
    const QString checkOrSelect = "Nothing to act on: check folders and files, or select one.";
    const QString select = "Nothing to act on: select a folder or file first.";
    const QString notTheHome = "The home folder and drives can be copied, but not moved";
    QTest::newRow("Delete, boxes") << true << "" << int(Qt::Key_Delete) << true << checkOrSelect;
    QTest::newRow("Delete, no boxes") << false << "" << int(Qt::Key_Delete) << true << select;
    // A key and its modifiers are combined into one int, and QKeyCombination splits them again
    // when the key is sent.
    QTest::newRow("Shift+Delete") << true << "" << int(Qt::SHIFT | Qt::Key_Delete) << true
                                  << checkOrSelect;
    QTest::newRow("Ctrl+C") << true << "" << int(Qt::CTRL | Qt::Key_C) << true << checkOrSelect;
    QTest::newRow("Ctrl+X of the home")
        << true << "." << int(Qt::CTRL | Qt::Key_X) << true << notTheHome;
    QTest::newRow("Delete of the home")
        << false << "." << int(Qt::Key_Delete) << true << notTheHome;
    // With the status bar hidden, the reason comes in a message box and is read from the first
    // text the hook recorded.
    QTest::newRow("Delete, status bar hidden: a message")
        << true << "" << int(Qt::Key_Delete) << false << checkOrSelect;
}

void FolderChoiceTest::ACommandWithNothingToActOnSaysWhy() {
    QFETCH(bool, boxes);
    QFETCH(QString, selected);
    QFETCH(int, key);
    QFETCH(bool, statusBar);
    QFETCH(QString, why);
    Fixture f(boxes);
    if (!statusBar) f.frame->Action(kCmdToggleStatus)->trigger();
    if (selected.isEmpty())
        f.View().treeView()->setCurrentIndex(f.View().model()->ComputerIndex());
    else
        QVERIFY(f.Select(selected.toStdString()));
    f.FocusTree();
    // The text put on the clipboard beforehand shows whether a refused Copy replaced it.
    QGuiApplication::clipboard()->setText("kept");
    const QKeyCombination combination = QKeyCombination::fromCombined(key);
    QTest::keyClick(f.View().treeView(), combination.key(), combination.keyboardModifiers());
    const QString said =
        statusBar ? f.frame->statusBar()->currentMessage() : f.asked.value(0, QString());
    // startsWith lets the message go on after the reason.
    QVERIFY2(said.startsWith(why), qPrintable(said));
    QCOMPARE(f.app->Manager().Count(), 0);
    // Not the item's name copied as text in place of the files.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
    // The home folder must still exist after the refused command.
    QVERIFY(test::Exists(f.Path(".")));
    QGuiApplication::clipboard()->clear();
}

QTEST_MAIN(FolderChoiceTest)
#include "FolderChoiceTest.moc"
