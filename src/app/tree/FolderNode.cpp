/*
 * Tree helpers for one node's children: finding a child folder, renumbering rows after insertions
 * or removals, and rewriting the paths of a renamed subtree.
 */
#include "app/tree/FolderNode.h"

namespace kv::app {

FolderNode* FolderNode::ChildFolder(const std::string& childName) const {
    FolderNode* found = nullptr;
    for (const auto& c : children)
        if (c->name == childName && c->kind == FolderItemKind::kFolder) found = c.get();
    return found;
}

void FolderNode::Renumber(size_t first) {
    for (size_t i = first; i < children.size(); ++i) children[i]->row = static_cast<int>(i);
}

void FolderNode::MovePaths(const std::string& newPath) {
    const std::string oldPath = path;
    std::vector<FolderNode*> stack{this};
    while (!stack.empty()) {
        FolderNode* n = stack.back();
        stack.pop_back();
        // Each path keeps its own tail after the old prefix: "/a/x/y" moved from "/a/x" to "/a/z"
        // becomes "/a/z/y".
        n->path = newPath + n->path.substr(oldPath.size());
        for (auto& c : n->children) stack.push_back(c.get());
    }
}

}  // namespace kv::app
