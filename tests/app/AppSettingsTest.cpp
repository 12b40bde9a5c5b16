// Settings and languages of the desktop program: the INI file's groups,
// names and defaults, the main window's switches and placement across a
// close and a new start, the address history's last 20 entries, and the
// language chosen for a locale (with the core's texts translated).

#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <filesystem>

#include "AppTestSupport.h"
#include "app/CoreText.h"
#include "app/JobListModel.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/LanguageChooser.h"
#include "app/OpenHistoryStore.h"
#include "app/QtSettingsStore.h"
#include "app/tree/AddressBar.h"
#include "app/tree/FolderView.h"
#include "jobs/JobText.h"

using namespace kv;
using namespace kv::app;

// Each slot builds its own AppSandbox, so XDG_CONFIG_HOME points at a fresh temporary folder and
// no two slots share a settings file.
class AppSettingsTest : public QObject {
    Q_OBJECT
  private slots:
    void DefaultFileFollowsXdgConfigHome();
    void ValuesLiveInTheSettingsGroups();
    void FirstStartUsesTheDefaultsAndACloseStoresTheSwitches();
    void EmptyStoredRectangleIsIgnored();
    void ToolbarAndAddressBarSwitchApart();
    void OpenHistoryKeepsTheLastTwenty();
    void LanguageForLocale_data();
    void LanguageForLocale();
    void LocaleComesFromTheMessageVariables_data();
    void LocaleComesFromTheMessageVariables();
    void LanguageFileBesideTheProgramAddsALanguage();
    void ChineseTranslatesMenusAndTheJobList();
    void SettingsFileIsPrivate_data();
    void SettingsFileIsPrivate();
};

void AppSettingsTest::DefaultFileFollowsXdgConfigHome() {
    test::AppSandbox sandbox;
    QCOMPARE(CQtSettingsStore::DefaultFile(), sandbox.SettingsFile());
    // An empty XDG_CONFIG_HOME counts as unset, so the default file falls back to .config under
    // the home folder.
    qputenv("XDG_CONFIG_HOME", "");
    QCOMPARE(CQtSettingsStore::DefaultFile(),
             QDir::homePath() + "/.config/Kestrovane/Kestrovane.conf");
}

void AppSettingsTest::ValuesLiveInTheSettingsGroups() {
    test::AppSandbox sandbox;
    {
        CQtSettingsStore store(sandbox.SettingsFile());
        // A fresh file holds no values, so ReadNumber gives an empty optional rather than zero.
        QVERIFY(!store.ReadNumber("ShowMenu"));
        QVERIFY(store.WriteNumber("ShowMenu", 0));
        QVERIFY(store.WriteNumber("PlacementFlags", -1));
        // A value with a line break in it must come back intact; the QSettings reader below checks
        // this.
        QVERIFY(store.WriteString("Filter", "*.jpg\n*.png"));
        // A key with a slash lands in the subgroup Settings/Open, and the non-ASCII path checks
        // that the text encoding survives the round trip.
        QVERIFY(store.WriteString("Open/Open0", "/home/ann/Bilder ü"));
        QVERIFY(store.Flush());
    }
    // Another reader sees the groups Settings and Settings/Open.
    QSettings ini(sandbox.SettingsFile(), QSettings::IniFormat);
    // Keys given to the store without a group are found under Settings by a plain QSettings
    // reader, so the store puts each key in that group.
    QCOMPARE(ini.value("Settings/ShowMenu").toInt(), 0);
    QCOMPARE(ini.value("Settings/Filter").toString(), QString("*.jpg\n*.png"));
    ini.beginGroup("Settings/Open");
    // Only Open0 is listed, which shows the subgroup holds nothing else.
    QCOMPARE(ini.childKeys(), QStringList{"Open0"});
    QCOMPARE(ini.value("Open0").toString(), QString("/home/ann/Bilder ü"));
    ini.endGroup();

    CQtSettingsStore again(sandbox.SettingsFile());
    // value_or(7) makes a missing value fail the comparison, since 7 matches neither stored
    // number.
    QCOMPARE(again.ReadNumber("ShowMenu").value_or(7), 0);
    QCOMPARE(again.ReadNumber("PlacementFlags").value_or(7), -1);
    QCOMPARE(again.ReadString("Open/Open0").value_or(""), std::string("/home/ann/Bilder ü"));
    // A text where a number belongs reads as missing.
    QVERIFY(!again.ReadNumber("Filter"));
    // A DWORD written by hand above 2^31 keeps its bit pattern.
    ini.setValue("Settings/Left", "4294967295");
    // sync writes the hand-set value to disk before a new store opens the file.
    ini.sync();
    CQtSettingsStore third(sandbox.SettingsFile());
    // 4294967295 is 2^32 - 1; read as a signed 32-bit number its bit pattern is -1.
    QCOMPARE(third.ReadNumber("Left").value_or(0), -1);
}

// Two starts run against one settings file. The first checks the defaults with no file present,
// changes switches, splitter and placement, then closes. The second must show the same state, read
// back from the file.
void AppSettingsTest::FirstStartUsesTheDefaultsAndACloseStoresTheSwitches() {
    test::AppSandbox sandbox;
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    {
        CKestrovaneApp app(options);
        QVERIFY(app.Open());
        CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
        const CKestrovaneFrameContext& context = frame.Context();
        // On a first start everything is shown except files in the folder view, and the folder
        // pane is 250 pixels wide and not collapsed.
        QCOMPARE(context.showMenu, 1);
        QCOMPARE(context.showToolBar, 1);
        QCOMPARE(context.showStatus, 1);
        QCOMPARE(context.showCheckbox, 1);
        QCOMPARE(context.showFiles, 0);
        QCOMPARE(context.folderViewPos, 250);
        QCOMPARE(context.folderViewShrinked, 0);
        frame.ShowWithPlacement();
        // With no stored placement, the window opens maximised.
        QVERIFY(frame.isMaximized());
        QVERIFY(frame.menuBar()->isVisible());
        QVERIFY(frame.ToolBar().isVisible());
        QVERIFY(frame.statusBar()->isVisible());
        QCOMPARE(frame.Splitter().sizes().first(), 250);

        // Hiding the status bar gives its room to the splitter at once.
        const int before = frame.Splitter().height();
        frame.Action(kCmdToggleStatus)->trigger();
        QVERIFY(!frame.statusBar()->isVisible());
        // The splitter grows through the event loop, so WaitFor polls for up to 2 s instead of
        // checking at once.
        QVERIFY(test::WaitFor([&] { return frame.Splitter().height() > before; }, 2000));
        frame.Action(kCmdShowFiles)->trigger();
        QVERIFY(frame.FolderView().ShowFiles());
        // The folder pane's 321 pixels are what FolderViewPos must hold after the close.
        frame.Splitter().setSizes({321, 600});
        // The window leaves the maximised state first, so the 700 by 500 geometry is stored as a
        // non-maximised placement; the file then holds PlacementShowCmd 1.
        frame.showNormal();
        frame.setGeometry(40, 50, 700, 500);
        QVERIFY(test::WaitFor([&] { return !frame.isMaximized(); }, 2000));
        frame.close();
        // The settings are written by the close, and the file exists only after it.
        QVERIFY(QFile::exists(sandbox.SettingsFile()));
    }
    QSettings ini(sandbox.SettingsFile(), QSettings::IniFormat);
    QCOMPARE(ini.value("Settings/ShowStatus").toInt(), 0);
    QCOMPARE(ini.value("Settings/ShowFiles").toInt(), 1);
    QCOMPARE(ini.value("Settings/FolderViewPos").toInt(), 321);
    QCOMPARE(ini.value("Settings/PlacementShowCmd").toInt(), 1);
    // The rectangle is checked by its extents, Right minus Left and Bottom minus Top, against the
    // 700 by 500 set above; the corners are not compared.
    QCOMPARE(ini.value("Settings/Right").toInt() - ini.value("Settings/Left").toInt(), 700);
    QCOMPARE(ini.value("Settings/Bottom").toInt() - ini.value("Settings/Top").toInt(), 500);

    // The next start shows what the last one left.
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
    frame.ShowWithPlacement();
    // The window is restored not maximised, with the status bar hidden and files shown, and the
    // actions' check marks agree with what is shown.
    QVERIFY(!frame.isMaximized());
    QVERIFY(!frame.statusBar()->isVisible());
    QVERIFY(frame.FolderView().ShowFiles());
    QVERIFY(frame.Action(kCmdShowFiles)->isChecked());
    QVERIFY(!frame.Action(kCmdToggleStatus)->isChecked());
    QCOMPARE(frame.Splitter().sizes().first(), 321);
    QCOMPARE(frame.size(), QSize(700, 500));

    // A collapsed folder pane is stored as such and keeps its extent.
    frame.Splitter().setSizes({0, 900});
    // Closing with the folder pane at width 0 stores FolderViewShrinked=1 but leaves FolderViewPos
    // at the last open width, 321, so there is a width to return to.
    frame.close();
    QSettings after(sandbox.SettingsFile(), QSettings::IniFormat);
    QCOMPARE(after.value("Settings/FolderViewShrinked").toInt(), 1);
    QCOMPARE(after.value("Settings/FolderViewPos").toInt(), 321);
}

// Hiding the toolbar keeps the address bar; the address bar has a switch of
// its own, stored as "ShowAddressBar" and shown again on the next start.
void AppSettingsTest::ToolbarAndAddressBarSwitchApart() {
    test::AppSandbox sandbox;
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    {
        CKestrovaneApp app(options);
        QVERIFY(app.Open());
        CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
        frame.ShowWithPlacement();
        QVERIFY(frame.AddressBar().isVisible());
        // Turning the toolbar off leaves the address bar visible and its action checked. Turning
        // the address bar off and the toolbar back on then leaves the address bar hidden, so the
        // two switches are independent.
        frame.Action(kCmdToggleToolBar)->trigger();
        QVERIFY(!frame.ToolBar().isVisible());
        QVERIFY(frame.AddressBar().isVisible());
        QVERIFY(frame.Action(kCmdToggleAddressBar)->isChecked());
        frame.Action(kCmdToggleAddressBar)->trigger();
        QVERIFY(!frame.AddressBar().isVisible());
        frame.Action(kCmdToggleToolBar)->trigger();
        QVERIFY(frame.ToolBar().isVisible());
        QVERIFY(!frame.AddressBar().isVisible());
        frame.close();
    }
    QSettings ini(sandbox.SettingsFile(), QSettings::IniFormat);
    // Both switches land in the file as 0 or 1 under Settings.
    QCOMPARE(ini.value("Settings/ShowAddressBar").toInt(), 0);
    QCOMPARE(ini.value("Settings/ShowToolBar").toInt(), 1);

    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
    frame.ShowWithPlacement();
    // On the next start the stored switches are shown again, with the address bar's action
    // unchecked.
    QVERIFY(frame.ToolBar().isVisible());
    QVERIFY(!frame.AddressBar().isVisible());
    QVERIFY(!frame.Action(kCmdToggleAddressBar)->isChecked());
    frame.close();
}

// A stored rectangle whose Left equals its Right has width 0. The frame must not use it and must
// fall back to a wider window, while PlacementShowCmd 1 still keeps the window from maximising.
void AppSettingsTest::EmptyStoredRectangleIsIgnored() {
    test::AppSandbox sandbox;
    {
        // The QSettings object is scoped so that its destructor writes the file before the app
        // reads it.
        QSettings ini(sandbox.SettingsFile(), QSettings::IniFormat);
        ini.setValue("Settings/PlacementShowCmd", 1);
        ini.setValue("Settings/Left", 100);
        ini.setValue("Settings/Right", 100);
        ini.setValue("Settings/Top", 10);
        ini.setValue("Settings/Bottom", 600);
    }
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
    frame.ShowWithPlacement();
    QVERIFY(!frame.isMaximized());
    QVERIFY(frame.width() > 100);  // not the stored empty rectangle
}

void AppSettingsTest::OpenHistoryKeepsTheLastTwenty() {
    test::AppSandbox sandbox;
    CQtSettingsStore store(sandbox.SettingsFile());
    COpenHistoryStore history;
    // Twenty-five distinct entries, /p0 to /p24, are added.
    for (int i = 0; i < 25; ++i) history.Add("/p" + std::to_string(i));
    // The list becomes /p0, /p1, /p2, /p4 ... /p24, /p3. Keeping the newest 20 drops /p0, /p1,
    // /p2, /p4 and /p5, so /p6 comes first and /p3 last.
    history.Add("/p3");  // an equal entry moves to the end
    QVERIFY(history.Save(store));
    COpenHistoryStore loaded;
    loaded.Load(store);
    QCOMPARE(int(loaded.Entries().size()), 20);
    QCOMPARE(loaded.Entries().front(), std::string("/p6"));
    QCOMPARE(loaded.Entries().back(), std::string("/p3"));

    // A one-entry list is saved over the earlier 20 in the same store.
    COpenHistoryStore few;
    few.Add("/only");
    QVERIFY(few.Save(store));
    QCOMPARE(store.ReadString("Open/Open0").value_or(""), std::string("/only"));
    // Slot Open19 from the earlier save must read back as an empty string, neither /p3 nor
    // missing; a missing value would give "x".
    QCOMPARE(store.ReadString("Open/Open19").value_or("x"), std::string());
    COpenHistoryStore reloaded;
    reloaded.Load(store);
    // Load yields only /only, so empty slots are not taken as entries.
    QCOMPARE(reloaded.Entries(), std::vector<std::string>{"/only"});
}

// Each row maps a locale to the chosen language. Another region of a known language falls back to
// that language's region, while an unknown language or the C locale gets en_US. A code-set suffix
// such as .UTF-8 is ignored.
void AppSettingsTest::LanguageForLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese, exact") << "zh_CN"
                                    << "zh_CN";
    QTest::newRow("Chinese, other region") << "zh_TW"
                                           << "zh_CN";
    QTest::newRow("English, exact") << "en_US"
                                    << "en_US";
    QTest::newRow("English, other region") << "en_GB.UTF-8"
                                           << "en_US";
    QTest::newRow("German, no such language") << "de_DE"
                                              << "en_US";
    QTest::newRow("C locale") << "C"
                              << "en_US";
    QTest::newRow("C with a code set") << "C.UTF-8"
                                       << "en_US";
}

void AppSettingsTest::LanguageForLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, language);
    // An empty folder argument lists only the built-in languages: exactly two, with zh_CN first.
    const auto languages = CLanguageChooser::Available(QString());
    QCOMPARE(languages.size(), 2);
    QCOMPARE(languages.first().name, QString("zh_CN"));
    QCOMPARE(CLanguageChooser::Choose(languages, locale).name, language);
}

// Priority runs LC_ALL over LC_MESSAGES over LANG, as POSIX does for messages; with all three
// unset the result is C.
void AppSettingsTest::LocaleComesFromTheMessageVariables_data() {
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("lcMessages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("locale");
    QTest::newRow("LANG alone") << ""
                                << ""
                                << "zh_CN.UTF-8"
                                << "zh_CN.UTF-8";
    QTest::newRow("LC_MESSAGES over LANG") << ""
                                           << "de_DE.UTF-8"
                                           << "zh_CN.UTF-8"
                                           << "de_DE.UTF-8";
    QTest::newRow("LC_ALL over both") << "C"
                                      << "de_DE.UTF-8"
                                      << "zh_CN.UTF-8"
                                      << "C";
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << ""
                                 << "C";
}

void AppSettingsTest::LocaleComesFromTheMessageVariables() {
    QFETCH(QString, lcAll);
    QFETCH(QString, lcMessages);
    QFETCH(QString, lang);
    QFETCH(QString, locale);
    // The three variables are saved first and restored before the QCOMPARE. A failing compare
    // returns from the slot and would otherwise leave them changed for later tests.
    const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const QString values[] = {lcAll, lcMessages, lang};
    for (int i = 0; i < 3; ++i) {
        // An empty row value stands for unset, not for a variable set to the empty string.
        if (values[i].isEmpty())
            qunsetenv(names[i]);
        else
            qputenv(names[i], values[i].toUtf8());
    }
    const QString found = CLanguageChooser::LocaleFromEnvironment();
    for (int i = 0; i < 3; ++i) {
        // isNull tells a variable that was absent from one set to empty, and only the absent ones
        // are unset again.
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
    QCOMPARE(found, locale);
}

void AppSettingsTest::LanguageFileBesideTheProgramAddsALanguage() {
    test::AppSandbox sandbox;
    // The zh_CN catalogue from the resources is copied under a de_DE name, so only the file name
    // decides which language the file adds.
    QFile::copy(":/i18n/kestrovane_zh_CN.qm",
                QString::fromStdString(sandbox.dir / "kestrovane_de_DE.qm"));
    QFile::copy(":/i18n/kestrovane_zh_CN.qm",
                QString::fromStdString(sandbox.dir / "kestrovane_zh_CN.qm"));
    // A zh_CN file duplicates a built-in language and adds no entry. A file without the program's
    // name prefix is not taken, so only de_DE is added, after the built-ins.
    QFile(QString::fromStdString(sandbox.dir / "other_fr_FR.qm")).open(QIODevice::WriteOnly);
    const auto languages = CLanguageChooser::Available(QString::fromStdString(sandbox.dir.path()));
    QStringList names;
    for (const auto& language : languages) names << language.name;
    QCOMPARE(names, (QStringList{"zh_CN", "en_US", "de_DE"}));
    // de_AT is matched to de_DE by language. fr_FR has no file with the program's prefix, so it
    // falls back to en_US.
    QCOMPARE(CLanguageChooser::Choose(languages, "de_AT").name, QString("de_DE"));
    QCOMPARE(CLanguageChooser::Choose(languages, "fr_FR").name, QString("en_US"));
}

// The Chinese catalogue is installed into the running application before the frame is built, so
// menus, the job list header, the counter summary and core texts all come out translated.
void AppSettingsTest::ChineseTranslatesMenusAndTheJobList() {
    test::AppSandbox sandbox;
    CLanguageChooser chooser;
    const auto languages = CLanguageChooser::Available(QString());
    QVERIFY(chooser.Install(*QCoreApplication::instance(),
                            CLanguageChooser::Choose(languages, "zh_CN")));
    QCOMPARE(chooser.Current(), QString("zh_CN"));
    {
        AppOptions options;
        options.dataFolder = sandbox.Data();
        options.settingsFile = sandbox.SettingsFile();
        CKestrovaneApp app(options);
        QVERIFY(app.Open());
        CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
        QCOMPARE(frame.Action(kCmdStart)->text(), QString("开始(&S)"));
        QCOMPARE(frame.JobMenu().title(), QString("任务(&J)"));
        QCOMPARE(frame.JobView().Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString("源路径"));
        CJob job;
        // Counts of 10 files, 2 folders and 1 error select the summary with all three parts.
        job.status.files = 10;
        job.status.folders = 2;
        job.status.error_files = 1;
        QCOMPARE(QString::fromStdString(CounterSummary(job)),
                 QString("复制 10 个文件，2 个文件夹；1 个错误"));
        QCOMPARE(CoreText(CJobScheduler::kDeleteQuestion), QString("确定要删除选中的任务吗？"));
        // The status bar's note of what the folder commands act on, plural form included.
        QCOMPARE(frame.ChoicePane().text(), QString("未勾选或选中任何项"));
        CFolderTreeModel& tree = *frame.FolderView().model();
        // Checking the home item updates the status pane through the model, with no menu opened.
        tree.setData(tree.HomeIndex(), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(frame.ChoicePane().text(), QString("已勾选 1 项"));
    }
    // Back to English: the core's table too.
    QVERIFY(
        chooser.Install(*QCoreApplication::instance(), CLanguageChooser::Choose(languages, "C")));
    CJob job;
    // Choosing for C installs English again. CounterSummary follows at once, and with no folders
    // or errors it names only the files.
    job.status.files = 3;
    QCOMPARE(QString::fromStdString(CounterSummary(job)), QString("Copy 3 files"));
}

// The settings file may hold saved passwords: whatever mode a file or folder
// had before, after the program opened and wrote it only its owner can read
// it, and QSettings' replacing write keeps that. Opening alone creates no
// file.
void AppSettingsTest::SettingsFileIsPrivate_data() {
    QTest::addColumn<int>("folderMode");  // -1: the folder does not exist yet
    QTest::addColumn<int>("fileMode");    // -1: no file yet
    // The rows cover a missing folder, a folder with no file, and existing folders and files with
    // modes open to group and others.
    QTest::newRow("fresh") << -1 << -1;
    QTest::newRow("folder 0755, no file") << 0755 << -1;
    QTest::newRow("file 0644 in 0755") << 0755 << 0644;
    QTest::newRow("file 0666 in 0777") << 0777 << 0666;
}

void AppSettingsTest::SettingsFileIsPrivate() {
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    test::AppSandbox sandbox;
    const QString file = sandbox.SettingsFile();
    const std::filesystem::path folder = std::filesystem::path(file.toStdString()).parent_path();
    namespace fs = std::filesystem;
    if (folderMode >= 0) {
        fs::create_directories(folder);
        // fs::perms takes the octal mode bits directly, so 0755 gives rwxr-xr-x.
        fs::permissions(folder, fs::perms(folderMode));
    }
    if (fileMode >= 0) {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // A value is written before the mode change, so the test can check it is still readable
        // once the store has tightened the mode.
        old.write("[Settings]\nShowMenu=0\n");
        old.close();
        fs::permissions(file.toStdString(), fs::perms(fileMode));
    }
    const auto modeOf = [](const fs::path& p) {
        // Masking with perms::all keeps the nine permission bits, so a private file compares equal
        // to 0600.
        return static_cast<int>(fs::status(p).permissions() & fs::perms::all);
    };
    {
        CQtSettingsStore store(file);
        // Opening fixes what exists and makes nothing: a program that only
        // hands its command line to the running window leaves no file.
        if (folderMode >= 0) QCOMPARE(modeOf(folder), 0700);
        if (fileMode >= 0) {
            QCOMPARE(modeOf(file.toStdString()), 0600);
            QCOMPARE(store.ReadNumber("ShowMenu").value_or(7), 0);
        } else {
            QVERIFY(!fs::exists(file.toStdString()));
        }
        // The first write makes the file, private before anything is in it.
        QVERIFY(store.WriteString("Password", "protected form"));
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(file.toStdString()), 0600);
        QVERIFY(store.Flush());
        // After Flush, QSettings may have replaced the file, and the mode must still be 0600.
        QCOMPARE(modeOf(file.toStdString()), 0600);
        // This write is left unflushed and goes out when the store is destroyed at the end of the
        // block; the modes are checked again after that.
        QVERIFY(store.WriteNumber("ShowMenu", 1));
    }
    QCOMPARE(modeOf(file.toStdString()), 0600);
    QCOMPARE(modeOf(folder), 0700);
    CQtSettingsStore again(file);
    // A new store reads the password back, so the owner can still read the restricted file.
    QCOMPARE(again.ReadString("Password").value_or(""), std::string("protected form"));
}

QTEST_MAIN(AppSettingsTest)
#include "AppSettingsTest.moc"
