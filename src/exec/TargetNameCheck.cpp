#include "exec/TargetNameCheck.h"

#include <vector>

#include "platform/Path.h"

namespace kv {

namespace {

char SwapCase(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string CTargetNameCheck::ConflictText(const std::string& path, const std::string& other) {
    return path + " differs only in case from " + other + ", which the target cannot tell apart";
}

int CTargetNameCheck::FoldsCase(IFileSystem& fs, const std::string& folder, const std::string& name,
                                const FileInfo& found) {
    for (int i = 0; i < 2; ++i) {
        if (folds_[i] >= 0 && probedFolder_[i] == folder) return folds_[i];
    }
    std::string swapped = name;
    for (char& c : swapped) c = SwapCase(c);
    if (swapped == name) return -1;  // no letters: this name cannot tell
    // Some file systems (FUSE ones among them) give each name its own
    // inode number; there the file is recognised by its type, size and
    // times. A different file that matches them all only costs a reading
    // of the folder's names below.
    FileInfo other;
    const bool reached =
        fs.Stat(path::Join(folder, swapped), &other).ok() &&
        (other.SameFileAs(found) || (other.type == found.type && other.size == found.size &&
                                     other.mtime == found.mtime && other.ctime == found.ctime));
    const int folds = reached ? 1 : 0;
    probedFolder_[1] = std::move(probedFolder_[0]);
    folds_[1] = folds_[0];
    probedFolder_[0] = folder;
    folds_[0] = folds;
    return folds;
}

bool CTargetNameCheck::ReadNames(IFileSystem& fs, const std::string& folder) {
    std::vector<DirEntry> entries;
    names_.clear();
    listedFolder_.clear();
    if (!fs.ListDirectory(folder, &entries).ok()) return false;
    for (DirEntry& entry : entries) names_.insert(std::move(entry.name));
    listedFolder_ = folder;
    return true;
}

std::string CTargetNameCheck::OtherSpelling(IFileSystem& fs, const std::string& path,
                                            const FileInfo& found) {
    const std::string folder = path::Parent(path);
    const std::string name = path::FileName(path);
    if (folder.empty() || name.empty()) return {};
    if (FoldsCase(fs, folder, name, found) != 1) return {};
    // Names this run made since the folder was read are not in the list
    // yet: a miss reads it again before it counts.
    if (listedFolder_ == folder && names_.count(name) != 0) return {};
    if (!ReadNames(fs, folder) || names_.count(name) != 0) return {};
    for (const std::string& stored : names_) {
        if (EqualIgnoringCase(stored, name)) return path::Join(folder, stored);
    }
    // Folded beyond ASCII (accented letters): the stored name is not known,
    // but it is not this one.
    return path::Join(folder, "(a name the folder holds as the same)");
}

}  // namespace kv
