// The helpers of IFileSystem that are built on its virtual calls, so that a
// fault-injecting file system gets them for free.

#include "platform/FileSystem.h"

#include "platform/Path.h"

namespace kv {

std::string ErrorText(const Status& status, std::string_view path) {
    if (status.ok()) return std::string(path);
    std::string text = status.Message();
    text += ' ';
    text.append(path);
    return text;
}

bool IFileSystem::Exists(const std::string& path) {
    FileInfo info;
    return Stat(path, &info).ok();
}

bool IFileSystem::IsDirectory(const std::string& path) {
    FileInfo info;
    return Stat(path, &info).ok() && info.IsDirectory();
}

Status IFileSystem::CreateDirectories(const std::string& path) {
    FileInfo info;
    Status s = Stat(path, &info);
    if (s.ok()) {
        return info.IsDirectory() ? Status::Ok() : Status::FromErrno(errc::kNotDirectory);
    }
    std::string parent = path::Parent(path);
    if (!parent.empty() && parent != path) {
        s = CreateDirectories(parent);
        if (!s.ok()) return s;
    }
    s = CreateDirectory(path);
    if (s.IsExists() && IsDirectory(path)) return Status::Ok();  // created meanwhile
    return s;
}

Status IFileSystem::ReadFile(const std::string& path, std::string* contents) {
    std::unique_ptr<IFile> file;
    Status s = OpenForRead(path, &file);
    if (!s.ok()) return s;
    FileInfo info;
    s = file->Stat(&info);
    if (!s.ok()) return s;
    contents->clear();
    contents->reserve(static_cast<size_t>(info.size) + 1);
    char buffer[65536];
    for (;;) {
        size_t got = 0;
        s = file->Read(buffer, sizeof buffer, &got);
        if (!s.ok()) return s;
        if (got == 0) break;
        contents->append(buffer, got);
    }
    return file->Close();
}

Status IFileSystem::WriteFileAtomically(const std::string& path, std::string_view contents,
                                        uint32_t mode, bool sync) {
    std::string folder = path::Parent(path);
    if (folder.empty()) return Status::FromErrno(errc::kInvalid);
    std::string tempPath;
    std::unique_ptr<IFile> file;
    Status s = CreateTempFile(folder, ".kestrovane-", &tempPath, &file);
    if (!s.ok()) return s;
    size_t written = 0;
    s = file->Write(contents.data(), contents.size(), &written);
    if (s.ok() && written != contents.size()) s = Status::FromErrno(errc::kIo);
    if (s.ok()) s = file->SetMode(mode);
    if (s.ok() && sync) s = file->Sync();
    Status closed = file->Close();
    if (s.ok()) s = closed;
    if (s.ok()) s = Rename(tempPath, path);
    if (!s.ok()) {
        RemoveFile(tempPath);
        return s;
    }
    if (sync) SyncDirectory(folder);  // best effort: the rename is already visible
    return Status::Ok();
}

}  // namespace kv
