#include "app/KestrovaneFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>

#include "app/AppIcons.h"
#include "app/CommandLineRequest.h"
#include "app/DesktopNotifier.h"
#include "app/FrameCommandTable.h"
#include "app/JobListModel.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/LauncherProgress.h"
#include "app/OpenHistoryStore.h"
#include "app/dialogs/AboutDialog.h"
#include "app/dialogs/TemplateHelpDialog.h"
#include "app/tree/AddressBar.h"
#include "app/tree/FileClipboard.h"
#include "app/tree/FileJobPlan.h"
#include "app/tree/FolderTreeView.h"
#include "app/tree/FolderView.h"
#include "app/tree/PathText.h"
#include "jobs/JobText.h"
#include "platform/Path.h"

namespace kv::app {

namespace {

struct OperationCommand {
    CommandId id;
    JobOperation operation;
};

// The Edit commands that create a job from the chosen paths.
constexpr OperationCommand kOperationCommands[] = {
    {kCmdDeleteItems, JobOperation::DELETE},      {kCmdClean, JobOperation::CLEAN},
    {kCmdShrink, JobOperation::SHRINK},           {kCmdRename, JobOperation::RENAME},
    {kCmdEncrypt, JobOperation::ENCRYPT},         {kCmdDecrypt, JobOperation::DECRYPT},
    {kCmdCompress, JobOperation::COMPRESS},       {kCmdDecompress, JobOperation::DECOMPRESS},
    {kCmdEncryptName, JobOperation::ENCRYPTNAME}, {kCmdDecryptName, JobOperation::DECRYPTNAME}};

// Where an installed program finds its user guide (the README).
QString InstalledGuide() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/doc/kestrovane/README.md"));
}

// The user guide to open: the installed one, else the one of the source
// tree the program was built from (a build folder); empty: none.
QString UserGuideFile() {
    for (const QString& path : {InstalledGuide(), QStringLiteral(KV_SOURCE_README)}) {
        if (QFileInfo(path).isFile()) return path;
    }
    return QString();
}

// What a folder command needs every chosen item to allow (0: nothing).
unsigned NeededAttribute(int id) {
    switch (id) {
        case kCmdCopy:
            return CFolderTreeModel::kCanCopy;
        case kCmdCut:
            return CFolderTreeModel::kCanMove;
        case kCmdDeleteItems:
            return CFolderTreeModel::kCanDelete;
        case kCmdRename:
            return CFolderTreeModel::kCanRename;
        default:
            return 0;
    }
}

// The clipboard's data; null when it offers none.
const QMimeData* ClipboardData() {
    return QGuiApplication::clipboard()->mimeData();
}

}  // namespace

CKestrovaneFrame::CKestrovaneFrame(CKestrovaneApp& app, const QString& rootFolder, QWidget* parent)
    : QMainWindow(parent), app_(app) {
    setWindowTitle(tr("Quillhaven Kestrovane"));
    setWindowIcon(CAppIcons::Get(CAppIcons::kApplication));
    context_.Load(app_.Settings());
    placement_.Load(app_.Settings());
    app_.Prompter().SetParent(this);

    CFolderTreeModel::Setup setup;
    setup.fileSystem = &app_.Manager().FileSystem();
    setup.volumes = &app_.Manager().Volumes();
    setup.homeFolder = rootFolder.isEmpty() ? std::string() : QStringToPath(rootFolder);
    setup.passwords = &app_.Passwords();
    setup.showCheckbox = context_.showCheckbox != 0;
    setup.showFiles = context_.showFiles != 0;
    folderView_ = new CFolderView(std::move(setup));
    addressBar_ =
        new CAddressBar(nullptr, &app_.Manager().FileSystem(), folderView_->model()->HomeFolder());
    folderView_->ConnectAddressBar(addressBar_);
    COpenHistoryStore history;
    history.Load(app_.Settings());
    QStringList entries;
    for (const std::string& path : history.Entries()) entries << PathToQString(path);
    addressBar_->setHistory(entries);
    // Folders that jobs create or remove show up in the tree.
    app_.Manager().SetFolderNotifier(folderView_->FolderChangeHook());
    jobView_ = new CJobView(app_);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->addWidget(folderView_);
    splitter_->addWidget(jobView_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setCollapsible(0, true);
    splitter_->setCollapsible(1, false);
    setCentralWidget(splitter_);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    ApplyViewSwitches();

    connect(jobView_, &CJobView::commandStatesChanged, this,
            &CKestrovaneFrame::UpdateCommandStates);
    connect(jobView_, &CJobView::statusText, this,
            [this](int pane, const QString& text) { StatusPane(pane).setText(text); });
    ConnectFolderView();
    // Notifications and the launcher entry follow the jobs.
    ConnectDesktop();
    // The clipboard is asked once per change, not on every enabling pass:
    // reading it may wait for the program that owns it.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        const QMimeData* data = ClipboardData();
        clipboardHasFiles_ = data != nullptr && OffersFileList(*data);
        UpdateCommandStates();
    });
    const QMimeData* data = ClipboardData();
    clipboardHasFiles_ = data != nullptr && OffersFileList(*data);
    UpdateCommandStates();
}

CKestrovaneFrame::~CKestrovaneFrame() {
    app_.Manager().SetFolderNotifier({});
    app_.Prompter().SetParent(nullptr);
}

QAction* CKestrovaneFrame::Action(CommandId id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QAction* CKestrovaneFrame::AddCommand(CommandId id, const QString& text, const QKeySequence& key) {
    auto* action = new QAction(text, this);
    action->setData(int(id));
    if (!key.isEmpty()) action->setShortcut(key);
    // Shortcuts keep working while the menu bar is hidden.
    addAction(action);
    actions_[id] = action;
    return action;
}

void CKestrovaneFrame::CreateActions() {
    for (const FrameCommand& command : CFrameCommandTable::All()) {
        QString text = command.text ? tr(command.text) : QString();
        if (command.keyLabel) text += "\t" + tr(command.keyLabel);
        QAction* action = AddCommand(command.id, text, QKeySequence(command.key));
        if (command.toolTip) action->setToolTip(tr(command.toolTip));
        if (command.icon >= 0) action->setIcon(CAppIcons::Get(command.icon));
        action->setCheckable(command.checkable);
        if (command.checkable) {
            const CommandId id = command.id;
            connect(action, &QAction::triggered, this, [this, id] { ToggleSwitch(id); });
        }
    }

    // Job
    connect(Action(kCmdStart), &QAction::triggered, jobView_, &CJobView::Start);
    connect(Action(kCmdPause), &QAction::triggered, jobView_, &CJobView::Pause);
    connect(Action(kCmdRestart), &QAction::triggered, jobView_, &CJobView::Restart);
    connect(Action(kCmdDrivers), &QAction::triggered, jobView_, &CJobView::ChangeDrives);
    connect(Action(kCmdMoveUp), &QAction::triggered, jobView_, &CJobView::MoveUp);
    connect(Action(kCmdMoveDown), &QAction::triggered, jobView_, &CJobView::MoveDown);
    connect(Action(kCmdLocateSource), &QAction::triggered, this, [this] { LocateSource(); });
    connect(Action(kCmdDeleteJob), &QAction::triggered, jobView_, &CJobView::Delete);
    connect(Action(kCmdProperties), &QAction::triggered, jobView_, &CJobView::Properties);
    connect(Action(kCmdShowErrors), &QAction::triggered, jobView_, &CJobView::ShowErrors);
    // The conflicts a job set aside for the user.
    connect(Action(kCmdResolveConflicts), &QAction::triggered, jobView_,
            &CJobView::ResolveConflicts);
    connect(Action(kCmdUndo), &QAction::triggered, jobView_, &CJobView::Undo);
    connect(Action(kCmdRefresh), &QAction::triggered, folderView_, &CFolderView::Refresh);
    connect(Action(kCmdExit), &QAction::triggered, this, &QWidget::close);

    // Edit
    connect(Action(kCmdCut), &QAction::triggered, this,
            [this] { PutSelectionOnClipboard(kDropMove); });
    connect(Action(kCmdCopy), &QAction::triggered, this,
            [this] { PutSelectionOnClipboard(kDropCopy); });
    connect(Action(kCmdPaste), &QAction::triggered, this,
            [this] { PasteInto(folderView_->SelectedFolder()); });
    for (const OperationCommand& command : kOperationCommands) {
        const JobOperation operation = command.operation;
        connect(Action(command.id), &QAction::triggered, this,
                [this, operation] { CreateOperationJob(operation); });
    }
    connect(Action(kCmdDeleteKey), &QAction::triggered, this, &CKestrovaneFrame::DeleteKey);
    connect(Action(kCmdDeletePermanentlyKey), &QAction::triggered, this,
            &CKestrovaneFrame::DeletePermanentlyKey);

    // View
    connect(Action(kCmdClearSelection), &QAction::triggered, folderView_,
            &CFolderView::ClearSelection);
    // Ctrl+G is the address bar's own go command; the window holds the same
    // action so that the key works wherever the focus is.
    QAction* go = addressBar_->goAction();
    go->setData(int(kCmdGo));
    addAction(go);
    actions_[kCmdGo] = go;

    // Help
    connect(Action(kCmdAbout), &QAction::triggered, this, [this] { ShowAboutDialog(this); });
    // Template Help and the user guide.
    connect(Action(kCmdTemplateHelp), &QAction::triggered, this,
            [this] { ShowTemplateHelp(this); });
    connect(Action(kCmdUserGuide), &QAction::triggered, this, [this] {
        const QString guide = UserGuideFile();
        if (guide.isEmpty())
            StatusPane(0).setText(tr("The user guide is not installed: %1").arg(InstalledGuide()));
        else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
            StatusPane(0).setText(tr("No program opens the user guide %1").arg(guide));
    });
}

void CKestrovaneFrame::CreateMenus() {
    auto fill = [this](QMenu* menu, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(Action(CommandId(id)));
        }
        connect(menu, &QMenu::aboutToShow, this, &CKestrovaneFrame::UpdateCommandStates);
    };
    jobMenu_ = menuBar()->addMenu(tr("&Job"));
    fill(jobMenu_, {kCmdStart, kCmdPause, kCmdRestart, 0, kCmdDrivers, 0, kCmdMoveUp, kCmdMoveDown,
                    0, kCmdLocateSource, 0, kCmdUndo, kCmdDeleteJob, 0, kCmdProperties,
                    kCmdShowErrors, kCmdResolveConflicts, 0, kCmdExit});
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    fill(edit, {kCmdCut, kCmdCopy, kCmdPaste, 0, kCmdDeleteItems, kCmdClean, kCmdShrink, 0,
                kCmdRename, 0, kCmdEncrypt, kCmdDecrypt, 0, kCmdCompress, kCmdDecompress, 0,
                kCmdEncryptName, kCmdDecryptName});
    QMenu* view = menuBar()->addMenu(tr("&View"));
    fill(view, {kCmdToggleMenu, kCmdToggleToolBar, kCmdToggleAddressBar, kCmdToggleStatus, 0,
                kCmdShowCheckbox, kCmdShowFiles, kCmdClearSelection, 0, kCmdRefresh, 0,
                kCmdNotifications});
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    fill(help, {kCmdTemplateHelp, kCmdUserGuide, 0, kCmdAbout});

    // The job list's shortcut menu repeats the Job menu without the keys.
    jobContextMenu_ = new QMenu(tr("Job"), this);
    const int entries[] = {kCmdStart,
                           kCmdPause,
                           kCmdRestart,
                           0,
                           kCmdDrivers,
                           0,
                           kCmdMoveUp,
                           kCmdMoveDown,
                           0,
                           kCmdLocateSource,
                           0,
                           kCmdUndo,
                           kCmdDeleteJob,
                           0,
                           kCmdProperties,
                           kCmdShowErrors,
                           kCmdResolveConflicts};
    for (int id : entries) {
        if (id == 0) {
            jobContextMenu_->addSeparator();
            continue;
        }
        QAction* command = Action(CommandId(id));
        // The entry shows the command's text without its key.
        const FrameCommand* row = CFrameCommandTable::Find(CommandId(id));
        QAction* entry = jobContextMenu_->addAction(tr(row->text));
        entry->setData(id);
        connect(entry, &QAction::triggered, command, &QAction::trigger);
    }
    connect(jobContextMenu_, &QMenu::aboutToShow, this, [this] {
        UpdateCommandStates();
        for (QAction* entry : jobContextMenu_->actions()) {
            if (!entry->isSeparator())
                entry->setEnabled(Action(CommandId(entry->data().toInt()))->isEnabled());
        }
    });
    jobView_->SetContextMenu(jobContextMenu_);
}

void CKestrovaneFrame::CreateToolBar() {
    toolBar_ = addToolBar(tr("Toolbar"));
    toolBar_->setObjectName(QStringLiteral("MainToolBar"));
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setMovable(false);
    toolBar_->toggleViewAction()->setVisible(false);
    // The address bar is a band of its own below the buttons.
    addToolBarBreak();
    addressToolBar_ = addToolBar(tr("Address"));
    addressToolBar_->setObjectName(QStringLiteral("AddressBar"));
    addressToolBar_->setMovable(false);
    addressToolBar_->toggleViewAction()->setVisible(false);
    addressToolBar_->addWidget(addressBar_);
    setContextMenuPolicy(Qt::NoContextMenu);
    const int buttons[] = {kCmdCopy,        kCmdCut,    0,
                           kCmdPaste,       0,          kCmdDeleteItems,
                           kCmdClean,       kCmdShrink, 0,
                           kCmdRename,      0,          kCmdEncrypt,
                           kCmdDecrypt,     0,          kCmdCompress,
                           kCmdDecompress,  0,          kCmdEncryptName,
                           kCmdDecryptName, 0,          kCmdStart,
                           kCmdPause};
    for (int id : buttons) {
        if (id == 0)
            toolBar_->addSeparator();
        else
            toolBar_->addAction(Action(CommandId(id)));
    }
}

void CKestrovaneFrame::CreateStatusBar() {
    filePane_ = new QLabel(this);
    filePane_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    errorPane_ = new QLabel(this);
    errorPane_->setFixedWidth(int(400 * logicalDpiX() / 96.0 + 0.5));
    statusBar()->addWidget(filePane_, 1);
    statusBar()->addPermanentWidget(errorPane_);
    // What the folder commands act on, beside the running job's file.
    choicePane_ = new QLabel(this);
    choicePane_->setObjectName(QStringLiteral("choicePane"));
    statusBar()->insertPermanentWidget(1, choicePane_);
}

void CKestrovaneFrame::ApplyViewSwitches() {
    menuBar()->setVisible(context_.showMenu != 0);
    toolBar_->setVisible(context_.showToolBar != 0);
    addressToolBar_->setVisible(context_.showAddressBar != 0);
    statusBar()->setVisible(context_.showStatus != 0);
    folderView_->SetShowCheckbox(context_.showCheckbox != 0);
    folderView_->SetShowFiles(context_.showFiles != 0);
}

void CKestrovaneFrame::ApplySplitter() {
    const int total = std::max(splitter_->width(), context_.folderViewPos + 100);
    if (context_.folderViewShrinked != 0)
        splitter_->setSizes({0, total});
    else
        splitter_->setSizes({context_.folderViewPos, total - context_.folderViewPos});
}

void CKestrovaneFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!splitterApplied_) {
        splitterApplied_ = true;
        ApplySplitter();
    }
}

void CKestrovaneFrame::ShowWithPlacement() {
    if (placement_.HasRectangle()) {
        // Within the screens as they are now, whatever was stored.
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens << screen->availableGeometry();
        setGeometry(placement_.FittedRectangle(screens));
    } else {
        resize(1000, 700);
    }
    switch (placement_.showCmd) {
        case CWindowPlacement::kShowMaximized:
            showMaximized();
            break;
        case CWindowPlacement::kShowMinimized:
            if (placement_.flags & CWindowPlacement::kRestoreToMaximized) showMaximized();
            showMinimized();
            break;
        default:
            show();
            break;
    }
    // Apply the pane extent once the window has its final size.
    ApplySplitter();
}

void CKestrovaneFrame::UpdateCommandStates() {
    if (closed_) return;
    const CJobView& jobs = *jobView_;
    auto set = [this](CommandId id, bool enabled) { Action(id)->setEnabled(enabled); };
    set(kCmdStart, jobs.CanStart());
    set(kCmdPause, jobs.CanPause());
    set(kCmdRestart, jobs.CanRestart());
    set(kCmdDrivers, jobs.CanChangeDrives());
    set(kCmdMoveUp, jobs.CanMoveUp());
    set(kCmdMoveDown, jobs.CanMoveDown());
    set(kCmdLocateSource, jobs.CanLocateSource());
    set(kCmdDeleteJob, jobs.CanDelete());
    set(kCmdProperties, jobs.CanEditProperties());
    set(kCmdShowErrors, jobs.CanShowErrors());
    set(kCmdResolveConflicts, jobs.CanResolveConflicts());
    set(kCmdUndo, jobs.CanUndo());
    ShowWaitingHint();

    const bool chosen = folderView_->SelectionCount() > 0;
    for (const OperationCommand& command : kOperationCommands) set(command.id, chosen);
    // Copy, Cut, Delete and Rename also need every chosen item to allow it.
    set(kCmdCopy, folderView_->SelectionAllows(CFolderTreeModel::kCanCopy));
    set(kCmdCut, folderView_->SelectionAllows(CFolderTreeModel::kCanMove));
    set(kCmdDeleteItems, folderView_->SelectionAllows(CFolderTreeModel::kCanDelete));
    set(kCmdRename, folderView_->SelectionAllows(CFolderTreeModel::kCanRename));
    set(kCmdPaste, !folderView_->SelectedFolder().empty() && clipboardHasFiles_);
    set(kCmdClearSelection, context_.showCheckbox != 0);
    choicePane_->setText(folderView_->ChoiceText());

    Action(kCmdToggleMenu)->setChecked(context_.showMenu != 0);
    Action(kCmdToggleToolBar)->setChecked(context_.showToolBar != 0);
    Action(kCmdToggleAddressBar)->setChecked(context_.showAddressBar != 0);
    Action(kCmdToggleStatus)->setChecked(context_.showStatus != 0);
    Action(kCmdShowCheckbox)->setChecked(context_.showCheckbox != 0);
    Action(kCmdShowFiles)->setChecked(context_.showFiles != 0);
    Action(kCmdNotifications)->setChecked(context_.notifications != 0);
}

void CKestrovaneFrame::ToggleSwitch(CommandId id) {
    switch (id) {
        case kCmdToggleMenu:
            context_.showMenu = !context_.showMenu;
            break;
        case kCmdToggleToolBar:
            context_.showToolBar = !context_.showToolBar;
            break;
        case kCmdToggleStatus:
            context_.showStatus = !context_.showStatus;
            break;
        case kCmdToggleAddressBar:
            context_.showAddressBar = !context_.showAddressBar;
            break;
        case kCmdShowCheckbox:
            context_.showCheckbox = !context_.showCheckbox;
            break;
        case kCmdShowFiles:
            context_.showFiles = !context_.showFiles;
            break;
        case kCmdNotifications:
            context_.notifications = !context_.notifications;
            break;
        default:
            return;
    }
    ApplyViewSwitches();
    // The rebuilt tree shows again where the address bar points (a file's
    // folder once files are hidden: the switch just chosen stays).
    if ((id == kCmdShowCheckbox || id == kCmdShowFiles) && !addressBar_->text().trimmed().isEmpty())
        folderView_->Navigate(QStringToPath(addressBar_->text().trimmed()), true);
    UpdateCommandStates();
}

void CKestrovaneFrame::ConnectFolderView() {
    connect(folderView_, &CFolderView::selectionChanged, this,
            &CKestrovaneFrame::UpdateCommandStates);
    connect(folderView_, &CFolderView::editCommandRequested, this, [this](int id) {
        UpdateCommandStates();
        QAction* action = Action(CommandId(id));
        if (action == nullptr) return;
        if (action->isEnabled())
            action->trigger();
        else
            SayWhyNotDone(NeededAttribute(id));
    });
    connect(folderView_, &CFolderView::pasteRequested, this,
            [this](const QString& folder) { PasteInto(QStringToPath(folder)); });
    connect(folderView_, &CFolderView::filesDropped, this,
            [this](const QStringList& paths, const QString& folder, int effect) {
                FileList list;
                for (const QString& path : paths) list.paths.push_back(QStringToPath(path));
                list.effect = effect;
                CreateCopyOrMoveJob(CFileJobPlan::FromList(std::move(list), QStringToPath(folder)));
            });
    connect(folderView_, &CFolderView::navigationFinished, this,
            [this](const QString&, bool reached) { OnNavigationFinished(reached); });
    // Navigation: "Show Files" switched on to show a file given or typed.
    connect(folderView_, &CFolderView::showFilesChanged, this, [this](bool on) {
        context_.showFiles = on ? 1 : 0;
        Action(kCmdShowFiles)->setChecked(on);
    });
    // Navigation: what a job made or removed shows in the tree once it ends
    // (folders it makes while running come through the folder notifier).
    connect(&jobView_->Model(), &CJobListModel::jobEnded, this, [this](int row) {
        const CJob* job = app_.Manager().At(row);
        if (job == nullptr) return;
        // A COPY leaves its sources as they were; every other job may have
        // changed, moved or removed them.
        std::vector<std::string> paths;
        if (job->operation != JobOperation::COPY) paths = job->sources;
        if (!job->target.empty()) paths.push_back(job->target);
        folderView_->RefreshAfterJob(paths);
    });
    connect(folderView_, &CFolderView::backupDriveChanged, this,
            [this](const QString& drive) { jobView_->SetBackupDrive(QStringToPath(drive)); });
    jobView_->SetBackupDrive(folderView_->BackupDrive());
}

void CKestrovaneFrame::CreateOperationJob(JobOperation operation, bool toTrash) {
    std::vector<std::string> sources;
    const CFolderView::Choice choice = folderView_->GetChoice(&sources);
    if (choice == CFolderView::Choice::kNone) {
        SayWhyNotDone(0);
        return;
    }
    // A cancelled wizard or a refused job keeps the checks for another try.
    if (jobView_->CreateJob(operation, sources, {}, toTrash) &&
        choice == CFolderView::Choice::kChecked)
        folderView_->ClearSelection();
}

void CKestrovaneFrame::SayWhyNotDone(unsigned attribute) {
    const QString why = folderView_->WhyNotAllowed(attribute);
    if (why.isEmpty()) return;
    // In the status bar when it is shown; else in a message, never silent.
    if (context_.showStatus != 0)
        statusBar()->showMessage(why, 10000);
    else
        app_.Prompter().Inform(why.toStdString());
}

void CKestrovaneFrame::ClearChecksUsedBy(std::vector<std::string> sources) {
    std::vector<std::string> checked;
    if (folderView_->GetChoice(&checked) != CFolderView::Choice::kChecked) return;
    std::sort(sources.begin(), sources.end());
    std::sort(checked.begin(), checked.end());
    if (sources == checked) folderView_->ClearSelection();
}

void CKestrovaneFrame::PutSelectionOnClipboard(int effect) {
    std::vector<std::string> paths;
    if (!folderView_->GetSelection(&paths)) {
        SayWhyNotDone(0);
        return;
    }
    auto* data = new QMimeData;
    WriteFileList(paths, effect, data);
    QGuiApplication::clipboard()->setMimeData(data);
}

void CKestrovaneFrame::PasteInto(const std::string& folder) {
    const QMimeData* data = ClipboardData();
    if (folder.empty() || data == nullptr) return;
    CreateCopyOrMoveJob(CFileJobPlan::FromMimeData(*data, folder, app_.Manager().FileSystem()));
}

void CKestrovaneFrame::CreateCopyOrMoveJob(const CFileJobPlan& plan) {
    // A target inside a source goes on to the job's own checks, which refuse
    // it with their message; only entries left out are told here.
    if (plan.verdict() != CFileJobPlan::Verdict::kTargetInsideSource) {
        const QString message = plan.Message();
        if (!message.isEmpty()) app_.Prompter().Inform(message.toStdString());
    }
    if (plan.verdict() == CFileJobPlan::Verdict::kNothingToDo) return;
    // Checked items copied, cut or dragged from the tree made this job.
    if (jobView_->CreateJob(plan.effect() == kDropMove ? JobOperation::MOVE : JobOperation::COPY,
                            plan.sources(), plan.target()))
        ClearChecksUsedBy(plan.sources());
}

void CKestrovaneFrame::LocateSource() {
    const std::string path = QStringToPath(jobView_->SourceToLocate());
    if (path.empty()) return;
    // The source itself is selected, never its folder in its place: a file
    // needs the tree to show files.
    IFileSystem& fs = app_.Manager().FileSystem();
    const bool file = fs.Exists(path) && !fs.IsDirectory(path);
    if (file && !folderView_->ShowFiles()) ToggleSwitch(kCmdShowFiles);
    folderView_->Navigate(path, true);
}

bool CKestrovaneFrame::ShowPaths(const std::vector<std::string>& given) {
    // What does not exist is left out; the first that does is selected.
    IFileSystem& fs = app_.Manager().FileSystem();
    std::vector<std::string> paths;
    for (const std::string& path : given)
        if (fs.Exists(path)) paths.push_back(path);
    if (paths.empty()) return false;
    // A file is shown as itself, never through its folder: the folder would
    // be what the next command acts on. "Show Files" goes on before any
    // path is checked, as switching it drops every check mark.
    for (const std::string& path : paths) {
        if (!fs.IsDirectory(path)) {
            folderView_->SetShowFiles(true);
            break;
        }
    }
    if (!folderView_->ShowCheckbox()) return folderView_->Navigate(paths.front(), true, true);
    // Each path is reached (and checked) in turn; the first is selected last.
    pathsToCheck_.assign(paths.begin(), paths.end());
    firstPathToShow_ = paths.front();
    ShowNextPath();
    return true;
}

void CKestrovaneFrame::ShowNextPath() {
    while (!pathsToCheck_.empty()) {
        const std::string path = pathsToCheck_.front();
        pathsToCheck_.pop_front();
        awaitingCheck_ = true;
        if (folderView_->Navigate(path, true, true)) return;
        awaitingCheck_ = false;
    }
    if (!firstPathToShow_.empty()) {
        const std::string first = std::move(firstPathToShow_);
        firstPathToShow_.clear();
        folderView_->Navigate(first, true, true);
    }
}

void CKestrovaneFrame::OnNavigationFinished(bool reached) {
    if (!awaitingCheck_) return;
    awaitingCheck_ = false;
    if (reached) {
        const QModelIndex current = folderView_->treeView()->currentIndex();
        folderView_->model()->setData(current, Qt::Checked, Qt::CheckStateRole);
    }
    ShowNextPath();
}

void CKestrovaneFrame::DeleteKey() {
    if (jobView_->hasFocus()) {
        jobView_->Delete();
    } else if (folderView_->treeView()->hasFocus()) {
        // The same rule as the Edit menu's Delete.
        UpdateCommandStates();
        if (Action(kCmdDeleteItems)->isEnabled())
            CreateOperationJob(JobOperation::DELETE);
        else
            SayWhyNotDone(CFolderTreeModel::kCanDelete);
    }
}

void CKestrovaneFrame::DeletePermanentlyKey() {
    if (!folderView_->treeView()->hasFocus()) return;
    UpdateCommandStates();
    if (!Action(kCmdDeleteItems)->isEnabled()) {
        SayWhyNotDone(CFolderTreeModel::kCanDelete);
        return;
    }
    const QString question =
        tr("Delete permanently? The selected files and folders will not go to the Trash and "
           "cannot be restored.");
    if (!app_.Prompter().Confirm(question.toStdString())) return;
    CreateOperationJob(JobOperation::DELETE, false);
}

void CKestrovaneFrame::SaveSettings() {
    const QList<int> sizes = splitter_->sizes();
    if (!sizes.isEmpty() && sizes.first() == 0) {
        context_.folderViewShrinked = 1;
    } else if (!sizes.isEmpty()) {
        context_.folderViewShrinked = 0;
        context_.folderViewPos = sizes.first();
    }
    context_.Save(app_.Settings());
    COpenHistoryStore history;
    for (const QString& path : addressBar_->history()) history.Add(QStringToPath(path));
    history.Save(app_.Settings());
    placement_.showCmd = isMinimized()   ? CWindowPlacement::kShowMinimized
                         : isMaximized() ? CWindowPlacement::kShowMaximized
                                         : CWindowPlacement::kShowNormal;
    placement_.flags = isMaximized() ? CWindowPlacement::kRestoreToMaximized : 0;
    const QRect normal = normalGeometry();
    if (normal.isValid()) {
        placement_.left = normal.left();
        placement_.top = normal.top();
        placement_.right = normal.left() + normal.width();
        placement_.bottom = normal.top() + normal.height();
    }
    placement_.Save(app_.Settings());
}

// A new job from outside the window (`kestrovane --new-job`).
bool CKestrovaneFrame::OpenNewJobWizard(JobOperation operation,
                                        const std::vector<std::string>& sources,
                                        const std::string& target) {
    if (sources.empty()) return false;
    IFileSystem& fs = app_.Manager().FileSystem();
    for (const std::string& source : sources) {
        // A file manager's selection can be gone by the time the menu runs;
        // a job over the rest would quietly do less than was asked.
        if (!fs.Exists(source)) {
            app_.Prompter().Inform(tr("%1 does not exist; no job was made.")
                                       .arg(PathForDisplay(source))
                                       .toStdString());
            return false;
        }
    }
    std::string folder = target;
    if ((operation == JobOperation::COPY || operation == JobOperation::MOVE) && folder.empty()) {
        QFileDialog chooser(this, operation == JobOperation::COPY ? tr("Copy to") : tr("Move to"),
                            PathToQString(path::Parent(sources.front())));
        chooser.setObjectName(QStringLiteral("newJobTarget"));
        chooser.setFileMode(QFileDialog::Directory);
        chooser.setOption(QFileDialog::ShowDirsOnly, true);
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
        folder = QStringToPath(chooser.selectedFiles().front());
    }
    raise();
    activateWindow();
    return jobView_->CreateJob(operation, sources, folder);
}

void CKestrovaneFrame::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        // A running job stops keeping its state, so the next start continues
        // it; the job list is saved; then the window's own settings.
        app_.Close();
        // The launcher entry no longer shows a bar or a badge.
        launcher_->Clear();
        SaveSettings();
        app_.Settings().Flush();
        closed_ = true;
    }
    event->accept();
}

// Desktop notifications and the launcher entry's progress.
void CKestrovaneFrame::ConnectDesktop() {
    notifier_ = new CDesktopNotifier(QDBusConnection::sessionBus(), this);
    launcher_ = std::make_unique<CLauncherProgress>();
    CJobListModel& model = jobView_->Model();
    connect(&model, &CJobListModel::jobEnded, this, &CKestrovaneFrame::NotifyJobEnded);
    // Progress reports come at most every 200 ms; the entry is sent only
    // when what it shows changed.
    connect(&model, &CJobListModel::progressText, this, &CKestrovaneFrame::UpdateLauncher);
    connect(&model, &CJobListModel::jobStatesChanged, this, &CKestrovaneFrame::UpdateLauncher);
    connect(notifier_, &CDesktopNotifier::showJobRequested, this, &CKestrovaneFrame::ShowJob);
    UpdateLauncher();
}

void CKestrovaneFrame::NotifyJobEnded(int row) {
    // The user working in the window (or one of its dialogs) sees the end
    // in the list.
    if (closed_ || context_.notifications == 0 || QApplication::activeWindow() != nullptr) return;
    const CJob* job = app_.Manager().At(row);
    CDesktopNotifier::Notice notice;
    if (job == nullptr || !CDesktopNotifier::NoticeFor(*job, &notice)) return;
    notifier_->Send(QString::fromStdString(job->id), notice);
}

void CKestrovaneFrame::UpdateLauncher() {
    if (closed_) return;
    const CJobManager& manager = app_.Manager();
    int progress = -1;
    int waiting = 0;
    for (int index = 0; index < manager.Count(); ++index) {
        const CJob* job = manager.At(index);
        if (manager.IsRunning(*job)) {
            // A run that has not counted its work yet has done nothing.
            progress = HasCountedWork(*job, job->status) ? PercentTenths(*job) : 0;
        } else if (job->state == JobState::SCHEDULED) {
            ++waiting;
        }
    }
    launcher_->Show(progress, waiting);
}

void CKestrovaneFrame::BringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void CKestrovaneFrame::ShowJob(const QString& jobId) {
    const CJobManager& manager = app_.Manager();
    for (int index = 0; index < manager.Count(); ++index) {
        if (QString::fromStdString(manager.At(index)->id) != jobId) continue;
        BringToFront();
        jobView_->SelectRow(index);
        jobView_->setFocus();
        return;
    }
}

// One instance: a second `kestrovane` handed its command line over.
void CKestrovaneFrame::HandleCommandLine(const QStringList& arguments) {
    // The sender read the command line and made its paths absolute.
    const CCommandLineRequest request = CCommandLineRequest::Parse(arguments, std::string("/"));
    BringToFront();
    if (request.kind() == CCommandLineRequest::Kind::kNewJob) {
        // The wizard runs its own event loop: opened from the loop, not
        // inside the request, whose answer the sender waits for.
        QTimer::singleShot(0, this, [this, request] {
            OpenNewJobWizard(request.operation(), request.paths(), request.target());
        });
        return;
    }
    if (request.kind() != CCommandLineRequest::Kind::kShowPaths) return;
    std::vector<std::string> paths;
    for (const std::string& given : request.paths()) {
        const std::string resolved = folderView_->ResolveTypedPath(given);
        if (!resolved.empty()) paths.push_back(resolved);
    }
    ShowPaths(paths);
}

// Jobs left scheduled wait for Start: the status bar says so while none runs.
void CKestrovaneFrame::ShowWaitingHint() {
    const int waiting = jobView_->WaitingCount();
    QString hint;
    if (waiting == 1)
        hint = tr("1 job is waiting: press Start");
    else if (waiting > 1)
        hint = tr("%n jobs are waiting: press Start", nullptr, waiting);
    if (hint == waitingHint_) return;
    // The pane keeps a running job's last file; only the hint is replaced.
    if (!hint.isEmpty() || filePane_->text() == waitingHint_) filePane_->setText(hint);
    waitingHint_ = hint;
}

}  // namespace kv::app
