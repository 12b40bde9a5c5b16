// The main window's navigation on real folders: files given on the command
// line are shown and chosen as themselves, the window comes back within the
// screen whatever was stored and however long the visited paths, and what
// a job made shows in the tree when it ends.
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTreeView>

#include "AppTestSupport.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/WindowPlacement.h"
#include "app/tree/AddressBar.h"
#include "app/tree/FolderTreeModel.h"
#include "app/tree/FolderTreeView.h"
#include "app/tree/FolderView.h"

using namespace kv;
using namespace kv::app;

namespace {

// A window over a made-up home: Photos, Documents, Music and an empty Usb.
struct Window {
    // Settings are written under the "Settings/" group of the sandbox's INI file before the app
    // exists, so Open() reads them; the home tree has two images in Photos, one text file in
    // Documents, and Music and Usb empty.
    explicit Window(std::map<QString, QVariant> settings = {}) {
        {
            // The inner braces end this QSettings before the app is created, so its values are
            // written to the file first.
            QSettings ini(sandbox.SettingsFile(), QSettings::IniFormat);
            for (const auto& [key, value] : settings) ini.setValue("Settings/" + key, value);
        }
        test::MakeDirs(Home() + "/Usb");
        test::MakeDirs(Home() + "/Music");
        test::WriteFile(Home() + "/Photos/beach.jpg", "jpg");
        test::WriteFile(Home() + "/Photos/dunes.jpg", "jpg");
        test::WriteFile(Home() + "/Documents/letter.txt", "txt");
        options.dataFolder = sandbox.Data();
        options.settingsFile = sandbox.SettingsFile();
        app = std::make_unique<CKestrovaneApp>(options);
        // On failure QVERIFY returns from the constructor early, leaving frame null, which the
        // destructor checks for.
        QVERIFY(app->Open());
        frame = std::make_unique<CKestrovaneFrame>(*app, QString::fromStdString(Home()));
    }
    ~Window() {
        if (frame) frame->close();
    }
    // Each Window's home lies in its own sandbox, so tests never see each other's files.
    std::string Home() const { return sandbox.dir / "home"; }
    // Joins each relative path onto the home, e.g. "Photos/beach.jpg" becomes Home() +
    // "/Photos/beach.jpg".
    std::vector<std::string> Paths(const QStringList& relative) const {
        std::vector<std::string> paths;
        for (const QString& r : relative) paths.push_back(Home() + "/" + r.toStdString());
        return paths;
    }
    // Tests wait for this after each navigation, since both the view's navigation and the model's
    // loading finish later.
    bool Idle() const {
        return !frame->FolderView().NavigationPending() && !frame->FolderView().model()->Busy();
    }

    // Members are destroyed in reverse order, so the frame goes before the app it was built from.
    test::AppSandbox sandbox;
    AppOptions options;
    std::unique_ptr<CKestrovaneApp> app;
    std::unique_ptr<CKestrovaneFrame> frame;
};

}  // namespace

class FrameNavigationTest : public QObject {
    Q_OBJECT

  private slots:
    // "kestrovane FILE..." with files hidden: the files are shown and are
    // what a command acts on, never their folders.
    void filesGivenAreShownAndChosen_data() {
        QTest::addColumn<bool>("checkBoxes");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("chosen");
        QTest::newRow("a file, no check boxes")
            << false << QStringList{"Photos/beach.jpg"} << "Photos/beach.jpg"
            << QStringList{"Photos/beach.jpg"};
        QTest::newRow("a file, check boxes")
            << true << QStringList{"Photos/beach.jpg"} << "Photos/beach.jpg"
            << QStringList{"Photos/beach.jpg"};
        // The chosen list is in sorted order because the test sorts the selection, while the
        // selected path is the first given one.
        QTest::newRow("files and a folder: all checked, the first selected")
            << true << QStringList{"Photos/dunes.jpg", "Documents/letter.txt", "Music"}
            << "Photos/dunes.jpg"
            << QStringList{"Documents/letter.txt", "Music", "Photos/dunes.jpg"};
        // The missing path is dropped, so the first existing file becomes the current item.
        QTest::newRow("a missing path is left out")
            << true << QStringList{"Photos/gone.jpg", "Photos/beach.jpg"} << "Photos/beach.jpg"
            << QStringList{"Photos/beach.jpg"};
    }
    void filesGivenAreShownAndChosen() {
        QFETCH(bool, checkBoxes);
        QFETCH(QStringList, given);
        QFETCH(QString, selected);
        QFETCH(QStringList, chosen);
        // Files start hidden here, so the check below proves that showing the given paths turned
        // them on.
        Window w({{"ShowCheckbox", int(checkBoxes)}, {"ShowFiles", 0}});
        QVERIFY(!w.frame->FolderView().ShowFiles());
        // Turning files on must show in three places at once: the view, the checked menu action
        // and the stored context value.
        QVERIFY(w.frame->ShowPaths(w.Paths(given)));
        QVERIFY(test::WaitFor([&] { return w.Idle(); }, 10000));
        CFolderView& view = w.frame->FolderView();
        QVERIFY(view.ShowFiles());
        QVERIFY(w.frame->Action(kCmdShowFiles)->isChecked());
        QCOMPARE(w.frame->Context().showFiles, 1);
        QCOMPARE(view.model()->PathOf(view.treeView()->currentIndex()),
                 w.Paths({selected}).front());
        std::vector<std::string> paths;
        // The selection's order is not part of the contract, so it is sorted before comparing.
        QVERIFY(view.GetSelection(&paths));
        std::sort(paths.begin(), paths.end());
        QCOMPARE(paths, w.Paths(chosen));
    }

    // Switching files off again while the bar names a file: the switch
    // stays off and the file's folder is shown.
    void hidingFilesAgainKeepsThemHidden() {
        Window w({{"ShowCheckbox", 0}, {"ShowFiles", 0}});
        QVERIFY(w.frame->ShowPaths(w.Paths({"Photos/beach.jpg"})));
        QVERIFY(test::WaitFor([&] { return w.Idle(); }, 10000));
        // The bar names the file itself, not its folder, before files are switched off again.
        QCOMPARE(w.frame->AddressBar().text(),
                 QString::fromStdString(w.Home() + "/Photos/beach.jpg"));
        // Triggering the action toggles files off; the current item then falls back to the file's
        // folder.
        w.frame->Action(kCmdShowFiles)->trigger();
        QVERIFY(test::WaitFor([&] { return w.Idle(); }, 10000));
        CFolderView& view = w.frame->FolderView();
        QVERIFY(!view.ShowFiles());
        QCOMPARE(w.frame->Context().showFiles, 0);
        QCOMPARE(view.model()->PathOf(view.treeView()->currentIndex()), w.Home() + "/Photos");
    }

    void storedPlacementFitsTheScreens_data() {
        // The right and bottom edges are taken as x + width and y + height below.
        QTest::addColumn<QRect>("stored");  // left, top, right, bottom as QRect(x, y, w, h)
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("fitted");
        // The second screen starts at x 1920, just right of the first.
        const QList<QRect> one{QRect(0, 0, 1920, 1050)};
        const QList<QRect> two{QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1000)};
        QTest::newRow("inside: unchanged")
            << QRect(100, 50, 800, 600) << one << QRect(100, 50, 800, 600);
        // The width is cut to the screen's 1920 pixels while the origin and height stay.
        QTest::newRow("20,502 pixels wide")
            << QRect(0, 0, 20502, 700) << one << QRect(0, 0, 1920, 700);
        // 1700 + 800 ends at 2500, past 1920, so the window moves left to 1920 - 800 = 1120 and
        // keeps its size.
        QTest::newRow("off the right edge moves back")
            << QRect(1700, 100, 800, 600) << one << QRect(1120, 100, 800, 600);
        // A rectangle overlapping no screen keeps its size but moves to the first screen's origin.
        QTest::newRow("on no screen: the first")
            << QRect(-5000, -4000, 800, 600) << one << QRect(0, 0, 800, 600);
        // Spanning x 2000 to 3500 and y 100 to 1300, it lies mostly on the second screen, so it is
        // fitted to that screen's whole 1280 by 1000 area.
        QTest::newRow("mostly on the second screen")
            << QRect(2000, 100, 1500, 1200) << two << QRect(1920, 0, 1280, 1000);
    }
    void storedPlacementFitsTheScreens() {
        QFETCH(QRect, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, fitted);
        CWindowPlacement placement;
        placement.left = stored.x();
        placement.top = stored.y();
        // E.g. the first row gives left 100, top 50, right 900, bottom 650.
        placement.right = stored.x() + stored.width();
        placement.bottom = stored.y() + stored.height();
        QCOMPARE(placement.FittedRectangle(screens), fitted);
    }

    // A window stretched by a long path once: it comes back within the
    // screen, and the long path in the history does not stretch it again.
    void windowStaysWithinTheScreen() {
        // Each segment is 34 characters, so 86 of them plus the leading slash make 2925.
        const QString longPath = "/" + QString("a-long-folder-name-on-a-usb-drive/").repeated(86);
        QVERIFY(longPath.size() >= 2848);
        // The stored placement is 20502 pixels wide, and the long path goes into the first entry
        // of the address bar's history.
        Window w({{"PlacementFlags", 0},
                  {"PlacementShowCmd", 1},
                  {"Left", 0},
                  {"Top", 0},
                  {"Right", 20502},
                  {"Bottom", 500},
                  {"Open/Open0", longPath}});
        w.frame->ShowWithPlacement();
        QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The width is printed on failure to show how far past the screen the window went.
        QVERIFY2(w.frame->width() <= screen.width(), qPrintable(QString::number(w.frame->width())));
        // The minimum size hint is checked too, so the long history entry cannot push the window
        // wider later.
        QVERIFY(w.frame->minimumSizeHint().width() <= screen.width());
        QCOMPARE(w.frame->AddressBar().history(), QStringList{longPath});
    }

    // A COPY job into a target two levels below an expanded folder, with
    // files shown: the new folders and the copied file show once it ends.
    void whatAJobMadeShowsWhenItEnds() {
        Window w({{"ShowCheckbox", 0}, {"ShowFiles", 1}});
        CFolderView& view = w.frame->FolderView();
        QVERIFY(view.Navigate(w.Home() + "/Usb", true));
        QVERIFY(test::WaitFor([&] { return w.Idle(); }, 10000));
        CFolderTreeModel& model = *view.model();
        // Kept as a persistent index so it stays valid while the model inserts rows during
        // loading.
        const QPersistentModelIndex usb = view.treeView()->currentIndex();
        QCOMPARE(model.PathOf(usb), w.Home() + "/Usb");
        view.treeView()->expand(usb);
        // Usb is listed, though still empty, before the job runs, so its new child must come from
        // a refresh when the job ends.
        QVERIFY(test::WaitFor([&] { return model.IsLoaded(usb); }, 10000));
        auto job = std::make_unique<CJob>();
        job->id = w.app->Manager().NewJobId();
        job->operation = JobOperation::COPY;
        job->flags = CJob::DefaultFlags(JobOperation::COPY);
        job->sources = {w.Home() + "/Documents/letter.txt"};
        // Neither Backup nor 2026 exists yet, so the copy creates two folder levels below Usb.
        job->target = w.Home() + "/Usb/Backup/2026";
        job->state = JobState::NEW;
        // AddJob returns the job's row, which is used both to start it and to look up its state in
        // the manager.
        const int row = w.app->Scheduler().AddJob(std::move(job));
        QVERIFY(w.app->Scheduler().Start(row));
        // Waits until the job has finished and the view has gone idle again.
        QVERIFY(test::WaitFor(
            [&] { return w.app->Manager().At(row)->state == JobState::FINISHED && w.Idle(); }));
        // Backup must appear under the already loaded Usb without collapsing or navigating again.
        QVERIFY(test::WaitFor([&] { return model.FindChild(usb, "Backup").isValid(); }, 5000));
        const QPersistentModelIndex backup = model.FindChild(usb, "Backup");
        view.treeView()->expand(backup);
        QVERIFY(test::WaitFor([&] { return model.FindChild(backup, "2026").isValid(); }, 5000));
        const QPersistentModelIndex year = model.FindChild(backup, "2026");
        view.treeView()->expand(year);
        QVERIFY(test::WaitFor([&] { return model.FindChild(year, "letter.txt").isValid(); }, 5000));

        // Another file into the target, now listed: shown when the job ends.
        test::WriteFile(w.Home() + "/Documents/note.txt", "txt");
        // This job differs from the first only in its source: 2026 is now loaded and expanded, so
        // the new file must reach a folder already on show.
        auto second = std::make_unique<CJob>();
        second->id = w.app->Manager().NewJobId();
        second->operation = JobOperation::COPY;
        second->flags = CJob::DefaultFlags(JobOperation::COPY);
        second->sources = {w.Home() + "/Documents/note.txt"};
        second->target = w.Home() + "/Usb/Backup/2026";
        second->state = JobState::NEW;
        const int next = w.app->Scheduler().AddJob(std::move(second));
        QVERIFY(w.app->Scheduler().Start(next));
        QVERIFY(test::WaitFor([&] { return model.FindChild(year, "note.txt").isValid(); }));
    }
};

// QTEST_MAIN builds the application and runs each private slot, and the moc include supplies the
// code for the Q_OBJECT class in this .cpp file.
QTEST_MAIN(FrameNavigationTest)
#include "FrameNavigationTest.moc"
