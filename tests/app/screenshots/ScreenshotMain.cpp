// kestrovane-screenshots OUTDIR LANGUAGE WORKDIR [HOME MEDIA]: draws the desktop program's
// windows as a person sees them and saves PNGs into OUTDIR: the main window
// with a running and a finished job, every page of the job wizard for each
// kind of wizard, and the Change Drivers, Enter Password, About and conflict
// dialogs, and the options pages of the encryption choices,
// in the language given ("en_US", "zh_CN"). Everything it makes lives in
// WORKDIR (jobs, settings), the user's files in HOME and the USB drive's in
// MEDIA (default: WORKDIR/home and WORKDIR/media), so that the pictures can
// show a made-up home such as /home/alex. Run it under a display server,
// such as tools/screenshots.sh does with xvfb-run.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QWizard>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <tuple>

#include "app/AppIcons.h"
#include "app/JobListModel.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/LanguageChooser.h"
#include "app/dialogs/AboutDialog.h"
#include "app/dialogs/ConflictDialog.h"
#include "app/dialogs/DialogFixDrivers.h"
#include "app/dialogs/DialogJob.h"
#include "app/dialogs/DialogPassword.h"
#include "app/dialogs/PlanSummaryPanel.h"
#include "app/dialogs/TemplateHelpDialog.h"
#include "app/tree/AddressBar.h"
#include "app/tree/FolderTreeView.h"
#include "app/tree/FolderView.h"
#include "jobs/ConflictDecisions.h"
#include "support/FaultyFileSystem.h"
#include "support/TreeBuilder.h"

using namespace kv;
using namespace kv::app;

namespace {

QString g_out;
QString g_language;
// Closes message boxes that no step expected; paused while a step shoots one.
QTimer* g_unexpectedBoxes = nullptr;

void Save(QWidget& widget, const QString& name) {
    QCoreApplication::processEvents();
    const QString file = QString("%1/%2-%3.png").arg(g_out, name, g_language);
    if (!widget.grab().save(file))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

void Pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Saves what the screen shows (pop-ups are windows of their own).
void SaveScreen(const QString& name) {
    QCoreApplication::processEvents();
    const QString file = QString("%1/%2-%3.png").arg(g_out, name, g_language);
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(file))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

// Waits until the folder tree has reached where it was sent.
void WaitForTree(CKestrovaneFrame& frame) {
    for (int i = 0; i < 200 && frame.FolderView().NavigationPending(); ++i) Pump(20);
    Pump(200);
}

// Grabs the modal dialog that `open` shows, then closes it. A dialog that
// is not modal (or not shown at all) leaves no picture.
void ShootModal(const QString& name, const std::function<void()>& open) {
    // The closer of unexpected message boxes must not take this one first.
    if (g_unexpectedBoxes) g_unexpectedBoxes->stop();
    bool shot = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            Save(*dialog, name);
            shot = true;
            dialog->close();
        }
    });
    timer.start(700);
    open();
    timer.stop();
    if (g_unexpectedBoxes) g_unexpectedBoxes->start();
    if (!shot) std::fprintf(stderr, "no dialog was shown for %s\n", qPrintable(name));
}

std::unique_ptr<CJob> MakeJob(CJobManager& manager, JobOperation operation,
                              std::vector<std::string> sources, std::string target = {}) {
    auto job = std::make_unique<CJob>();
    job->id = manager.NewJobId();
    job->operation = operation;
    job->flags = CJob::DefaultFlags(operation);
    job->sources = std::move(sources);
    job->target = std::move(target);
    job->state = JobState::NEW;
    return job;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: kestrovane-screenshots OUTDIR LANGUAGE WORKDIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    g_language = QString::fromLocal8Bit(argv[2]);
    const std::string work = argv[3];
    const std::string home = argc > 4 ? argv[4] : work + "/home";
    // The USB drive the jobs copy to.
    const std::string usb = argc > 5 ? argv[5] : work + "/media";
    QDir().mkpath(g_out);

    // A message box that a step did not expect would wait forever for a
    // click: report it and close it, so the run always ends.
    QTimer unexpectedBoxes;
    QObject::connect(&unexpectedBoxes, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "closing an unexpected message: %s\n", qPrintable(box->text()));
            box->reject();
        }
    });
    unexpectedBoxes.start(1500);
    g_unexpectedBoxes = &unexpectedBoxes;

    CLanguageChooser languages;
    languages.Install(application,
                      CLanguageChooser::Choose(CLanguageChooser::Available({}), g_language));

    // A home folder with something to show, and a slow target so that a
    // copy is caught in the middle.
    for (int i = 0; i < 300; ++i)
        test::WritePatternFile(home + "/Photos/2024/img_" + std::to_string(1000 + i) + ".jpg",
                               30000 + 97 * i, i);
    for (int i = 0; i < 12; ++i)
        test::WritePatternFile(home + "/Documents/report-" + std::to_string(i) + ".odt", 4000 + i,
                               i);
    test::MakeDirs(home + "/Music/Live");
    test::MakeDirs(home + "/Downloads/empty/also-empty");
    test::MakeDirs(usb + "/Backup");
    test::FaultyFileSystem fs;
    const std::string slowTarget = usb + "/Photos copy";
    fs.OnWrites(slowTarget, 1, [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });

    AppOptions options;
    options.dataFolder = work + "/data";
    options.settingsFile = QString::fromStdString(work + "/config/Kestrovane.conf");
    options.fileSystem = &fs;
    CKestrovaneApp app(options);
    if (!app.Open()) {
        std::fprintf(stderr, "%s\n", qPrintable(app.OpenError()));
        return 1;
    }
    CJobManager& manager = app.Manager();
    CJobScheduler& scheduler = app.Scheduler();
    CKestrovaneFrame frame(app, QString::fromStdString(home));
    frame.resize(1500, 560);
    frame.show();

    // A finished copy, a failed delete, a new rename of three sources, and a
    // copy that is running.
    auto finished =
        MakeJob(manager, JobOperation::COPY, {home + "/Documents"}, usb + "/Backup/Documents");
    finished->state = JobState::SCHEDULED;
    scheduler.AddJob(std::move(finished));
    while (manager.At(0)->state != JobState::FINISHED) Pump(50);
    auto failed = MakeJob(manager, JobOperation::DELETE, {home + "/Downloads/old"});
    failed->state = JobState::ERROR;
    failed->status.error_files = 1;
    failed->status.last_error = "No such file or directory " + home + "/Downloads/old";
    scheduler.AddJob(std::move(failed));
    scheduler.AddJob(MakeJob(manager, JobOperation::RENAME,
                             {home + "/Photos/2024", home + "/Music/Live", home + "/Documents"}));
    auto running = MakeJob(manager, JobOperation::COPY, {home + "/Photos"}, slowTarget);
    running->state = JobState::SCHEDULED;
    Pump(300);
    scheduler.AddJob(std::move(running));
    Pump(2500);
    frame.ShowPaths({home + "/Photos"});
    frame.JobView().SelectRow(1);
    Pump(300);
    Save(frame, "main-window");

    // Wizard pages, one wizard per kind.
    const std::pair<JobOperation, const char*> kinds[] = {
        {JobOperation::COPY, "copy"},         {JobOperation::DELETE, "delete"},
        {JobOperation::SHRINK, "shrink"},     {JobOperation::RENAME, "rename"},
        {JobOperation::ENCRYPT, "encrypt"},   {JobOperation::ENCRYPTNAME, "encrypt-name"},
        {JobOperation::COMPRESS, "compress"}, {JobOperation::DECOMPRESS, "decompress"}};
    for (const auto& [operation, kind] : kinds) {
        auto job = MakeJob(manager, operation, {home + "/Photos"},
                           operation == JobOperation::COPY ? usb + "/Backup" : std::string());
        if (operation == JobOperation::ENCRYPT || operation == JobOperation::ENCRYPTNAME) {
            // So that the password page lets the walk go on to the last page.
            job->identifier = "Private";
            job->password = "secret";
        }
        // A rename wizard asks for a name template before it goes on.
        if (operation == JobOperation::RENAME) job->name_template = "Photo_<###>";
        // Delete goes to the Trash unless the user says otherwise, as Edit > Delete makes it.
        if (operation == JobOperation::DELETE) job->SetFlag(USE_TRASH, true);
        auto wizard = CreateJobWizard(*job, true, app.WizardServices(), &frame);
        wizard->show();
        const QList<int> pages = wizard->pageIds();
        if (pages.isEmpty()) Save(*wizard, QString("wizard-%1-empty").arg(kind));
        for (int n = 0; n < pages.size(); ++n) {
            wizard->restart();
            // Walk to the page; a page that refuses to advance ends the walk.
            while (wizard->currentId() != pages[n] && wizard->currentId() != -1) {
                const int before = wizard->currentId();
                wizard->next();
                if (wizard->currentId() == before) break;
            }
            if (wizard->currentId() != pages[n]) break;
            // The last page counts the job's plan on a worker: shown once counted.
            if (auto* plan = wizard->findChild<CPlanSummaryPanel*>("planSummary")) {
                QElapsedTimer waited;
                waited.start();
                while (plan->isVisible() && plan->IsPending() && waited.elapsed() < 10000)
                    QApplication::processEvents(QEventLoop::AllEvents, 50);
            }
            Save(*wizard, QString("wizard-%1-page%2").arg(kind).arg(n + 1));
        }
        wizard->reject();
    }

    CJob drivesJob(*manager.At(0));
    ShootModal("change-drivers", [&] {
        ChosenDrives chosen;
        RunChangeDriversDialog(&frame, drivesJob, manager.Volumes(), &chosen);
    });
    ShootModal("enter-password", [&] {
        CDialogPassword dialog;
        PasswordDialogFields fields;
        fields.identifier = "Private";
        // Asked for a folder's names, saving on, no keyring running.
        fields.folder = "/home/ann/Documents/Vault";
        fields.savePassword = true;
        fields.savesInSettingsFile = true;
        dialog.Run(&frame, &fields);
    });
    ShootModal("about", [&] { ShowAboutDialog(&frame); });
    // Template Help, a window that stays open beside the others.
    {
        CTemplateHelpDialog* help = ShowTemplateHelp(&frame);
        help->resize(820, 900);
        Pump(400);
        Save(*help, "template-help");
        help->close();
    }
    // The conflicts a copy set aside: a photo edited in the target, a
    // document older there, a folder where a file goes.
    ShootModal("conflict-dialog", [&] {
        const std::string path = CConflictDecisions::PathFor(work + "/data", "SHOT");
        CConflictDecisions decisions(manager.FileSystem(), path);
        auto add = [&](const std::string& from, const std::string& to, int64_t size,
                       int64_t targetSize, int64_t age, bool folder) {
            ConflictEntry e;
            e.source = from;
            e.target = to;
            e.source_size = size;
            e.source_time = {1718000000, 0};
            e.target_size = targetSize;
            e.target_time = {1718000000 + age, 0};
            e.folder = folder;
            decisions.Entries().push_back(e);
        };
        const std::string backup = usb + "/Backup";
        add(home + "/Photos/2024/img_1000.jpg", backup + "/Photos/2024/img_1000.jpg", 30000, 41230,
            86400, false);
        add(home + "/Documents/report-3.odt", backup + "/Documents/report-3.odt", 4003, 3950, -7200,
            false);
        add(home + "/Music/Live/set-list.txt", backup + "/Music/Live/set-list.txt", 812, 0, 0,
            true);
        decisions.Save();
        CConflictDialog dialog(manager.FileSystem(), path, &frame);
        dialog.exec();
        manager.FileSystem().RemoveFile(path);
    });
    // A copy into a folder of its own source, refused with the core's
    // message put into the program's language.
    ShootModal("refused-target-inside-source", [&] {
        frame.JobView().CreateJob(JobOperation::COPY, {home + "/Photos"}, home + "/Photos/2024");
    });

    // The program's icons at 16 and 32 pixels: the twelve operations, then
    // Paste, Start, Pause and the program itself.
    if (g_language == "en_US") {
        QImage sheet(16 * 56 + 16, 120, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        QList<int> icons;
        for (int op = 0; op < kJobOperationCount; ++op) icons << op;
        icons << CAppIcons::kPaste << CAppIcons::kStart << CAppIcons::kPause
              << CAppIcons::kApplication;
        for (int i = 0; i < icons.size(); ++i) {
            const QIcon icon = CAppIcons::Get(icons[i]);
            painter.drawPixmap(16 + i * 56, 16, icon.pixmap(16, 16));
            painter.drawPixmap(16 + i * 56, 48, icon.pixmap(32, 32));
        }
        painter.end();
        sheet.save(g_out + "/icons.png");
    }

    // The folder pane: check boxes in all three states (Photos partly
    // checked through 2024, Music checked, the rest unchecked).
    frame.ShowPaths({home + "/Photos/2024", home + "/Music"});
    WaitForTree(frame);
    frame.FolderView().treeView()->expand(frame.FolderView().treeView()->currentIndex().parent());
    Pump(300);
    Save(frame, "tree-checkboxes");

    // The address bar's history, dropped down.
    for (const std::string& path : {home + "/Documents", home + "/Music/Live", home + "/Photos"})
        frame.AddressBar().AddToHistory(QString::fromStdString(path));
    frame.AddressBar().comboBox()->showPopup();
    Pump(400);
    SaveScreen("address-history");
    frame.AddressBar().comboBox()->hidePopup();

    // The tree's context menu on the selected folder.
    CFolderTreeView* tree = frame.FolderView().treeView();
    QTimer::singleShot(600, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            SaveScreen("tree-context-menu");
            popup->close();
        }
    });
    emit tree->customContextMenuRequested(tree->visualRect(tree->currentIndex()).center());
    Pump(200);

    // Encrypted names shown plain: names encrypted by a job, then the
    // password known to the store, as after the user typed it once.
    for (const char* name : {"tax-2024.pdf", "passport.jpg", "letters"})
        test::WriteFile(home + "/Secret/" + name, "x");
    scheduler.Pause(3);
    auto hide = MakeJob(manager, JobOperation::ENCRYPTNAME, {home + "/Secret"});
    hide->identifier = "Private";
    hide->password = "secret";
    hide->state = JobState::SCHEDULED;
    const int hideRow = scheduler.AddJob(std::move(hide));
    for (int i = 0; i < 400 && manager.At(hideRow)->state != JobState::FINISHED; ++i) Pump(50);
    app.Passwords().Remember("Private", "secret");
    if (!frame.FolderView().ShowFiles()) frame.Action(kCmdShowFiles)->trigger();
    frame.FolderView().Refresh();
    frame.ShowPaths({home + "/Secret"});
    WaitForTree(frame);
    frame.FolderView().treeView()->expand(frame.FolderView().treeView()->currentIndex());
    // A wider tree pane, scrolled to the folder, so that the names show whole.
    frame.Splitter().setSizes({560, 940});
    Pump(800);
    frame.FolderView().treeView()->scrollTo(frame.FolderView().treeView()->currentIndex(),
                                            QAbstractItemView::PositionAtTop);
    Pump(400);
    Save(frame, "tree-encrypted-names");

    // A copy that could not write 6 of its 9 files: its row says "Finished
    // with errors" with a warning sign, the status bar shows its last error,
    // and Show Errors lists the six items.
    for (int i = 0; i < 9; ++i)
        test::WriteFile(home + "/Letters/letter-" + std::to_string(i) + ".txt", "Dear reader");
    for (int i = 0; i < 6; ++i)
        fs.Fail(test::FsCall::kOpenWrite, usb + "/Letters/letter-" + std::to_string(i) + ".txt",
                EACCES);
    auto broken = MakeJob(manager, JobOperation::COPY, {home + "/Letters"}, usb);
    broken->SetFlag(ABORT_ON_ERROR, false);
    broken->state = JobState::SCHEDULED;
    const int brokenRow = scheduler.AddJob(std::move(broken));
    for (int i = 0; i < 400 && manager.At(brokenRow)->state != JobState::FINISHED; ++i) Pump(50);
    frame.Splitter().setSizes({300, 1200});
    frame.JobView().SelectRow(brokenRow);
    Pump(300);
    Save(frame, "finished-with-errors");
    ShootModal("show-errors", [&] { frame.JobView().ShowErrors(); });

    // A finished rename of the photos, and the Job menu open on it with Undo.
    auto renamed = MakeJob(manager, JobOperation::RENAME, {home + "/Photos/2024"});
    renamed->name_template = "Holiday_<###>";
    renamed->state = JobState::SCHEDULED;
    const int renamedRow = scheduler.AddJob(std::move(renamed));
    for (int i = 0; i < 400 && manager.At(renamedRow)->state != JobState::FINISHED; ++i) Pump(50);
    frame.JobView().SelectRow(renamedRow);
    frame.UpdateCommandStates();
    QTimer::singleShot(600, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            SaveScreen("job-menu-undo");
            popup->close();
        }
    });
    frame.JobMenu().popup(frame.mapToGlobal(QPoint(8, 24)));
    Pump(1000);
    // Undo: the undo job in the list, having put every name back.
    frame.Action(kCmdUndo)->trigger();
    for (int i = 0; i < 400 && manager.At(manager.Count() - 1)->state != JobState::FINISHED; ++i)
        Pump(50);
    Pump(300);
    Save(frame, "undone");

    // The View and Help menus, with their access keys: each found by one of
    // its commands.
    for (const auto& [member, name] :
         {std::pair{kCmdToggleAddressBar, "view-menu"}, std::pair{kCmdTemplateHelp, "help-menu"}}) {
        QMenu* menu = nullptr;
        for (QAction* entry : frame.menuBar()->actions()) {
            if (entry->menu() != nullptr && entry->menu()->actions().contains(frame.Action(member)))
                menu = entry->menu();
        }
        if (menu == nullptr) continue;
        const QString shot = QString::fromLatin1(name);
        QTimer::singleShot(600, [shot] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                SaveScreen(shot);
                popup->close();
            }
        });
        // Below its title, as a click on the title opens it.
        QMenuBar* bar = frame.menuBar();
        menu->popup(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).bottomLeft()));
        Pump(1000);
    }

    // Jobs left scheduled, as after a restart: nothing runs, the status bar
    // asks for Start, and a job that never ran shows no percent.
    auto waiting = MakeJob(manager, JobOperation::COPY, {home + "/Music"}, usb + "/Music");
    waiting->state = JobState::NEW;
    const int waitingRow = scheduler.AddJob(std::move(waiting));
    manager.Schedule(*manager.At(waitingRow));
    manager.Schedule(*manager.At(2));
    frame.JobView().Model().Reload();
    frame.JobView().SelectRow(-1);
    frame.UpdateCommandStates();
    Pump(300);
    Save(frame, "jobs-waiting");

    // A file handed over on the command line while files are hidden: shown
    // and selected as itself, with Show Files switched on for it.
    frame.FolderView().SetShowFiles(false);
    Pump(300);
    frame.ShowPaths({home + "/Photos/2024/img_1003.jpg"});
    Pump(800);
    Save(frame, "show-file");

    // The encryption choices on their options pages, as Properties shows a
    // job that made them: check-only decryption, the older format, the
    // traditional zip cipher.
    const std::tuple<JobOperation, JobFlags, const char*> choices[] = {
        {JobOperation::DECRYPT, CHECK_ONLY, "wizard-decrypt-check-only"},
        {JobOperation::ENCRYPT, ENCRYPT_FORMAT_1, "wizard-encrypt-older-format"},
        {JobOperation::COMPRESS, ZIP_TRADITIONAL_ENCRYPTION, "wizard-compress-zip-encryption"},
    };
    for (const auto& [operation, bit, name] : choices) {
        auto job = MakeJob(manager, operation, {home + "/Documents"});
        if (operation != JobOperation::COMPRESS) job->identifier = "Private";
        job->password = "secret";
        if (operation == JobOperation::COMPRESS) job->SetFlag(ARCHIVE_ENCRYPT, true);
        job->SetFlag(bit, true);
        auto wizard = CreateJobWizard(*job, false, app.WizardServices(), &frame);
        wizard->show();
        wizard->next();  // from the Source page to the options
        Pump(200);
        Save(*wizard, name);
        wizard->reject();
    }

    frame.close();
    return 0;
}
