// The helpers of IFileSystem that are built on its virtual calls, so that a
// fault-injecting file system gets them for free.

#include "platform/FileSystem.h"

#include <cstdio>

#include "platform/Path.h"

namespace kv {

// A successful status yields the bare path; otherwise the status message and the path are joined
// by one space.
std::string ErrorText(const Status& status, std::string_view path) {
    if (status.ok()) return std::string(path);
    std::string text = status.Message();
    text += ' ';
    text.append(path);
    return text;
}

// One DirEntryInfo is reused for every entry, with each name moved out of the listing. Stopping
// early through visit still returns Ok, and a failed lookup of one entry never fails the walk.
Status IFileSystem::VisitDirectory(const std::string& path,
                                   const std::function<bool(const DirEntryInfo&)>& visit) {
    std::vector<DirEntry> listed;
    if (Status s = ListDirectory(path, &listed); !s.ok()) return s;
    DirEntryInfo described;
    for (DirEntry& entry : listed) {
        described.described = Stat(path::Join(path, entry.name), &described.info).ok();
        // Clears whatever a failed Stat may have left and keeps only the type the listing
        // reported.
        if (!described.described) {
            described.info = FileInfo();
            described.info.type = entry.type;
        }
        described.name = std::move(entry.name);
        if (!visit(described)) break;
    }
    return Status::Ok();
}

bool IFileSystem::Exists(const std::string& path) {
    FileInfo info;
    return Stat(path, &info).ok();
}

bool IFileSystem::IsDirectory(const std::string& path) {
    FileInfo info;
    return Stat(path, &info).ok() && info.IsDirectory();
}

// Recurses upward until a folder exists. For /a/b/c with only /a present, the Stat calls on /a/b/c
// and /a/b fail and the one on /a succeeds; /a/b and then /a/b/c are created on the way back. An
// existing non-folder at any level fails with kNotDirectory.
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
    // The size only guides the reservation; reading goes on until Read reports 0 bytes, so a file
    // that grew since the Stat is still read whole.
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

std::string StagingPathFor(std::string_view finalPath) {
    return path::Join(path::Parent(finalPath), StagingNameFor(path::FileName(finalPath)));
}

std::string StagingNameFor(std::string_view name) {
    static constexpr std::string_view kPrefix = ".kestrovane-";
    std::string staged(kPrefix);
    // With the 12-byte prefix, names of up to 243 bytes are kept as they are. A 244-byte name is
    // replaced by a 64-bit hash written as 16 hex digits, giving a 28-byte name that is the same
    // for the same input.
    if (kPrefix.size() + name.size() <= 255) {
        staged += name;
    } else {
        uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        staged += hex;
    }
    return staged;
}

Status IFileSystem::WriteFileAtomically(const std::string& path, std::string_view contents,
                                        uint32_t mode, bool sync) {
    std::string folder = path::Parent(path);
    if (folder.empty()) return Status::FromErrno(errc::kInvalid);
    std::string tempPath;
    std::unique_ptr<IFile> file;
    // A file without a name until it is complete: a kill while it is written
    // or flushed leaves nothing behind.
    Status s = CreateUnnamedFile(folder, &file);
    const bool unnamed = s.ok();
    if (!unnamed) s = CreateTempFile(folder, ".kestrovane-", &tempPath, &file);
    if (!s.ok()) return s;
    size_t written = 0;
    s = file->Write(contents.data(), contents.size(), &written);
    // A short write without an error still fails the whole operation.
    if (s.ok() && written != contents.size()) s = Status::FromErrno(errc::kIo);
    if (s.ok()) s = file->SetMode(mode);
    if (s.ok() && sync) s = file->Sync();
    if (s.ok() && unnamed) s = file->LinkAsStaging(path, &tempPath);
    // The file is closed on every path; its close error counts only when every earlier step
    // succeeded.
    Status closed = file->Close();
    if (s.ok()) s = closed;
    if (s.ok()) s = Rename(tempPath, path);
    if (!s.ok()) {
        // Only a file that got a name is removed; an unnamed file is gone once closed.
        if (!tempPath.empty()) RemoveFile(tempPath);
        return s;
    }
    if (sync) SyncDirectory(folder);  // best effort: the rename is already visible
    return Status::Ok();
}

}  // namespace kv
