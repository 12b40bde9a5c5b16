/*
 * Builds and searches the node tree that CFolderTreeModel shows. Build lays out the fixed top
 * level; MakeChild turns listed entries into nodes with fresh serials and inherited checks.
 * RootsHolding, LoadedNodesAt and DeepestNodesOn map a file-system path onto the nodes that show
 * it. Less gives the sibling order used when children are resorted.
 */
#include "app/tree/FolderTree.h"

#include <algorithm>

#include "app/tree/FolderChecks.h"
#include "app/tree/PathText.h"
#include "platform/Path.h"
#include "platform/VolumeTable.h"

namespace kv::app {

CFolderTree::CFolderTree() : root_(std::make_unique<FolderNode>()) {
    // The root counts as loaded, so the model never tries to list it.
    root_->load = FolderLoad::kLoaded;
}

void CFolderTree::Build(const std::string& home, const QString& homeText,
                        const QString& computerText, std::vector<Volume> drives) {
    // Clearing destroys the old top-level subtrees. Their serials are not reused, because
    // nextSerial_ only grows.
    root_->children.clear();
    auto homeNode = std::make_unique<FolderNode>();
    homeNode->parent = root_.get();
    homeNode->row = 0;
    homeNode->serial = nextSerial_++;
    homeNode->kind = FolderItemKind::kHome;
    homeNode->path = home;
    homeNode->name = path::FileName(home);
    homeNode->display = homeText;
    // The home folder is marked as holding folders without being listed, so it shows an expand
    // button from the start.
    homeNode->hasSubfolders = true;
    root_->children.push_back(std::move(homeNode));

    auto computer = std::make_unique<FolderNode>();
    computer->parent = root_.get();
    computer->row = 1;
    computer->serial = nextSerial_++;
    computer->kind = FolderItemKind::kComputer;
    computer->display = computerText;
    // Computer's drives are all added here, so it never needs listing.
    computer->load = FolderLoad::kLoaded;
    // "/" first, then the other drives in mount-table order.
    std::stable_partition(drives.begin(), drives.end(),
                          [](const Volume& v) { return v.mountPoint == "/"; });
    for (const Volume& v : drives) {
        auto drive = std::make_unique<FolderNode>();
        drive->parent = computer.get();
        // Rows follow insertion order, which matches the partitioned drive order.
        drive->row = static_cast<int>(computer->children.size());
        drive->serial = nextSerial_++;
        drive->kind = FolderItemKind::kDrive;
        drive->path = v.mountPoint;
        drive->name = v.mountPoint;
        drive->display = PathForDisplay(v.mountPoint);
        drive->hasSubfolders = true;
        computer->children.push_back(std::move(drive));
    }
    root_->children.push_back(std::move(computer));
}

std::unique_ptr<FolderNode> CFolderTree::MakeChild(FolderNode& parent, FolderEntry&& entry) {
    auto n = std::make_unique<FolderNode>();
    n->parent = &parent;
    n->serial = nextSerial_++;
    n->kind = entry.isFolder ? FolderItemKind::kFolder : FolderItemKind::kFile;
    // The path is built from the parent's path, so the parent must already have its final path.
    n->path = path::Join(parent.path, entry.name);
    n->name = std::move(entry.name);
    n->display = std::move(entry.display);
    n->needsPrompt = entry.needsPrompt;
    n->hasSubfolders = entry.hasSubfolders;
    // A file has nothing to list, so it starts out loaded.
    n->load = entry.isFolder ? FolderLoad::kNotLoaded : FolderLoad::kLoaded;
    n->check = CFolderChecks::Inherited(parent);
    // What arrives checked inside a checked folder is part of it.
    n->chosen = n->check == Qt::Checked;
    return n;
}

FolderNode* CFolderTree::FindChild(const FolderNode& parent, const std::string& name) {
    for (const auto& c : parent.children)
        if (c->name == name && c->kind != FolderItemKind::kComputer) return c.get();
    return nullptr;
}

std::vector<FolderNode*> CFolderTree::RootsHolding(const std::string& path) const {
    std::vector<FolderNode*> found;
    for (const auto& d : Computer().children)
        if (path::IsInside(path, d->path)) found.push_back(d.get());
    // Longest mount point first. Example: for "/media/usb/a" with drives "/" and "/media/usb", the
    // result is "/media/usb", then "/", then the home folder if the path lies inside it. Home is
    // always last, whatever its length.
    std::sort(found.begin(), found.end(), [](const FolderNode* a, const FolderNode* b) {
        return a->path.size() > b->path.size();
    });
    if (path::IsInside(path, Home().path)) found.push_back(&Home());
    return found;
}

std::vector<FolderNode*> CFolderTree::LoadedNodesAt(const std::string& path) const {
    std::vector<FolderNode*> found;
    for (FolderNode* n : RootsHolding(path)) {
        std::string rest = path::RelativeTo(path, n->path);
        size_t start = 0;
        // An empty rest means the path is the root's own path, and the root itself is the
        // candidate.
        while (n && start < rest.size()) {
            // Any level that has not been listed cuts the walk, because the node for the path
            // cannot be in the tree yet.
            if (n->load == FolderLoad::kNotLoaded) {
                n = nullptr;
                break;
            }
            size_t slash = rest.find('/', start);
            std::string name =
                rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            start = slash == std::string::npos ? rest.size() : slash + 1;
            // Only folder children match, so a file of the same name ends the walk with null.
            n = n->ChildFolder(name);
        }
        if (n && n->load != FolderLoad::kNotLoaded) found.push_back(n);
    }
    return found;
}

// Unlike LoadedNodesAt, this gives exactly one node per root holding the path and never null. The
// walk stops on the last node reached.
std::vector<FolderNode*> CFolderTree::DeepestNodesOn(const std::string& path) const {
    std::vector<FolderNode*> found;
    for (FolderNode* n : RootsHolding(path)) {
        std::string rest = path::RelativeTo(path, n->path);
        size_t start = 0;
        while (start < rest.size() && n->load != FolderLoad::kNotLoaded) {
            size_t slash = rest.find('/', start);
            std::string name =
                rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            start = slash == std::string::npos ? rest.size() : slash + 1;
            // Empty parts, as a doubled slash gives, are skipped.
            if (name.empty()) continue;
            FolderNode* child = n->ChildFolder(name);
            // The next name is not shown (not made yet, or a file): the current node is the
            // deepest one.
            if (!child) break;
            n = child;
        }
        found.push_back(n);
    }
    return found;
}

bool CFolderTree::Less(const FolderNode& a, const FolderNode& b) const {
    // The home folder and drives also count as folders; only files go last.
    bool af = a.kind != FolderItemKind::kFile, bf = b.kind != FolderItemKind::kFile;
    if (af != bf) return af;
    int c = natural_.Compare(a.display, b.display);
    if (c != 0) return c < 0;
    // Stored names break ties between equal display texts, matching the worker's sort.
    return a.name < b.name;
}

}  // namespace kv::app
