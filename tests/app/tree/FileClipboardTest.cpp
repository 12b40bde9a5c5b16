// The file-list codec of Copy, Cut, Paste and drops, the checks that keep a
// job from taking bad sources or a target inside a source, and the lossless
// path text that carries names through Qt strings.
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "app/tree/FileClipboard.h"
#include "app/tree/FileJobPlan.h"
#include "app/tree/PathText.h"
#include "platform/FileSystem.h"
#include "support/TreeBuilder.h"

using namespace kv;
using namespace kv::app;

namespace {

// Passing the size explicitly copies every byte, zero and non-UTF-8 bytes included, instead of
// stopping at a terminator.
std::string Bytes(const QByteArray& a) {
    return std::string(a.constData(), static_cast<size_t>(a.size()));
}

}  // namespace

// init runs before each test, but dir_ is one folder for the whole object, so files written by
// earlier tests stay beside later ones.
class FileClipboardTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        QVERIFY(dir_.isValid());
        root_ = dir_.path().toStdString();
    }

    // Each row pairs an effect with the first line of the GNOME-style format and the KDE cut
    // marker: copy gives "copy" and "0", move gives "cut" and "1".
    void writesAllFourFormats_data() {
        QTest::addColumn<int>("effect");
        QTest::addColumn<QByteArray>("gnomeFirstLine");
        QTest::addColumn<QByteArray>("kdeCut");
        QTest::newRow("copy") << kDropCopy << QByteArray("copy") << QByteArray("0");
        QTest::newRow("cut") << kDropMove << QByteArray("cut") << QByteArray("1");
    }
    void writesAllFourFormats() {
        QFETCH(int, effect);
        QFETCH(QByteArray, gnomeFirstLine);
        QFETCH(QByteArray, kdeCut);
        QMimeData mime;
        // Three paths: one with a space, one valid UTF-8, one holding a byte that is not UTF-8.
        // The URI formats percent-encode such bytes in uppercase hex, while the text format
        // carries them raw.
        WriteFileList({"/tmp/a b", std::string("/tmp/caf\xc3\xa9"), std::string("/tmp/bad\xff")},
                      effect, &mime);
        // uri-list lines end in CRLF, the last one too; the GNOME format joins lines with LF and
        // has no final newline.
        QCOMPARE(
            mime.data(kMimeUriList),
            QByteArray("file:///tmp/a%20b\r\nfile:///tmp/caf%C3%A9\r\nfile:///tmp/bad%FF\r\n"));
        QCOMPARE(mime.data(kMimeGnomeCopied),
                 gnomeFirstLine + "\nfile:///tmp/a%20b\nfile:///tmp/caf%C3%A9\nfile:///tmp/bad%FF");
        QCOMPARE(mime.data(kMimeKdeCut), kdeCut);
        QCOMPARE(mime.data(kMimeText), QByteArray("/tmp/a b\n/tmp/caf\xc3\xa9\n/tmp/bad\xff"));
    }

    // What another program may put on the clipboard, read back to sources.
    void readsListsOfOtherPrograms_data() {
        // expected holds names relative to the temp folder, and skipped is how many entries
        // ReadFileList set aside.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("kdeCut");
        QTest::addColumn<QStringList>("expected");  // relative to the temp folder
        QTest::addColumn<int>("effect");
        QTest::addColumn<int>("skipped");
        const QByteArray uri = "file://@";  // @ stands for the temp folder
        QTest::newRow("uri-list, copy by default")
            << kMimeUriList << uri + "/plain\r\n" + uri + "/with%20space\r\n"
            << QByteArray() << QStringList{"plain", "with space"} << kDropCopy << 0;
        QTest::newRow("uri-list, LF ends, comment, localhost")
            << kMimeUriList << "# comment\n" + QByteArray("file://localhost@/plain\n")
            << QByteArray() << QStringList{"plain"} << kDropCopy << 0;
        QTest::newRow("percent-encoded non-UTF-8 name")
            << kMimeUriList << uri + "/raw%FF%FEname\r\n"
            << QByteArray() << QStringList{"raw\\xff\\xfename"} << kDropCopy << 0;
        QTest::newRow("UTF-8 name encoded")
            << kMimeUriList << uri + "/caf%C3%A9\r\n"
            << QByteArray() << QStringList{"caf\\xc3\\xa9"} << kDropCopy << 0;
        // The KDE cut marker beside a uri-list turns the effect into a move.
        QTest::newRow("kde cut marker makes a move")
            << kMimeUriList << uri + "/plain\r\n"
            << QByteArray("1") << QStringList{"plain"} << kDropMove << 0;
        QTest::newRow("gnome cut")
            << kMimeGnomeCopied << "cut\n" + uri + "/plain\n" + uri + "/with%20space"
            << QByteArray() << QStringList{"plain", "with space"} << kDropMove << 0;
        QTest::newRow("gnome copy") << kMimeGnomeCopied << "copy\n" + uri + "/plain" << QByteArray()
                                    << QStringList{"plain"} << kDropCopy << 0;
        // An http URI, a file URI naming another host and an sftp URI are each skipped, so skipped
        // is 3 and only the local entry is kept.
        QTest::newRow("non-local URIs are left out")
            << kMimeUriList
            << "http://example.org/plain\r\nfile://otherhost@/plain\r\nsftp://h@/plain\r\n" + uri +
                   "/plain\r\n"
            << QByteArray() << QStringList{"plain"} << kDropCopy << 3;
        // gone is never created, so it is reported as vanished.
        QTest::newRow("vanished file is left out")
            << kMimeUriList << uri + "/gone\r\n" + uri + "/plain\r\n"
            << QByteArray() << QStringList{"plain"} << kDropCopy << 1;
        // All four are rejected: no // after file:, a query, a fragment, and an encoded zero byte;
        // nothing usable remains and skipped is 4.
        QTest::newRow("malformed: relative, query, fragment, zero byte")
            << kMimeUriList
            << "file:relative\r\n" + uri + "/plain?x=1\r\n" + uri + "/plain#frag\r\n" + uri +
                   "/pl%00ain\r\n"
            << QByteArray() << QStringList{} << kDropCopy << 4;
    }
    void readsListsOfOtherPrograms() {
        QFETCH(QString, format);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, kdeCut);
        QFETCH(QStringList, expected);
        QFETCH(int, effect);
        QFETCH(int, skipped);
        // Every name the rows refer to is created, the one with non-UTF-8 bytes too, so only gone
        // is missing.
        for (const char* name : {"plain", "with space", "raw\xff\xfename", "caf\xc3\xa9"})
            test::WriteFile(root_ + "/" + name, "x");
        // The root is percent-encoded with slashes kept, so the URI stays valid even if the temp
        // path holds spaces; each @ in the payload is then replaced by it.
        QByteArray encodedRoot = QByteArray::fromStdString(root_).toPercentEncoding("/");
        payload.replace('@', encodedRoot);
        QMimeData mime;
        mime.setData(format, payload);
        // An empty kdeCut column means no marker is set at all.
        if (!kdeCut.isEmpty()) mime.setData(kMimeKdeCut, kdeCut);

        QVERIFY(OffersFileList(mime));
        FileList list = ReadFileList(mime, IFileSystem::Default());
        std::vector<std::string> want;
        for (const QString& e : expected) {
            // "\xff" in the table stands for the raw byte.
            QByteArray raw = e.toUtf8();
            std::string bytes;
            for (qsizetype i = 0; i < raw.size(); ++i) {
                // The check i + 3 < size requires both hex digits to be present; they are parsed
                // base 16 into one byte, and i moves on by 3, with the loop's ++i stepping past
                // the last digit.
                if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
                    bytes.push_back(static_cast<char>(raw.mid(i + 2, 2).toInt(nullptr, 16)));
                    i += 3;
                } else {
                    bytes.push_back(raw[i]);
                }
            }
            want.push_back(root_ + "/" + bytes);
        }
        QCOMPARE(list.paths, want);
        QCOMPARE(list.effect, effect);
        QCOMPARE(static_cast<int>(list.skipped.size()), skipped);
    }

    void writtenListReadsBackByteForByte() {
        // The literal is split after \xe9 because a C++ hex escape would otherwise swallow the
        // following e as one more hex digit.
        std::vector<std::string> paths = {root_ +
                                              "/n\xe9"
                                              "e",
                                          root_ + "/100%", root_ + "/#hash?q",
                                          root_ + "/line\nbreak"};
        // The names hold a non-UTF-8 byte, a percent sign, # and ?, and a line break, which mean
        // something in URIs or line-based formats, yet each must come back byte for byte.
        for (const std::string& p : paths) test::WriteFile(p, "x");
        QMimeData mime;
        WriteFileList(paths, kDropMove, &mime);
        FileList list = ReadFileList(mime, IFileSystem::Default());
        QCOMPARE(list.paths, paths);
        QCOMPARE(list.effect, kDropMove);
        QVERIFY(list.skipped.empty());
    }

    void reportsWhatWasLeftOut() {
        test::WriteFile(root_ + "/plain", "x");
        QMimeData mime;
        QByteArray base = "file://" + QByteArray::fromStdString(root_);
        mime.setData(kMimeUriList, "http://h/x\r\n" + base + "/gone\r\n" + base + "/plain\r\n");
        FileList list = ReadFileList(mime, IFileSystem::Default());
        QCOMPARE(static_cast<int>(list.skipped.size()), 2);
        // Skipped entries keep the payload's order, each with its reason and text: the URI itself
        // when non-local, the decoded path when vanished.
        QCOMPARE(list.skipped[0].reason, SkippedEntry::Reason::kNotLocal);
        QCOMPARE(list.skipped[0].text, QString("http://h/x"));
        QCOMPARE(list.skipped[1].reason, SkippedEntry::Reason::kVanished);
        QCOMPARE(list.skipped[1].text, QString::fromStdString(root_ + "/gone"));
        // The skipped entries do not block a plan with a usable source: it stays ready, and its
        // message names both of them.
        CFileJobPlan plan = CFileJobPlan::FromList(list, "/elsewhere");
        QCOMPARE(plan.verdict(), CFileJobPlan::Verdict::kReady);
        QVERIFY(plan.Message().contains("http://h/x"));
        QVERIFY(plan.Message().contains(QString::fromStdString(root_ + "/gone")));
    }

    void noUsableEntryMakesNoJob() {
        QMimeData mime;
        mime.setData(kMimeUriList,
                     "http://h/x\r\nfile://" + QByteArray::fromStdString(root_) + "/gone\r\n");
        // With every entry skipped, FromMimeData gives kNothingToDo and no sources; an empty
        // QMimeData offers no file list and gets the same verdict.
        CFileJobPlan plan = CFileJobPlan::FromMimeData(mime, root_, IFileSystem::Default());
        QCOMPARE(plan.verdict(), CFileJobPlan::Verdict::kNothingToDo);
        QVERIFY(plan.sources().empty());
        QMimeData empty;
        QVERIFY(!OffersFileList(empty));
        QCOMPARE(CFileJobPlan::FromMimeData(empty, root_, IFileSystem::Default()).verdict(),
                 CFileJobPlan::Verdict::kNothingToDo);
    }

    void targetInsideSource_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<bool>("refused");
        // A target equal to or below a source is refused. Paths match by whole components, so
        // /data2 is outside /data, trailing slashes do not matter, case counts, and the root /
        // holds every path.
        QTest::newRow("the source itself") << "/data" << QStringList{"/data"} << true;
        QTest::newRow("below the source") << "/data/sub" << QStringList{"/data"} << true;
        QTest::newRow("deep below") << "/data/sub/x/y" << QStringList{"/other", "/data"} << true;
        QTest::newRow("trailing slashes") << "/data/sub/" << QStringList{"/data/"} << true;
        QTest::newRow("name merely starts with the source")
            << "/data2" << QStringList{"/data"} << false;
        QTest::newRow("sibling with longer name below")
            << "/data2/sub" << QStringList{"/data"} << false;
        QTest::newRow("parent of the source") << "/" << QStringList{"/data"} << false;
        QTest::newRow("everything is inside the root") << "/data2" << QStringList{"/"} << true;
        QTest::newRow("root into root") << "/" << QStringList{"/"} << true;
        QTest::newRow("case differs: another folder")
            << "/Data/sub" << QStringList{"/data"} << false;
    }
    void targetInsideSource() {
        QFETCH(QString, target);
        QFETCH(QStringList, sources);
        QFETCH(bool, refused);
        std::vector<std::string> s;
        for (const QString& x : sources) s.push_back(x.toStdString());
        // The result is checked both on the free function and through FromList, whose verdict must
        // be kTargetInsideSource exactly when the row expects a refusal.
        QCOMPARE(TargetInsideSource(target.toStdString(), s), refused);

        FileList list;
        list.paths = s;
        CFileJobPlan plan = CFileJobPlan::FromList(list, target.toStdString());
        QCOMPARE(plan.verdict() == CFileJobPlan::Verdict::kTargetInsideSource, refused);
        if (refused)
            QCOMPARE(plan.Message(), QString("Invalid target path. Cannot copy to the source "
                                             "folder or its sub folders."));
    }

    void dropEffect_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("allowed");
        QTest::addColumn<int>("effect");
        // both allows copy and move; modifiers and actions travel as int because the table columns
        // are int.
        const int both = Qt::CopyAction | Qt::MoveAction;
        QTest::newRow("no key copies") << 0 << both << kDropCopy;
        QTest::newRow("Ctrl copies") << int(Qt::ControlModifier) << both << kDropCopy;
        QTest::newRow("Shift moves") << int(Qt::ShiftModifier) << both << kDropMove;
        // Ctrl wins over Shift, an action that is not allowed is never chosen, and with neither
        // copy nor move allowed the result is kDropNone.
        QTest::newRow("Ctrl wins over Shift")
            << int(Qt::ControlModifier | Qt::ShiftModifier) << both << kDropCopy;
        QTest::newRow("Shift but only copy allowed")
            << int(Qt::ShiftModifier) << int(Qt::CopyAction) << kDropCopy;
        QTest::newRow("no key, only move allowed") << 0 << int(Qt::MoveAction) << kDropMove;
        QTest::newRow("nothing allowed") << 0 << int(Qt::LinkAction) << kDropNone;
    }
    void dropEffect() {
        QFETCH(int, modifiers);
        QFETCH(int, allowed);
        QFETCH(int, effect);
        QCOMPARE(ChooseDropEffect(Qt::KeyboardModifiers(modifiers), Qt::DropActions(allowed)),
                 effect);
    }

    void pathTextRoundTrips_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The rows cover ASCII, valid multibyte UTF-8 and sequences UTF-8 rejects: a lone single
        // byte, a stray continuation byte, a cut-off sequence, an encoded surrogate and an
        // overlong form.
        QTest::newRow("ascii") << QByteArray("/home/ann/a.txt");
        QTest::newRow("utf-8") << QByteArray("/home/ann/\xe6\x96\x87\xe4\xbb\xb6 \xf0\x9f\x98\x80");
        QTest::newRow("latin-1 byte") << QByteArray("/home/ann/caf\xe9");
        QTest::newRow("lone continuation and truncated") << QByteArray("/x\x80y\xe6\x96");
        QTest::newRow("encoded surrogate (invalid utf-8)") << QByteArray("/x\xed\xb2\x80");
        QTest::newRow("overlong slash") << QByteArray("/x\xc0\xaf");
    }
    void pathTextRoundTrips() {
        QFETCH(QByteArray, bytes);
        std::string path = Bytes(bytes);
        // Converting to QString and back must restore every byte, whether or not the path is valid
        // UTF-8.
        QCOMPARE(QStringToPath(PathToQString(path)), path);
        // Valid UTF-8 shows as itself.
        if (QString::fromUtf8(bytes).toUtf8() == bytes)
            QCOMPARE(PathToQString(path), QString::fromUtf8(bytes));
    }

    // Qt cannot remove names that are not UTF-8.
    void cleanupTestCase() {
        // std::filesystem removes the names as raw bytes; the check skips removal when init never
        // set root_.
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }

  private:
    // A single temporary folder for the whole object; its destructor runs after cleanupTestCase
    // has removed the contents.
    QTemporaryDir dir_;
    // dir_'s path as bytes, set again in each init.
    std::string root_;
};

// QTEST_MAIN runs every private slot, with init before each test and cleanupTestCase once at the
// end.
QTEST_MAIN(FileClipboardTest)
#include "FileClipboardTest.moc"
