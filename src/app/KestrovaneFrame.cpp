#include "app/KestrovaneFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "app/AppIcons.h"
#include "app/FolderView.h"
#include "app/JobView.h"
#include "app/KestrovaneApp.h"
#include "app/dialogs/AboutDialog.h"

namespace kv::app {

namespace {

struct OperationCommand {
    CommandId id;
    JobOperation operation;
};

// The Edit commands that create a job from the chosen paths.
constexpr OperationCommand kOperationCommands[] = {
    {kCmdDeleteItems, DELETE},     {kCmdClean, CLEAN},           {kCmdShrink, SHRINK},
    {kCmdRename, RENAME},          {kCmdEncrypt, ENCRYPT},       {kCmdDecrypt, DECRYPT},
    {kCmdCompress, COMPRESS},      {kCmdDecompress, DECOMPRESS}, {kCmdEncryptName, ENCRYPTNAME},
    {kCmdDecryptName, DECRYPTNAME}};

// Local files offered by the clipboard, and whether they were cut.
struct ClipboardFiles {
    std::vector<std::string> paths;
    bool cut = false;
};

ClipboardFiles ReadClipboardFiles() {
    ClipboardFiles files;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files.paths.push_back(QDir::cleanPath(url.toLocalFile()).toStdString());
    }
    const QByteArray gnome = data->data(QStringLiteral("x-special/gnome-copied-files"));
    const QByteArray kde = data->data(QStringLiteral("application/x-kde-cutselection"));
    files.cut = gnome.startsWith("cut\n") || gnome == "cut" || kde.trimmed() == "1";
    return files;
}

}  // namespace

CKestrovaneFrame::CKestrovaneFrame(CKestrovaneApp& app, const QString& rootFolder, QWidget* parent)
    : QMainWindow(parent), app_(app) {
    setWindowTitle(tr("Quillhaven Kestrovane"));
    setWindowIcon(CAppIcons::Get(CAppIcons::kApplication));
    context_.Load(app_.Settings());
    placement_.Load(app_.Settings());
    app_.Prompter().SetParent(this);

    folderView_ = new CFolderView(rootFolder.isEmpty() ? QDir::homePath() : rootFolder);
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
    connect(folderView_, &CFolderView::selectionChanged, this,
            &CKestrovaneFrame::UpdateCommandStates);
    // The clipboard is asked once per change, not on every enabling pass:
    // reading it may wait for the program that owns it.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        clipboardHasFiles_ = !ReadClipboardFiles().paths.empty();
        UpdateCommandStates();
    });
    clipboardHasFiles_ = !ReadClipboardFiles().paths.empty();
    UpdateCommandStates();
}

CKestrovaneFrame::~CKestrovaneFrame() {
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
    // Job
    connect(AddCommand(kCmdStart, tr("Start"), QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, jobView_, &CJobView::Start);
    connect(AddCommand(kCmdPause, tr("Pause"), QKeySequence(Qt::CTRL | Qt::Key_P)),
            &QAction::triggered, jobView_, &CJobView::Pause);
    connect(AddCommand(kCmdRestart, tr("Restart")), &QAction::triggered, jobView_,
            &CJobView::Restart);
    connect(AddCommand(kCmdDrivers, tr("Drivers...")), &QAction::triggered, jobView_,
            &CJobView::ChangeDrives);
    connect(AddCommand(kCmdMoveUp, tr("Move Up"), QKeySequence(Qt::CTRL | Qt::Key_Up)),
            &QAction::triggered, jobView_, &CJobView::MoveUp);
    connect(AddCommand(kCmdMoveDown, tr("Move Down"), QKeySequence(Qt::CTRL | Qt::Key_Down)),
            &QAction::triggered, jobView_, &CJobView::MoveDown);
    connect(AddCommand(kCmdLocateSource, tr("Locate Source")), &QAction::triggered, this,
            [this] { folderView_->Locate(jobView_->SourceToLocate()); });
    // The Delete key belongs to command 40008; the menu entries only name it.
    connect(AddCommand(kCmdDeleteJob, tr("Delete...") + "\t" + tr("Delete")), &QAction::triggered,
            jobView_, &CJobView::Delete);
    connect(AddCommand(kCmdProperties, tr("Properties...")), &QAction::triggered, jobView_,
            &CJobView::Properties);
    connect(AddCommand(kCmdRefresh, tr("Refresh"), QKeySequence(Qt::Key_F5)), &QAction::triggered,
            folderView_, &CFolderView::Refresh);
    connect(AddCommand(kCmdExit, tr("Exit")), &QAction::triggered, this, &QWidget::close);

    // Edit
    connect(AddCommand(kCmdCut, tr("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X)), &QAction::triggered,
            this, [this] { CopyOrMoveToFolder(MOVE); });
    connect(AddCommand(kCmdCopy, tr("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C)),
            &QAction::triggered, this, [this] { CopyOrMoveToFolder(COPY); });
    connect(AddCommand(kCmdPaste, tr("Paste..."), QKeySequence(Qt::CTRL | Qt::Key_V)),
            &QAction::triggered, this, &CKestrovaneFrame::Paste);
    AddCommand(kCmdDeleteItems, tr("Delete...") + "\t" + tr("Delete"));
    AddCommand(kCmdClean, tr("Delete Empty Folders..."));
    AddCommand(kCmdShrink, tr("Shrink Folders..."));
    AddCommand(kCmdRename, tr("Rename..."));
    AddCommand(kCmdEncrypt, tr("Encrypt..."));
    AddCommand(kCmdDecrypt, tr("Decrypt..."));
    AddCommand(kCmdCompress, tr("Compress..."));
    AddCommand(kCmdDecompress, tr("Decompress..."));
    AddCommand(kCmdEncryptName, tr("Encrypt File Name..."));
    AddCommand(kCmdDecryptName, tr("Decrypt File Name..."));
    for (const OperationCommand& command : kOperationCommands) {
        const JobOperation operation = command.operation;
        connect(Action(command.id), &QAction::triggered, this,
                [this, operation] { CreateOperationJob(operation); });
    }
    connect(AddCommand(kCmdDeleteKey, QString(), QKeySequence(Qt::Key_Delete)), &QAction::triggered,
            this, &CKestrovaneFrame::DeleteKey);

    // View
    for (auto [id, text, key] :
         {std::tuple{kCmdToggleMenu, tr("Menu"), QKeySequence(Qt::CTRL | Qt::Key_M)},
          std::tuple{kCmdToggleToolBar, tr("Toolbar"), QKeySequence(Qt::CTRL | Qt::Key_T)},
          std::tuple{kCmdToggleStatus, tr("Status"), QKeySequence(Qt::CTRL | Qt::Key_B)},
          std::tuple{kCmdShowCheckbox, tr("Show Checkbox"), QKeySequence()},
          std::tuple{kCmdShowFiles, tr("Show Files"), QKeySequence()}}) {
        QAction* action = AddCommand(id, text, key);
        action->setCheckable(true);
        const CommandId command = id;
        connect(action, &QAction::triggered, this, [this, command] { ToggleSwitch(command); });
    }
    connect(AddCommand(kCmdClearSelection, tr("Clear Selection")), &QAction::triggered, folderView_,
            &CFolderView::ClearSelection);
    // Until the address bar arrives, Ctrl+G takes the keyboard to the folder view.
    connect(AddCommand(kCmdGo, QString(), QKeySequence(Qt::CTRL | Qt::Key_G)), &QAction::triggered,
            this, [this] { folderView_->Tree()->setFocus(); });

    // Help
    connect(AddCommand(kCmdAbout, tr("About Quillhaven Kestrovane...")), &QAction::triggered, this,
            [this] { ShowAboutDialog(this); });

    // The toolbar's tooltips (no other command has one).
    const std::pair<CommandId, QString> tips[] = {
        {kCmdCopy, tr("Copy the selected folders and files to the clipboard. If you want to copy "
                      "items, please perform copy on desired files, then select the target path "
                      "and paste.")},
        {kCmdCut, tr("Cut the selected folders and files to the clipboard. If you want to move "
                     "items, please perform cut on desired files, then select the target path and "
                     "paste.")},
        {kCmdPaste, tr("Paste the folders and files in clipboard to the selected folder. It will "
                       "create a copy job or move job according to the previous operations.")},
        {kCmdDeleteItems, tr("Delete the selected folders and files.")},
        {kCmdClean, tr("Clean empty folders. Empty folder: folder without files or folders.")},
        {kCmdShrink, tr("Shrink single path folders. You can delete the folders with only a "
                        "single file or delete the foldlers which are the only sub folder under a "
                        "folder.")},
        {kCmdRename, tr("Rename the selected folders and files recursively. You can choose to "
                        "rename only files or only folders. You can also specify the numbering "
                        "schema.")},
        {kCmdEncrypt, tr("Encrypt files in the selected folders and its sub folders.")},
        {kCmdDecrypt, tr("Decrypt files in the selected folders and its sub folders.")},
        {kCmdCompress, tr("Create archive from the selected folders and files recursively. You "
                          "can specify from which folder level to create the archive files for "
                          "each sub folders. You can also specify each archive file size to "
                          "create multiple files if a single folder is too large.")},
        {kCmdDecompress, tr("Decompress the archive files in the selected folders and sub "
                            "folders. The target folder for each archive is the same folder as "
                            "the archive file.")},
        {kCmdEncryptName, tr("Encrypt the name of the files and folders in the selected folders "
                             "and its sub folders.")},
        {kCmdDecryptName, tr("Decrypt the file names of files and folders in the selected "
                             "folders and its sub folders.")},
        {kCmdStart, tr("Start the selected job.")},
        {kCmdPause, tr("Pause the selected job.")},
    };
    for (const auto& [id, tip] : tips) Action(id)->setToolTip(tip);

    const std::pair<CommandId, int> icons[] = {{kCmdCopy, COPY},
                                               {kCmdCut, MOVE},
                                               {kCmdPaste, CAppIcons::kPaste},
                                               {kCmdDeleteItems, DELETE},
                                               {kCmdClean, CLEAN},
                                               {kCmdShrink, SHRINK},
                                               {kCmdRename, RENAME},
                                               {kCmdEncrypt, ENCRYPT},
                                               {kCmdDecrypt, DECRYPT},
                                               {kCmdCompress, COMPRESS},
                                               {kCmdDecompress, DECOMPRESS},
                                               {kCmdEncryptName, ENCRYPTNAME},
                                               {kCmdDecryptName, DECRYPTNAME},
                                               {kCmdStart, CAppIcons::kStart},
                                               {kCmdPause, CAppIcons::kPause}};
    for (const auto& [id, icon] : icons) Action(id)->setIcon(CAppIcons::Get(icon));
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
                    0, kCmdLocateSource, 0, kCmdDeleteJob, 0, kCmdProperties, 0, kCmdExit});
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    fill(edit, {kCmdCut, kCmdCopy, kCmdPaste, 0, kCmdDeleteItems, kCmdClean, kCmdShrink, 0,
                kCmdRename, 0, kCmdEncrypt, kCmdDecrypt, 0, kCmdCompress, kCmdDecompress, 0,
                kCmdEncryptName, kCmdDecryptName});
    QMenu* view = menuBar()->addMenu(tr("&View"));
    fill(view, {kCmdToggleMenu, kCmdToggleToolBar, kCmdToggleStatus, 0, kCmdShowCheckbox,
                kCmdShowFiles, kCmdClearSelection, 0, kCmdRefresh});
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    fill(help, {kCmdAbout});

    // The job list's shortcut menu repeats the Job menu without the keys.
    jobContextMenu_ = new QMenu(tr("Job"), this);
    const std::pair<int, QString> entries[] = {{kCmdStart, tr("Start")},
                                               {kCmdPause, tr("Pause")},
                                               {kCmdRestart, tr("Restart")},
                                               {0, {}},
                                               {kCmdDrivers, tr("Drivers...")},
                                               {0, {}},
                                               {kCmdMoveUp, tr("Move Up")},
                                               {kCmdMoveDown, tr("Move Down")},
                                               {0, {}},
                                               {kCmdLocateSource, tr("Locate Source")},
                                               {0, {}},
                                               {kCmdDeleteJob, tr("Delete...")},
                                               {0, {}},
                                               {kCmdProperties, tr("Properties...")}};
    for (const auto& [id, text] : entries) {
        if (id == 0) {
            jobContextMenu_->addSeparator();
            continue;
        }
        QAction* command = Action(CommandId(id));
        QAction* entry = jobContextMenu_->addAction(text);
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
}

void CKestrovaneFrame::ApplyViewSwitches() {
    menuBar()->setVisible(context_.showMenu != 0);
    toolBar_->setVisible(context_.showToolBar != 0);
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
        setGeometry(QRect(placement_.left, placement_.top, placement_.right - placement_.left,
                          placement_.bottom - placement_.top));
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

    const bool chosen = folderView_->SelectionCount() > 0;
    set(kCmdCopy, chosen);
    set(kCmdCut, chosen);
    for (const OperationCommand& command : kOperationCommands) set(command.id, chosen);
    set(kCmdPaste, folderView_->FolderSelected() && clipboardHasFiles_);
    set(kCmdClearSelection, context_.showCheckbox != 0);

    Action(kCmdToggleMenu)->setChecked(context_.showMenu != 0);
    Action(kCmdToggleToolBar)->setChecked(context_.showToolBar != 0);
    Action(kCmdToggleStatus)->setChecked(context_.showStatus != 0);
    Action(kCmdShowCheckbox)->setChecked(context_.showCheckbox != 0);
    Action(kCmdShowFiles)->setChecked(context_.showFiles != 0);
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
        case kCmdShowCheckbox:
            context_.showCheckbox = !context_.showCheckbox;
            break;
        case kCmdShowFiles:
            context_.showFiles = !context_.showFiles;
            break;
        default:
            return;
    }
    ApplyViewSwitches();
    UpdateCommandStates();
}

void CKestrovaneFrame::CreateOperationJob(JobOperation operation) {
    const std::vector<std::string> sources = folderView_->Selection();
    if (!sources.empty()) jobView_->CreateJob(operation, sources);
}

void CKestrovaneFrame::CopyOrMoveToFolder(JobOperation operation) {
    const std::vector<std::string> sources = folderView_->Selection();
    if (sources.empty()) return;
    const QString title = operation == MOVE ? tr("Move to Folder") : tr("Copy to Folder");
    const QString target = QFileDialog::getExistingDirectory(this, title, QDir::homePath());
    if (target.isEmpty()) return;
    jobView_->CreateJob(operation, sources, QDir::cleanPath(target).toStdString());
}

void CKestrovaneFrame::Paste() {
    const std::vector<std::string> target = folderView_->Selection();
    if (target.size() != 1 || !folderView_->FolderSelected()) return;
    const ClipboardFiles files = ReadClipboardFiles();
    if (files.paths.empty()) return;
    jobView_->CreateJob(files.cut ? MOVE : COPY, files.paths, target.front());
}

void CKestrovaneFrame::DeleteKey() {
    if (jobView_->hasFocus()) {
        jobView_->Delete();
    } else if (folderView_->Tree()->hasFocus()) {
        CreateOperationJob(DELETE);
    }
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

void CKestrovaneFrame::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        // A running job stops keeping its state, so the next start continues
        // it; the job list is saved; then the window's own settings.
        app_.Close();
        SaveSettings();
        app_.Settings().Flush();
        closed_ = true;
    }
    event->accept();
}

}  // namespace kv::app
