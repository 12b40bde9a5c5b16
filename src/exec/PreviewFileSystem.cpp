/*
 * Simulates renames in memory over a real file system: given_ maps new paths to their source's
 * info, gone_ holds paths renamed away, and both are consulted before the base.
 */
#include "exec/PreviewFileSystem.h"

namespace kv {

Status CPreviewFileSystem::Stat(const std::string& path, FileInfo* info) {
    auto given = given_.find(path);
    if (given != given_.end()) {
        *info = given->second;
        return Status::Ok();
    }
    if (gone_.count(path)) return Status::FromErrno(errc::kNotFound);
    return base_.Stat(path, info);
}

Status CPreviewFileSystem::ListDirectory(const std::string& path, std::vector<DirEntry>* entries) {
    // Folders are listed before anything inside them is renamed, so the
    // real listing is what the run would see.
    return base_.ListDirectory(path, entries);
}

Status CPreviewFileSystem::OpenForRead(const std::string& path, std::unique_ptr<IFile>* file) {
    // A given path is refused although Stat finds it, since its content still lies at the old real
    // path.
    if (given_.count(path) || gone_.count(path)) return Status::FromErrno(errc::kNotFound);
    return base_.OpenForRead(path, file);
}

// Renaming a to b, then b to c, leaves gone_ {a, b} and given_ {c} with a's info. Renaming back to
// a takes a out of gone_.
Status CPreviewFileSystem::Rename(const std::string& from, const std::string& to) {
    FileInfo info;
    Status s = Stat(from, &info);
    if (!s.ok()) return s;
    given_.erase(from);
    gone_.insert(from);
    gone_.erase(to);
    given_[to] = info;
    return Status::Ok();
}

Status CPreviewFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
    FileInfo info;
    if (Stat(to, &info).ok()) return Status::FromErrno(errc::kExists);
    return Rename(from, to);
}

}  // namespace kv
