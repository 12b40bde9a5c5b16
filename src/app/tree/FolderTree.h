#pragma once
// CFolderTree holds the folder tree's nodes: an invisible root with the home
// folder and "Computer" (one drive per user drive of the volume table, "/"
// first) below it, and whatever the model inserted under them. It hands out
// serial numbers, makes child nodes from listed entries, finds the loaded
// nodes that show a path and knows the display order (folders first, then
// the natural order of the shown names). It tells no view: CFolderTreeModel
// does that around every change.
//
// Thread-safety: user interface thread only.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/tree/FolderNode.h"
#include "app/tree/NaturalOrder.h"

namespace kv {
struct Volume;
}

namespace kv::app {

class CFolderTree {
  public:
    CFolderTree();

    FolderNode& Root() const { return *root_; }
    FolderNode& Home() const { return *root_->children[0]; }
    FolderNode& Computer() const { return *root_->children[1]; }

    // Replaces the top level (the root's children must be gone already, or
    // are dropped here): the home folder at home, shown as homeText, and
    // "Computer", shown as computerText, with one item per drive.
    void Build(const std::string& home, const QString& homeText, const QString& computerText,
               std::vector<Volume> drives);
    // A node for entry, below parent (not yet inserted); it starts with the
    // check state a new child of parent inherits.
    std::unique_ptr<FolderNode> MakeChild(FolderNode& parent, FolderEntry&& entry);

    // The child of parent whose name is name (not "Computer"), or null.
    static FolderNode* FindChild(const FolderNode& parent, const std::string& name);
    // The drive items and the home folder whose path holds path, longest first.
    std::vector<FolderNode*> RootsHolding(const std::string& path) const;
    // The listed (or being listed) folder nodes showing path.
    std::vector<FolderNode*> LoadedNodesAt(const std::string& path) const;
    // For each top-level item holding path, the deepest node on the way down
    // to it: path's own node, or the last node reached before a level that
    // is not listed yet or does not show the next name.
    std::vector<FolderNode*> DeepestNodesOn(const std::string& path) const;
    // Display order of two siblings.
    bool Less(const FolderNode& a, const FolderNode& b) const;

  private:
    std::unique_ptr<FolderNode> root_;
    uint64_t nextSerial_ = 1;
    CNaturalOrder natural_;
};

}  // namespace kv::app
