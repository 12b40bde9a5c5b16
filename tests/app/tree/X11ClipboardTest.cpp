// The file lists on a real X clipboard, exchanged with xclip the way a GNOME
// file manager and other programs do. Runs under xvfb-run (see
// run_with_x.sh) and skips without an X server or xclip.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "app/tree/FileClipboard.h"
#include "app/tree/FileJobPlan.h"
#include "platform/FileSystem.h"
#include "support/TreeBuilder.h"

using namespace kv;
using namespace kv::app;

class X11ClipboardTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb") QSKIP("no X server (needs xvfb-run)");
        if (QStandardPaths::findExecutable("xclip").isEmpty()) QSKIP("xclip is not installed");
        QVERIFY(dir_.isValid());
        root_ = dir_.path().toStdString();
    }

    // A cut in a GNOME file manager, pasted here: the paths and the move.
    void readsCutOfGnomeFileManager() {
        test::WriteFile(root_ + "/report 2024.txt", "a");
        test::WriteFile(root_ + "/caf\xc3\xa9.txt", "b");
        test::WriteFile(root_ + "/raw\xff.bin", "c");
        QByteArray base = "file://" + QByteArray::fromStdString(root_).toPercentEncoding("/");
        QByteArray payload = "cut\n" + base + "/report%202024.txt\n" + base + "/caf%C3%A9.txt\n" +
                             base + "/raw%FF.bin";
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-t", kMimeGnomeCopied, "-i"});
        QVERIFY(xclip.waitForStarted());
        xclip.write(payload);
        xclip.closeWriteChannel();
        // xclip keeps serving the selection from a child process.
        QVERIFY(xclip.waitForFinished(10000));

        QClipboard* clipboard = QGuiApplication::clipboard();
        QTRY_VERIFY_WITH_TIMEOUT(
            clipboard->mimeData() && clipboard->mimeData()->hasFormat(kMimeGnomeCopied), 10000);
        const QMimeData* mime = clipboard->mimeData();
        QVERIFY(OffersFileList(*mime));
        CFileJobPlan plan =
            CFileJobPlan::FromMimeData(*mime, root_ + "/target", IFileSystem::Default());
        QCOMPARE(plan.verdict(), CFileJobPlan::Verdict::kReady);
        QCOMPARE(plan.effect(), kDropMove);
        std::vector<std::string> want = {root_ + "/report 2024.txt", root_ + "/caf\xc3\xa9.txt",
                                         root_ + "/raw\xff.bin"};
        QCOMPARE(plan.sources(), want);
    }

    // A copy made here, read by another program as a URI list.
    void otherProgramsReadCopyMadeHere() {
        std::vector<std::string> paths = {root_ + "/a b.txt", root_ +
                                                                  "/n\xc3\xa9"
                                                                  "e"};
        for (const std::string& p : paths) test::WriteFile(p, "x");
        auto* mime = new QMimeData;
        WriteFileList(paths, kDropCopy, mime);
        QGuiApplication::clipboard()->setMimeData(mime);
        QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());

        // The event loop must keep running while xclip asks this process.
        QProcess xclip;
        xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", kMimeUriList});
        QVERIFY(xclip.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, 10000);
        QCOMPARE(xclip.exitCode(), 0);
        QByteArray base = "file://" + QByteArray::fromStdString(root_).toPercentEncoding("/");
        QCOMPARE(xclip.readAllStandardOutput(),
                 QByteArray(base + "/a%20b.txt\r\n" + base + "/n%C3%A9e\r\n"));

        QProcess gnome;
        gnome.start("xclip", {"-o", "-selection", "clipboard", "-t", kMimeGnomeCopied});
        QVERIFY(gnome.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(gnome.state(), QProcess::NotRunning, 10000);
        QVERIFY(gnome.readAllStandardOutput().startsWith("copy\n" + base + "/a%20b.txt"));
    }

    // Qt cannot remove names that are not UTF-8.
    void cleanupTestCase() {
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }

  private:
    QTemporaryDir dir_;
    std::string root_;
};

QTEST_MAIN(X11ClipboardTest)
#include "X11ClipboardTest.moc"
