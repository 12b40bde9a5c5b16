// The main window's Cut, Copy and Paste against a real X clipboard shared
// with xclip, which stands in for a GNOME file manager and other programs.
// Runs under xvfb-run (see tree/run_with_x.sh) and skips without an X
// server or xclip.

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWizard>
#include <QtTest>

#include "AppTestSupport.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/tree/FileClipboard.h"
#include "app/tree/FolderView.h"

using namespace kv;
using namespace kv::app;

namespace {

// Percent-encoded file URI of a plain ASCII path.
QByteArray Uri(const std::string& path) {
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
}

}  // namespace

class MainWindowX11ClipboardTest : public QObject {
    Q_OBJECT

  private slots:
    // Anything other than the xcb platform, such as offscreen or Wayland, means there is no X
    // clipboard for xclip to share, so the test is skipped rather than failed.
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb") QSKIP("no X server (needs xvfb-run)");
        if (QStandardPaths::findExecutable("xclip").isEmpty()) QSKIP("xclip is not installed");
    }

    // Each test gets a new sandbox, app and window, torn down again by cleanup, so the files and
    // jobs of one test never reach the next.
    void init() {
        sandbox_ = std::make_unique<test::AppSandbox>();
        AppOptions options;
        options.dataFolder = sandbox_->Data();
        options.settingsFile = sandbox_->SettingsFile();
        app_ = std::make_unique<CKestrovaneApp>(options);
        QVERIFY(app_->Open());
        test::MakeDirs(sandbox_->dir / "tree/inbox");
        frame_ = std::make_unique<CKestrovaneFrame>(*app_,
                                                    QString::fromStdString(sandbox_->dir / "tree"));
        // Every message the app would show is recorded in told_ and answered no; a test that ends
        // with told_ empty shows that no error or question came up.
        app_->Prompter().SetAnswerHook([this](const QString& text, bool) {
            told_ << text;
            return false;
        });
        frame_->show();
    }

    // Teardown runs in reverse of construction: the window holds a reference to the app, the app
    // keeps its data and settings inside the sandbox, and the sandbox goes last.
    void cleanup() {
        if (frame_) frame_->close();
        frame_.reset();
        app_.reset();
        sandbox_.reset();
    }

    // A cut in a GNOME file manager, pasted into a folder of the tree.
    void pasteOfAGnomeCutMakesAMoveJob() {
        const std::string a = sandbox_->dir / "outside/a file.txt";
        const std::string b = sandbox_->dir / "outside/b.txt";
        test::WriteFile(a, "a");
        test::WriteFile(b, "b");
        const QByteArray payload = "cut\n" + Uri(a) + "\n" + Uri(b);
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-t", kMimeGnomeCopied, "-i"});
        QVERIFY(xclip.waitForStarted());
        xclip.write(payload);
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(10000));

        const std::string inbox = sandbox_->dir / "tree/inbox";
        QVERIFY(frame_->ShowPaths({inbox}));
        QTRY_VERIFY_WITH_TIMEOUT(frame_->FolderView().SelectedFolder() == inbox, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(frame_->Action(kCmdPaste)->isEnabled(), 10000);

        // trigger() blocks inside the paste wizard's modal loop, so the accept is queued
        // beforehand; 200 ms later it accepts whatever QWizard is then modal, and does nothing if
        // none is.
        QTimer::singleShot(200, [] {
            if (auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget()))
                wizard->accept();
        });
        frame_->Action(kCmdPaste)->trigger();
        QCOMPARE(app_->Manager().Count(), 1);
        const CJob& job = *app_->Manager().At(0);
        QCOMPARE(job.operation, JobOperation::MOVE);
        QCOMPARE(job.sources, (std::vector<std::string>{a, b}));
        QCOMPARE(job.target, inbox);
        QVERIFY(told_.isEmpty());
        // The file's content must appear in the inbox and the source must be gone, which is what
        // makes the job a move rather than a copy.
        QVERIFY(test::WaitFor([&] { return job.state == JobState::FINISHED; }));
        QCOMPARE(test::ReadFile(inbox + "/a file.txt"), std::string("a"));
        QVERIFY(!test::Exists(a));
    }

    // Copy in the window, read back by another program as a URI list.
    void copyIsReadByOtherPrograms() {
        const std::string photos = sandbox_->dir / "tree/my photos";
        test::MakeDirs(photos);
        QVERIFY(frame_->ShowPaths({photos}));
        QTRY_VERIFY_WITH_TIMEOUT(frame_->Action(kCmdCopy)->isEnabled(), 10000);
        frame_->Action(kCmdCopy)->trigger();
        QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());

        QProcess xclip;
        xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", kMimeUriList});
        QVERIFY(xclip.waitForStarted());
        // waitForFinished would block the event loop, so this process could not answer xclip's
        // selection request; QTRY keeps events flowing while polling until xclip exits.
        QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, 10000);
        QCOMPARE(xclip.exitCode(), 0);
        // The URI list ends each entry with CR LF; with one folder copied, the whole output is its
        // URI, the space in "my photos" encoded as %20, plus "\r\n".
        QCOMPARE(xclip.readAllStandardOutput(), QByteArray(Uri(photos) + "\r\n"));
    }

  private:
    std::unique_ptr<test::AppSandbox> sandbox_;
    std::unique_ptr<CKestrovaneApp> app_;
    std::unique_ptr<CKestrovaneFrame> frame_;
    QStringList told_;
};

QTEST_MAIN(MainWindowX11ClipboardTest)
#include "MainWindowX11ClipboardTest.moc"
