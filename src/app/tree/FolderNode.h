#pragma once
// FolderNode is one item of the folder tree: the home folder, "Computer", a
// drive, a folder or a file, with its children in display order and what the
// model knows about loading them. Every node owns its children and points at
// its parent; the invisible root is the only node without one. Plain data of
// CFolderTreeModel; user interface thread only.

#include <QString>
#include <Qt>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/tree/FolderListing.h"

namespace kv::app {

enum class FolderItemKind { kHome, kComputer, kDrive, kFolder, kFile };

enum class FolderLoad { kNotLoaded, kLoading, kLoaded };

struct FolderNode {
    FolderNode* parent = nullptr;
    std::vector<std::unique_ptr<FolderNode>> children;
    int row = 0;          // index in parent->children
    uint64_t serial = 0;  // never reused, so a late result finds no node
    FolderItemKind kind = FolderItemKind::kFolder;
    std::string path;  // empty for "Computer"
    std::string name;  // last path component as stored on disk
    QString display;
    bool needsPrompt = false;
    bool hasSubfolders = false;
    Qt::CheckState check = Qt::Unchecked;
    // Checked by the user's own pick, of this item or of one above it (see
    // CFolderChecks): only such an item is a source taken whole.
    bool chosen = false;
    FolderLoad load = FolderLoad::kNotLoaded;
    int ticket = -1;  // the listing in flight, or -1
    bool refreshAgain = false;
    // The listing being filled in was a user's (expanding the folder): its
    // names that need a password are asked for once it is loaded.
    bool askForNames = false;
    int hiddenEntries = 0;             // entries of this folder that the tree does not show
    QString error;                     // why listing failed
    std::vector<FolderEntry> pending;  // listed, waiting to be inserted
    size_t pendingPos = 0;

    // The home folder, a drive or a folder: something that holds entries.
    bool IsFolderLike() const {
        return kind == FolderItemKind::kHome || kind == FolderItemKind::kDrive ||
               kind == FolderItemKind::kFolder;
    }
    size_t PendingCount() const { return pending.size() - pendingPos; }
    // The child folder called name, or null.
    FolderNode* ChildFolder(const std::string& childName) const;
    // Sets the row of every child from first on after children moved.
    void Renumber(size_t first = 0);
    // The node now lives at newPath: its path and those below it follow.
    void MovePaths(const std::string& newPath);
};

}  // namespace kv::app
