// The program's command line and `--new-job`: how arguments parse (paths,
// operations as kestrovane-cli spells them, --target, usage errors), what
// the program does with a bad one before it needs a display, that every
// file-manager menu entry calls an operation the program knows, and that
// the wizard opened for a request makes the job over exactly those sources.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWizard>

#include "AppTestSupport.h"
#include "app/CommandLineRequest.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"

using namespace kv;
using namespace kv::app;

// Both enums are table columns read with QFETCH, which needs them declared as metatypes.
Q_DECLARE_METATYPE(kv::JobOperation)
Q_DECLARE_METATYPE(kv::app::CCommandLineRequest::Kind)

namespace {

using Kind = CCommandLineRequest::Kind;

// Splits on single spaces and drops empty parts, so runs of spaces collapse and quoting is not
// understood; "--new-job copy a" gives three arguments and "" gives none.
std::vector<std::string> Split(const QString& arguments) {
    std::vector<std::string> list;
    for (const QString& argument : arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list.push_back(argument.toStdString());
    return list;
}

// Joins paths with '|' so a whole vector compares against one string column: {"/home/u/a", "/b"}
// gives "/home/u/a|/b", and an empty vector gives "".
QString Joined(const std::vector<std::string>& paths) {
    QStringList list;
    for (const std::string& path : paths) list << QString::fromStdString(path);
    return list.join(QLatin1Char('|'));
}

// The command each menu entry of a file manager runs, as arguments of
// kestrovane: the Exec lines of Dolphin's and Nemo's files, the exec line
// of a Nautilus script; the selection placeholder becomes `selected`.
struct MenuEntry {
    QString file;
    QString label;
    std::vector<std::string> arguments;
};

// Turns a menu command into the arguments after the program name: "exec kestrovane --new-job copy
// -- \"$@\"" with placeholder "\"$@\"" becomes {"--new-job", "copy", "--", "selected"}. A command
// that does not start kestrovane yields no arguments, which Parse reads as showing no paths (the
// "nothing" row), so the menu test fails on it.
std::vector<std::string> CommandArguments(QString command, const QString& placeholder) {
    command.replace(placeholder, QStringLiteral("selected"));
    std::vector<std::string> arguments = Split(command);
    if (!arguments.empty() && arguments.front() == "exec") arguments.erase(arguments.begin());
    if (arguments.empty() || arguments.front() != "kestrovane") return {};
    arguments.erase(arguments.begin());
    return arguments;
}

std::vector<MenuEntry> MenuEntries() {
    std::vector<MenuEntry> entries;
    // The packaging folder comes from the build as KV_PACKAGING_DIR.
    const QDir root(QStringLiteral(KV_PACKAGING_DIR));
    // A file that cannot be opened reads as no lines and adds no entries.
    auto readLines = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QStringList();
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    };
    // Dolphin and Nemo: key files whose groups each hold a Name and an Exec.
    const QStringList keyFiles =
        QDir(root.filePath("kio")).entryList({"*.desktop"}, QDir::Files) +
        QDir(root.filePath("nemo")).entryList({"*.nemo_action"}, QDir::Files);
    // Each Exec line adds one entry labelled with the last Name line read so far in the same file,
    // so a group's Name must come before its Exec; localized "Name[..]=" lines do not match the
    // "Name=" prefix.
    for (const QString& name : keyFiles) {
        // The two folders' listings are merged, so the extension decides which folder the name is
        // read from.
        const QString path = root.filePath((name.endsWith(".desktop") ? "kio/" : "nemo/") + name);
        MenuEntry entry{path, {}, {}};
        for (const QString& line : readLines(path)) {
            if (line.startsWith("Name=")) entry.label = line.mid(5);
            if (line.startsWith("Exec=")) {
                entry.arguments = CommandArguments(line.mid(5), QStringLiteral("%F"));
                entries.push_back(entry);
            }
        }
    }
    // Nautilus: the script's file name is its menu label.
    for (const QString& name : QDir(root.filePath("nautilus")).entryList(QDir::Files)) {
        const QString path = root.filePath("nautilus/" + name);
        for (const QString& line : readLines(path)) {
            // Every "exec " line of a script is one entry, and the whole line, "exec" included,
            // goes to CommandArguments, which strips it.
            if (line.startsWith("exec "))
                entries.push_back({path, name, CommandArguments(line, "\"$@\"")});
        }
    }
    return entries;
}

// A per-test app and window built on the stack; the prompter hook records each message in told and
// answers no.
struct Fixture {
    Fixture() {
        options.dataFolder = sandbox.Data();
        options.settingsFile = sandbox.SettingsFile();
        app = std::make_unique<CKestrovaneApp>(options);
        QVERIFY(app->Open());
        frame =
            std::make_unique<CKestrovaneFrame>(*app, QString::fromStdString(sandbox.dir.path()));
        app->Prompter().SetAnswerHook([this](const QString& text, bool) {
            told << text;
            return false;
        });
    }
    // Members are destroyed in reverse of declaration (frame, app, options, sandbox), so the
    // window goes before the app it refers to, and the app before the sandbox holding its data.
    ~Fixture() {
        if (frame) frame->close();
    }

    test::AppSandbox sandbox;
    AppOptions options;
    std::unique_ptr<CKestrovaneApp> app;
    std::unique_ptr<CKestrovaneFrame> frame;
    QStringList told;
};

}  // namespace

class NewJobRequestTest : public QObject {
    Q_OBJECT
  private slots:
    void Parses_data();
    void Parses();
    void PathBytesArriveUnchanged();
    void BadCommandLineFailsBeforeTheDisplay_data();
    void BadCommandLineFailsBeforeTheDisplay();
    void EveryMenuEntryCallsAKnownOperation();
    void WizardMakesTheJobOverTheGivenSources_data();
    void WizardMakesTheJobOverTheGivenSources();
    void MissingSourceRefusesTheRequest();
};

// Each row is parsed as if run from "/home/u". Expected paths are joined with '|', target is empty
// when none applies, and error is a substring checked only for usage errors. The operation is
// compared only for new jobs, so rows of other kinds carry COPY as filler.
void NewJobRequestTest::Parses_data() {
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<QString>("paths");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");  // a piece of the message
    const auto copy = JobOperation::COPY;
    QTest::newRow("nothing") << "" << Kind::kShowPaths << copy << ""
                             << ""
                             << "";
    // Relative names are resolved against "/home/u" and normalized: "a" gives "/home/u/a",
    // "/x/../y/" gives "/y", and "./b/c/.." gives "/home/u/b".
    QTest::newRow("paths made absolute and normal")
        << "a /x/../y/ ./b/c/.." << Kind::kShowPaths << copy << "/home/u/a|/y|/home/u/b"
        << ""
        << "";
    QTest::newRow("file uri kept for the folder view")
        << "file:///tmp/a%20b" << Kind::kShowPaths << copy << "file:///tmp/a%20b"
        << ""
        << "";
    // --help wins even after a path.
    QTest::newRow("help") << "x --help" << Kind::kHelp << copy << ""
                          << ""
                          << "";
    QTest::newRow("copy") << "--new-job copy a /b" << Kind::kNewJob << copy << "/home/u/a|/b"
                          << ""
                          << "";
    // "../out" resolved from "/home/u" gives "/home/out".
    QTest::newRow("move with target")
        << "--new-job move --target ../out a" << Kind::kNewJob << JobOperation::MOVE << "/home/u/a"
        << "/home/out"
        << "";
    // The trailing slash is dropped: "/t/" gives "/t".
    QTest::newRow("target with =")
        << "--new-job copy --target=/t/ a" << Kind::kNewJob << copy << "/home/u/a"
        << "/t"
        << "";
    QTest::newRow("extract is decompress")
        << "--new-job extract /d/a.zip" << Kind::kNewJob << JobOperation::DECOMPRESS << "/d/a.zip"
        << ""
        << "";
    QTest::newRow("encrypt-name") << "--new-job encrypt-name p" << Kind::kNewJob
                                  << JobOperation::ENCRYPTNAME << "/home/u/p"
                                  << ""
                                  << "";
    // After "--" every word is a path, even one that looks like an option.
    QTest::newRow("dash names after --") << "--new-job delete -- -x --target" << Kind::kNewJob
                                         << JobOperation::DELETE << "/home/u/-x|/home/u/--target"
                                         << ""
                                         << "";
    QTest::newRow("no operation") << "--new-job" << Kind::kUsageError << copy << ""
                                  << ""
                                  << "needs an operation";
    QTest::newRow("unknown operation") << "--new-job copyy a" << Kind::kUsageError << copy << ""
                                       << ""
                                       << "unknown operation \"copyy\"";
    // Only the lowercase command-line spelling is accepted, not the enum's own name.
    QTest::newRow("stored name is not a word")
        << "--new-job ENCRYPTNAME a" << Kind::kUsageError << copy << ""
        << ""
        << "unknown operation";
    QTest::newRow("no path") << "--new-job rename" << Kind::kUsageError << copy << ""
                             << ""
                             << "rename needs at least one path";
    QTest::newRow("only a target")
        << "--new-job copy --target /t" << Kind::kUsageError << copy << ""
        << ""
        << "needs at least one path";
    QTest::newRow("target of an operation without one")
        << "--new-job compress --target /t a" << Kind::kUsageError << copy << ""
        << ""
        << "used only by copy and move";
    QTest::newRow("target without a job") << "--target /t a" << Kind::kUsageError << copy << ""
                                          << ""
                                          << "only with --new-job";
    QTest::newRow("target twice") << "--new-job copy --target /t --target /u a" << Kind::kUsageError
                                  << copy << ""
                                  << ""
                                  << "given twice";
    QTest::newRow("two operations")
        << "--new-job copy --new-job move a" << Kind::kUsageError << copy << ""
        << ""
        << "given twice";
    QTest::newRow("unknown option") << "--verbose a" << Kind::kUsageError << copy << ""
                                    << ""
                                    << "unknown option \"--verbose\"";
}

// Kind is checked first. Help has nothing more to compare. A usage error must contain the expected
// piece and prints the real message if it does not. Any other result must carry no error at all.
void NewJobRequestTest::Parses() {
    QFETCH(QString, arguments);
    QFETCH(Kind, kind);
    QFETCH(JobOperation, operation);
    QFETCH(QString, paths);
    QFETCH(QString, target);
    QFETCH(QString, error);
    const CCommandLineRequest request = CCommandLineRequest::Parse(Split(arguments), "/home/u");
    QCOMPARE(request.kind(), kind);
    if (kind == Kind::kHelp) return;
    if (kind == Kind::kUsageError) {
        QVERIFY2(request.error().contains(error), qPrintable(request.error()));
        return;
    }
    QVERIFY(request.error().isEmpty());
    if (kind == Kind::kNewJob) QCOMPARE(request.operation(), operation);
    QCOMPARE(Joined(request.paths()), paths);
    QCOMPARE(QString::fromStdString(request.target()), target);
}

void NewJobRequestTest::PathBytesArriveUnchanged() {
    // Linux names are bytes: a Latin-1 name must reach the job as it is.
    const std::string name = "caf\xe9 \xff.txt";
    // The byte-string overload keeps the name byte for byte and joins it to "/d".
    const CCommandLineRequest bytes =
        CCommandLineRequest::Parse(std::vector<std::string>{"--new-job", "encrypt", name}, "/d");
    QCOMPARE(bytes.kind(), Kind::kNewJob);
    QVERIFY(bytes.paths() == std::vector<std::string>{"/d/" + name});
    const CCommandLineRequest texts = CCommandLineRequest::Parse(
        QStringList{"--new-job", "encrypt", QFile::decodeName(QByteArray::fromStdString(name))},
        "/d");
    // Texts cannot carry these bytes (they became U+FFFD): refused, never a
    // job over another name.
    QCOMPARE(texts.kind(), Kind::kUsageError);
    QVERIFY2(texts.error().contains("not valid UTF-8"), qPrintable(texts.error()));
    // A valid name given as text is stored as its UTF-8 bytes, so the single character becomes the
    // two bytes "\xc3\xa9".
    const CCommandLineRequest utf8 =
        CCommandLineRequest::Parse(QStringList{"--new-job", "encrypt", "caf\u00e9.txt"}, "/d");
    QVERIFY(utf8.paths() == std::vector<std::string>{"/d/caf\xc3\xa9.txt"});
}

// Usage errors exit with status 2 and help with 0; output is a piece looked for in stdout and
// stderr taken together.
void NewJobRequestTest::BadCommandLineFailsBeforeTheDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");  // a piece of stdout + stderr
    QTest::newRow("unknown operation")
        << QStringList{"--new-job", "zap", "/tmp"} << 2 << "unknown operation \"zap\"";
    QTest::newRow("no path") << QStringList{"--new-job", "copy"} << 2
                             << "copy needs at least one path";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--new-job OPERATION";
}

// Starts the built GUI program from KV_GUI_PATH as a child with a 30 s limit. It then checks the
// exit status, the expected text, and that the program never got as far as reporting a missing
// display.
void NewJobRequestTest::BadCommandLineFailsBeforeTheDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    // No display at all: the answer must come from the command line alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM is removed as well, so no platform chosen for the test run itself is passed
    // down to the child.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KV_GUI_PATH), arguments);
    QVERIFY(program.waitForFinished(30000));
    const QString said =
        QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    QCOMPARE(program.exitCode(), status);
    QVERIFY2(said.contains(output), qPrintable(said));
    QVERIFY2(!said.contains("no graphical display"), qPrintable(said));
}

// Every menu entry must parse as a new job whose operation matches its label, with the placeholder
// reaching the job as the single path "/home/u/selected" after a "--". Counting by folder and
// label then requires each of the three folders to hold each of the seven labels exactly once.
void NewJobRequestTest::EveryMenuEntryCallsAKnownOperation() {
    const std::vector<MenuEntry> entries = MenuEntries();
    // Each file manager offers the same seven entries.
    const std::map<QString, JobOperation> expected = {
        {"Copy to ...", JobOperation::COPY},      {"Move to ...", JobOperation::MOVE},
        {"Encrypt ...", JobOperation::ENCRYPT},   {"Decrypt ...", JobOperation::DECRYPT},
        {"Compress ...", JobOperation::COMPRESS}, {"Extract here", JobOperation::DECOMPRESS},
        {"Rename ...", JobOperation::RENAME}};
    // Keys look like "nemo/Copy to ...".
    std::map<QString, int> seen;  // "kio", "nemo", "nautilus" per label
    for (const MenuEntry& entry : entries) {
        const CCommandLineRequest request = CCommandLineRequest::Parse(entry.arguments, "/home/u");
        QVERIFY2(request.kind() == Kind::kNewJob,
                 qPrintable(entry.file + ": " + entry.label + ": " + request.error()));
        QVERIFY2(expected.count(entry.label), qPrintable(entry.file + ": " + entry.label));
        QVERIFY2(request.operation() == expected.at(entry.label),
                 qPrintable(entry.file + ": " + entry.label));
        // The selection goes after "--", so a name that begins with a dash
        // stays a name.
        QVERIFY2(request.paths() == std::vector<std::string>{"/home/u/selected"},
                 qPrintable(entry.file));
        QVERIFY2(std::find(entry.arguments.begin(), entry.arguments.end(), "--") !=
                     entry.arguments.end(),
                 qPrintable(entry.file));
        // The folder the file sits in names the file manager: ".../kio/a.desktop" gives "kio".
        const QString manager = QFileInfo(entry.file).dir().dirName();
        seen[manager + "/" + entry.label] += 1;
    }
    // operator[] gives 0 for a pair never seen, so a missing entry fails just as a doubled one
    // does.
    for (const QString manager : {"kio", "nemo", "nautilus"}) {
        for (const auto& [label, operation] : expected)
            QVERIFY2(seen[manager + "/" + label] == 1, qPrintable(manager + ": " + label));
    }
}

// targetGiven matters only for copy and move; the other operations take no target, so their rows
// leave it false and expect no chooser.
void NewJobRequestTest::WizardMakesTheJobOverTheGivenSources_data() {
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<bool>("targetGiven");  // else the folder chooser asks
    QTest::newRow("copy with --target") << JobOperation::COPY << true;
    QTest::newRow("move, target chosen") << JobOperation::MOVE << false;
    QTest::newRow("extract") << JobOperation::DECOMPRESS << false;
    QTest::newRow("encrypt") << JobOperation::ENCRYPT << false;
}

// Builds two sources, a file and a folder with a file in it, and an "out" folder that already has
// content. It then opens the wizard and answers its dialogs from timers.
void NewJobRequestTest::WizardMakesTheJobOverTheGivenSources() {
    QFETCH(JobOperation, operation);
    QFETCH(bool, targetGiven);
    Fixture fx;
    const std::string a = fx.sandbox.dir / "src/a.zip";
    const std::string b = fx.sandbox.dir / "src/sub";
    const std::string out = fx.sandbox.dir / "out";
    test::WriteFile(a, "PK");
    test::WriteFile(b + "/c.txt", "gamma");
    test::WriteFile(out + "/keep.txt", "kept");
    // Mirrors the parse rule that a target is used only by copy and move.
    const bool usesTarget = operation == JobOperation::COPY || operation == JobOperation::MOVE;
    bool chooserShown = false;
    QString wizardTitle;
    // The modal dialogs in turn: the folder chooser (when it comes), then the
    // wizard, accepted as a user would.
    std::function<void()> answer = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            // Only a dialog named "newJobTarget" counts, so any other file dialog would not pass
            // as the target chooser.
            chooserShown = chooser->objectName() == "newJobTarget";
            // The folder opened, nothing typed: the dialog returns the folder
            // itself (selecting its entry would wait for the listing).
            chooser->setDirectory(QString::fromStdString(out));
            static_cast<QDialog*>(chooser)->accept();  // QFileDialog::accept
        } else if (auto* wizard = qobject_cast<QWizard*>(modal)) {
            wizardTitle = wizard->windowTitle();
            wizard->accept();
            return;
        }
        QTimer::singleShot(50, answer);
    };
    QTimer::singleShot(50, answer);
    const std::vector<std::string> sources = {a, b};
    // The call returns only after the modal dialogs have been answered; an empty target means none
    // was given, which for copy and move brings up the chooser.
    QVERIFY(fx.frame->OpenNewJobWizard(operation, sources, targetGiven ? out : std::string()));
    QVERIFY2(fx.told.isEmpty(), qPrintable(fx.told.join('\n')));
    QVERIFY(!wizardTitle.isEmpty());
    // The chooser must appear exactly for copy or move without a given target.
    QCOMPARE(chooserShown, usesTarget && !targetGiven);
    QCOMPARE(fx.app->Manager().Count(), 1);
    const CJob& job = *fx.app->Manager().At(0);
    QCOMPARE(job.operation, operation);
    QVERIFY(job.sources == sources);
    // Copy and move end up with "out" as target, whether given or chosen; the other operations
    // keep an empty target.
    QCOMPARE(QString::fromStdString(job.target), usesTarget ? QString::fromStdString(out) : "");
}

// A request with one missing source must be refused with a single message naming it, without any
// dialog and without adding a job. The timer would close and record any modal widget 200 ms in.
// qWait(250) lets it fire after the call has returned, while dialogShown is still in scope.
void NewJobRequestTest::MissingSourceRefusesTheRequest() {
    Fixture fx;
    const std::string here = fx.sandbox.dir / "here.txt";
    const std::string gone = fx.sandbox.dir / "gone.txt";
    test::WriteFile(here, "x");
    bool dialogShown = false;
    QTimer::singleShot(200, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    QVERIFY(!fx.frame->OpenNewJobWizard(JobOperation::COPY, {here, gone}));
    QTest::qWait(250);
    QVERIFY(!dialogShown);
    QCOMPARE(fx.told.size(), 1);
    QVERIFY2(fx.told.front().contains("gone.txt") && fx.told.front().contains("does not exist"),
             qPrintable(fx.told.front()));
    QCOMPARE(fx.app->Manager().Count(), 0);
}

QTEST_MAIN(NewJobRequestTest)
#include "NewJobRequestTest.moc"
