#pragma once
// CFolderTreeModel is the item model behind the folder tree: the user's home
// folder, then "Computer" with one item per drive of the volume table, and
// below them folders (and, with "Show Files", every other entry) as the file
// system lists them. A folder is a real directory: a link to one is shown as
// a file and never opened.
//
// Children are listed when an item is first expanded (fetchMore) by a
// CFolderLister on its own worker thread, which also sorts them and shows
// encrypted names in plain where the password is known. The result is
// inserted in batches, one batch per turn of the event loop, so that a folder
// of 100,000 entries never stalls the window. A listing is cancelled when its
// item is collapsed before it delivered, removed, or the tree is rebuilt.
//
// Check boxes (when shown) are tri-state and follow CFolderChecks; names
// whose password must be asked for are shown encrypted until
// CFolderNamePrompts got it. Only a user's action asks: a folder's first
// listing (expanding it), Refresh (F5) and AskForNames; a folder listed
// again because a job changed it (RefreshFolder) never opens a dialog, its
// new encrypted names wait for the next of those actions. Folders that a running job creates or
// removes reach the model through FolderChangeHook and are merged into the loaded folders.
//
// Thread-safety: user interface thread only, except the function returned by
// FolderChangeHook, which may be called from any thread.

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/tree/FolderChangeRelay.h"
#include "app/tree/FolderChecks.h"
#include "app/tree/FolderLister.h"
#include "app/tree/FolderNamePrompts.h"
#include "app/tree/FolderNode.h"
#include "app/tree/FolderTree.h"
#include "exec/FolderChange.h"

namespace kv {
class CPasswordProvider;
class IFileSystem;
class IVolumeTable;
}  // namespace kv

namespace kv::app {

class CFolderTreeModel final : public QAbstractItemModel {
    Q_OBJECT

  public:
    using Kind = FolderItemKind;

    enum Role {
        kPathRole = Qt::UserRole + 1,  // QByteArray: the item's path bytes
        kKindRole,                     // int: Kind
    };

    // What the job commands may do with an item (SelectionAllows).
    static constexpr unsigned kCanCopy = 0x1;
    static constexpr unsigned kCanMove = 0x2;
    static constexpr unsigned kCanRename = 0x10;
    static constexpr unsigned kCanDelete = 0x20;

    struct Setup {
        IFileSystem* fileSystem = nullptr;      // null: the POSIX file system
        const IVolumeTable* volumes = nullptr;  // null: the system's mount table
        std::string homeFolder;                 // empty: $HOME
        // Passwords for encrypted names; null shows them as they are.
        CPasswordProvider* passwords = nullptr;
        // Rows inserted per turn of the event loop.
        int batchSize = 2000;
        bool showCheckbox = true;
        bool showFiles = false;
    };

    explicit CFolderTreeModel(Setup setup, QObject* parent = nullptr);
    ~CFolderTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;

    bool ShowCheckbox() const { return showCheckbox_; }
    bool ShowFiles() const { return showFiles_; }
    // Change the switch; when it changed the tree is rebuilt and every check
    // mark is lost.
    void SetShowCheckbox(bool on);
    void SetShowFiles(bool on);
    // Drops every item and builds the top level again.
    void Rebuild();
    // Every item becomes unchecked.
    void ClearChecks();
    // Lists every loaded folder again and merges what changed; encrypted
    // names get a fresh chance at their password.
    void Refresh();
    // Something inside folder changed: the items showing it are listed
    // again. When folder is not listed itself, the nearest item above it
    // that is listed again, so that a new folder under it shows up, and a
    // folder shown without an expand button is listed so that it gets one.
    // Never asks for passwords.
    void RefreshFolder(const std::string& folder);
    // path and everything below it may have changed (a job ended on it):
    // its folder and every listed folder at or below it are listed again,
    // never asking for passwords.
    void RefreshAfterChange(const std::string& path);
    // The user opened index: its names still encrypted for want of a
    // password are asked for (the dialog names the folder).
    void AskForNames(const QModelIndex& index);

    // Sets the password dialogs' parent window.
    void SetPromptParent(QWidget* parent) { prompts_.SetDialogParent(parent); }

    IFileSystem& FileSystem() const { return fs_; }
    const IVolumeTable& Volumes() const { return *volumes_; }
    const std::string& HomeFolder() const { return home_; }

    QModelIndex HomeIndex() const;
    QModelIndex ComputerIndex() const;
    Kind KindOf(const QModelIndex& index) const;
    std::string PathOf(const QModelIndex& index) const;
    // Has a path in the file system (everything except "Computer").
    bool IsFileSystemItem(const QModelIndex& index) const;
    // Can hold entries: the home folder, a drive or a folder.
    bool IsFolderItem(const QModelIndex& index) const;
    unsigned Attributes(const QModelIndex& index) const;
    bool IsLoaded(const QModelIndex& index) const;
    // The item's last listing failed (unreadable or gone).
    bool ListingFailed(const QModelIndex& index) const;
    // Lists a listed folder again (as F5 does for it); childrenLoaded tells
    // when the fresh listing is merged.
    void RelistFolder(const QModelIndex& index);
    // The child whose name (last path component) is name, or invalid.
    QModelIndex FindChild(const QModelIndex& parent, const std::string& name) const;
    // The drive items and the home folder whose path holds path, longest first.
    std::vector<QModelIndex> RootsHolding(const std::string& path) const;
    // Starts listing an item's children (as expanding it does).
    void FetchChildren(const QModelIndex& index) { fetchMore(index); }
    // Collapsing: an enumeration still running for the item is cancelled and
    // the item is listed afresh when it is expanded again.
    void CancelChildren(const QModelIndex& index);

    // The checked sources (see CFolderChecks).
    std::vector<std::string> CheckedPaths() const;
    // The file-system items among the checked sources.
    std::vector<QModelIndex> CheckedItems() const;
    // The paths a drag of indexes offers: the checked sources when the
    // dragged item is checked, else the dragged items.
    std::vector<std::string> DragPaths(const QModelIndexList& indexes) const;

    // Enumerations submitted and not yet delivered or dropped.
    int EnumerationsInFlight() const { return lister_.InFlight(); }
    // Folders whose children are still being inserted.
    bool Busy() const { return lister_.InFlight() > 0 || !batchQueue_.empty(); }

    // For the executor's folder notifier: may be called from any thread; the
    // change is handled on this model's thread.
    std::function<void(FolderChange, const std::string&)> FolderChangeHook();

  signals:
    // Every child of parent is in the model (also after a failed listing).
    void childrenLoaded(const QModelIndex& parent);
    // A failure the user should read (the system's message and the path).
    void operationFailed(const QString& message);
    // Check marks changed.
    void checksChanged();

  private:
    // A listing in flight, by its ticket.
    struct Listing {
        uint64_t serial = 0;
        bool refresh = false;
        // A user's action started it: names needing a password are asked for.
        bool ask = false;
    };

    FolderNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const FolderNode* node) const;
    void AddTopLevel();
    void StartEnumeration(FolderNode* node, bool refresh, bool ask = false);
    void OnListed(const std::shared_ptr<FolderListing>& listing);
    void Discard(FolderNode* node);
    void DeliverFresh(FolderNode* node, FolderListing& listing, bool ask);
    void DeliverRefresh(FolderNode* node, FolderListing& listing, bool ask);
    void InsertBatch(FolderNode* node);
    void ScheduleBatches();
    void RunBatchTurn();
    void FinishLoading(FolderNode* node);
    void RefreshIfAsked(FolderNode* node);
    void Relist(FolderNode* node);
    void RemoveChildren(FolderNode* parent, int first, int last);
    bool RenameItem(FolderNode* node, const QString& newName);
    void ResortChildren(FolderNode* parent);
    void ResortPromptedFolders();

    IFileSystem& fs_;
    const IVolumeTable* volumes_;
    std::unique_ptr<IVolumeTable> ownedVolumes_;
    std::string home_;
    int batchSize_;
    bool showCheckbox_;
    bool showFiles_;

    CFolderTree tree_;
    // Nodes that have an enumeration in flight or batches waiting, by
    // serial; a removed node leaves it at once.
    std::unordered_map<uint64_t, FolderNode*> live_;
    std::unordered_map<int, Listing> listings_;
    std::deque<uint64_t> batchQueue_;
    QTimer batchTimer_;
    CFolderChecks checks_;
    // Folders whose names a prompt made plain, to be sorted again.
    std::vector<QPersistentModelIndex> promptedFolders_;

    CFolderChangeRelay changes_;

    CFolderNamePrompts prompts_;
    CFolderLister lister_;
};

}  // namespace kv::app
