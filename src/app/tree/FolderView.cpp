#include "app/tree/FolderView.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

#include "app/tree/AddressBar.h"
#include "app/tree/BackupDriveBox.h"
#include "app/tree/FileJobPlan.h"
#include "app/tree/FolderTreeView.h"
#include "app/tree/PathText.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/VolumeTable.h"

namespace kv::app {

CFolderView::CFolderView(CFolderTreeModel::Setup setup, QWidget* parent) : QWidget(parent) {
    Build(std::move(setup));
}

CFolderView::CFolderView(QWidget* parent) : QWidget(parent) {
    Build({});
}

CFolderView::~CFolderView() = default;

void CFolderView::Build(CFolderTreeModel::Setup setup) {
    model_ = new CFolderTreeModel(std::move(setup), this);
    model_->SetPromptParent(static_cast<QWidget*>(this));
    fs_ = &model_->FileSystem();
    home_ = model_->HomeFolder();

    drives_ = new CBackupDriveBox(this);
    drives_->SetDrives(model_->Volumes().UserDrives());
    tree_ = new CFolderTreeView(model_, *fs_, this);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(drives_);
    layout->addWidget(tree_, 1);

    connect(drives_, &CBackupDriveBox::valueChanged, this, &CFolderView::backupDriveChanged);
    connect(tree_, &CFolderTreeView::refreshRequested, this, &CFolderView::Refresh);
    connect(tree_, &CFolderTreeView::fileListDropped, this, &CFolderView::OnFileListDropped);
    connect(tree_, &QWidget::customContextMenuRequested, this, &CFolderView::ShowContextMenu);
    connect(tree_, &QTreeView::collapsed, model_, &CFolderTreeModel::CancelChildren);
    connect(tree_, &QTreeView::expanded, model_, &CFolderTreeModel::FetchChildren);
    // Opening a folder again asks for the names a job left encrypted there.
    connect(tree_, &QTreeView::expanded, model_, &CFolderTreeModel::AskForNames);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CFolderView::selectionChanged);
    connect(model_, &CFolderTreeModel::checksChanged, this, &CFolderView::selectionChanged);
    connect(model_, &CFolderTreeModel::childrenLoaded, this, &CFolderView::OnChildrenLoaded);
    connect(model_, &CFolderTreeModel::operationFailed, this, &CFolderView::ShowMessage);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        pending_ = {};
        ShowDefaultItem();
    });
    ShowDefaultItem();
}

// After building: "Computer" selected and open, as a file manager starts.
void CFolderView::ShowDefaultItem() {
    QModelIndex computer = model_->ComputerIndex();
    tree_->expand(computer);
    tree_->setCurrentIndex(computer);
}

QModelIndex CFolderView::SelectedIndex() const {
    QModelIndexList selected = tree_->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.front();
}

bool CFolderView::GetSelection(std::vector<std::string>* paths) const {
    paths->clear();
    if (model_->ShowCheckbox()) {
        *paths = model_->CheckedPaths();
    } else {
        QModelIndex selected = SelectedIndex();
        if (model_->IsFileSystemItem(selected)) paths->push_back(model_->PathOf(selected));
    }
    return !paths->empty();
}

int CFolderView::SelectionCount() const {
    if (model_->ShowCheckbox()) return static_cast<int>(model_->CheckedPaths().size());
    return model_->IsFileSystemItem(SelectedIndex()) ? 1 : 0;
}

bool CFolderView::SelectionAllows(unsigned attribute) const {
    if (model_->ShowCheckbox()) {
        std::vector<QModelIndex> items = model_->CheckedItems();
        if (items.empty()) return false;
        for (const QModelIndex& i : items)
            if ((model_->Attributes(i) & attribute) != attribute) return false;
        return true;
    }
    QModelIndex selected = SelectedIndex();
    return model_->IsFileSystemItem(selected) &&
           (model_->Attributes(selected) & attribute) == attribute;
}

std::string CFolderView::SelectedFolder() const {
    QModelIndex selected = SelectedIndex();
    return model_->IsFolderItem(selected) ? model_->PathOf(selected) : std::string();
}

void CFolderView::Refresh() {
    model_->Refresh();
}

std::string CFolderView::BackupDrive() const {
    return drives_->Value();
}

void CFolderView::SetBackupDrive(const std::string& mountPoint) {
    drives_->SetValue(mountPoint);
}

void CFolderView::SetShowCheckbox(bool on) {
    model_->SetShowCheckbox(on);
}

void CFolderView::SetShowFiles(bool on) {
    model_->SetShowFiles(on);
}

void CFolderView::ClearSelection() {
    model_->ClearChecks();
}

std::function<void(FolderChange, const std::string&)> CFolderView::FolderChangeHook() {
    return model_->FolderChangeHook();
}

// ---- navigation ----------------------------------------------------------------

std::string CFolderView::ResolveTypedPath(const std::string& typed) const {
    std::string text = typed;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    size_t lead = text.find_first_not_of(" \t");
    text = lead == std::string::npos ? std::string() : text.substr(lead);
    if (text == "~" || text.rfind("~/", 0) == 0) {
        text = home_ + text.substr(1);
    } else if (text.rfind("file://", 0) == 0) {
        std::string local;
        SkippedEntry::Reason reason;
        if (!FileUriToPath(QByteArray::fromStdString(text), &local, &reason)) return {};
        text = local;
    }
    if (text.empty() || text.front() != '/') return {};
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        std::string part =
            text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string resolved;
    for (const std::string& p : parts) resolved += "/" + p;
    return resolved.empty() ? "/" : resolved;
}

bool CFolderView::Navigate(const std::string& typed, bool select) {
    std::string path = ResolveTypedPath(typed);
    if (path.empty()) return false;
    // The nearest existing entry; a file only counts when files are shown.
    for (;;) {
        FileInfo info;
        if (fs_->Stat(path, &info).ok() && (info.IsDirectory() || model_->ShowFiles())) break;
        path = path::Parent(path);
        if (path.empty()) return false;
    }
    std::vector<QModelIndex> roots = model_->RootsHolding(path);
    if (roots.empty()) return false;
    pending_ = {};
    pending_.active = true;
    pending_.select = select;
    pending_.target = path;
    for (const QModelIndex& r : roots) pending_.roots.emplace_back(r);
    pending_.rootIndex = 0;
    StartRoot();
    return true;
}

void CFolderView::StartRoot() {
    const QPersistentModelIndex& root = pending_.roots[pending_.rootIndex];
    pending_.current = root;
    pending_.remaining.clear();
    std::string rest = path::RelativeTo(pending_.target, model_->PathOf(root));
    size_t start = 0;
    while (start < rest.size()) {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos) slash = rest.size();
        if (slash > start) pending_.remaining.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    if (!pending_.best.isValid() || pending_.remaining.size() < pending_.bestLeft) {
        pending_.best = root;
        pending_.bestLeft = pending_.remaining.size();
    }
    StepNavigation();
}

// Walks down one level at a time; a level that is not listed yet is
// expanded, and the walk goes on when its children have come in.
void CFolderView::StepNavigation() {
    while (pending_.active) {
        QModelIndex current = pending_.current;
        if (!current.isValid()) {
            pending_ = {};
            return;
        }
        if (pending_.remaining.size() < pending_.bestLeft || !pending_.best.isValid()) {
            pending_.best = current;
            pending_.bestLeft = pending_.remaining.size();
        }
        if (pending_.remaining.empty()) {
            FinishNavigation(current, true);
            return;
        }
        if (!model_->IsLoaded(current)) {
            tree_->expand(current);
            model_->FetchChildren(current);
            return;  // OnChildrenLoaded resumes
        }
        QModelIndex child = model_->FindChild(current, pending_.remaining.front());
        if (!child.isValid()) {
            // This way does not lead there (a link on the way, or an
            // unreadable folder): try the next root holding the path, else
            // stop at the deepest item reached.
            if (pending_.rootIndex + 1 < pending_.roots.size()) {
                ++pending_.rootIndex;
                StartRoot();
            } else {
                FinishNavigation(pending_.best, false);
            }
            return;
        }
        tree_->expand(current);
        pending_.current = child;
        pending_.remaining.pop_front();
    }
}

void CFolderView::OnChildrenLoaded(const QModelIndex& parent) {
    if (pending_.active && pending_.current == parent) StepNavigation();
}

void CFolderView::FinishNavigation(const QModelIndex& index, bool reached) {
    QString path = PathToQString(pending_.target);
    bool select = pending_.select;
    pending_ = {};
    if (select && index.isValid()) {
        tree_->setCurrentIndex(index);
        tree_->scrollTo(index);
    }
    emit navigationFinished(path, reached);
}

void CFolderView::ConnectAddressBar(CAddressBar* bar) {
    connect(bar, &CAddressBar::navigateRequested, this, [this, bar](const QString& text) {
        if (Navigate(QStringToPath(text), true)) {
            bar->AddToHistory(text.trimmed());
        } else {
            bar->ShowError(tr("Cannot find \"%1\".").arg(text));
        }
    });
}

// ---- context menu, drops, messages ---------------------------------------------

void CFolderView::ShowContextMenu(const QPoint& pos) {
    QModelIndex index = tree_->indexAt(pos);
    if (!index.isValid()) return;
    tree_->setCurrentIndex(index);
    const bool fsItem = model_->IsFileSystemItem(index);
    const bool folder = model_->IsFolderItem(index);
    const unsigned attributes = model_->Attributes(index);
    const std::string path = model_->PathOf(index);

    QMenu menu(this);
    QAction* open = menu.addAction(tr("Open"));
    open->setEnabled(fsItem);
    connect(open, &QAction::triggered, this,
            [path] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(PathToFileUri(path)))); });
    menu.addSeparator();
    const auto command = [&](const QString& text, int id, bool enabled) {
        QAction* a = menu.addAction(text);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, id] { emit editCommandRequested(id); });
    };
    command(tr("Cut"), kCommandCut, SelectionAllows(CFolderTreeModel::kCanMove));
    command(tr("Copy"), kCommandCopy, SelectionAllows(CFolderTreeModel::kCanCopy));
    QAction* paste = menu.addAction(tr("Paste"));
    paste->setEnabled(folder);
    connect(paste, &QAction::triggered, this,
            [this, path] { emit pasteRequested(PathToQString(path)); });
    menu.addSeparator();
    QAction* remove = menu.addAction(tr("Delete..."));
    remove->setEnabled((attributes & CFolderTreeModel::kCanDelete) != 0);
    connect(remove, &QAction::triggered, this,
            [this, path] { emit deleteRequested({PathToQString(path)}); });
    QAction* rename = menu.addAction(tr("Rename"));
    rename->setEnabled((attributes & CFolderTreeModel::kCanRename) != 0);
    connect(rename, &QAction::triggered, this, [this, index] { tree_->edit(index); });
    menu.addSeparator();
    const bool chosen = SelectionCount() > 0;
    command(tr("Delete Empty Folders..."), kCommandClean, chosen);
    command(tr("Shrink Folders..."), kCommandShrink, chosen);
    command(tr("Rename..."), kCommandRename, chosen);
    command(tr("Encrypt..."), kCommandEncrypt, chosen);
    command(tr("Decrypt..."), kCommandDecrypt, chosen);
    command(tr("Compress..."), kCommandCompress, chosen);
    command(tr("Decompress..."), kCommandDecompress, chosen);
    command(tr("Encrypt File Name..."), kCommandEncryptName, chosen);
    command(tr("Decrypt File Name..."), kCommandDecryptName, chosen);
    menu.addSeparator();
    QAction* refresh = menu.addAction(tr("Refresh"));
    connect(refresh, &QAction::triggered, this, &CFolderView::Refresh);
    menu.exec(tree_->viewport()->mapToGlobal(pos));
}

void CFolderView::OnFileListDropped(const FileList& list, const std::string& target, int effect) {
    CFileJobPlan plan = CFileJobPlan::FromList(list, target);
    QString message = plan.Message();
    if (!message.isEmpty()) ShowMessage(message);
    if (plan.verdict() != CFileJobPlan::Verdict::kReady) return;
    QStringList paths;
    for (const std::string& p : plan.sources()) paths << PathToQString(p);
    emit filesDropped(paths, PathToQString(target), effect);
}

void CFolderView::ShowMessage(const QString& text) {
    // Not modal: a message must not hold up a drop or the event loop.
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Quillhaven Kestrovane"), text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    emit messageShown(text);
}

}  // namespace kv::app
