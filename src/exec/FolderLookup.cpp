#include "exec/FolderLookup.h"

#include "platform/Path.h"

namespace kv {

Status CFolderLookup::Stat(const std::string& p, FileInfo* info) {
    if (unsupported_) return fs_.Stat(p, info);
    const std::string folder = path::Parent(p);
    const std::string name = path::FileName(p);
    // The root, a relative path, a path with a trailing or doubled slash or
    // an odd name ("." or "..") is looked up whole: only a plain name below
    // a folder goes through a handle.
    if (p.empty() || p.front() != '/' || folder.empty() || name.empty() || name == "." ||
        name == ".." || path::Join(folder, name) != p)
        return fs_.Stat(p, info);
    Slot* slot = nullptr;
    for (Slot& candidate : slots_) {
        if (candidate.handle && candidate.folder == folder) slot = &candidate;
    }
    if (slot == nullptr) {
        std::unique_ptr<IFolder> handle;
        const Status opened = fs_.OpenFolder(folder, &handle);
        if (opened.code() == errc::kNotSupported) {
            unsupported_ = true;
            Forget();
            return fs_.Stat(p, info);
        }
        // A folder that cannot be opened (missing, not a folder, no right
        // to read it) gives the lookup by path its own answer.
        if (!opened.ok()) return fs_.Stat(p, info);
        slot = &slots_[0];
        for (Slot& candidate : slots_) {
            if (!candidate.handle) {
                slot = &candidate;
                break;
            }
            if (candidate.used < slot->used) slot = &candidate;
        }
        slot->folder = folder;
        slot->handle = std::move(handle);
    }
    slot->used = ++clock_;
    return slot->handle->StatChild(name, info);
}

void CFolderLookup::Forget() {
    for (Slot& slot : slots_) {
        slot.handle.reset();
        slot.folder.clear();
    }
}

}  // namespace kv
