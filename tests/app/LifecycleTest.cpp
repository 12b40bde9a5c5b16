// Start-up and shutdown of the desktop program: closing the window while a
// job runs keeps the job's queue and place so that a new window continues it
// to the end; the data folder's lock lets one process own the job list: a
// second program hands its paths to the window, kestrovane-cli its
// commands (the window adds and runs the job), and what the owner refuses
// touches no file; a logout's SIGTERM closes the window the same way;
// without a display the program says so in one line.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QTest>
#include <cerrno>
#include <map>

#include "AppTestSupport.h"
#include "app/JobListModel.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/tree/FolderView.h"

using namespace kv;
using namespace kv::app;

namespace {

// Starts a program with the given environment changes; output goes to files.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env, const std::string& outFile,
            const std::string& errFile) {
    pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [name, value] : env) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::dup2(in, 0);
        std::vector<char*> argv;
        std::string name = program;
        argv.push_back(name.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid, int seconds = 60) {
    int status = 0;
    for (int i = 0; i < seconds * 100; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -2;
}

// Every file below folder with its size and modification time.
std::map<QString, QString> Listing(const QString& folder) {
    std::map<QString, QString> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        files[info.filePath()] =
            QString("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    }
    return files;
}

}  // namespace

class LifecycleTest : public QObject {
    Q_OBJECT
  private slots:
    void ClosingWhileAJobRunsKeepsItForTheNextWindow();
    void SecondProgramIsRefusedWithoutTouchingAFile();
    void NoDisplaySaysSoInOneLine();
    void PeriodicSaveWritesInTheBackground();
    void SavePointsWriteTheCatalogueWithoutATick();
    void UnreadableCatalogueRefusesToOpenAndChangesNothing();
    void DamagedCatalogueIsSetAsideWithANotice();
    void CommandLineAddIsCarriedOutByTheWindow();
    void SecondProgramHandsItsPathsToTheWindow();
};

void LifecycleTest::ClosingWhileAJobRunsKeepsItForTheNextWindow() {
    test::AppSandbox sandbox;
    const std::string src = sandbox.dir / "src";
    for (int i = 0; i < 30; ++i)
        test::WritePatternFile(src + "/sub" + std::to_string(i % 3) + "/f" + std::to_string(i),
                               50000 + i, i + 1);
    std::string id;
    {
        test::GatedFileSystem gate;
        AppOptions options;
        options.dataFolder = sandbox.Data();
        options.settingsFile = sandbox.SettingsFile();
        options.fileSystem = &gate.fs;
        CKestrovaneApp app(options);
        QVERIFY(app.Open());
        CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
        auto job = std::make_unique<CJob>();
        id = job->id = app.Manager().NewJobId();
        job->operation = JobOperation::COPY;
        job->flags = CJob::DefaultFlags(JobOperation::COPY);
        job->sources = {src};
        job->target = sandbox.dir / "gated";
        job->state = JobState::SCHEDULED;
        CJob* running = job.get();
        gate.Hold(app.Manager(), running);
        app.Scheduler().AddJob(std::move(job));
        QVERIFY(app.Manager().IsRunning(*running));
        QVERIFY(test::WaitFor([&] { return gate.reached.load(); }));

        frame.close();
        QVERIFY(!app.Manager().IsRunning(*running));
        QCOMPARE(running->state, JobState::SCHEDULED);
        QVERIFY(QFile::exists(QString::fromStdString(app.Manager().QueueFilePath(*running))));
        const QString catalogue =
            QString::fromStdString(test::ReadFile(app.Manager().CataloguePath()));
        QVERIFY(catalogue.contains(QString::fromStdString(id)));
        QVERIFY(catalogue.contains("SCHEDULED"));
        QVERIFY(QFile::exists(sandbox.SettingsFile()));
    }

    // A new window: the job waits (nothing starts by itself) until Start.
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
    QCOMPARE(app.Manager().Count(), 1);
    QCOMPARE(app.Manager().At(0)->id, id);
    const int64_t doneBefore = app.Manager().At(0)->status.transferred_bytes;
    QTest::qWait(300);
    QVERIFY(!app.Scheduler().IsJobRunning());
    QCOMPARE(frame.JobView().Model().CellText(0, CJobListModel::kStatusColumn),
             QString("Scheduled"));

    frame.JobView().SelectRow(0);
    QVERIFY(frame.Action(kCmdStart)->isEnabled());
    frame.Action(kCmdStart)->trigger();
    QVERIFY(test::WaitFor([&] { return app.Manager().At(0)->state == JobState::FINISHED; }));
    QVERIFY(app.Manager().At(0)->status.transferred_bytes >= doneBefore);
    QCOMPARE(app.Manager().At(0)->status.error_files, 0);
    QCOMPARE(test::Snapshot(sandbox.dir / "gated/src"), test::Snapshot(src));
    QCOMPARE(frame.JobView().Model().CellText(0, CJobListModel::kFinishedFilesColumn),
             QString("Copy 30 files, 4 folders"));
}

void LifecycleTest::SecondProgramIsRefusedWithoutTouchingAFile() {
    test::AppSandbox sandbox;
    const std::string childConfig = sandbox.dir / "child-config";
    const std::string childShare = sandbox.dir / "child-share";
    const std::string data = childShare + "/Kestrovane";
    test::WriteFile(sandbox.dir / "src/a.txt", "alpha");
    const std::map<std::string, std::string> env = {{"QT_QPA_PLATFORM", "offscreen"},
                                                    {"XDG_CONFIG_HOME", childConfig},
                                                    {"XDG_DATA_HOME", childShare},
                                                    {"LANG", "C"},
                                                    {"LC_ALL", "C"}};
    const pid_t gui = Spawn(KV_GUI_PATH, {}, env, sandbox.dir / "gui.out", sandbox.dir / "gui.err");
    QVERIFY(gui > 0);
    // The program owns the job list once its lock names it.
    const std::string lockFile = data + "/Kestrovane.lock";
    QVERIFY2(test::WaitFor(
                 [&] {
                     return test::Exists(lockFile) &&
                            test::ReadFile(lockFile) == std::to_string(gui) + "\n";
                 },
                 30000),
             test::ReadFile(sandbox.dir / "gui.err").c_str());
    // Let it settle (the first save of its settings happens only at the end).
    QTest::qWait(200);
    // What must stay as it is: the job list, both programs' settings, the
    // sources and the would-be target.
    auto everything = [&] {
        std::map<QString, QString> all;
        for (const std::string& folder :
             {data, childConfig, sandbox.dir / "config", sandbox.dir / "src", sandbox.dir / "out"})
            all.merge(Listing(QString::fromStdString(folder)));
        all[QString::fromStdString(data)] = test::Exists(data) ? "data" : "";
        all[QString::fromStdString(sandbox.dir / "out")] =
            test::Exists(sandbox.dir / "out") ? "out" : "";
        return all;
    };
    const auto before = everything();

    // kestrovane-cli hands its request to the owner, which refuses what it
    // cannot do; a command it does not take is refused naming the folder
    // and the owner.
    const pid_t refused = Spawn(KV_CLI_PATH, {"--data-dir", data, "delete", "1", "--yes"}, env,
                                sandbox.dir / "refused.out", sandbox.dir / "refused.err");
    QCOMPARE(Wait(refused), 2);
    QCOMPARE(QString::fromStdString(test::ReadFile(sandbox.dir / "refused.err")),
             QString("kestrovane-cli: no job \"1\" (give a job id or a row number; see `list`)\n"));
    const pid_t cli = Spawn(KV_CLI_PATH, {"--data-dir", data, "resolve", "1", "--all", "skip"}, env,
                            sandbox.dir / "cli.out", sandbox.dir / "cli.err");
    QCOMPARE(Wait(cli), 1);
    const QString cliError = QString::fromStdString(test::ReadFile(sandbox.dir / "cli.err"));
    QVERIFY2(cliError.contains(QString::fromStdString(data)), qPrintable(cliError));
    QVERIFY2(cliError.contains(QString("process id %1").arg(gui)), qPrintable(cliError));

    // A second program (this one) is refused the same way.
    {
        AppOptions options;
        options.settingsFile = QString::fromStdString(childConfig + "/Kestrovane/Kestrovane.conf");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(childShare));
        CKestrovaneApp second(options);
        QVERIFY(!second.Open());
        QVERIFY(second.RefusedByOwner());
        QCOMPARE(second.LockOwner(), int64_t(gui));
        QVERIFY(second.OpenError().contains(QString::fromStdString(data)));
        QVERIFY(second.OpenError().contains(QString::number(gui)));
    }
    QVERIFY(everything() == before);

    // A logout's SIGTERM closes the window as its close button does.
    QCOMPARE(::kill(gui, SIGTERM), 0);
    QCOMPARE(Wait(gui), 0);
    QSettings settings(QString::fromStdString(childConfig + "/Kestrovane/Kestrovane.conf"),
                       QSettings::IniFormat);
    QCOMPARE(settings.value("Settings/ShowMenu").toInt(), 1);
    QCOMPARE(settings.value("Settings/PlacementShowCmd").toInt(), 3);
    QVERIFY(test::Exists(data + "/Kestrovane.lock"));

    // Now the list is free: the command line takes it.
    const pid_t after = Spawn(KV_CLI_PATH, {"--data-dir", data, "list"}, env,
                              sandbox.dir / "list.out", sandbox.dir / "list.err");
    QCOMPARE(Wait(after), 0);
    QVERIFY(test::ReadFile(sandbox.dir / "list.err").empty());
}

void LifecycleTest::NoDisplaySaysSoInOneLine() {
    test::AppSandbox sandbox;
    const std::map<std::string, std::string> env = {{"QT_QPA_PLATFORM", ""},
                                                    {"DISPLAY", ""},
                                                    {"WAYLAND_DISPLAY", ""},
                                                    {"XDG_CONFIG_HOME", sandbox.dir / "c"},
                                                    {"XDG_DATA_HOME", sandbox.dir / "s"}};
    const pid_t pid = Spawn(KV_GUI_PATH, {}, env, sandbox.dir / "out", sandbox.dir / "err");
    QCOMPARE(Wait(pid), 1);
    const QString err = QString::fromStdString(test::ReadFile(sandbox.dir / "err"));
    QCOMPARE(err.count('\n'), 1);
    QVERIFY(err.contains("kestrovane-cli"));
    QVERIFY(!test::Exists(sandbox.dir / "c"));
    QVERIFY(!test::Exists(sandbox.dir / "s"));
}

void LifecycleTest::PeriodicSaveWritesInTheBackground() {
    test::AppSandbox sandbox;
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    auto job = std::make_unique<CJob>();
    job->id = "SAVEJOB1";
    job->sources = {"/a"};
    app.Manager().Add(std::move(job));
    app.OnTimer(CJobScheduler::kSaveTimer);
    QVERIFY(app.IsSaving());
    // A change while the file is written keeps the list marked as changed.
    app.Manager().Pause(*app.Manager().At(0));
    QVERIFY(test::WaitFor([&] { return !app.IsSaving(); }));
    QVERIFY(app.Manager().IsChanged());
    QVERIFY(test::ReadFile(app.Manager().CataloguePath()).find("SAVEJOB1") != std::string::npos);
    QVERIFY(test::ReadFile(app.Manager().CataloguePath()).find("PAUSED") == std::string::npos);
    // The next tick writes the change and clears the mark.
    app.OnTimer(CJobScheduler::kSaveTimer);
    QVERIFY(test::WaitFor([&] { return !app.IsSaving(); }));
    QVERIFY(!app.Manager().IsChanged());
    QVERIFY(test::ReadFile(app.Manager().CataloguePath()).find("PAUSED") != std::string::npos);
    // Closing waits for a write under way, then saves what is left.
    app.Manager().MoveUp(0);
    app.Manager().MarkChanged();
    app.OnTimer(CJobScheduler::kSaveTimer);
    app.Manager().Schedule(*app.Manager().At(0));
    app.Close();
    QVERIFY(!app.Manager().IsChanged());
    QVERIFY(test::ReadFile(app.Manager().CataloguePath()).find("SCHEDULED") != std::string::npos);
}

// A job that finishes, and every command on the list, writes the catalogue
// in the background at once, with no tick of the 30-second timer; a save
// point during a write is written right after it, never beside it.
void LifecycleTest::SavePointsWriteTheCatalogueWithoutATick() {
    test::AppSandbox sandbox;
    test::WriteFile(sandbox.dir / "src/a.txt", "alpha");
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    auto saved = [&] { return test::ReadFile(app.Manager().CataloguePath()); };
    auto job = std::make_unique<CJob>();
    job->id = "SAVEPNT1";
    job->operation = JobOperation::COPY;
    job->flags = CJob::DefaultFlags(JobOperation::COPY);
    job->sources = {sandbox.dir / "src"};
    job->target = sandbox.dir / "out";
    job->state = JobState::SCHEDULED;
    app.Scheduler().AddJob(std::move(job));
    QVERIFY(test::WaitFor(
        [&] { return app.Manager().At(0)->state == JobState::FINISHED && !app.IsSaving(); }));
    QVERIFY2(saved().find("<state>FINISHED</state>") != std::string::npos, saved().c_str());
    QVERIFY(!app.Manager().IsChanged());

    // A second job added while the timer's write runs: written after it.
    auto second = std::make_unique<CJob>();
    second->id = "SAVEPNT2";
    second->sources = {sandbox.dir / "src"};
    second->operation = JobOperation::DELETE;
    second->flags = CJob::DefaultFlags(JobOperation::DELETE);
    second->state = JobState::NEW;
    app.Manager().MarkChanged();
    app.OnTimer(CJobScheduler::kSaveTimer);
    QVERIFY(app.IsSaving());
    app.Scheduler().AddJob(std::move(second));
    QVERIFY(app.Scheduler().MoveUp(1));
    QVERIFY(test::WaitFor([&] { return !app.IsSaving(); }));
    QVERIFY(!app.Manager().IsChanged());
    const std::string text = saved();
    QVERIFY2(
        text.find("SAVEPNT2") != std::string::npos && text.find("SAVEPNT2") < text.find("SAVEPNT1"),
        text.c_str());
}

// A catalogue that the system fails to read keeps the program from opening
// (it says why, with the path) and nothing is written over it, nor set aside.
void LifecycleTest::UnreadableCatalogueRefusesToOpenAndChangesNothing() {
    test::AppSandbox sandbox;
    const std::string catalogue = sandbox.Data() + "/Kestrovane.xml";
    {
        AppOptions options;
        options.dataFolder = sandbox.Data();
        options.settingsFile = sandbox.SettingsFile();
        CKestrovaneApp app(options);
        QVERIFY(app.Open());
        auto job = std::make_unique<CJob>();
        job->id = "KEEPME01";
        job->sources = {"/a"};
        job->state = JobState::NEW;
        app.Scheduler().AddJob(std::move(job));
        app.Close();
    }
    const std::string before = test::ReadFile(catalogue);
    QVERIFY(before.find("KEEPME01") != std::string::npos);
    auto contents = [&] {
        auto snapshot = test::Snapshot(sandbox.Data());
        snapshot.erase("Kestrovane.lock");
        return snapshot;
    };
    const auto files = contents();

    test::FaultyFileSystem fs;
    fs.Fail(test::FsCall::kOpenRead, "Kestrovane.xml", EIO);
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    options.fileSystem = &fs;
    {
        CKestrovaneApp app(options);
        QVERIFY(!app.Open());
        QVERIFY(!app.RefusedByOwner());
        QVERIFY2(app.OpenError().contains(QString::fromStdString(catalogue)),
                 qPrintable(app.OpenError()));
        QVERIFY2(app.OpenError().contains("Input/output error"), qPrintable(app.OpenError()));
        auto job = std::make_unique<CJob>();
        job->id = "NOTSAVED";
        job->sources = {"/b"};
        app.Manager().Add(std::move(job));
        app.OnTimer(CJobScheduler::kSaveTimer);
        QVERIFY(!app.IsSaving());
        app.Close();
    }
    QCOMPARE(test::ReadFile(catalogue), before);
    QVERIFY(contents() == files);
}

// A catalogue that does not parse is set aside; the notice names where.
void LifecycleTest::DamagedCatalogueIsSetAsideWithANotice() {
    test::AppSandbox sandbox;
    test::WriteFile(sandbox.Data() + "/Kestrovane.xml", "<jobs><job><id>LOST");
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    QCOMPARE(app.Manager().Count(), 0);
    const QString notice = app.Notice();
    QVERIFY2(
        notice.contains(QString::fromStdString(sandbox.Data() + "/Kestrovane.xml.unreadable-")),
        qPrintable(notice));
    QVERIFY(!test::Exists(sandbox.Data() + "/Kestrovane.xml"));
}

QTEST_MAIN(LifecycleTest)
// Waits for a child while this process's event loop runs (the child may
// wait for this process's window to answer).
static int WaitPumping(pid_t pid, int milliseconds = 60000) {
    int status = 0;
    const bool ended =
        test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, milliseconds);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -2;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void LifecycleTest::CommandLineAddIsCarriedOutByTheWindow() {
    test::AppSandbox sandbox;
    test::WriteFile(sandbox.dir / "src/a.txt", "alpha");
    test::WritePatternFile(sandbox.dir / "src/sub/b.bin", 300000, 7);
    AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
    const std::string socket = sandbox.Data() + "/Kestrovane.socket";
    struct stat st {};
    QCOMPARE(::stat(socket.c_str(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0600u);

    QElapsedTimer shown;
    shown.start();
    const pid_t cli = Spawn(KV_CLI_PATH,
                            {"--data-dir", sandbox.Data(), "add", "copy", sandbox.dir / "src",
                             "--target", sandbox.dir / "out", "--run"},
                            {}, sandbox.dir / "cli.out", sandbox.dir / "cli.err");
    QVERIFY(test::WaitFor([&] { return frame.JobView().Model().rowCount() == 1; }));
    // The time from the command to the job's row in the window.
    qInfo("kestrovane-cli add to the row in the window: %lld ms", shown.elapsed());
    QCOMPARE(WaitPumping(cli), 0);
    QCOMPARE(QString::fromStdString(test::ReadFile(sandbox.dir / "cli.out")),
             QString::fromStdString(app.Manager().At(0)->id + "\n"));
    QCOMPARE(QString::fromStdString(test::ReadFile(sandbox.dir / "cli.err")), QString());
    QVERIFY(test::WaitFor([&] { return app.Manager().At(0)->state == JobState::FINISHED; }));
    QCOMPARE(test::Snapshot(sandbox.dir / "out/src"), test::Snapshot(sandbox.dir / "src"));

    // Closing lets go of the socket with the list.
    frame.close();
    app.Close();
    QVERIFY(!test::Exists(socket));
}

void LifecycleTest::SecondProgramHandsItsPathsToTheWindow() {
    test::AppSandbox sandbox;
    const std::string share = sandbox.dir / "child-share";
    const std::string data = share + "/Kestrovane";
    const std::string folder = sandbox.dir / "photos/2024";
    test::MakeDirs(folder);
    AppOptions options;
    options.dataFolder = data;
    options.settingsFile = sandbox.SettingsFile();
    CKestrovaneApp app(options);
    QVERIFY(app.Open());
    CKestrovaneFrame frame(app, QString::fromStdString(sandbox.dir.path()));
    app.SetCommandLineHandler(
        [&frame](const QStringList& arguments) { frame.HandleCommandLine(arguments); });
    QVERIFY(!frame.isVisible());

    const std::map<std::string, std::string> env = {{"QT_QPA_PLATFORM", "offscreen"},
                                                    {"XDG_CONFIG_HOME", sandbox.dir / "c2"},
                                                    {"XDG_DATA_HOME", share},
                                                    {"LANG", "C"},
                                                    {"LC_ALL", "C"}};
    const pid_t second =
        Spawn(KV_GUI_PATH, {folder}, env, sandbox.dir / "gui.out", sandbox.dir / "gui.err");
    QCOMPARE(WaitPumping(second), 0);
    // No word of its own (Qt may warn about the session's folders).
    const QString said = QString::fromStdString(test::ReadFile(sandbox.dir / "gui.err"));
    QVERIFY2(!said.contains("kestrovane:"), qPrintable(said));
    QVERIFY(frame.isVisible());
    QVERIFY(test::WaitFor([&] { return frame.FolderView().SelectedFolder() == folder; }));
    // The second program wrote no settings of its own.
    QVERIFY(!test::Exists(sandbox.dir / "c2/Kestrovane/Kestrovane.conf"));
}

#include "LifecycleTest.moc"
