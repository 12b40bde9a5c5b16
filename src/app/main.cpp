// kestrovane: the desktop program. Brings the program up (language, job
// list, main window), runs the event loop, and brings it down again when the
// window closes or the session ends (SIGTERM, SIGHUP, Ctrl-C).

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>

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

bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// One instance: the command line as the owner of the job list gets it.
// Paths are made absolute here, where they were typed; options and the
// operation word after --new-job go as they are.
QStringList OwnerArguments(int argc, char** argv) {
    QStringList arguments;
    bool operationNext = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (operationNext || argument.startsWith(QLatin1Char('-')) ||
            argument.startsWith(QLatin1Char('~')))
            arguments.append(argument);
        else
            arguments.append(QDir::current().absoluteFilePath(argument));
        operationNext = argument == QLatin1String("--new-job");
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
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

    using kv::app::CLanguageChooser;
    CLanguageChooser languages;
    languages.Install(application,
                      CLanguageChooser::Choose(CLanguageChooser::Available(
                                                   QString::fromStdString(kv::ExecutableFolder())),
                                               CLanguageChooser::LocaleFromEnvironment()));

    kv::app::CKestrovaneApp app;
    // One instance: a window that owns the job list takes this command line.
    if (!app.Open() && app.RefusedByOwner() && app.HandToOwner(OwnerArguments(argc, argv)))
        return 0;
    if (!app.IsOpen()) {
        std::fprintf(stderr, "kestrovane: %s\n", qPrintable(app.OpenError()));
        QMessageBox::critical(
            nullptr, QCoreApplication::translate("KestrovaneFrame", "Quillhaven Kestrovane"),
            app.OpenError());
        return 1;
    }

    kv::app::CKestrovaneFrame frame(app);
    app.SetCommandLineHandler(
        [&frame](const QStringList& arguments) { frame.HandleCommandLine(arguments); });
    // Paths given on the command line (a file manager's "Open With") are
    // shown: the first selected, all of them checked while check boxes show.
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string path = frame.FolderView().ResolveTypedPath(argv[i]);
        if (!path.empty()) paths.push_back(path);
    }
    // Without any, the tree shows the address bar's latest path.
    if (!frame.ShowPaths(paths) && !frame.AddressBar().text().trimmed().isEmpty())
        frame.AddressBar().Go();
    frame.ShowWithPlacement();
    // A damaged job list was set aside: said where it is kept, loudly.
    if (const QString notice = app.Notice(); !notice.isEmpty()) {
        std::fprintf(stderr, "kestrovane: %s\n", qPrintable(notice));
        QMessageBox::warning(&frame, frame.windowTitle(), notice);
    }

    // A logout (SIGTERM) or a closed terminal closes the window as its close
    // button does: the running job stops keeping its place, nothing is lost.
    const int signalFd = kv::CShutdownSignal::Install();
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
