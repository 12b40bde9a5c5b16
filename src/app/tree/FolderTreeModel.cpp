#include "app/tree/FolderTreeModel.h"

#include <QFileIconProvider>
#include <QIcon>
#include <QMimeData>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <numeric>

#include "app/tree/FileClipboard.h"
#include "app/tree/NaturalOrder.h"
#include "app/tree/PathText.h"
#include "crypto/PasswordProvider.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "platform/VolumeTable.h"
#include "tasks/TaskResult.h"
#include "text/FileName.h"

namespace kv::app {

namespace {

enum class LoadState { kNotLoaded, kLoading, kLoaded };

// Hands out the passwords the store already knows and never asks: the worker
// must not open a dialog. It notes that a prompt was wanted, so that the name
// is tried again on the user interface thread.
class KnownPasswords final : public IPasswordLookup {
public:
    explicit KnownPasswords(CPasswordProvider& store) : store_(store) {}
    bool Lookup(std::string_view id, std::string* password) override {
        return store_.Lookup(id, password);
    }
    bool Prompt(std::string_view, std::string*) override {
        wanted_ = true;
        return false;
    }
    bool PromptWanted() const { return wanted_; }
    void Reset() { wanted_ = false; }

private:
    CPasswordProvider& store_;
    bool wanted_ = false;
};

// Asks the user with the dialog centred on the tree's window.
class AskingPasswords final : public IPasswordLookup {
public:
    AskingPasswords(CPasswordProvider& store, void* parent) : store_(store), parent_(parent) {}
    bool Lookup(std::string_view id, std::string* password) override {
        return store_.Lookup(id, password);
    }
    bool Prompt(std::string_view id, std::string* password) override {
        return store_.PromptWithParent(parent_, id, password);
    }

private:
    CPasswordProvider& store_;
    void* parent_;
};

bool StartsWithEncryptedPrefix(std::string_view name) {
    return name.substr(0, kEncryptedNamePrefix.size()) == kEncryptedNamePrefix;
}

}  // namespace

struct CFolderTreeModel::ChildEntry {
    std::string name;
    QString display;
    bool isFolder = false;
    bool hasSubfolders = false;
    bool needsPrompt = false;
};

struct CFolderTreeModel::Node {
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    int row = 0;
    uint64_t serial = 0;
    Kind kind = Kind::kFolder;
    std::string path;  // empty for "Computer"
    std::string name;  // last path component as stored on disk
    QString display;
    bool needsPrompt = false;
    bool hasSubfolders = false;
    Qt::CheckState check = Qt::Unchecked;
    LoadState load = LoadState::kNotLoaded;
    int taskId = -1;
    bool refreshAgain = false;
    int hiddenEntries = 0;  // entries of this folder that the tree does not show
    QString error;          // why listing failed
    std::vector<ChildEntry> pending;  // listed, waiting to be inserted
    size_t pendingPos = 0;

    bool IsFolderLike() const {
        return kind == Kind::kHome || kind == Kind::kDrive || kind == Kind::kFolder;
    }
    size_t PendingCount() const { return pending.size() - pendingPos; }
};

// One enumeration: what to list, the cancel flag the worker checks before
// every entry, and the result.
struct CFolderTreeModel::Request {
    uint64_t serial = 0;
    int taskId = -1;
    bool refresh = false;
    std::string folder;
    bool showFiles = false;
    CPasswordProvider* passwords = nullptr;
    IFileSystem* fs = nullptr;
    std::atomic<bool> cancel{false};
    // Results, written by the worker before it ends.
    std::vector<ChildEntry> entries;
    int hiddenEntries = 0;
    Status status;
};

struct CFolderTreeModel::Liveness {
    QMutex mutex;
    CFolderTreeModel* model = nullptr;
};

CFolderTreeModel::CFolderTreeModel(Setup setup, QObject* parent)
    : QAbstractItemModel(parent),
      fs_(setup.fileSystem ? *setup.fileSystem : IFileSystem::Default()),
      volumes_(setup.volumes),
      home_(setup.homeFolder.empty() ? GetEnv("HOME") : setup.homeFolder),
      passwords_(setup.passwords),
      batchSize_(std::max(1, setup.batchSize)),
      showCheckbox_(setup.showCheckbox),
      showFiles_(setup.showFiles),
      liveness_(std::make_shared<Liveness>()),
      poster_(this) {
    if (!volumes_) {
        ownedVolumes_ = std::make_unique<MountInfoVolumeTable>();
        volumes_ = ownedVolumes_.get();
    }
    home_ = path::StripTrailingSlashes(home_.empty() ? "/" : home_);
    liveness_->model = this;

    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(0);
    connect(&batchTimer_, &QTimer::timeout, this, &CFolderTreeModel::RunBatchTurn);
    changeTimer_.setSingleShot(true);
    changeTimer_.setInterval(150);
    connect(&changeTimer_, &QTimer::timeout, this, &CFolderTreeModel::FlushFolderChanges);

    const int threads[] = {1};
    service_.CreatePools(threads, nullptr, &poster_);
    service_.Start();

    root_ = std::make_unique<Node>();
    root_->load = LoadState::kLoaded;
    AddTopLevel();
}

CFolderTreeModel::~CFolderTreeModel() {
    {
        QMutexLocker lock(&liveness_->mutex);
        liveness_->model = nullptr;
    }
    // Waits for the worker to leave its current listing; queued callbacks do
    // nothing afterwards.
    service_.Stop();
    service_.Shutdown();
}

// ---- structure -------------------------------------------------------------

void CFolderTreeModel::AddTopLevel() {
    auto home = std::make_unique<Node>();
    home->parent = root_.get();
    home->row = 0;
    home->serial = nextSerial_++;
    home->kind = Kind::kHome;
    home->path = home_;
    home->name = path::FileName(home_);
    home->display = tr("Home");
    home->hasSubfolders = true;
    root_->children.push_back(std::move(home));

    auto computer = std::make_unique<Node>();
    computer->parent = root_.get();
    computer->row = 1;
    computer->serial = nextSerial_++;
    computer->kind = Kind::kComputer;
    computer->display = tr("Computer");
    computer->load = LoadState::kLoaded;
    // "/" first, then the other drives in mount-table order.
    std::vector<Volume> drives = volumes_->UserDrives();
    std::stable_partition(drives.begin(), drives.end(),
                          [](const Volume& v) { return v.mountPoint == "/"; });
    for (const Volume& v : drives) {
        auto drive = std::make_unique<Node>();
        drive->parent = computer.get();
        drive->row = static_cast<int>(computer->children.size());
        drive->serial = nextSerial_++;
        drive->kind = Kind::kDrive;
        drive->path = v.mountPoint;
        drive->name = v.mountPoint;
        drive->display = PathForDisplay(v.mountPoint);
        drive->hasSubfolders = true;
        computer->children.push_back(std::move(drive));
    }
    root_->children.push_back(std::move(computer));
}

void CFolderTreeModel::Rebuild() {
    beginResetModel();
    for (auto& child : root_->children) Discard(child.get());
    root_->children.clear();
    batchQueue_.clear();
    promptQueue_.clear();
    promptCache_.clear();
    givenUp_.clear();
    if (passwords_) passwords_->ResetCancel();
    AddTopLevel();
    endResetModel();
    emit checksChanged();
}

void CFolderTreeModel::SetShowCheckbox(bool on) {
    if (on == showCheckbox_) return;
    showCheckbox_ = on;
    Rebuild();
}

void CFolderTreeModel::SetShowFiles(bool on) {
    if (on == showFiles_) return;
    showFiles_ = on;
    Rebuild();
}

// Forgets node and everything below it: enumerations are cancelled and no
// result, batch or prompt reaches it any more.
void CFolderTreeModel::Discard(Node* node) {
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->taskId >= 0) service_.Cancel(n->taskId, false);
        n->taskId = -1;
        live_.erase(n->serial);
        for (auto& c : n->children) stack.push_back(c.get());
    }
}

CFolderTreeModel::Node* CFolderTreeModel::NodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return root_.get();
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex CFolderTreeModel::IndexOf(const Node* node) const {
    if (!node || node == root_.get()) return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex CFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* p = NodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

QModelIndex CFolderTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return IndexOf(NodeOf(child)->parent);
}

int CFolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return static_cast<int>(NodeOf(parent)->children.size());
}

bool CFolderTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* n = NodeOf(parent);
    if (n == root_.get() || n->kind == Kind::kComputer) return !n->children.empty();
    if (n->kind == Kind::kFile) return false;
    switch (n->load) {
        case LoadState::kLoaded:
            return !n->children.empty();
        case LoadState::kLoading:
            return true;
        case LoadState::kNotLoaded:
            return n->hasSubfolders;
    }
    return false;
}

bool CFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* n = NodeOf(parent);
    return n != root_.get() && n->IsFolderLike() && n->load == LoadState::kNotLoaded;
}

void CFolderTreeModel::fetchMore(const QModelIndex& parent) {
    Node* n = NodeOf(parent);
    if (n == root_.get() || !n->IsFolderLike() || n->load != LoadState::kNotLoaded) return;
    StartEnumeration(n, false);
}

QVariant CFolderTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* n = NodeOf(index);
    switch (role) {
        case Qt::DisplayRole:
            return n->display;
        case Qt::EditRole:
            return PathToQString(n->name);
        case Qt::ToolTipRole: {
            QString tip = n->kind == Kind::kComputer ? n->display : PathForDisplay(n->path);
            if (!n->error.isEmpty()) tip += '\n' + n->error;
            return tip;
        }
        case Qt::DecorationRole: {
            static QFileIconProvider icons;
            switch (n->kind) {
                case Kind::kHome:
                    return QIcon::fromTheme("user-home", icons.icon(QFileIconProvider::Folder));
                case Kind::kComputer:
                    return icons.icon(QFileIconProvider::Computer);
                case Kind::kDrive:
                    return icons.icon(QFileIconProvider::Drive);
                case Kind::kFolder:
                    return icons.icon(QFileIconProvider::Folder);
                case Kind::kFile:
                    return icons.icon(QFileIconProvider::File);
            }
            return {};
        }
        case Qt::CheckStateRole:
            if (!showCheckbox_) return {};
            return static_cast<int>(n->check);
        case kPathRole:
            return QByteArray(n->path.data(), static_cast<qsizetype>(n->path.size()));
        case kKindRole:
            return static_cast<int>(n->kind);
        default:
            return {};
    }
}

Qt::ItemFlags CFolderTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Node* n = NodeOf(index);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (showCheckbox_) f |= Qt::ItemIsUserCheckable;
    if (n->kind == Kind::kFolder || n->kind == Kind::kFile) f |= Qt::ItemIsEditable;
    if (n->kind != Kind::kComputer) f |= Qt::ItemIsDragEnabled;
    if (n->IsFolderLike()) f |= Qt::ItemIsDropEnabled;
    if (n->kind == Kind::kFile) f |= Qt::ItemNeverHasChildren;
    return f;
}

bool CFolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    Node* n = NodeOf(index);
    if (role == Qt::CheckStateRole) {
        if (!showCheckbox_) return false;
        // A partly checked item becomes checked, as a click on it does.
        auto state = static_cast<Qt::CheckState>(value.toInt());
        if (state == Qt::PartiallyChecked) state = Qt::Checked;
        SetSubtree(n, state);
        RecomputeUp(n->parent);
        emit checksChanged();
        return true;
    }
    if (role == Qt::EditRole) return RenameItem(n, value.toString());
    return false;
}

QModelIndex CFolderTreeModel::HomeIndex() const { return IndexOf(root_->children[0].get()); }
QModelIndex CFolderTreeModel::ComputerIndex() const { return IndexOf(root_->children[1].get()); }

CFolderTreeModel::Kind CFolderTreeModel::KindOf(const QModelIndex& index) const {
    return index.isValid() ? NodeOf(index)->kind : Kind::kComputer;
}

std::string CFolderTreeModel::PathOf(const QModelIndex& index) const {
    return index.isValid() ? NodeOf(index)->path : std::string();
}

bool CFolderTreeModel::IsFileSystemItem(const QModelIndex& index) const {
    return index.isValid() && NodeOf(index)->kind != Kind::kComputer;
}

bool CFolderTreeModel::IsFolderItem(const QModelIndex& index) const {
    return index.isValid() && NodeOf(index)->IsFolderLike();
}

unsigned CFolderTreeModel::Attributes(const QModelIndex& index) const {
    if (!index.isValid()) return 0;
    switch (NodeOf(index)->kind) {
        case Kind::kComputer:
            return 0;
        case Kind::kHome:
        case Kind::kDrive:
            // A mount point or the home folder itself is copied, never moved,
            // renamed or deleted from the tree.
            return kCanCopy;
        case Kind::kFolder:
        case Kind::kFile:
            return kCanCopy | kCanMove | kCanRename | kCanDelete;
    }
    return 0;
}

bool CFolderTreeModel::IsLoaded(const QModelIndex& index) const {
    const Node* n = NodeOf(index);
    return n->load == LoadState::kLoaded;
}

QModelIndex CFolderTreeModel::FindChild(const QModelIndex& parent, const std::string& name) const {
    const Node* p = NodeOf(parent);
    for (const auto& c : p->children)
        if (c->name == name && c->kind != Kind::kComputer) return IndexOf(c.get());
    return {};
}

std::vector<QModelIndex> CFolderTreeModel::RootsHolding(const std::string& path) const {
    std::vector<const Node*> found;
    for (const auto& d : root_->children[1]->children)
        if (path::IsInside(path, d->path)) found.push_back(d.get());
    std::sort(found.begin(), found.end(),
              [](const Node* a, const Node* b) { return a->path.size() > b->path.size(); });
    if (path::IsInside(path, home_)) found.push_back(root_->children[0].get());
    std::vector<QModelIndex> result;
    for (const Node* n : found) result.push_back(IndexOf(n));
    return result;
}

void CFolderTreeModel::CancelChildren(const QModelIndex& index) {
    Node* n = NodeOf(index);
    if (n == root_.get() || n->load != LoadState::kLoading || n->taskId < 0) return;
    if (!n->children.empty() || n->PendingCount() > 0) return;  // results already in
    service_.Cancel(n->taskId, false);
    n->taskId = -1;
    n->load = LoadState::kNotLoaded;
    live_.erase(n->serial);
}

// ---- enumeration -------------------------------------------------------------

void CFolderTreeModel::StartEnumeration(Node* node, bool refresh) {
    auto request = std::make_unique<Request>();
    request->serial = node->serial;
    request->refresh = refresh;
    request->folder = node->path;
    request->showFiles = showFiles_;
    request->passwords = passwords_;
    request->fs = &fs_;
    int taskId = -1;
    if (service_.Submit(this, request.get(), 0, &taskId) != 0) return;
    request->taskId = taskId;
    node->taskId = taskId;
    if (!refresh) node->load = LoadState::kLoading;
    live_[node->serial] = node;
    requests_.emplace(request.get(), std::move(request));
}

int CFolderTreeModel::Execute(void* parameter, int) {
    auto& r = *static_cast<Request*>(parameter);
    std::vector<DirEntry> listing;
    r.status = r.fs->ListDirectory(r.folder, &listing);
    if (!r.status.ok()) return TaskCode(TaskResult::kFailed);

    std::unique_ptr<KnownPasswords> known;
    if (r.passwords) known = std::make_unique<KnownPasswords>(*r.passwords);
    HeaderCache headers;
    std::vector<ChildEntry> entries;
    entries.reserve(listing.size());
    for (DirEntry& e : listing) {
        if (r.cancel.load(std::memory_order_relaxed)) return TaskCode(TaskResult::kStopped);
        ChildEntry c;
        c.isFolder = e.type == FileType::kDirectory;
        if (!c.isFolder && !r.showFiles) {
            ++r.hiddenEntries;
            continue;
        }
        c.name = std::move(e.name);
        if (c.isFolder) {
            if (r.showFiles) {
                c.hasSubfolders = true;
            } else {
                std::vector<DirEntry> inner;
                if (r.fs->ListDirectory(path::Join(r.folder, c.name), &inner).ok())
                    c.hasSubfolders = std::any_of(inner.begin(), inner.end(), [](const DirEntry& d) {
                        return d.type == FileType::kDirectory;
                    });
            }
        }
        std::optional<std::string> plain;
        if (known && StartsWithEncryptedPrefix(c.name)) {
            known->Reset();
            plain = DecryptNameForDisplay(*r.fs, r.folder, c.name, *known, &headers);
            c.needsPrompt = !plain && known->PromptWanted();
        }
        c.display = plain ? QString::fromStdString(*plain) : PathForDisplay(c.name);
        entries.push_back(std::move(c));
    }

    // Sort keys are made once per name; comparing keys is far cheaper than
    // collating the texts again for every comparison.
    CNaturalOrder natural;
    std::vector<CNaturalOrder::Key> keys;
    keys.reserve(entries.size());
    for (const ChildEntry& c : entries) {
        if (r.cancel.load(std::memory_order_relaxed)) return TaskCode(TaskResult::kStopped);
        keys.push_back(natural.MakeKey(c.display));
    }
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (entries[a].isFolder != entries[b].isFolder) return entries[a].isFolder;
        int c = CNaturalOrder::Compare(keys[a], keys[b]);
        if (c != 0) return c < 0;
        return entries[a].name < entries[b].name;
    });
    if (r.cancel.load()) return TaskCode(TaskResult::kStopped);
    r.entries.reserve(entries.size());
    for (size_t i : order) r.entries.push_back(std::move(entries[i]));
    return TaskCode(TaskResult::kSuccess);
}

int CFolderTreeModel::Stop(void* parameter) {
    static_cast<Request*>(parameter)->cancel.store(true);
    return 0;
}

int CFolderTreeModel::OnTaskFinished(void* parameter, int, int resultCode) {
    auto it = requests_.find(static_cast<Request*>(parameter));
    if (it == requests_.end()) return 0;
    std::unique_ptr<Request> request = std::move(it->second);
    requests_.erase(it);
    auto live = live_.find(request->serial);
    if (resultCode == TaskCode(TaskResult::kStopped) || request->cancel.load() || live == live_.end() ||
        live->second->taskId != request->taskId)
        return 0;
    Node* node = live->second;
    node->taskId = -1;
    if (request->refresh) {
        DeliverRefresh(node, *request);
    } else {
        DeliverFresh(node, *request);
    }
    RefreshIfAsked(node);
    return 0;
}

// A refresh asked for while the folder was still being listed or filled.
void CFolderTreeModel::RefreshIfAsked(Node* node) {
    if (!node->refreshAgain || node->load != LoadState::kLoaded || node->taskId >= 0) return;
    node->refreshAgain = false;
    StartEnumeration(node, true);
}

void CFolderTreeModel::DeliverFresh(Node* node, Request& request) {
    if (!request.status.ok()) {
        node->error = QString::fromStdString(ErrorText(request.status, node->path));
        FinishLoading(node);
        emit operationFailed(node->error);
        return;
    }
    node->error.clear();
    node->hiddenEntries = request.hiddenEntries;
    node->pending = std::move(request.entries);
    node->pendingPos = 0;
    if (node->pending.empty()) {
        FinishLoading(node);
        return;
    }
    // The first batch goes in at once, so that small folders show without
    // waiting for another turn of the event loop.
    InsertBatch(node);
    if (node->PendingCount() > 0) {
        batchQueue_.push_back(node->serial);
        ScheduleBatches();
    } else {
        FinishLoading(node);
    }
}

std::unique_ptr<CFolderTreeModel::Node> CFolderTreeModel::MakeChild(Node* parent,
                                                                    ChildEntry&& entry) {
    auto n = std::make_unique<Node>();
    n->parent = parent;
    n->serial = nextSerial_++;
    n->kind = entry.isFolder ? Kind::kFolder : Kind::kFile;
    n->path = path::Join(parent->path, entry.name);
    n->name = std::move(entry.name);
    n->display = std::move(entry.display);
    n->needsPrompt = entry.needsPrompt;
    n->hasSubfolders = entry.hasSubfolders;
    n->load = entry.isFolder ? LoadState::kNotLoaded : LoadState::kLoaded;
    n->check = parent->check == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    return n;
}

void CFolderTreeModel::InsertBatch(Node* node) {
    size_t count = std::min(node->PendingCount(), static_cast<size_t>(batchSize_));
    if (count == 0) return;
    int first = static_cast<int>(node->children.size());
    beginInsertRows(IndexOf(node), first, first + static_cast<int>(count) - 1);
    node->children.reserve(node->children.size() + count);
    for (size_t i = 0; i < count; ++i) {
        auto child = MakeChild(node, std::move(node->pending[node->pendingPos++]));
        child->row = static_cast<int>(node->children.size());
        node->children.push_back(std::move(child));
    }
    endInsertRows();
    if (node->check == Qt::PartiallyChecked) RecomputeUp(node);
}

void CFolderTreeModel::ScheduleBatches() {
    if (!batchQueue_.empty() && !batchTimer_.isActive()) batchTimer_.start();
}

// One batch of one folder per turn; folders take turns.
void CFolderTreeModel::RunBatchTurn() {
    while (!batchQueue_.empty()) {
        uint64_t serial = batchQueue_.front();
        batchQueue_.pop_front();
        auto live = live_.find(serial);
        if (live == live_.end()) continue;
        Node* node = live->second;
        InsertBatch(node);
        if (node->PendingCount() > 0) {
            batchQueue_.push_back(serial);
        } else {
            FinishLoading(node);
        }
        break;
    }
    ScheduleBatches();
}

void CFolderTreeModel::FinishLoading(Node* node) {
    node->pending.clear();
    node->pending.shrink_to_fit();
    node->pendingPos = 0;
    node->load = LoadState::kLoaded;
    live_.erase(node->serial);
    QModelIndex index = IndexOf(node);
    emit dataChanged(index, index);
    if (node->check == Qt::PartiallyChecked) RecomputeUp(node);
    QueuePrompts(node);
    emit childrenLoaded(index);
    RefreshIfAsked(node);
}

// Merges a fresh listing into loaded children: entries gone are removed
// (with everything below them), new ones inserted in order, and names that
// now show differently updated. Kept children keep their check marks and
// their own loaded children.
void CFolderTreeModel::DeliverRefresh(Node* node, Request& request) {
    if (!request.status.ok()) {
        // The folder itself is gone or unreadable: its parent's refresh
        // removes it; the children shown stay until then.
        node->error = QString::fromStdString(ErrorText(request.status, node->path));
        return;
    }
    node->error.clear();
    node->hiddenEntries = request.hiddenEntries;
    std::unordered_map<std::string, size_t> fresh;
    for (size_t i = 0; i < request.entries.size(); ++i) fresh.emplace(request.entries[i].name, i);

    // Removals, as runs from the end so that rows stay valid.
    for (int row = static_cast<int>(node->children.size()) - 1; row >= 0;) {
        const Node* c = node->children[static_cast<size_t>(row)].get();
        auto f = fresh.find(c->name);
        bool keep = f != fresh.end() && request.entries[f->second].isFolder == (c->kind == Kind::kFolder);
        if (keep) {
            --row;
            continue;
        }
        int last = row;
        while (row > 0) {
            const Node* prev = node->children[static_cast<size_t>(row - 1)].get();
            auto pf = fresh.find(prev->name);
            if (pf != fresh.end() && request.entries[pf->second].isFolder == (prev->kind == Kind::kFolder))
                break;
            --row;
        }
        RemoveChildren(node, row, last);
        --row;
    }

    // Updates and insertions, walking the fresh order.
    std::unordered_map<std::string, Node*> kept;
    for (auto& c : node->children) kept.emplace(c->name, c.get());
    size_t pos = 0;
    for (ChildEntry& e : request.entries) {
        auto k = kept.find(e.name);
        if (k != kept.end()) {
            Node* c = k->second;
            if (e.needsPrompt) {
                c->needsPrompt = true;
            } else if (c->display != e.display) {
                c->display = e.display;
                QModelIndex i = IndexOf(c);
                emit dataChanged(i, i);
            }
            if (c->kind == Kind::kFolder && c->load == LoadState::kNotLoaded &&
                c->hasSubfolders != e.hasSubfolders) {
                c->hasSubfolders = e.hasSubfolders;
            }
            pos = static_cast<size_t>(c->row) + 1;
            continue;
        }
        int row = static_cast<int>(pos);
        beginInsertRows(IndexOf(node), row, row);
        auto child = MakeChild(node, std::move(e));
        node->children.insert(node->children.begin() + row, std::move(child));
        for (size_t i = pos; i < node->children.size(); ++i) node->children[i]->row = static_cast<int>(i);
        endInsertRows();
        ++pos;
    }
    // A checked or unchecked folder gave its state to what came in, so only
    // a partly checked one can change. Recomputing a checked one would turn
    // it partly checked when it also holds entries the tree does not show,
    // and silently drop those from the sources the user picked.
    if (node->check == Qt::PartiallyChecked) RecomputeUp(node);
    QueuePrompts(node);
    QModelIndex index = IndexOf(node);
    emit dataChanged(index, index);
    emit childrenLoaded(index);
}

void CFolderTreeModel::RemoveChildren(Node* parent, int first, int last) {
    beginRemoveRows(IndexOf(parent), first, last);
    for (int i = first; i <= last; ++i) Discard(parent->children[static_cast<size_t>(i)].get());
    parent->children.erase(parent->children.begin() + first, parent->children.begin() + last + 1);
    for (size_t i = static_cast<size_t>(first); i < parent->children.size(); ++i)
        parent->children[i]->row = static_cast<int>(i);
    endRemoveRows();
}

void CFolderTreeModel::Refresh() {
    promptCache_.clear();
    givenUp_.clear();
    if (passwords_) passwords_->ResetCancel();
    std::vector<Node*> stack{root_.get()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        for (auto& c : n->children) stack.push_back(c.get());
        if (n == root_.get() || !n->IsFolderLike()) continue;
        if (n->load == LoadState::kLoaded) {
            StartEnumeration(n, true);
        } else if (n->load == LoadState::kLoading) {
            n->refreshAgain = true;
        }
    }
}

void CFolderTreeModel::RefreshFolder(const std::string& folder) {
    for (Node* n : LoadedNodesAt(path::StripTrailingSlashes(folder))) {
        if (n->taskId >= 0 || n->load != LoadState::kLoaded) {
            n->refreshAgain = true;
        } else {
            StartEnumeration(n, true);
        }
    }
}

std::vector<CFolderTreeModel::Node*> CFolderTreeModel::LoadedNodesAt(const std::string& path) const {
    std::vector<Node*> found;
    for (const QModelIndex& rootIndex : RootsHolding(path)) {
        Node* n = NodeOf(rootIndex);
        std::string rest = path::RelativeTo(path, n->path);
        size_t start = 0;
        while (n && start < rest.size()) {
            if (n->load == LoadState::kNotLoaded) {
                n = nullptr;
                break;
            }
            size_t slash = rest.find('/', start);
            std::string name = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            start = slash == std::string::npos ? rest.size() : slash + 1;
            Node* next = nullptr;
            for (auto& c : n->children)
                if (c->name == name && c->kind == Kind::kFolder) next = c.get();
            n = next;
        }
        if (n && n->load != LoadState::kNotLoaded) found.push_back(n);
    }
    return found;
}

// ---- folder changes by running jobs ------------------------------------------

std::function<void(FolderChange, const std::string&)> CFolderTreeModel::FolderChangeHook() {
    std::shared_ptr<Liveness> liveness = liveness_;
    return [liveness](FolderChange change, const std::string& path) {
        QMutexLocker lock(&liveness->mutex);
        CFolderTreeModel* model = liveness->model;
        if (!model) return;
        QMetaObject::invokeMethod(
            model, [model, change, path] { model->OnFolderChanged(change, path); },
            Qt::QueuedConnection);
    };
}

void CFolderTreeModel::OnFolderChanged(FolderChange change, const std::string& path) {
    std::string p = path::StripTrailingSlashes(path);
    std::string parent = path::Parent(p);
    if (!parent.empty()) changedFolders_.insert(parent);
    if (change == FolderChange::kRemoved) changedFolders_.erase(p);
    // A job creates or removes many folders in a row; one listing per folder
    // and burst is enough.
    if (!changeTimer_.isActive()) changeTimer_.start();
}

void CFolderTreeModel::FlushFolderChanges() {
    std::set<std::string> folders;
    folders.swap(changedFolders_);
    for (const std::string& f : folders) RefreshFolder(f);
}

// ---- check boxes -------------------------------------------------------------

void CFolderTreeModel::SetSubtree(Node* node, Qt::CheckState state) {
    node->check = state;
    if (node != root_.get()) {
        QModelIndex index = IndexOf(node);
        emit dataChanged(index, index, {Qt::CheckStateRole});
    }
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->children.empty()) continue;
        for (auto& c : n->children) {
            c->check = state;
            stack.push_back(c.get());
        }
        emit dataChanged(IndexOf(n->children.front().get()), IndexOf(n->children.back().get()),
                         {Qt::CheckStateRole});
    }
}

Qt::CheckState CFolderTreeModel::Combine(const Node* node) const {
    bool anyChecked = false, anyUnchecked = node->PendingCount() > 0;
    for (const auto& c : node->children) {
        if (c->check == Qt::PartiallyChecked) return Qt::PartiallyChecked;
        (c->check == Qt::Checked ? anyChecked : anyUnchecked) = true;
        if (anyChecked && anyUnchecked) return Qt::PartiallyChecked;
    }
    if (anyChecked) return node->hiddenEntries > 0 ? Qt::PartiallyChecked : Qt::Checked;
    return Qt::Unchecked;
}

void CFolderTreeModel::RecomputeUp(Node* node) {
    for (Node* n = node; n && n != root_.get(); n = n->parent) {
        Qt::CheckState state = Combine(n);
        if (state == n->check) break;
        n->check = state;
        QModelIndex index = IndexOf(n);
        emit dataChanged(index, index, {Qt::CheckStateRole});
    }
}

void CFolderTreeModel::ClearChecks() {
    SetSubtree(root_.get(), Qt::Unchecked);
    emit checksChanged();
}

void CFolderTreeModel::CollectChecked(const Node* node, std::vector<const Node*>* out) const {
    for (const auto& c : node->children) {
        if (c->check == Qt::Unchecked) continue;
        if (c->check == Qt::Checked && c->kind != Kind::kComputer) {
            out->push_back(c.get());
        } else {
            CollectChecked(c.get(), out);
        }
    }
}

std::vector<std::string> CFolderTreeModel::CheckedPaths() const {
    std::vector<const Node*> nodes;
    CollectChecked(root_.get(), &nodes);
    std::vector<std::string> paths;
    for (const Node* n : nodes) paths.push_back(n->path);
    return paths;
}

std::vector<QModelIndex> CFolderTreeModel::CheckedItems() const {
    std::vector<const Node*> nodes;
    CollectChecked(root_.get(), &nodes);
    std::vector<QModelIndex> items;
    for (const Node* n : nodes) items.push_back(IndexOf(n));
    return items;
}

std::vector<std::string> CFolderTreeModel::DragPaths(const QModelIndexList& indexes) const {
    if (showCheckbox_) {
        for (const QModelIndex& i : indexes)
            if (i.isValid() && NodeOf(i)->check != Qt::Unchecked) return CheckedPaths();
    }
    std::vector<std::string> paths;
    for (const QModelIndex& i : indexes)
        if (IsFileSystemItem(i)) paths.push_back(NodeOf(i)->path);
    return paths;
}

// ---- drag and drop -------------------------------------------------------------

QStringList CFolderTreeModel::mimeTypes() const {
    return {kMimeUriList, kMimeGnomeCopied};
}

QMimeData* CFolderTreeModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<std::string> paths = DragPaths(indexes);
    if (paths.empty()) return nullptr;
    auto* mime = new QMimeData;
    WriteFileList(paths, kDropCopy, mime);
    return mime;
}

Qt::DropActions CFolderTreeModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions CFolderTreeModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

bool CFolderTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                       const QModelIndex& parent) const {
    return data && OffersFileList(*data) && IsFolderItem(parent);
}

// ---- label editing -------------------------------------------------------------

bool CFolderTreeModel::RenameItem(Node* node, const QString& text) {
    if (node->kind != Kind::kFolder && node->kind != Kind::kFile) return false;
    std::string name = QStringToPath(text);
    if (name == node->name) return true;
    if (!CFileName::IsPlain(name)) {
        emit operationFailed(tr("\"%1\" cannot be used as a name.").arg(text));
        return false;
    }
    std::string target = path::Join(node->parent->path, name);
    // Never over an existing entry: a rename in the tree must not lose a file.
    Status status = fs_.RenameNoReplace(node->path, target);
    if (!status.ok()) {
        emit operationFailed(QString::fromStdString(ErrorText(status, node->path)));
        return false;
    }
    std::string oldPath = node->path;
    node->name = name;
    node->display = PathForDisplay(name);
    node->needsPrompt = false;
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->path = target + n->path.substr(oldPath.size());
        for (auto& c : n->children) stack.push_back(c.get());
    }
    QModelIndex index = IndexOf(node);
    emit dataChanged(index, index);
    ResortChildren(node->parent);
    return true;
}

bool CFolderTreeModel::Less(const Node* a, const Node* b) const {
    bool af = a->kind != Kind::kFile, bf = b->kind != Kind::kFile;
    if (af != bf) return af;
    int c = natural_.Compare(a->display, b->display);
    if (c != 0) return c < 0;
    return a->name < b->name;
}

void CFolderTreeModel::ResortChildren(Node* parent) {
    if (parent->kind == Kind::kComputer || parent == root_.get()) return;
    QModelIndex parentIndex = IndexOf(parent);
    emit layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)},
                                QAbstractItemModel::VerticalSortHint);
    std::stable_sort(parent->children.begin(), parent->children.end(),
                     [this](const auto& a, const auto& b) { return Less(a.get(), b.get()); });
    for (size_t i = 0; i < parent->children.size(); ++i) parent->children[i]->row = static_cast<int>(i);
    QModelIndexList from, to;
    for (const QModelIndex& old : persistentIndexList()) {
        if (old.parent() != parentIndex) continue;
        auto* n = static_cast<Node*>(old.internalPointer());
        from << old;
        to << createIndex(n->row, 0, n);
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
}

// ---- encrypted names that need a prompt ---------------------------------------

void CFolderTreeModel::QueuePrompts(Node* parent) {
    if (!passwords_) return;
    bool queued = false;
    for (auto& c : parent->children) {
        if (!c->needsPrompt) continue;
        live_[c->serial] = c.get();
        promptQueue_.push_back(c->serial);
        queued = true;
    }
    if (queued) QTimer::singleShot(0, this, &CFolderTreeModel::ResolvePrompts);
}

// Asks for the passwords the worker could not find, on this thread. Runs
// once at a time: the modal dialog spins the event loop, and more folders may
// arrive meanwhile; they join the queue.
void CFolderTreeModel::ResolvePrompts() {
    if (resolving_ || !passwords_) return;
    resolving_ = true;
    AskingPasswords asking(*passwords_, promptParent_);
    std::vector<QPersistentModelIndex> touched;
    while (!promptQueue_.empty()) {
        uint64_t serial = promptQueue_.front();
        promptQueue_.pop_front();
        auto live = live_.find(serial);
        if (live == live_.end()) continue;
        Node* n = live->second;
        if (!n->needsPrompt) {
            live_.erase(live);
            continue;
        }
        n->needsPrompt = false;
        std::string folder = n->parent->path;
        std::string name = n->name;
        std::optional<CryptoMeta> header = FindHeaderFile(fs_, folder, &promptCache_);
        // After three wrong passwords (or none) for a header, the other names
        // it governs stay encrypted without asking again until a refresh.
        std::optional<std::string> plain;
        if (!header || givenUp_.count(header->path) == 0) {
            plain = DecryptNameForDisplay(fs_, folder, name, asking, &promptCache_);
            if (!plain && header) givenUp_.insert(header->path);
        }
        // The dialog ran the event loop: the node may have been removed
        // meanwhile, which takes it out of live_.
        live = live_.find(serial);
        if (live == live_.end()) continue;
        live_.erase(live);
        if (!plain) continue;
        n->display = QString::fromStdString(*plain);
        QModelIndex i = IndexOf(n);
        emit dataChanged(i, i);
        touched.emplace_back(i.parent());
    }
    resolving_ = false;
    std::vector<Node*> parents;
    for (const QPersistentModelIndex& p : touched) {
        Node* node = p.isValid() ? NodeOf(p) : nullptr;
        if (node && std::find(parents.begin(), parents.end(), node) == parents.end())
            parents.push_back(node);
    }
    for (Node* p : parents) ResortChildren(p);
}

}  // namespace kv::app
