// kestrovane: the desktop program. Brings the program up (language, job
// list, main window), runs the event loop, and brings it down again when the
// window closes or the session ends (SIGTERM, SIGHUP, Ctrl-C).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/CommandLineRequest.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/LanguageChooser.h"
#include "app/tree/AddressBar.h"
#include "app/tree/FolderView.h"
#include "platform/ShutdownSignal.h"
#include "platform/System.h"

namespace {

constexpr char kNoDisplay[] =
    "kestrovane: no graphical display (DISPLAY and WAYLAND_DISPLAY are not set); "
    "kestrovane-cli works on the same job list from a terminal\n";
constexpr char kDisplayFailed[] =
    "kestrovane: the graphical display could not be opened; "
    "kestrovane-cli works on the same job list from a terminal\n";

// Qt's messages while it connects to the display; shown only if it succeeds.
QStringList* g_startupMessages = nullptr;

// A display that cannot be opened ends Qt's start-up with a fatal message;
// the program then says in one line what to use instead and exits, without
// a core dump.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(kDisplayFailed, stderr);
        std::_Exit(1);
    }
    if (g_startupMessages) g_startupMessages->append(message);
}

// The command line's request: paths to show or `--new-job`. Usage and
// usage errors are answered here, with exit status 0 and 2.
kv::app::CCommandLineRequest ParseCommandLine(int argc, char** argv, int* exitStatus) {
    using kv::app::CCommandLineRequest;
    std::error_code error;
    const std::string currentFolder = std::filesystem::current_path(error).string();
    const CCommandLineRequest request = CCommandLineRequest::Parse(
        std::vector<std::string>(argv + 1, argv + argc), error ? std::string("/") : currentFolder);
    *exitStatus = -1;
    if (request.kind() == CCommandLineRequest::Kind::kHelp) {
        std::fputs(qPrintable(CCommandLineRequest::Usage()), stdout);
        *exitStatus = 0;
    } else if (request.kind() == CCommandLineRequest::Kind::kUsageError) {
        std::fprintf(stderr, "kestrovane: %s\n%s", qPrintable(request.error()),
                     qPrintable(CCommandLineRequest::Usage()));
        *exitStatus = 2;
    }
    return request;
}

bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// One instance: the command line as the owner of the job list gets it, read
// here already: the paths absolute (made so where they were typed), then
// --new-job with the operation word as typed and --target, if given.
QStringList OwnerArguments(const kv::app::CCommandLineRequest& request, int argc, char** argv) {
    QStringList arguments;
    if (request.kind() == kv::app::CCommandLineRequest::Kind::kNewJob) {
        // The operation word as it was typed: the owner reads it again.
        for (int i = 1; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "--new-job") == 0)
                arguments << QStringLiteral("--new-job") << QString::fromLocal8Bit(argv[i + 1]);
        if (!request.target().empty())
            arguments << QStringLiteral("--target") << QFile::decodeName(request.target().c_str());
    }
    // The paths, already absolute, after "--" so that none reads as an option.
    arguments << QStringLiteral("--");
    for (const std::string& path : request.paths()) arguments << QFile::decodeName(path.c_str());
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    int exitStatus = -1;
    if (!HasDisplay()) {
        // Without a display Qt cannot take its own options out of argv, so
        // the command line is read as given: a bad one, or --help, is
        // answered before the display is missed.
        ParseCommandLine(argc, argv, &exitStatus);
        if (exitStatus >= 0) return exitStatus;
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    QStringList startupMessages;
    g_startupMessages = &startupMessages;
    qInstallMessageHandler(StartupMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(nullptr);
    g_startupMessages = nullptr;
    for (const QString& message : startupMessages)
        std::fprintf(stderr, "%s\n", qPrintable(message));
    QApplication::setApplicationName(QStringLiteral("Kestrovane"));
    // The installed desktop entry's name: the window's icon and application
    // id on Wayland, and the launcher entry that shows progress.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrovane.Kestrovane"));
    // Qt took its own options (-platform, -style, ...) out of argv: what is
    // left is ours.
    const kv::app::CCommandLineRequest request = ParseCommandLine(argc, argv, &exitStatus);
    if (exitStatus >= 0) return exitStatus;

    using kv::app::CLanguageChooser;
    CLanguageChooser languages;
    languages.Install(application,
                      CLanguageChooser::Choose(CLanguageChooser::Available(
                                                   QString::fromStdString(kv::ExecutableFolder())),
                                               CLanguageChooser::LocaleFromEnvironment()));

    kv::app::CKestrovaneApp app;
    // One instance: a window that owns the job list takes this command line.
    if (!app.Open() && app.RefusedByOwner() && app.HandToOwner(OwnerArguments(request, argc, argv)))
        return 0;
    if (!app.IsOpen()) {
        std::fprintf(stderr, "kestrovane: %s\n", qPrintable(app.OpenError()));
        QMessageBox::critical(
            nullptr, QCoreApplication::translate("KestrovaneFrame", "Quillhaven Kestrovane"),
            app.OpenError());
        return 1;
    }

    // The shutdown signals are caught from here on, before the window is
    // built (which may take a while): one that comes early waits in the
    // pipe and closes the window as soon as the event loop runs.
    const int signalFd = kv::CShutdownSignal::Install();
    kv::app::CKestrovaneFrame frame(app);
    app.SetCommandLineHandler(
        [&frame](const QStringList& arguments) { frame.HandleCommandLine(arguments); });
    // Paths given on the command line (a file manager's "Open With") are
    // shown: the first selected, all of them checked while check boxes show.
    // A relative path is taken from the folder the program was started in.
    std::vector<std::string> paths;
    for (const std::string& given : request.paths()) {
        const std::string path = frame.FolderView().ResolveTypedPath(given);
        if (!path.empty()) paths.push_back(path);
    }
    const bool newJob = request.kind() == kv::app::CCommandLineRequest::Kind::kNewJob;
    // A job over fewer sources than the menu passed would do less than was
    // asked: a source that is no local path refuses the request.
    if (newJob && paths.size() != request.paths().size()) {
        std::fprintf(stderr, "kestrovane: --new-job takes local paths only\n");
        return 2;
    }
    // Without any, the tree shows the address bar's latest path; so it does
    // under the wizard of `--new-job`, whose paths are the job's sources.
    if ((newJob || !frame.ShowPaths(paths)) && !frame.AddressBar().text().trimmed().isEmpty())
        frame.AddressBar().Go();
    frame.ShowWithPlacement();
    // `--new-job` (the file managers' menus): the wizard opens over the
    // shown window.
    if (newJob) {
        QTimer::singleShot(0, &frame, [&frame, &request, paths] {
            frame.OpenNewJobWizard(request.operation(), paths, request.target());
        });
    }
    // A damaged job list was set aside: said where it is kept, loudly.
    if (const QString notice = app.Notice(); !notice.isEmpty()) {
        std::fprintf(stderr, "kestrovane: %s\n", qPrintable(notice));
        QMessageBox::warning(&frame, frame.windowTitle(), notice);
    }

    // A logout (SIGTERM) or a closed terminal closes the window as its close
    // button does: the running job stops keeping its place, nothing is lost.
    QSocketNotifier* shutdown = nullptr;
    if (signalFd >= 0) {
        shutdown = new QSocketNotifier(signalFd, QSocketNotifier::Read, &frame);
        QObject::connect(shutdown, &QSocketNotifier::activated, &frame, [&frame] {
            kv::CShutdownSignal::Take();
            QApplication::closeAllWindows();
            frame.close();
        });
    }
    const int status = application.exec();
    kv::CShutdownSignal::Uninstall();
    return status;
}
