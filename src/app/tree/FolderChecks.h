#pragma once
// CFolderChecks keeps the folder tree's tri-state check boxes consistent.
// Checking or unchecking an item gives its state to every item below it;
// each ancestor is then recomputed from its children: all checked makes it
// checked (one checked child is enough), all unchecked unchecked, anything
// else partly checked. A folder that holds entries the tree does not show
// (files while "Show Files" is off), or entries still waiting to be inserted,
// becomes partly checked rather than checked, because a checked folder
// stands for all it holds and the user did not pick those entries. The
// sources are the items checked by the user's own pick (of the item or of
// one above it), taken whole; "Computer", partly checked items and folders
// that are checked only because all their children are, are descended: a
// folder the user did not pick is never deleted, moved or copied itself,
// even when its only child was.
//
// It changes the nodes it is given and reports every changed run of siblings
// to the owner, which tells the views. User interface thread only.

#include <functional>
#include <vector>

#include "app/tree/FolderNode.h"

namespace kv::app {

class CFolderChecks {
  public:
    // Called with the first and last of a run of siblings whose check state
    // changed (the same node for one item).
    using Changed = std::function<void(const FolderNode& first, const FolderNode& last)>;

    explicit CFolderChecks(Changed changed) : changed_(std::move(changed)) {}

    // Gives state to node and everything below it.
    void SetSubtree(FolderNode& node, Qt::CheckState state) const;
    // Recomputes node and its ancestors from their children, stopping at the
    // first that keeps its state.
    void RecomputeUp(FolderNode* node) const;
    // The state a new child of parent starts with.
    static Qt::CheckState Inherited(const FolderNode& parent);
    // The checked sources below root, in tree order.
    static std::vector<const FolderNode*> Sources(const FolderNode& root);

  private:
    static Qt::CheckState Combine(const FolderNode& node);
    static void Collect(const FolderNode& node, std::vector<const FolderNode*>* out);

    Changed changed_;
};

}  // namespace kv::app
