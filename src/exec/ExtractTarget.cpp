#include "exec/ExtractTarget.h"

#include <vector>

#include "exec/JobExecutor.h"
#include "platform/Path.h"

namespace kv {

namespace {

constexpr char kTempPrefix[] = ".kestrovane-";

// Splits a '/'-separated name into its components, dropping empty and "."
// ones. False when a component is "..".
bool SplitName(std::string_view name, std::vector<std::string_view>* parts) {
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = name.find('/', pos);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(pos, end - pos);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts->push_back(part);
        pos = end + 1;
    }
    return true;
}

// Resolves "." and ".." of an absolute path without touching the file system.
std::string Normalize(std::string_view absolute) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= absolute.size()) {
        size_t end = absolute.find('/', pos);
        if (end == std::string_view::npos) end = absolute.size();
        std::string_view part = absolute.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out.append(part);
    }
    return out.empty() ? "/" : out;
}

}  // namespace

CExtractTarget::CExtractTarget(CJobExecutor& executor, std::string archivePath,
                               std::string baseFolder, std::string targetFolder)
    : executor_(executor),
      archive_(std::move(archivePath)),
      baseFolder_(std::move(baseFolder)),
      targetFolder_(std::move(targetFolder)) {}

CExtractTarget::~CExtractTarget() { AbortFile(); }

void CExtractTarget::Fail(std::string_view entry, std::string_view reason) {
    // "<archive>: <entry>: <reason>", or "<archive>: <reason>" for the
    // archive as a whole.
    std::string text = archive_;
    text += ": ";
    if (!entry.empty()) {
        text.append(entry);
        text += ": ";
    }
    text.append(reason);
    executor_.RecordErrorText(std::move(text));
}

int CExtractTarget::EntryPath(std::string_view name, bool folder, std::string* out) {
    if (!name.empty() && name.front() == '/') {
        Fail(name, "refused: the entry has an absolute path");
        return result::kCannotCreate;
    }
    std::vector<std::string_view> parts;
    if (!SplitName(name, &parts)) {
        Fail(name, "refused: the entry's path leaves the target folder (..)");
        return result::kCannotCreate;
    }
    if (parts.empty()) return 1;
    std::string p = targetFolder_;
    for (std::string_view part : parts) p = path::Join(p, part);
    int code = CheckComponents(p, folder, name);
    if (code < 0) return code;
    *out = std::move(p);
    return 0;
}

int CExtractTarget::CheckComponents(const std::string& p, bool includeLast,
                                    std::string_view entry) {
    IFileSystem& fs = executor_.FileSystem();
    const std::string rest = path::RelativeTo(p, baseFolder_);
    std::string current = baseFolder_;
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t end = rest.find('/', pos);
        if (end == std::string::npos) end = rest.size();
        const bool last = end == rest.size();
        if (last && !includeLast) break;
        current = path::Join(current, std::string_view(rest).substr(pos, end - pos));
        FileInfo info;
        if (!fs.Stat(current, &info).ok()) break;  // missing: created below, by us
        if (info.IsSymlink()) {
            Fail(entry, "refused: the entry's path passes through a symbolic link");
            return result::kCannotCreate;
        }
        pos = end + 1;
    }
    return 0;
}

int CExtractTarget::EnsureFolder(const std::string& folder, std::string_view entry) {
    Status s = executor_.FileSystem().CreateDirectories(folder);
    if (!s.ok()) {
        Fail(entry, ErrorText(s, folder));
        return result::kCannotCreate;
    }
    return 0;
}

int CExtractTarget::MakeFolder(const std::string& folder, std::string_view entry, int64_t time) {
    int code = EnsureFolder(folder, entry);
    if (code < 0) return code;
    if (time != 0) executor_.FileSystem().SetTimes(folder, {time, 0}, {time, 0});
    return 0;
}

int CExtractTarget::BeginFile(const std::string& p, std::string_view entry,
                              int64_t declaredSize) {
    AbortFile();
    const std::string parent = path::Parent(p);
    int code = EnsureFolder(parent, entry);
    if (code < 0) return code;
    // Where the file system allows, the file has no name until it is
    // complete, so a killed run leaves no partial file behind; elsewhere it
    // is a hidden file from the start.
    IFileSystem& fs = executor_.FileSystem();
    tempPath_.clear();
    Status s = fs.CreateUnnamedFile(parent, &file_);
    if (s.code() == errc::kNotSupported)
        s = fs.CreateTempFile(parent, kTempPrefix, &tempPath_, &file_);
    if (!s.ok()) {
        Fail(entry, ErrorText(s, parent));
        file_.reset();
        tempPath_.clear();
        return result::kCannotCreate;
    }
    finalPath_ = p;
    entry_.assign(entry);
    declared_ = declaredSize;
    written_ = 0;
    return 0;
}

int CExtractTarget::Write(const char* data, size_t size) {
    if (!file_) return result::kCannotCreate;
    if (executor_.StopRequested()) return result::kStopped;
    written_ += static_cast<int64_t>(size);
    if (declared_ >= 0 && written_ > declared_) {
        Fail(entry_, "the entry holds more data than it declares");
        return result::kArchiveDataBad;
    }
    size_t done = 0;
    Status s = file_->Write(data, size, &done);
    if (!s.ok() || done != size) {
        Fail(entry_, ErrorText(s, finalPath_));
        return result::kCannotCreate;
    }
    executor_.ProgressTick();
    return 0;
}

int CExtractTarget::CommitFile(int64_t time, uint32_t mode) {
    if (!file_) return result::kCannotCreate;
    if (declared_ >= 0 && written_ != declared_) {
        // A reader that stops early must not leave a short file in place.
        Fail(entry_, "the entry holds less data than it declares");
        AbortFile();
        return result::kArchiveDataBad;
    }
    if (time != 0) file_->SetTimes({time, 0}, {time, 0});
    // Set-user-id, set-group-id and sticky bits from an archive are dropped.
    file_->SetMode(mode != 0 ? (mode & 0777) : 0644);
    Status s;
    if (tempPath_.empty()) {  // still unnamed
        s = file_->LinkAsStaging(finalPath_, &tempPath_);
        if (!s.ok()) tempPath_.clear();
    }
    Status closed = file_->Close();
    if (s.ok()) s = closed;
    file_.reset();
    if (s.ok()) s = executor_.FileSystem().Rename(tempPath_, finalPath_);
    if (!s.ok()) {
        Fail(entry_, ErrorText(s, finalPath_));
        if (!tempPath_.empty()) executor_.FileSystem().RemoveFile(tempPath_);
        tempPath_.clear();
        return result::kCannotCreate;
    }
    tempPath_.clear();
    return 0;
}

void CExtractTarget::AbortFile() {
    if (file_) {
        file_->Close();
        file_.reset();
    }
    if (!tempPath_.empty()) executor_.FileSystem().RemoveFile(tempPath_);
    tempPath_.clear();
}

int CExtractTarget::MakeSymlink(const std::string& p, std::string_view entry,
                                const std::string& linkTarget) {
    if (linkTarget.empty()) {
        Fail(entry, "refused: the symbolic link has no target");
        return result::kCannotCreate;
    }
    const std::string resolved = linkTarget.front() == '/'
                                     ? Normalize(linkTarget)
                                     : Normalize(path::Join(path::Parent(p), linkTarget));
    if (!path::IsInside(resolved, targetFolder_)) {
        Fail(entry, "refused: the symbolic link points outside the target folder");
        return result::kCannotCreate;
    }
    const std::string parent = path::Parent(p);
    int code = EnsureFolder(parent, entry);
    if (code < 0) return code;
    // Made under a free temporary name, then renamed over the entry's name.
    IFileSystem& fs = executor_.FileSystem();
    std::string temp;
    std::unique_ptr<IFile> placeholder;
    Status s = fs.CreateTempFile(parent, kTempPrefix, &temp, &placeholder);
    if (s.ok()) {
        placeholder->Close();
        placeholder.reset();
        fs.RemoveFile(temp);
        s = fs.CreateSymlink(linkTarget, temp);
        if (s.ok()) {
            s = fs.Rename(temp, p);
            if (!s.ok()) fs.RemoveFile(temp);
        }
    }
    if (!s.ok()) {
        Fail(entry, ErrorText(s, p));
        return result::kCannotCreate;
    }
    return 0;
}

int CExtractTarget::MakeHardLinkCopy(const std::string& p, std::string_view entry,
                                     std::string_view linkedEntry) {
    std::string source;
    int code = EntryPath(linkedEntry, false, &source);
    if (code != 0) {
        Fail(entry, "refused: the hard link's target is not an entry of the archive");
        return result::kCannotCreate;
    }
    IFileSystem& fs = executor_.FileSystem();
    FileInfo info;
    if (!fs.Stat(source, &info).ok() || !info.IsRegular()) {
        Fail(entry, "refused: the hard link's target was not extracted as a file");
        return result::kCannotCreate;
    }
    std::unique_ptr<IFile> in;
    Status s = fs.OpenForRead(source, &in);
    if (!s.ok()) {
        Fail(entry, ErrorText(s, source));
        return result::kCannotCreate;
    }
    code = BeginFile(p, entry, info.size);
    if (code < 0) return code;
    std::vector<char> buffer(65536);
    for (;;) {
        size_t got = 0;
        s = in->Read(buffer.data(), buffer.size(), &got);
        if (!s.ok()) {
            Fail(entry, ErrorText(s, source));
            AbortFile();
            return result::kCannotCreate;
        }
        if (got == 0) break;
        code = Write(buffer.data(), got);
        if (code < 0) {
            AbortFile();
            return code;
        }
    }
    return CommitFile(info.mtime.sec, info.mode);
}

}  // namespace kv
