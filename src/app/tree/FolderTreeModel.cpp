/*
 * A Qt item model over a CFolderTree. fetchMore and the refresh calls run StartEnumeration, which
 * records the ticket in listings_ and the node in live_. OnListed matches the lister's result back
 * to a live node and passes it to DeliverFresh, which inserts it in batches over event-loop turns,
 * or to DeliverRefresh, which merges it into the children already shown. Discard must run on every
 * node before it is destroyed, so that no ticket, batch or prompt still points at it. Check marks
 * go through checks_, and password prompts through prompts_.
 */
#include "app/tree/FolderTreeModel.h"

#include <QFileIconProvider>
#include <QIcon>
#include <QMimeData>
#include <algorithm>

#include "app/tree/FileClipboard.h"
#include "app/tree/PathText.h"
#include "crypto/PasswordProvider.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "platform/VolumeTable.h"
#include "text/FileName.h"

namespace kv::app {

using LoadState = FolderLoad;
using Node = FolderNode;

CFolderTreeModel::CFolderTreeModel(Setup setup, QObject* parent)
    : QAbstractItemModel(parent),
      fs_(setup.fileSystem ? *setup.fileSystem : IFileSystem::Default()),
      volumes_(setup.volumes),
      home_(setup.homeFolder.empty() ? GetEnv("HOME") : setup.homeFolder),
      batchSize_(std::max(1, setup.batchSize)),
      showCheckbox_(setup.showCheckbox),
      showFiles_(setup.showFiles),
      checks_([this](const Node& first, const Node& last) {
          // CFolderChecks reports each range of siblings whose marks changed, and the view
          // repaints just those check boxes.
          emit dataChanged(IndexOf(&first), IndexOf(&last), {Qt::CheckStateRole});
      }),
      prompts_(fs_, setup.passwords),
      lister_(fs_, setup.passwords) {
    if (!volumes_) {
        ownedVolumes_ = std::make_unique<MountInfoVolumeTable>();
        volumes_ = ownedVolumes_.get();
    }
    // An empty home (unset $HOME) becomes "/".
    home_ = path::StripTrailingSlashes(home_.empty() ? "/" : home_);

    batchTimer_.setSingleShot(true);
    // A zero-interval single shot runs one batch turn per pass of the event loop, leaving the view
    // free to paint and take input in between.
    batchTimer_.setInterval(0);
    connect(&batchTimer_, &QTimer::timeout, this, &CFolderTreeModel::RunBatchTurn);
    connect(&changes_, &CFolderChangeRelay::folderChanged, this, &CFolderTreeModel::RefreshFolder);
    connect(&lister_, &CFolderLister::listed, this, &CFolderTreeModel::OnListed);
    connect(&prompts_, &CFolderNamePrompts::nameShown, this, [this](Node* node) {
        QModelIndex i = IndexOf(node);
        emit dataChanged(i, i);
        // The folder is kept as a persistent index, so it is still found after rows move before
        // finished arrives.
        promptedFolders_.emplace_back(i.parent());
    });
    connect(&prompts_, &CFolderNamePrompts::finished, this,
            &CFolderTreeModel::ResortPromptedFolders);

    AddTopLevel();
}

// The lister, destroyed first of the members, waits for its worker to leave
// the current listing; hooks still held by jobs find the relay gone.
CFolderTreeModel::~CFolderTreeModel() = default;

// ---- structure -------------------------------------------------------------

void CFolderTreeModel::AddTopLevel() {
    tree_.Build(home_, tr("Home"), tr("Computer"), volumes_->UserDrives());
}

void CFolderTreeModel::Rebuild() {
    beginResetModel();
    // Discard runs before Build clears the children, so no ticket, live node or queued prompt is
    // left pointing into the old tree.
    for (auto& child : tree_.Root().children) Discard(child.get());
    batchQueue_.clear();
    listings_.clear();
    prompts_.Reset();
    AddTopLevel();
    endResetModel();
    // The new top level starts unchecked, so any earlier checks are gone.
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
    // A stack instead of recursion, so deep trees cannot exhaust the call stack. The node is not
    // destroyed here; the caller does that.
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->ticket >= 0) {
            lister_.Cancel(n->ticket);
            // Erasing the ticket makes a late listing miss in OnListed.
            listings_.erase(n->ticket);
        }
        n->ticket = -1;
        // Leaving live_ also drops any queued batch for this node in RunBatchTurn.
        live_.erase(n->serial);
        prompts_.Forget(*n);
        for (auto& c : n->children) stack.push_back(c.get());
    }
}

FolderNode* CFolderTreeModel::NodeOf(const QModelIndex& index) const {
    // An invalid index, or one from another model, means the invisible root.
    if (!index.isValid() || index.model() != this) return &tree_.Root();
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex CFolderTreeModel::IndexOf(const Node* node) const {
    if (!node || node == &tree_.Root()) return {};
    // Relies on node->row being current, which is why every insertion or removal renumbers.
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
    // Single column: only column 0 has children.
    if (parent.column() > 0) return 0;
    return static_cast<int>(NodeOf(parent)->children.size());
}

bool CFolderTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* n = NodeOf(parent);
    // The root and Computer are filled at build time, so their children are exact.
    if (n == &tree_.Root() || n->kind == Kind::kComputer) return !n->children.empty();
    if (n->kind == Kind::kFile) return false;
    switch (n->load) {
        case LoadState::kLoaded:
            return !n->children.empty();
        case LoadState::kLoading:
            // While loading, the expand arrow stays even if the folder turns out empty.
            return true;
        case LoadState::kNotLoaded:
            // Before listing, the worker's subfolder hint decides whether an arrow is shown.
            return n->hasSubfolders;
    }
    return false;
}

bool CFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* n = NodeOf(parent);
    return n != &tree_.Root() && n->IsFolderLike() && n->load == LoadState::kNotLoaded;
}

void CFolderTreeModel::fetchMore(const QModelIndex& parent) {
    Node* n = NodeOf(parent);
    if (n == &tree_.Root() || !n->IsFolderLike() || n->load != LoadState::kNotLoaded) return;
    // ask is true: an expansion is the user's act, so the loaded names that need a password are
    // asked for.
    StartEnumeration(n, false, true);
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
            // A failed listing adds its error text on a second line of the tooltip.
            if (!n->error.isEmpty()) tip += '\n' + n->error;
            return tip;
        }
        case Qt::DecorationRole: {
            // One icon provider is made on first use and shared by all calls.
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
            // An empty value makes the view draw no check box at all.
            if (!showCheckbox_) return {};
            return static_cast<int>(n->check);
        case kPathRole:
            // The raw bytes of the path, unchanged by any text conversion.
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
    // Only folders and files can be renamed; the home folder, drives and Computer cannot.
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
        checks_.SetSubtree(*n, state);
        // The item's own subtree gets the state; the items above recompute from their children.
        checks_.RecomputeUp(n->parent);
        emit checksChanged();
        return true;
    }
    if (role == Qt::EditRole) return RenameItem(n, value.toString());
    return false;
}

QModelIndex CFolderTreeModel::HomeIndex() const {
    return IndexOf(&tree_.Home());
}
QModelIndex CFolderTreeModel::ComputerIndex() const {
    return IndexOf(&tree_.Computer());
}

CFolderTreeModel::Kind CFolderTreeModel::KindOf(const QModelIndex& index) const {
    // An invalid index is treated as Computer, which supports nothing.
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
    // An invalid index maps to the root, which counts as loaded.
    const Node* n = NodeOf(index);
    return n->load == LoadState::kLoaded;
}

bool CFolderTreeModel::ListingFailed(const QModelIndex& index) const {
    return index.isValid() && !NodeOf(index)->error.isEmpty();
}

QModelIndex CFolderTreeModel::FindChild(const QModelIndex& parent, const std::string& name) const {
    return IndexOf(CFolderTree::FindChild(*NodeOf(parent), name));
}

std::vector<QModelIndex> CFolderTreeModel::RootsHolding(const std::string& path) const {
    std::vector<QModelIndex> result;
    for (const Node* n : tree_.RootsHolding(path)) result.push_back(IndexOf(n));
    return result;
}

void CFolderTreeModel::CancelChildren(const QModelIndex& index) {
    Node* n = NodeOf(index);
    if (n == &tree_.Root() || n->load != LoadState::kLoading || n->ticket < 0) return;
    // Once rows or pending entries exist, the listing is left to finish.
    if (!n->children.empty() || n->PendingCount() > 0) return;  // results already in
    lister_.Cancel(n->ticket);
    listings_.erase(n->ticket);
    n->ticket = -1;
    // Back to not loaded, so the next fetchMore lists the folder again.
    n->load = LoadState::kNotLoaded;
    live_.erase(n->serial);
}

// ---- enumeration -------------------------------------------------------------

void CFolderTreeModel::StartEnumeration(Node* node, bool refresh, bool ask) {
    int ticket = lister_.List(node->path, showFiles_);
    // If the lister refuses, the node keeps its state and nothing is recorded.
    if (ticket < 0) return;
    listings_[ticket] = Listing{node->serial, refresh, ask};
    node->ticket = ticket;
    // A refresh keeps the node loaded, so its children stay shown while the new listing runs.
    if (!refresh) node->load = LoadState::kLoading;
    live_[node->serial] = node;
}

void CFolderTreeModel::OnListed(const std::shared_ptr<FolderListing>& listing) {
    auto it = listings_.find(listing->ticket);
    if (it == listings_.end()) return;
    const Listing wanted = it->second;
    listings_.erase(it);
    auto live = live_.find(wanted.serial);
    // Dropped if the ticket was cancelled or discarded, if the node is gone, or if the node has
    // since started another listing. Example: Refresh on a folder whose refresh is still in flight
    // replaces node->ticket, so the older result arrives with a stale ticket and is ignored.
    if (live == live_.end() || live->second->ticket != listing->ticket) return;
    Node* node = live->second;
    node->ticket = -1;
    if (wanted.refresh) {
        DeliverRefresh(node, *listing, wanted.ask);
    } else {
        DeliverFresh(node, *listing, wanted.ask);
    }
    // Once a refresh has been delivered, a refresh asked for in the meantime starts now.
    RefreshIfAsked(node);
}

// A refresh asked for while the folder was still being listed or filled.
void CFolderTreeModel::RefreshIfAsked(Node* node) {
    // Waits until the folder is loaded and has no listing in flight. FinishLoading calls this too,
    // once the batches are done.
    if (!node->refreshAgain || node->load != LoadState::kLoaded || node->ticket >= 0) return;
    node->refreshAgain = false;
    StartEnumeration(node, true);
}

void CFolderTreeModel::DeliverFresh(Node* node, FolderListing& request, bool ask) {
    if (!request.status.ok()) {
        node->error = QString::fromStdString(ErrorText(request.status, node->path));
        // A failed first listing still ends loading, with no children, so the node does not stay
        // in the loading state.
        FinishLoading(node);
        emit operationFailed(node->error);
        return;
    }
    node->error.clear();
    // Kept on the node until FinishLoading, which runs only after the last batch.
    node->askForNames = ask;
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
        // The folder joins the back of the round-robin queue for its remaining batches.
        batchQueue_.push_back(node->serial);
        ScheduleBatches();
    } else {
        FinishLoading(node);
    }
}

void CFolderTreeModel::InsertBatch(Node* node) {
    // Example: with 1200 pending entries and a batch size of 500, the batches insert 500, 500 and
    // 200 rows.
    size_t count = std::min(node->PendingCount(), static_cast<size_t>(batchSize_));
    if (count == 0) return;
    // Entries arrive sorted, so appending at the end keeps display order.
    int first = static_cast<int>(node->children.size());
    beginInsertRows(IndexOf(node), first, first + static_cast<int>(count) - 1);
    node->children.reserve(node->children.size() + count);
    for (size_t i = 0; i < count; ++i) {
        auto child = tree_.MakeChild(*node, std::move(node->pending[node->pendingPos++]));
        child->row = static_cast<int>(node->children.size());
        node->children.push_back(std::move(child));
    }
    endInsertRows();
    if (node->check == Qt::PartiallyChecked) checks_.RecomputeUp(node);
}

void CFolderTreeModel::ScheduleBatches() {
    // At most one turn is pending at a time; a running timer already covers the new folder.
    if (!batchQueue_.empty() && !batchTimer_.isActive()) batchTimer_.start();
}

// One batch of one folder per turn; folders take turns.
void CFolderTreeModel::RunBatchTurn() {
    while (!batchQueue_.empty()) {
        uint64_t serial = batchQueue_.front();
        batchQueue_.pop_front();
        auto live = live_.find(serial);
        // Serials of discarded or already loaded nodes are no longer live and are skipped.
        if (live == live_.end()) continue;
        Node* node = live->second;
        InsertBatch(node);
        if (node->PendingCount() > 0) {
            // Requeued at the back, so with two folders the turns go A, B, A, B until one of them
            // finishes.
            batchQueue_.push_back(serial);
        } else {
            FinishLoading(node);
        }
        // One batch per turn, then back to the event loop.
        break;
    }
    ScheduleBatches();
}

void CFolderTreeModel::FinishLoading(Node* node) {
    node->pending.clear();
    // The pending entries are no longer needed, so their memory is freed.
    node->pending.shrink_to_fit();
    node->pendingPos = 0;
    node->load = LoadState::kLoaded;
    // The node stays in live_ while a listing or batch is outstanding; loading is over, so it
    // leaves.
    live_.erase(node->serial);
    QModelIndex index = IndexOf(node);
    // The view repaints the item and picks up its expand button, now based on the real children.
    emit dataChanged(index, index);
    if (node->check == Qt::PartiallyChecked) checks_.RecomputeUp(node);
    // A first listing that a job's change started (a folder that now holds
    // one) asks nothing either; expanding the folder asks.
    if (node->askForNames) prompts_.QueueChildren(*node);
    node->askForNames = false;
    emit childrenLoaded(index);
    RefreshIfAsked(node);
}

// Merges a fresh listing into loaded children: entries gone are removed
// (with everything below them), new ones inserted in order, and names that
// now show differently updated. Kept children keep their check marks and
// their own loaded children.
void CFolderTreeModel::DeliverRefresh(Node* node, FolderListing& request, bool ask) {
    if (!request.status.ok()) {
        // The folder itself is gone or unreadable: its parent's refresh
        // removes it; the children shown stay until then.
        node->error = QString::fromStdString(ErrorText(request.status, node->path));
        // No signal is sent and the children stay as they were; only the error text changes.
        return;
    }
    node->error.clear();
    node->hiddenEntries = request.hiddenEntries;
    std::unordered_map<std::string, size_t> fresh;
    // If a name appears twice, emplace keeps its first index.
    for (size_t i = 0; i < request.entries.size(); ++i) fresh.emplace(request.entries[i].name, i);

    // Removals, as runs from the end so that rows stay valid.
    for (int row = static_cast<int>(node->children.size()) - 1; row >= 0;) {
        const Node* c = node->children[static_cast<size_t>(row)].get();
        auto f = fresh.find(c->name);
        bool keep =
            f != fresh.end() && request.entries[f->second].isFolder == (c->kind == Kind::kFolder);
        if (keep) {
            --row;
            continue;
        }
        // Walks back to the start of a run of vanished rows, so the whole run is removed in one
        // call. Example: with rows 0 to 4 and rows 2 and 3 gone, the walk from row 3 stops at row
        // 2, RemoveChildren removes 2 to 3, and the loop goes on at row 1.
        int last = row;
        while (row > 0) {
            const Node* prev = node->children[static_cast<size_t>(row - 1)].get();
            auto pf = fresh.find(prev->name);
            if (pf != fresh.end() &&
                request.entries[pf->second].isFolder == (prev->kind == Kind::kFolder))
                break;
            --row;
        }
        RemoveChildren(node, row, last);
        --row;
    }

    // Updates and insertions, walking the fresh order.
    std::unordered_map<std::string, Node*> kept;
    // Built after the removals, so every kept child maps to a live node.
    for (auto& c : node->children) kept.emplace(c->name, c.get());
    // pos is the row just after the last kept child passed. Each new entry is inserted there.
    // Example: kept [b, d] and fresh [a, b, c, d] insert a at row 0, then b sets pos to 2, c goes
    // to row 2, and d sets pos to 4.
    size_t pos = 0;
    for (FolderEntry& e : request.entries) {
        auto k = kept.find(e.name);
        if (k != kept.end()) {
            Node* c = k->second;
            if (e.needsPrompt) {
                // The old display text stays; the name is marked for a prompt, and the prompt is
                // queued below only if ask is set.
                c->needsPrompt = true;
            } else if (c->display != e.display) {
                c->display = e.display;
                QModelIndex i = IndexOf(c);
                emit dataChanged(i, i);
            }
            // Only folders not yet listed use the hint; a listed folder's children already show
            // what it holds.
            if (c->kind == Kind::kFolder && c->load == LoadState::kNotLoaded &&
                c->hasSubfolders != e.hasSubfolders) {
                c->hasSubfolders = e.hasSubfolders;
            }
            // c->row is current because every insertion renumbers from its own row on.
            pos = static_cast<size_t>(c->row) + 1;
            continue;
        }
        int row = static_cast<int>(pos);
        beginInsertRows(IndexOf(node), row, row);
        auto child = tree_.MakeChild(*node, std::move(e));
        node->children.insert(node->children.begin() + row, std::move(child));
        // Rows from the insertion point on shift down by one.
        node->Renumber(pos);
        endInsertRows();
        ++pos;
    }
    // A checked or unchecked folder gave its state to what came in, so only
    // a partly checked one can change. Recomputing a checked one would turn
    // it partly checked when it also holds entries the tree does not show,
    // and silently drop those from the sources the user picked.
    if (node->check == Qt::PartiallyChecked) checks_.RecomputeUp(node);
    // A refresh nobody asked for (a job changed the folder) must not open a
    // dialog that takes the user's next keystrokes: the names stay marked
    // and wait for the user to open the folder.
    if (ask) prompts_.QueueChildren(*node);
    QModelIndex index = IndexOf(node);
    // The folder's own item is repainted and listeners learn that its children changed.
    emit dataChanged(index, index);
    emit childrenLoaded(index);
}

void CFolderTreeModel::RemoveChildren(Node* parent, int first, int last) {
    beginRemoveRows(IndexOf(parent), first, last);
    // Discard runs first, so erasing the unique_ptrs destroys nodes that nothing else points to
    // any more.
    for (int i = first; i <= last; ++i) Discard(parent->children[static_cast<size_t>(i)].get());
    parent->children.erase(parent->children.begin() + first, parent->children.begin() + last + 1);
    parent->Renumber(static_cast<size_t>(first));
    endRemoveRows();
}

void CFolderTreeModel::Refresh() {
    // Headers given up on are tried again, since this refresh asks for names.
    prompts_.ForgetAnswers();
    std::vector<Node*> stack{&tree_.Root()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        // Children are pushed before the checks, so Computer, which is not folder-like, still
        // leads to its drives.
        for (auto& c : n->children) stack.push_back(c.get());
        if (n == &tree_.Root() || !n->IsFolderLike()) continue;
        if (n->load == LoadState::kLoaded) {
            StartEnumeration(n, true, true);
        } else if (n->load == LoadState::kLoading) {
            // A folder still loading is refreshed once it is loaded, through RefreshIfAsked.
            n->refreshAgain = true;
        }
    }
}

void CFolderTreeModel::Relist(Node* node) {
    if (node == &tree_.Root() || !node->IsFolderLike()) return;
    // A listing in flight, or a folder not yet loaded, defers the relist. It runs once the folder
    // is loaded and idle.
    if (node->ticket >= 0 || node->load != LoadState::kLoaded) {
        node->refreshAgain = true;
    } else {
        // A relist started here passes no ask flag; only Refresh and fetchMore pass true.
        StartEnumeration(node, true);
    }
}

void CFolderTreeModel::RelistFolder(const QModelIndex& index) {
    Relist(NodeOf(index));
}

void CFolderTreeModel::RefreshFolder(const std::string& folder) {
    // Connected to the change relay's folderChanged signal, so changes reported by jobs arrive
    // here.
    for (Node* n : tree_.DeepestNodesOn(path::StripTrailingSlashes(folder))) {
        if (n->load != LoadState::kNotLoaded) {
            // The folder itself, or the nearest listed folder above it that
            // lacks the next level (made together with the folder).
            Relist(n);
        } else if (!n->hasSubfolders && n->IsFolderLike()) {
            // Shown without an expand button, and now it holds a folder:
            // listing it brings the button and its children in.
            StartEnumeration(n, false);
        }
    }
}

void CFolderTreeModel::RefreshAfterChange(const std::string& path) {
    const std::string p = path::StripTrailingSlashes(path);
    // Every loaded node showing the path and each loaded subfolder below it is relisted, so
    // content changed deep inside is picked up.
    std::vector<Node*> stack = tree_.LoadedNodesAt(p);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        Relist(n);
        for (auto& c : n->children)
            if (c->kind == Kind::kFolder && c->load != LoadState::kNotLoaded)
                stack.push_back(c.get());
    }
    const std::string parent = path::Parent(p);
    // The parent is relisted too, so the entry itself appears or vanishes there. A path whose
    // parent is empty or the path itself is skipped.
    if (!parent.empty() && parent != p) RefreshFolder(parent);
}

void CFolderTreeModel::AskForNames(const QModelIndex& index) {
    Node* n = NodeOf(index);
    // A folder not loaded yet has no children to ask about.
    if (n == &tree_.Root() || n->load != LoadState::kLoaded) return;
    prompts_.QueueChildren(*n);
}

// ---- folder changes by running jobs ------------------------------------------

std::function<void(FolderChange, const std::string&)> CFolderTreeModel::FolderChangeHook() {
    auto hook = changes_.Hook();
    return [hook](FolderChange change, const std::string& path) {
        // The returned function holds only the relay's hook, never this model. A change is reduced
        // to whether it was a removal.
        hook(change == FolderChange::kRemoved, path);
    };
}

// ---- check boxes -------------------------------------------------------------

void CFolderTreeModel::ClearChecks() {
    checks_.SetSubtree(tree_.Root(), Qt::Unchecked);
    emit checksChanged();
}

std::vector<std::string> CFolderTreeModel::CheckedPaths() const {
    // The sources are the nodes CFolderChecks selects, not every checked node.
    std::vector<const Node*> nodes = CFolderChecks::Sources(tree_.Root());
    std::vector<std::string> paths;
    for (const Node* n : nodes) paths.push_back(n->path);
    return paths;
}

std::vector<QModelIndex> CFolderTreeModel::CheckedItems() const {
    std::vector<const Node*> nodes = CFolderChecks::Sources(tree_.Root());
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
    // With nothing to drag (only Computer, say), no mime data is made.
    if (paths.empty()) return nullptr;
    auto* mime = new QMimeData;
    // The list is written as a copy whatever action the drop ends up using.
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
    // Only a file list offered onto the home folder, a drive or a folder is accepted.
    return data && OffersFileList(*data) && IsFolderItem(parent);
}

// ---- label editing -------------------------------------------------------------

bool CFolderTreeModel::RenameItem(Node* node, const QString& text) {
    if (node->kind != Kind::kFolder && node->kind != Kind::kFile) return false;
    std::string name = QStringToPath(text);
    // Keeping the same name succeeds without touching the disk.
    if (name == node->name) return true;
    // A name that is not plain, as CFileName::IsPlain judges it, is refused before the disk is
    // touched.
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
    // The new name was typed in plain, so no prompt is left for it.
    node->name = name;
    node->display = PathForDisplay(name);
    node->needsPrompt = false;
    // Paths below a renamed folder follow, so later listings and look-ups use the new path.
    node->MovePaths(target);
    QModelIndex index = IndexOf(node);
    emit dataChanged(index, index);
    // The new name may belong elsewhere among its siblings.
    ResortChildren(node->parent);
    return true;
}

void CFolderTreeModel::ResortChildren(Node* parent) {
    // The top level and Computer's drives keep their fixed order.
    if (parent->kind == Kind::kComputer || parent == &tree_.Root()) return;
    QModelIndex parentIndex = IndexOf(parent);
    emit layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)},
                                QAbstractItemModel::VerticalSortHint);
    // stable_sort keeps siblings that compare equal in their current order.
    std::stable_sort(parent->children.begin(), parent->children.end(),
                     [this](const auto& a, const auto& b) { return tree_.Less(*a, *b); });
    parent->Renumber();
    QModelIndexList from, to;
    for (const QModelIndex& old : persistentIndexList()) {
        if (old.parent() != parentIndex) continue;
        auto* n = static_cast<Node*>(old.internalPointer());
        from << old;
        // Each persistent index under the parent is moved to its node's new row, so the view's
        // selection and expansion follow the nodes.
        to << createIndex(n->row, 0, n);
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
}

// ---- encrypted names made plain by a prompt ---------------------------------

void CFolderTreeModel::ResortPromptedFolders() {
    std::vector<Node*> parents;
    for (const QPersistentModelIndex& p : promptedFolders_) {
        // A folder removed since its name was shown leaves an invalid persistent index and is
        // skipped.
        Node* node = p.isValid() ? NodeOf(p) : nullptr;
        if (node && std::find(parents.begin(), parents.end(), node) == parents.end())
            parents.push_back(node);
    }
    // Cleared before resorting, so prompts resolved later start a fresh list.
    promptedFolders_.clear();
    for (Node* p : parents) ResortChildren(p);
}

}  // namespace kv::app
