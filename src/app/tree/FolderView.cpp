#include "app/tree/FolderView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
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
    connect(tree_, &CFolderTreeView::clipboardKeyPressed, this,
            [this](bool cut) { emit editCommandRequested(cut ? kCommandCut : kCommandCopy); });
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

// Checks win over the selection as soon as one item is checked, so that a
// selected folder is never added to (or swapped for) what the user checked;
// with nothing checked the selection is what a command takes, check boxes
// shown or not.
CFolderView::Choice CFolderView::ChosenItems(std::vector<QModelIndex>* items) const {
    items->clear();
    if (model_->ShowCheckbox()) {
        *items = model_->CheckedItems();
        if (!items->empty()) return Choice::kChecked;
    }
    QModelIndex selected = SelectedIndex();
    if (!model_->IsFileSystemItem(selected)) return Choice::kNone;
    items->push_back(selected);
    return Choice::kSelected;
}

CFolderView::Choice CFolderView::GetChoice(std::vector<std::string>* paths) const {
    std::vector<QModelIndex> items;
    const Choice choice = ChosenItems(&items);
    paths->clear();
    for (const QModelIndex& i : items) paths->push_back(model_->PathOf(i));
    return choice;
}

bool CFolderView::GetSelection(std::vector<std::string>* paths) const {
    return GetChoice(paths) != Choice::kNone;
}

int CFolderView::SelectionCount() const {
    std::vector<QModelIndex> items;
    ChosenItems(&items);
    return static_cast<int>(items.size());
}

bool CFolderView::SelectionAllows(unsigned attribute) const {
    std::vector<QModelIndex> items;
    if (ChosenItems(&items) == Choice::kNone) return false;
    for (const QModelIndex& i : items)
        if ((model_->Attributes(i) & attribute) != attribute) return false;
    return true;
}

QString CFolderView::ChoiceText() const {
    std::vector<QModelIndex> items;
    const Choice choice = ChosenItems(&items);
    const int n = static_cast<int>(items.size());
    // Two source texts, so that English reads right without a catalogue of
    // its own; each is a plural form for languages with more.
    switch (choice) {
        case Choice::kChecked:
            return n == 1 ? tr("%n checked item", nullptr, n) : tr("%n checked items", nullptr, n);
        case Choice::kSelected:
            return n == 1 ? tr("%n selected item", nullptr, n)
                          : tr("%n selected items", nullptr, n);
        case Choice::kNone:
            break;
    }
    return model_->ShowCheckbox() ? tr("Nothing checked or selected") : tr("Nothing selected");
}

QString CFolderView::WhyNotAllowed(unsigned attribute) const {
    if (SelectionCount() == 0) {
        return model_->ShowCheckbox()
                   ? tr("Nothing to act on: check folders and files, or select one. A command "
                        "takes the checked items, or the selected one when none is checked.")
                   : tr("Nothing to act on: select a folder or file first.");
    }
    if (!SelectionAllows(attribute))
        return tr("The home folder and drives can be copied, but not moved, renamed or deleted.");
    return {};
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
    if (on == model_->ShowFiles()) return;
    model_->SetShowFiles(on);
    emit showFilesChanged(on);
}

void CFolderView::RefreshAfterJob(const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        if (!p.empty()) model_->RefreshAfterChange(p);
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

bool CFolderView::Navigate(const std::string& typed, bool select, bool showFilesForFile) {
    return StartNavigation(typed, select, showFilesForFile, false);
}

bool CFolderView::StartNavigation(const std::string& typed, bool select, bool showFilesForFile,
                                  bool fromBar) {
    pending_ = {};
    std::string path = ResolveTypedPath(typed);
    FileInfo info;
    const bool exists = !path.empty() && fs_->Stat(path, &info).ok();
    if (select) {
        if (exists && !info.IsDirectory() && !model_->ShowFiles()) {
            if (showFilesForFile) {
                SetShowFiles(true);
            } else {
                path = path::Parent(path);
            }
        }
        // Nothing stays selected for a command while the way is found, nor
        // when the path cannot be shown: an ancestor left selected would
        // take a paste meant for the path.
        tree_->selectionModel()->clear();
        if (!exists) return false;
    } else {
        // Only shown, not chosen: the nearest existing folder will do; a
        // file only counts when files are shown.
        for (;;) {
            if (path.empty()) return false;
            if (fs_->Stat(path, &info).ok() && (info.IsDirectory() || model_->ShowFiles())) break;
            path = path::Parent(path);
        }
    }
    std::vector<QModelIndex> roots = model_->RootsHolding(path);
    if (roots.empty()) return false;
    pending_.active = true;
    pending_.select = select;
    pending_.target = path;
    pending_.fromBar = fromBar;
    pending_.typed = PathToQString(typed);
    for (const QModelIndex& r : roots) pending_.roots.emplace_back(r);
    pending_.rootIndex = 0;
    StartRoot();
    return true;
}

void CFolderView::StartRoot() {
    const QPersistentModelIndex& root = pending_.roots[pending_.rootIndex];
    pending_.current = root;
    pending_.remaining.clear();
    pending_.relisted = 0;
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
        // The entry exists on disk, so a folder listed before it was made is
        // listed again. Twice: a listing already under way may have read
        // the folder before the entry came.
        if (!child.isValid() && pending_.relisted < 2 && model_->IsFolderItem(current) &&
            !model_->ListingFailed(current)) {
            ++pending_.relisted;
            model_->RelistFolder(current);
            return;  // OnChildrenLoaded resumes
        }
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
        pending_.relisted = 0;
    }
}

void CFolderView::OnChildrenLoaded(const QModelIndex& parent) {
    if (pending_.active && pending_.current == parent) StepNavigation();
}

void CFolderView::FinishNavigation(const QModelIndex& index, bool reached) {
    const QString path = PathToQString(pending_.target);
    const QString typed = pending_.typed;
    const bool select = pending_.select;
    const bool fromBar = pending_.fromBar;
    pending_ = {};
    if (select && reached && index.isValid()) {
        tree_->setCurrentIndex(index);
        tree_->scrollTo(index);
    } else if (select) {
        tree_->selectionModel()->clear();
    } else if (index.isValid()) {
        tree_->scrollTo(index);
    }
    if (fromBar && bar_) {
        if (reached) {
            bar_->AddToHistory(path);
            // Keys now go to the tree: Ctrl+V pastes files into the folder
            // reached, not text into the bar.
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr || bar_->isAncestorOf(focus))
                tree_->setFocus(Qt::OtherFocusReason);
        } else {
            bar_->ShowError(tr("Cannot find \"%1\".").arg(typed));
        }
    }
    emit navigationFinished(path, reached);
}

void CFolderView::ConnectAddressBar(CAddressBar* bar) {
    bar_ = bar;
    connect(bar, &CAddressBar::navigateRequested, this, [this, bar](const QString& text) {
        if (!StartNavigation(QStringToPath(text), true, true, true))
            bar->ShowError(tr("Cannot find \"%1\".").arg(text));
    });
    // The bar shows where the tree is, but never writes over what the user
    // is typing.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, bar](const QModelIndex& current) {
                if (!model_->IsFileSystemItem(current)) return;
                if (bar->comboBox()->lineEdit()->hasFocus()) return;
                bar->setText(PathToQString(model_->PathOf(current)));
            });
}

// ---- context menu, drops, messages ---------------------------------------------

// The entries for the clicked item itself (open it, paste into it, rename
// it in place) come first; below a line that names the chosen items come
// the commands that act on them, by the same rule as the Edit menu. When
// items are checked that is the checked items, whichever row was clicked.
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
    QAction* paste = menu.addAction(tr("Paste"));
    paste->setEnabled(folder);
    connect(paste, &QAction::triggered, this,
            [this, path] { emit pasteRequested(PathToQString(path)); });
    QAction* rename = menu.addAction(tr("Rename"));
    rename->setEnabled((attributes & CFolderTreeModel::kCanRename) != 0);
    connect(rename, &QAction::triggered, this, [this, index] { tree_->edit(index); });
    menu.addSeparator();
    QAction* chosenLine = menu.addAction(ChoiceText());
    chosenLine->setObjectName(QStringLiteral("chosenItems"));
    chosenLine->setEnabled(false);
    const auto command = [&](const QString& text, int id, bool enabled) {
        QAction* a = menu.addAction(text);
        a->setEnabled(enabled);
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] { emit editCommandRequested(id); });
    };
    command(tr("Cut"), kCommandCut, SelectionAllows(CFolderTreeModel::kCanMove));
    command(tr("Copy"), kCommandCopy, SelectionAllows(CFolderTreeModel::kCanCopy));
    command(tr("Delete..."), kCommandDelete, SelectionAllows(CFolderTreeModel::kCanDelete));
    const bool chosen = SelectionCount() > 0;
    command(tr("Delete Empty Folders..."), kCommandClean, chosen);
    command(tr("Shrink Folders..."), kCommandShrink, chosen);
    command(tr("Rename..."), kCommandRename, SelectionAllows(CFolderTreeModel::kCanRename));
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
