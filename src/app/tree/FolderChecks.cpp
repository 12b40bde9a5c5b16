/*
 * SetSubtree pushes a state down with an explicit stack, RecomputeUp walks the parent chain using
 * Combine, and Sources walks down using Collect. Changes reach the owner through changed_, once
 * for the node set and once per changed run of children.
 */
#include "app/tree/FolderChecks.h"

namespace kv::app {

void CFolderChecks::SetSubtree(FolderNode& node, Qt::CheckState state) const {
    node.check = state;
    node.chosen = state == Qt::Checked;
    // The invisible root has no item to repaint.
    if (node.parent) changed_(node, node);
    std::vector<FolderNode*> stack{&node};
    while (!stack.empty()) {
        FolderNode* n = stack.back();
        stack.pop_back();
        if (n->children.empty()) continue;
        for (auto& c : n->children) {
            c->check = state;
            c->chosen = state == Qt::Checked;
            stack.push_back(c.get());
        }
        changed_(*n->children.front(), *n->children.back());
    }
}

Qt::CheckState CFolderChecks::Combine(const FolderNode& node) {
    // Children still waiting to be inserted count as unchecked ones.
    bool anyChecked = false, anyUnchecked = node.PendingCount() > 0;
    for (const auto& c : node.children) {
        if (c->check == Qt::PartiallyChecked) return Qt::PartiallyChecked;
        (c->check == Qt::Checked ? anyChecked : anyUnchecked) = true;
        if (anyChecked && anyUnchecked) return Qt::PartiallyChecked;
    }
    // Example: all children checked but two hidden files gives partly checked.
    if (anyChecked) return node.hiddenEntries > 0 ? Qt::PartiallyChecked : Qt::Checked;
    // A folder with no children and nothing pending comes out unchecked.
    return Qt::Unchecked;
}

void CFolderChecks::RecomputeUp(FolderNode* node) const {
    // The loop stops before the invisible root, which has no parent.
    for (FolderNode* n = node; n && n->parent; n = n->parent) {
        Qt::CheckState state = Combine(*n);
        if (state == n->check) break;
        n->check = state;
        // Its state now follows its children, not a pick of its own.
        n->chosen = false;
        changed_(*n, *n);
    }
}

Qt::CheckState CFolderChecks::Inherited(const FolderNode& parent) {
    // A new child of a partly checked parent starts unchecked.
    return parent.check == Qt::Checked ? Qt::Checked : Qt::Unchecked;
}

void CFolderChecks::Collect(const FolderNode& node, std::vector<const FolderNode*>* out) {
    for (const auto& c : node.children) {
        if (c->check == Qt::Unchecked) continue;
        // A taken item is not descended, so nothing below it is added twice.
        if (c->check == Qt::Checked && c->chosen && c->kind != FolderItemKind::kComputer) {
            out->push_back(c.get());
        } else {
            Collect(*c, out);
        }
    }
}

std::vector<const FolderNode*> CFolderChecks::Sources(const FolderNode& root) {
    std::vector<const FolderNode*> out;
    Collect(root, &out);
    return out;
}

}  // namespace kv::app
