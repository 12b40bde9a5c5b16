#include "exec/ExtractTarget.h"

#include <zlib.h>

#include <vector>

#include "exec/JobExecutor.h"
#include "exec/UniquePath.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace kv {

namespace {

constexpr char kTempPrefix[] = ".kestrovane-";
// Verification after copy reads a written file back in blocks of this size.
constexpr size_t kCheckBlock = 256 * 1024;
// As many links in a row as the system itself follows.
constexpr int kMaxLinkDepth = 40;

constexpr char kLinkLeaves[] = "refused: the symbolic link points outside the target folder";

// The first count parts joined with '/': a path relative to the target folder.
std::string Join(const std::vector<std::string>& parts, size_t count) {
    std::string joined;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) joined += '/';
        joined += parts[i];
    }
    return joined;
}

std::string Join(const std::vector<std::string>& parts) {
    return Join(parts, parts.size());
}

// An entry name as error texts show it: a NUL byte, which would cut the
// text short wherever it is stored, is written as "\0".
std::string Printable(std::string_view name) {
    std::string text;
    for (char c : name) {
        if (c == '\0') {
            text += "\\0";
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace

CExtractTarget::CExtractTarget(CJobExecutor& executor, std::string archivePath,
                               std::string baseFolder, std::string targetFolder)
    : executor_(executor),
      archive_(std::move(archivePath)),
      baseFolder_(std::move(baseFolder)),
      targetFolder_(std::move(targetFolder)),
      verify_(executor.Job().HasFlag(VERIFY_COPIES)) {}

CExtractTarget::~CExtractTarget() {
    AbortFile();
}

void CExtractTarget::Fail(std::string_view entry, std::string_view reason) {
    // "<archive>: <entry>: <reason>", or "<archive>: <reason>" for the
    // archive as a whole.
    std::string text = archive_;
    text += ": ";
    if (!entry.empty()) {
        text += Printable(entry);
        text += ": ";
    }
    text.append(reason);
    if (failedEntries_ > 0 && firstFailure_.empty()) firstFailure_ = text;
    executor_.RecordErrorText(std::move(text));
}

int CExtractTarget::FailEntry(std::string_view entry, std::string_view reason, int code) {
    ++failedEntries_;
    Fail(entry, reason);
    return code;
}

int CExtractTarget::Refuse(std::string_view entry, std::string_view reason) {
    return FailEntry(entry, reason, result::kSkipped);
}

int CExtractTarget::Finish(int code) {
    if (code < 0 || failedEntries_ == 0) return code;
    std::string text = firstFailure_;
    if (failedEntries_ > 1)
        text += " (and " + std::to_string(failedEntries_ - 1) + " more entries not extracted)";
    executor_.RecordErrorText(std::move(text));
    return result::kCannotCreate;
}

int CExtractTarget::SplitName(std::string_view name, Parts* parts, std::string* reason) {
    // A NUL byte would end the name early wherever the system reads it, so
    // that the checks below would see a different name from the one used.
    if (name.find('\0') != std::string_view::npos) {
        *reason = "refused: the name holds a NUL byte";
        return result::kSkipped;
    }
    if (!name.empty() && name.front() == '/') {
        *reason = "refused: the entry has an absolute path";
        return result::kSkipped;
    }
    parts->clear();
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = name.find('/', pos);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(pos, end - pos);
        if (part == "..") {
            *reason = "refused: the entry's path leaves the target folder (..)";
            return result::kSkipped;
        }
        if (!part.empty() && part != ".") parts->emplace_back(part);
        pos = end + 1;
    }
    return parts->empty() ? kPassedOver : 0;
}

int CExtractTarget::SplitEntry(std::string_view entry, Parts* parts) {
    std::string reason;
    int code = SplitName(entry, parts, &reason);
    if (code == result::kSkipped) return Refuse(entry, reason);
    return code;
}

int CExtractTarget::OpenRoot() {
    if (root_) return 0;
    // A target folder that cannot be had fails the archive once, whether
    // its entries go on (rar folders) or not.
    if (rootCode_ < 0) return rootCode_;
    std::unique_ptr<IFolder> base;
    Status s = executor_.FileSystem().OpenFolder(baseFolder_, &base);
    if (!s.ok()) return rootCode_ = FailEntry("", ErrorText(s, baseFolder_), result::kCannotCreate);
    std::shared_ptr<IFolder> current = std::move(base);
    if (targetFolder_ != baseFolder_) {
        // The root folder named after the archive, made when missing; a
        // link of that name is not followed.
        Parts parts;
        std::string reason;
        if (SplitName(path::RelativeTo(targetFolder_, baseFolder_), &parts, &reason) != 0) {
            return rootCode_ = FailEntry(
                       "", "the target folder " + targetFolder_ + " is not below " + baseFolder_,
                       result::kCannotCreate);
        }
        for (const std::string& part : parts) {
            std::unique_ptr<IFolder> next;
            s = current->OpenFolder(part, true, &next, nullptr);
            if (!s.ok()) {
                FileInfo info;
                const bool link = current->StatChild(part, &info).ok() && info.IsSymlink();
                return rootCode_ = FailEntry("",
                                             link ? "refused: the target folder " + targetFolder_ +
                                                        " is a symbolic link"
                                                  : ErrorText(s, targetFolder_),
                                             result::kCannotCreate);
            }
            current = std::move(next);
        }
    }
    root_ = std::move(current);
    return 0;
}

int CExtractTarget::OpenFolderAt(const Parts& parts, size_t count, bool create,
                                 std::string_view entry, std::shared_ptr<IFolder>* folder) {
    int code = OpenRoot();
    if (code < 0) return code;
    if (count == 0) {
        *folder = root_;
        return 0;
    }
    const std::string key = Join(parts, count);
    if (cached_ && key == cachedKey_) {
        *folder = cached_;
        return 0;
    }
    std::shared_ptr<IFolder> current = root_;
    std::string relative;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) relative += '/';
        relative += parts[i];
        std::unique_ptr<IFolder> next;
        bool made = false;
        Status s = current->OpenFolder(parts[i], create, &next, &made);
        if (!s.ok()) {
            FileInfo info;
            if (current->StatChild(parts[i], &info).ok() && info.IsSymlink()) {
                return Refuse(entry, "refused: the entry's path passes through a symbolic link (" +
                                         relative + ")");
            }
            return FailEntry(entry, ErrorText(s, path::Join(targetFolder_, relative)),
                             result::kCannotCreate);
        }
        if (made) madeFolders_.insert(relative);
        current = std::move(next);
    }
    cachedKey_ = key;
    cached_ = current;
    *folder = std::move(current);
    return 0;
}

bool CExtractTarget::StatAt(const Parts& parts, FileInfo* info, std::string* linkTarget) {
    if (parts.empty() || OpenRoot() < 0) return false;
    std::shared_ptr<IFolder> current = root_;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::unique_ptr<IFolder> next;
        if (!current->OpenFolder(parts[i], false, &next, nullptr).ok()) return false;
        current = std::move(next);
    }
    if (!current->StatChild(parts.back(), info).ok()) return false;
    if (info->IsSymlink() && linkTarget && !current->ReadLink(parts.back(), linkTarget).ok())
        return false;
    return true;
}

std::string CExtractTarget::CheckLinkTarget(Parts at, std::string_view target, int depth,
                                            std::vector<std::string>* through) {
    if (depth > kMaxLinkDepth) return "refused: the symbolic link leads through too many links";
    if (target.empty()) return "refused: the symbolic link has no target";
    if (target.find('\0') != std::string_view::npos)
        return "refused: the symbolic link's target holds a NUL byte";
    std::string_view rest = target;
    if (target.front() == '/') {
        // An absolute target must name the target folder itself on its way;
        // what follows is checked as a relative target from there.
        if (!path::IsInside(target, targetFolder_)) return kLinkLeaves;
        const std::string root = path::StripTrailingSlashes(targetFolder_);
        at.clear();
        if (root != "/") rest.remove_prefix(root.size());
    }
    // The system resolves the target one component at a time. Every
    // component but the last is a folder it passes through: that must not
    // be a link, since the text alone cannot tell where a link leads.
    std::vector<std::string_view> components;
    for (size_t pos = 0; pos <= rest.size();) {
        size_t end = rest.find('/', pos);
        if (end == std::string_view::npos) end = rest.size();
        components.push_back(rest.substr(pos, end - pos));
        pos = end + 1;
    }
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string_view component = components[i];
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (at.empty()) return kLinkLeaves;
            at.pop_back();
            continue;
        }
        at.emplace_back(component);
        const bool last = i + 1 == components.size();
        FileInfo info;
        std::string next;
        const bool exists = StatAt(at, &info, last ? &next : nullptr);
        if (!last) {
            if (exists && info.IsSymlink()) {
                return "refused: the symbolic link's target passes through another symbolic "
                       "link (" +
                       Join(at) + ")";
            }
            through->push_back(Join(at));
        } else if (exists && info.IsSymlink()) {
            // The target is a link itself (made by an earlier entry, or there
            // before): where that one leads must stay inside as well.
            at.pop_back();
            return CheckLinkTarget(std::move(at), next, depth + 1, through);
        }
    }
    return {};
}

int CExtractTarget::MakeFolder(std::string_view entry, int64_t time) {
    Parts parts;
    int code = SplitEntry(entry, &parts);
    if (code != 0) return code;
    std::shared_ptr<IFolder> folder;
    code = OpenFolderAt(parts, parts.size(), true, entry, &folder);
    if (code < 0) return code;
    // Only a folder this extraction made gets the entry's time; one that was
    // there before keeps its own.
    if (time != 0 && madeFolders_.count(Join(parts)) != 0) folder->SetTimes({time, 0}, {time, 0});
    return 0;
}

int CExtractTarget::BeginFile(std::string_view entry, int64_t declaredSize) {
    AbortFile();
    Parts parts;
    int code = SplitEntry(entry, &parts);
    if (code != 0) return code;
    std::shared_ptr<IFolder> folder;
    code = OpenFolderAt(parts, parts.size() - 1, true, entry, &folder);
    if (code < 0) return code;
    // Where the file system allows, the file has no name until it is
    // complete, so a killed run leaves no partial file behind; elsewhere it
    // is a hidden file from the start, under a name that follows from the
    // entry's, so that the extraction redone after a kill replaces it.
    tempName_.clear();
    Status s = folder->CreateUnnamedFile(&file_);
    if (s.code() == errc::kNotSupported)
        s = folder->CreateStagingFile(parts.back(), &tempName_, &file_);
    if (s.code() == errc::kNotSupported)
        s = folder->CreateTempFile(kTempPrefix, &tempName_, &file_);
    if (!s.ok()) {
        file_.reset();
        tempName_.clear();
        return FailEntry(entry, ErrorText(s, folder->Path()), result::kCannotCreate);
    }
    fileFolder_ = std::move(folder);
    fileName_ = parts.back();
    fileKey_ = Join(parts);
    entry_.assign(entry);
    declared_ = declaredSize;
    written_ = 0;
    expectCrc_ = false;
    if (verify_) writtenHash_.Reset();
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
    if (verify_) writtenHash_.Update(data, size);
    size_t done = 0;
    Status s = file_->Write(data, size, &done);
    if (!s.ok() || done != size) {
        Fail(entry_, ErrorText(s, path::Join(fileFolder_->Path(), fileName_)));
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
    if (verify_) {
        const int checked = CheckWritten();
        if (checked != 0) return checked;
    }
    // Times and mode go to the new file's own handle, never to a path.
    if (time != 0) file_->SetTimes({time, 0}, {time, 0});
    // Set-user-id, set-group-id and sticky bits from an archive are dropped.
    file_->SetMode(mode != 0 ? (mode & 0777) : 0644);
    Status s;
    if (tempName_.empty()) {  // still unnamed
        s = file_->LinkAsStagingInFolder(fileName_, &tempName_);
        if (!s.ok()) tempName_.clear();
    }
    Status closed = file_->Close();
    if (s.ok()) s = closed;
    file_.reset();
    // An existing file of the name follows the conflict policy; a new file
    // that is not put in place goes.
    std::string finalName = fileName_;
    if (s.ok()) {
        const int settled = SettleConflict(time, &finalName);
        if (settled != 0) {
            AbortFile();
            return settled == kPassedOver ? 0 : settled;
        }
    }
    if (s.ok()) s = fileFolder_->Rename(tempName_, finalName);
    if (!s.ok()) {
        Fail(entry_, ErrorText(s, path::Join(fileFolder_->Path(), fileName_)));
        AbortFile();
        return result::kCannotCreate;
    }
    tempName_.clear();
    fileFolder_.reset();
    writtenFiles_.insert(fileKey_);
    return 0;
}

int CExtractTarget::CheckWritten() {
    const std::string shown = path::Join(fileFolder_->Path(), fileName_);
    // On the device, not in the cache it was written from.
    Status s = file_->Sync();
    if (s.ok()) s = file_->DropCache();
    if (s.ok()) s = file_->Seek(0);
    CContentHash readBack;
    uLong crc = crc32(0, nullptr, 0);
    std::vector<char> buffer(kCheckBlock);
    while (s.ok()) {
        if (executor_.StopRequested()) {
            AbortFile();
            return result::kStopped;
        }
        size_t got = 0;
        s = file_->Read(buffer.data(), buffer.size(), &got);
        if (!s.ok() || got == 0) break;
        readBack.Update(buffer.data(), got);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
        executor_.ProgressTick();
    }
    if (!s.ok()) {
        const int code = FailEntry(entry_, ErrorText(s, shown), result::kCannotCreate);
        AbortFile();
        return code;
    }
    if (!(readBack.Digest() == writtenHash_.Digest()) ||
        (expectCrc_ && static_cast<uint32_t>(crc) != crc_)) {
        const int code = FailEntry(
            entry_, shown + ": contents differ from the source after copying", result::kSkipped);
        AbortFile();
        return code;
    }
    executor_.Counters().verified += 1;
    return 0;
}

int CExtractTarget::SettleConflict(int64_t time, std::string* name) {
    FileInfo existing;
    if (!fileFolder_->StatChild(fileName_, &existing).ok()) return 0;
    // A name this extraction wrote already (an entry listed twice) is its own.
    if (writtenFiles_.count(fileKey_) != 0) return 0;
    const std::string target = path::Join(fileFolder_->Path(), fileName_);
    CConflictResolver& conflicts = executor_.Conflicts();
    ConflictPolicy policy = conflicts.AnswerFor(target);
    if (policy == ConflictPolicy::kDefault) policy = conflicts.JobPolicy();
    const FileTime entryTime{time, 0};
    IFileSystem& fs = executor_.FileSystem();
    switch (CConflictResolver::Decide(policy, &existing, written_, entryTime)) {
        case ConflictVerdict::kWrite:
            return 0;
        case ConflictVerdict::kSkipSame:
        case ConflictVerdict::kSkip:
            return kPassedOver;
        case ConflictVerdict::kFolderInWay:
            return FailEntry(entry_, target + " is a folder; a file is never put in its place",
                             result::kSkipped);
        case ConflictVerdict::kKeepBoth: {
            // An archive is extracted again from its start after a kill: a
            // variant that already holds this very entry (size and time) is
            // the one an earlier run wrote, and no further one is made.
            bool written = false;
            auto isFree = [&](const std::string& candidate) {
                FileInfo info;
                if (!fileFolder_->StatChild(candidate, &info).ok()) return true;
                written = info.IsRegular() && info.size == written_ && info.mtime == entryTime;
                return written;
            };
            std::string_view base, extension;
            SplitExtension(fileName_, &base, &extension);
            std::string freeName;
            if (!FindFreeName(base, extension, isFree, &freeName))
                return FailEntry(entry_, "no free name was found beside " + target,
                                 result::kSkipped);
            if (written) return kPassedOver;
            *name = freeName;
            return 0;
        }
        case ConflictVerdict::kRenameOld: {
            std::string aside;
            if (!MakeUniquePath(fs, target, &aside))
                return FailEntry(entry_, "no free name was found beside " + target,
                                 result::kSkipped);
            Status s = fileFolder_->Rename(fileName_, path::FileName(aside));
            if (!s.ok()) return FailEntry(entry_, ErrorText(s, target), result::kSkipped);
            return 0;
        }
        case ConflictVerdict::kAsk: {
            ConflictEntry entry;
            entry.source = archive_;
            entry.entry = entry_;
            entry.target = target;
            entry.source_size = written_;
            entry.source_time = entryTime;
            entry.target_size = existing.IsDirectory() ? 0 : existing.size;
            entry.target_time = existing.mtime;
            entry.folder = existing.IsDirectory();
            Status s = conflicts.SetAside(entry);
            if (!s.ok()) return FailEntry(entry_, s.Message(), result::kCannotCreate);
            return kPassedOver;
        }
    }
    return 0;
}

void CExtractTarget::AbortFile() {
    if (file_) {
        file_->Close();
        file_.reset();
    }
    if (!tempName_.empty() && fileFolder_) fileFolder_->RemoveFile(tempName_);
    tempName_.clear();
    fileFolder_.reset();
}

int CExtractTarget::MakeSymlink(std::string_view entry, std::string_view linkTarget) {
    Parts parts;
    int code = SplitEntry(entry, &parts);
    if (code != 0) return code;
    const std::string key = Join(parts);
    if (linkedThrough_.count(key) != 0) {
        return Refuse(entry,
                      "refused: the target of an earlier symbolic link passes through this name");
    }
    code = OpenRoot();
    if (code < 0) return code;
    std::vector<std::string> through;
    const std::string why =
        CheckLinkTarget(Parts(parts.begin(), parts.end() - 1), linkTarget, 0, &through);
    if (!why.empty()) return Refuse(entry, why);
    std::shared_ptr<IFolder> folder;
    code = OpenFolderAt(parts, parts.size() - 1, true, entry, &folder);
    if (code < 0) return code;
    // Made under the staging name, then renamed over the entry's name.
    const std::string& name = parts.back();
    const std::string staged = StagingNameFor(name);
    Status s = folder->CreateSymlink(linkTarget, staged);
    if (s.IsExists()) {
        // The leftover of a run killed between making and renaming.
        FileInfo info;
        if (folder->StatChild(staged, &info).ok() && (info.IsSymlink() || info.IsRegular()) &&
            folder->RemoveFile(staged).ok())
            s = folder->CreateSymlink(linkTarget, staged);
    }
    if (s.ok()) {
        s = folder->Rename(staged, name);
        if (!s.ok()) folder->RemoveFile(staged);
    }
    if (!s.ok()) {
        Fail(entry, ErrorText(s, path::Join(folder->Path(), name)));
        return result::kCannotCreate;
    }
    writtenFiles_.erase(key);
    linkedThrough_.insert(through.begin(), through.end());
    return 0;
}

int CExtractTarget::MakeHardLinkCopy(std::string_view entry, std::string_view linkedEntry) {
    Parts source;
    std::string reason;
    if (SplitName(linkedEntry, &source, &reason) != 0 || writtenFiles_.count(Join(source)) == 0) {
        return Refuse(entry, "refused: the hard link's target is not a file this extraction wrote");
    }
    std::shared_ptr<IFolder> folder;
    int code = OpenFolderAt(source, source.size() - 1, false, entry, &folder);
    if (code < 0) return code;
    std::unique_ptr<IFile> in;
    FileInfo info;
    Status s = folder->OpenForRead(source.back(), &in);
    if (s.ok()) s = in->Stat(&info);
    if (!s.ok()) {
        Fail(entry, ErrorText(s, path::Join(folder->Path(), source.back())));
        return result::kCannotCreate;
    }
    code = BeginFile(entry, info.size);
    if (code != 0) return code;
    std::vector<char> buffer(65536);
    for (;;) {
        size_t got = 0;
        s = in->Read(buffer.data(), buffer.size(), &got);
        if (!s.ok()) {
            Fail(entry, ErrorText(s, path::Join(folder->Path(), source.back())));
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
