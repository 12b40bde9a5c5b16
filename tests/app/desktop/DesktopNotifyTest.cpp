// Notifications and the launcher entry on a private session bus: a fake
// notification service (registered on a connection of its own, as a desktop
// would run it) records every Notify call and can send ActionInvoked; a
// recorder takes every launcher-entry Update signal. The main window runs
// real jobs on a temporary folder while it is not the active window.

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSettings>
#include <QTest>
#include <QTranslator>

#include "AppTestSupport.h"
#include "app/DesktopNotifier.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/LauncherProgress.h"

using namespace kv;
using namespace kv::app;

// JobState is a table column, so QFETCH needs it declared as a metatype.
Q_DECLARE_METATYPE(kv::JobState)

namespace {

// The well-known bus name and object path of the desktop notification service, which the fake
// takes over.
const QString kNotifyService = "org.freedesktop.Notifications";
const QString kNotifyPath = "/org/freedesktop/Notifications";

// One Notify call as received; givenId is the id the fake returned for it, so later calls and
// ActionInvoked signals can refer to it.
struct NotifyCall {
    QString appName;
    uint replacesId;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    uint givenId;
};

// The desktop's notification service, as far as the program uses it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    QList<NotifyCall> calls;
    // Ids for new notifications count up from here: the first gets 41, the next 42.
    uint nextId = 41;

  public slots:
    // The service's Notify method, exported as a slot. A nonzero replacesId is returned unchanged,
    // so a replacing call keeps the id it replaces, while 0 takes a new id. The timeout is
    // ignored.
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int /*timeout*/) {
        const uint id = replacesId != 0 ? replacesId : nextId++;
        calls << NotifyCall{appName, replacesId, icon, summary, body, actions, hints, id};
        return id;
    }
    // Advertises action and body support to a client that asks before sending actions.
    QStringList GetCapabilities() { return {"actions", "body"}; }
    void CloseNotification(uint /*id*/) {}
};

// Every Update of a launcher entry, with the path it came from.
class LauncherRecorder : public QObject {
    Q_OBJECT
  public:
    struct Update {
        QString path;
        QString uri;
        QVariantMap properties;
    };
    QList<Update> updates;

  public slots:
    // Taking the QDBusMessage as the last argument gives the object path the signal was sent from.
    void OnUpdate(const QString& uri, const QVariantMap& properties, const QDBusMessage& message) {
        updates << Update{message.path(), uri, properties};
    }
};

// The fake service and the recorder on a connection of their own.
struct FakeDesktop {
    // The fake lives on a named connection of its own, so the program's notifications leave
    // through its own session-bus connection and arrive here as they would at a desktop.
    // registered is true only if connecting, taking the service name and exporting the object all
    // worked. Launcher Update signals are matched from any sender and path.
    FakeDesktop()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-desktop")) {
        registered = bus.isConnected() && bus.registerService(kNotifyService) &&
                     bus.registerObject(kNotifyPath, &service, QDBusConnection::ExportAllSlots);
        bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &launcher,
                    SLOT(OnUpdate(QString, QVariantMap, QDBusMessage)));
    }
    // Undoes the registration and drops the named connection, so the next test's FakeDesktop can
    // connect under the same name.
    ~FakeDesktop() {
        bus.unregisterObject(kNotifyPath);
        bus.unregisterService(kNotifyService);
        QDBusConnection::disconnectFromBus("fake-desktop");
    }
    // Emits ActionInvoked from the notification path, as the desktop does when the user picks an
    // action; tests send both ids the program gave out and ids it never did.
    void Invoke(uint id, const QString& action) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kNotifyPath, kNotifyService, "ActionInvoked");
        signal << id << action;
        bus.send(signal);
    }

    QDBusConnection bus;
    bool registered = false;
    FakeNotifications service;
    LauncherRecorder launcher;
};

// Builds the app and window on a sandbox, with gate.fs as the app's file system so a copy can be
// held. Asking on conflicts is turned off in the job view, and the prompter answers yes to
// questions and no to plain messages.
struct Fixture {
    Fixture() {
        options.dataFolder = sandbox.Data();
        options.settingsFile = sandbox.SettingsFile();
        options.fileSystem = &gate.fs;
        app = std::make_unique<CKestrovaneApp>(options);
        QVERIFY(app->Open());
        frame =
            std::make_unique<CKestrovaneFrame>(*app, QString::fromStdString(sandbox.dir / "tree"));
        frame->JobView().SetAskOnConflicts(false);
        // Questions (Restart of a finished job) are answered yes.
        app->Prompter().SetAnswerHook([](const QString&, bool question) { return question; });
    }
    ~Fixture() {
        // Reopens the gate before closing, so no job is left held while the window closes.
        gate.open = true;
        if (frame) frame->close();
    }

    // A COPY job of one file into "out" (or "gated", where it waits).
    std::unique_ptr<CJob> CopyJob(const std::string& name, bool gated = false) {
        test::WritePatternFile(sandbox.dir / ("src/" + name), 1 << 16, 3);
        auto job = std::make_unique<CJob>();
        job->id = app->Manager().NewJobId();
        job->operation = JobOperation::COPY;
        job->flags = CJob::DefaultFlags(JobOperation::COPY);
        job->sources = {sandbox.dir / ("src/" + name)};
        job->target = sandbox.dir / (gated ? "gated" : "out");
        job->state = JobState::SCHEDULED;
        return job;
    }
    // Adds the job, which runs at once, and waits until it has ended.
    const CJob* RunToEnd(std::unique_ptr<CJob> job) {
        const int row = app->Scheduler().AddJob(std::move(job));
        const CJob* added = app->Manager().At(row);
        const bool ended = test::WaitFor([&] {
            return !app->Manager().IsRunning(*added) && added->state != JobState::SCHEDULED;
        });
        return ended ? added : nullptr;
    }

    test::AppSandbox sandbox;
    test::GatedFileSystem gate;
    AppOptions options;
    std::unique_ptr<CKestrovaneApp> app;
    std::unique_ptr<CKestrovaneFrame> frame;
};

// At least count calls, since the bus may still deliver more; gives up after 10 s.
bool WaitForCalls(const FakeDesktop& desktop, int count) {
    return test::WaitFor([&] { return desktop.service.calls.size() >= count; }, 10000);
}

}  // namespace

class DesktopNotifyTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void NoticeTellsHowTheRunEnded_data();
    void NoticeTellsHowTheRunEnded();
    void AFinishedJobIsToldAndItsActionShowsIt();
    void AJobWaitingForDecisionsIsTold();
    void TheSwitchAndTheActiveWindowKeepQuiet();
    void TheLauncherShowsTheRunningJobAndTheWaitingOnes();
    void WithoutABusNothingIsSent();
    void TheTextsReadInChinese();
};

void DesktopNotifyTest::initTestCase() {
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus: run under dbus-run-session");
}

// An empty summary means NoticeFor must return false. extraLine is the expected third body line,
// and urgent holds only for a failure. last_error is set in every row, but only the failed row
// shows it.
void DesktopNotifyTest::NoticeTellsHowTheRunEnded_data() {
    QTest::addColumn<JobState>("state");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("decisions");
    QTest::addColumn<QString>("summary");  // empty: nothing to tell
    QTest::addColumn<QString>("extraLine");
    QTest::addColumn<bool>("urgent");
    QTest::newRow("finished") << JobState::FINISHED << 0 << 0 << "Copy finished"
                              << "" << false;
    QTest::newRow("finished with errors")
        << JobState::FINISHED << 2 << 0 << "Copy finished with errors"
        << "" << false;
    QTest::newRow("failed") << JobState::ERROR << 0 << 0 << "Copy failed"
                            << "disk on fire" << true;
    QTest::newRow("decisions") << JobState::PAUSED << 0 << 3 << "Copy waits for your decisions"
                               << "Conflicts waiting for your decision: 3" << false;
    QTest::newRow("paused by the user") << JobState::PAUSED << 0 << 0 << ""
                                        << "" << false;
    QTest::newRow("never ran") << JobState::NEW << 0 << 0 << ""
                               << "" << false;
}

void DesktopNotifyTest::NoticeTellsHowTheRunEnded() {
    QFETCH(JobState, state);
    QFETCH(int, errors);
    QFETCH(int, decisions);
    QFETCH(QString, summary);
    QFETCH(QString, extraLine);
    QFETCH(bool, urgent);
    CJob job;
    job.operation = JobOperation::COPY;
    job.sources = {"/home/ann/Photos"};
    job.state = state;
    job.status.total = 10;
    job.status.processed = 7;
    job.status.error_files = errors;
    job.status.decisions_waiting = decisions;
    job.status.last_error = "disk on fire";
    CDesktopNotifier::Notice notice;
    // NoticeFor works on a bare CJob, with no app or bus, and its result says whether there is
    // anything to tell.
    QCOMPARE(CDesktopNotifier::NoticeFor(job, &notice), !summary.isEmpty());
    if (summary.isEmpty()) return;
    QCOMPARE(notice.summary, summary);
    const QStringList lines = notice.body.split('\n');
    QCOMPARE(lines.value(0), QString("/home/ann/Photos"));
    // For the "finished with errors" row this reads "7 of 10 items done, 2 failed"; lines.value
    // returns an empty string past the end, so an empty extraLine passes when there is no third
    // line.
    QCOMPARE(lines.value(1), QString("7 of 10 items done, %1 failed").arg(errors));
    QCOMPARE(lines.value(2), extraLine);
    QCOMPARE(notice.urgent, urgent);
}

void DesktopNotifyTest::AFinishedJobIsToldAndItsActionShowsIt() {
    // The fake is built before the fixture, so the service is on the bus before the app starts and
    // is destroyed after it. The window is never shown, so it is not active and the end gets told.
    FakeDesktop desktop;
    QVERIFY(desktop.registered);
    Fixture f;
    QVERIFY(!f.frame->isActiveWindow());
    const CJob* job = f.RunToEnd(f.CopyJob("a.jpg"));
    QVERIFY(job != nullptr);
    QCOMPARE(job->state, JobState::FINISHED);
    QVERIFY(WaitForCalls(desktop, 1));
    const NotifyCall first = desktop.service.calls.at(0);
    QCOMPARE(first.appName, QString("Kestrovane"));
    QCOMPARE(first.icon, QString("kestrovane"));
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.summary, QString("Copy finished"));
    QVERIFY2(first.body.contains(QString::fromStdString(f.sandbox.dir / "src/a.jpg")),
             qPrintable(first.body));
    QVERIFY2(first.body.contains("1 of 1 items done, 0 failed"), qPrintable(first.body));
    QCOMPARE(first.hints.value("desktop-entry").toString(), QString("org.kestrovane.Kestrovane"));
    QVERIFY(first.actions.contains("show"));
    QVERIFY(first.actions.contains("default"));

    // A second run of the same job replaces its notification on the screen.
    QVERIFY(f.app->Scheduler().Restart(0));
    QVERIFY(test::WaitFor([&] { return desktop.service.calls.size() >= 2; }));
    // Restart of row 0 is a question that the hook answers yes; the second notice must name the
    // first one's id in order to replace it.
    QCOMPARE(desktop.service.calls.at(1).replacesId, first.givenId);

    // "Show" brings the window up with the job selected; an action of a
    // notification that is not ours does nothing.
    f.RunToEnd(f.CopyJob("b.jpg"));
    QVERIFY(WaitForCalls(desktop, 3));
    // Row 1 is selected first so the show action has a change to make. The first Invoke uses an id
    // 1000 past the third notice, which the program never gave out; the second shows the first job
    // and must bring the selection back to row 0.
    f.frame->JobView().SelectRow(1);
    desktop.Invoke(desktop.service.calls.at(2).givenId + 1000, "show");
    desktop.Invoke(first.givenId, "show");
    QVERIFY(test::WaitFor([&] { return f.frame->JobView().SelectedIndex() == 0; }, 5000));
    QVERIFY(f.frame->isVisible());
}

void DesktopNotifyTest::AJobWaitingForDecisionsIsTold() {
    // A copy onto an edited file of the same name, with "ask": the run stops
    // with the decision waiting for the user.
    FakeDesktop desktop;
    QVERIFY(desktop.registered);
    Fixture f;
    auto job = f.CopyJob("a");
    job->on_conflict = ConflictPolicy::kAsk;
    // The target already holds a file named "a" with other content, so with kAsk the copy stops at
    // a conflict.
    test::WriteFile(f.sandbox.dir / "out/a", "edited in the target");
    const CJob* ended = f.RunToEnd(std::move(job));
    QVERIFY(ended != nullptr);
    QCOMPARE(ended->state, JobState::PAUSED);
    QVERIFY(WaitForCalls(desktop, 1));
    QCOMPARE(desktop.service.calls.at(0).summary, QString("Copy waits for your decisions"));
    QVERIFY(desktop.service.calls.at(0).body.endsWith("Conflicts waiting for your decision: 1"));
}

void DesktopNotifyTest::TheSwitchAndTheActiveWindowKeepQuiet() {
    FakeDesktop desktop;
    QVERIFY(desktop.registered);
    Fixture f;
    // View > Desktop Notifications turns them off.
    QAction* toggle = f.frame->Action(kCmdNotifications);
    // Command states are updated first so the check mark shows the current setting, which starts
    // on.
    f.frame->UpdateCommandStates();
    QVERIFY(toggle->isChecked());
    toggle->trigger();
    QVERIFY(!toggle->isChecked());
    QVERIFY(f.RunToEnd(f.CopyJob("off")) != nullptr);

    // The active window shows the end itself.
    toggle->trigger();
    f.frame->show();
    f.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.frame.get()));
    QVERIFY(f.RunToEnd(f.CopyJob("active")) != nullptr);
    f.frame->hide();
    // Waiting until the window has lost activation keeps the next end from counting as seen in the
    // window.
    QVERIFY(test::WaitFor([&] { return !f.frame->isActiveWindow(); }, 5000));

    // On, and not active: told. Calls keep their order on the bus, so had
    // an earlier end been sent it would have come first.
    QVERIFY(f.RunToEnd(f.CopyJob("told")) != nullptr);
    QVERIFY(WaitForCalls(desktop, 1));
    // Exactly one call, for "told": neither the "off" end nor the "active" end was sent.
    QCOMPARE(desktop.service.calls.size(), 1);
    QVERIFY2(desktop.service.calls.at(0).body.contains("src/told"),
             qPrintable(desktop.service.calls.at(0).body));

    // The switch is kept in the settings file.
    toggle->trigger();
    // The settings file is read after the window has closed with the switch turned off again, and
    // it must hold 0.
    f.frame->close();
    QSettings settings(f.sandbox.SettingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("Settings/Notifications").toInt(), 0);
}

// The first job is held by the closed gate on its way to "gated", so two more jobs wait behind it.
// The launcher entry must show a progress bar below 1.0 and a count of 2, the waiting jobs. Once
// everything finishes, both are hidden and the count is back to 0.
void DesktopNotifyTest::TheLauncherShowsTheRunningJobAndTheWaitingOnes() {
    FakeDesktop desktop;
    QVERIFY(desktop.registered);
    Fixture f;
    f.gate.open = false;
    const int row = f.app->Scheduler().AddJob(f.CopyJob("held", true));
    f.gate.Hold(f.app->Manager(), f.app->Manager().At(row));
    // The next two jobs are added only after the gate reports being reached.
    QVERIFY(test::WaitFor([&] { return f.gate.reached.load(); }));
    f.app->Scheduler().AddJob(f.CopyJob("next"));
    f.app->Scheduler().AddJob(f.CopyJob("last"));
    QVERIFY(test::WaitFor([&] {
        const auto& u = desktop.launcher.updates;
        return !u.isEmpty() && u.last().properties.value("count").toLongLong() == 2;
    }));
    const LauncherRecorder::Update running = desktop.launcher.updates.last();
    QCOMPARE(running.uri, QString("application://org.kestrovane.Kestrovane.desktop"));
    // The path must be the one CLauncherProgress derives from the URI, under the launcher-entry
    // prefix.
    QCOMPARE(running.path, CLauncherProgress::ObjectPath(running.uri));
    QVERIFY(running.path.startsWith("/com/canonical/unity/launcherentry/"));
    QVERIFY(running.properties.value("progress-visible").toBool());
    QVERIFY(running.properties.value("count-visible").toBool());
    const double progress = running.properties.value("progress").toDouble();
    QVERIFY2(progress >= 0.0 && progress < 1.0, qPrintable(QString::number(progress)));

    // Everything runs to its end: no bar, no badge.
    f.gate.open = true;
    // Waits for every job to be FINISHED and the scheduler to be idle before looking at the last
    // Update.
    QVERIFY(test::WaitFor([&] {
        for (int i = 0; i < f.app->Manager().Count(); ++i)
            if (f.app->Manager().At(i)->state != JobState::FINISHED) return false;
        return !f.app->Scheduler().IsJobRunning();
    }));
    QVERIFY(test::WaitFor([&] {
        const QVariantMap last = desktop.launcher.updates.last().properties;
        return !last.value("progress-visible").toBool() && !last.value("count-visible").toBool();
    }));
    QCOMPARE(desktop.launcher.updates.last().properties.value("count").toLongLong(), 0);
    // A signal goes out only when what it shows changed.
    for (int i = 1; i < desktop.launcher.updates.size(); ++i)
        QVERIFY(desktop.launcher.updates.at(i).properties !=
                desktop.launcher.updates.at(i - 1).properties);
}

// A QDBusConnection made from a name that was never connected stays disconnected, and both senders
// must report failure on it.
void DesktopNotifyTest::WithoutABusNothingIsSent() {
    const QDBusConnection none("kestrovane-no-bus");
    QVERIFY(!none.isConnected());
    CDesktopNotifier notifier(none);
    QVERIFY(!notifier.Send("job", {"Copy finished", "a", false}));
    CLauncherProgress launcher(none);
    QVERIFY(!launcher.Show(500, 2));
}

// Loads the compiled Chinese translation from the resources and installs it application-wide. Each
// of the three ended states must give a summary starting with the translated operation name and a
// body with the translated 4-of-4 count. The paused job's body ends with the translated decisions
// line.
void DesktopNotifyTest::TheTextsReadInChinese() {
    QTranslator chinese;
    QVERIFY(chinese.load(":/i18n/kestrovane_zh_CN.qm"));
    QCoreApplication::installTranslator(&chinese);
    CJob job;
    job.operation = JobOperation::COPY;
    job.sources = {"/home/ann/Photos"};
    job.status.total = 4;
    job.status.processed = 4;
    CDesktopNotifier::Notice notice;
    const std::pair<JobState, int> ends[] = {
        {JobState::FINISHED, 0}, {JobState::FINISHED, 1}, {JobState::ERROR, 0}};
    for (const auto& [state, errors] : ends) {
        job.state = state;
        job.status.error_files = errors;
        QVERIFY(CDesktopNotifier::NoticeFor(job, &notice));
        QVERIFY2(notice.summary.startsWith(QString::fromUtf8("复制")), qPrintable(notice.summary));
        QVERIFY2(notice.body.contains(QString::fromUtf8("已完成 4/4 项")), qPrintable(notice.body));
    }
    job.state = JobState::PAUSED;
    job.status.decisions_waiting = 1;
    QVERIFY(CDesktopNotifier::NoticeFor(job, &notice));
    QVERIFY2(notice.body.endsWith(QString::fromUtf8("等待您决定的冲突：1")),
             qPrintable(notice.body));
    // The window is built while the translator is installed, so its Notifications action text,
    // mnemonic included, must come out translated. The translator is then removed so it does not
    // outlast this test.
    Fixture f;
    QCOMPARE(f.frame->Action(kCmdNotifications)->text(), QString::fromUtf8("桌面通知(&N)"));
    QCoreApplication::removeTranslator(&chinese);
}

QTEST_MAIN(DesktopNotifyTest)
#include "DesktopNotifyTest.moc"
