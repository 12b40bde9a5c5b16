/*
 * Wraps another file system so tests can make chosen calls fail, corrupt written bytes, run
 * callbacks before or during calls, and record what changed. Most path-taking methods, and the
 * FaultyFile and FaultyFolder objects they hand out, first ask FailureFor whether a rule matches
 * the call kind and a substring of the path. On a match they return that error code without
 * reaching the base. Successful changes such as mkdir, rename, unlink, link and sync are appended
 * to a log through Note. All shared state sits under one mutex, and callbacks run only after it is
 * released.
 */
#include "support/FaultyFileSystem.h"

#include "platform/Path.h"

namespace kv::test {

namespace {

// An open file tracked by path_, the string rules are matched against; reads, writes, syncs,
// links, owner and attribute changes and close consult the owning FaultyFileSystem before or after
// reaching base_.
class FaultyFile final : public IFile {
  public:
    FaultyFile(FaultyFileSystem& fs, std::string path, std::unique_ptr<IFile> base)
        : fs_(fs), path_(std::move(path)), base_(std::move(base)) {}
    Status Read(void* b, size_t n, size_t* got) override {
        // On an injected read failure, got is set to zero so a caller looping on it sees no bytes.
        if (int code = fs_.FailureFor(FsCall::kRead, path_)) {
            *got = 0;
            return Status::FromErrno(code);
        }
        return base_->Read(b, n, got);
    }
    Status Write(const void* b, size_t n, size_t* written) override {
        // The before-hook runs ahead of the rule check, so a hook can arm a failure that then hits
        // this same write.
        fs_.RunBefore(FsCall::kWrite, path_);
        if (int code = fs_.FailureFor(FsCall::kWrite, path_)) {
            *written = 0;
            return Status::FromErrno(code);
        }
        std::string corrupted;
        // The bytes are copied before the flip so the caller's buffer is untouched; index n/2
        // picks the middle byte, byte 5 of a 10-byte write, or the only byte of a 1-byte write.
        if (n > 0 && fs_.CorruptWrite(path_, &corrupted)) {
            corrupted.assign(static_cast<const char*>(b), n);
            corrupted[n / 2] = static_cast<char>(corrupted[n / 2] ^ 0x5a);
            b = corrupted.data();
        }
        Status s = base_->Write(b, n, written);
        // Counted toward the OnWrites trigger whether or not the base write succeeded.
        fs_.CountWrite(path_);
        return s;
    }
    Status Seek(int64_t offset) override { return base_->Seek(offset); }
    Status CopyFrom(IFile& source, size_t n, size_t* copied) override {
        if (int code = fs_.FailureFor(FsCall::kCopyRange, path_)) return Status::FromErrno(code);
        // A corrupted write needs the bytes to pass through Write.
        if (fs_.CorruptWrite(path_, nullptr)) return Status::FromErrno(errc::kNotSupported);
        // A FaultyFile source is unwrapped so the base copy receives the underlying file rather
        // than the wrapper.
        auto* faulty = dynamic_cast<FaultyFile*>(&source);
        Status s = base_->CopyFrom(faulty ? *faulty->base_ : source, n, copied);
        // Unlike Write, only a successful copy counts, and it counts once however many bytes
        // moved.
        if (s.ok()) fs_.CountWrite(path_);
        return s;
    }
    Status SetTimes(const FileTime& a, const FileTime& m) override { return base_->SetTimes(a, m); }
    Status SetMode(uint32_t mode) override { return base_->SetMode(mode); }
    Status Stat(FileInfo* info) override { return base_->Stat(info); }
    Status NextData(int64_t offset, int64_t* start, int64_t* end) override {
        return base_->NextData(offset, start, end);
    }
    Status Truncate(int64_t size) override { return base_->Truncate(size); }
    Status Sync() override {
        if (int code = fs_.FailureFor(FsCall::kSync, path_)) return Status::FromErrno(code);
        Status s = base_->Sync();
        // Logged only on success, so the log lists only syncs that took effect.
        if (s.ok()) fs_.NoteSync(path_);
        return s;
    }
    Status LinkAsStaging(const std::string& finalPath, std::string* path) override {
        // Link rules are matched against the folder that will hold the file, not the file's own
        // path.
        if (int code = fs_.FailureFor(FsCall::kLink, path::Parent(finalPath)))
            return Status::FromErrno(code);
        Status s = base_->LinkAsStaging(finalPath, path);
        if (s.ok()) {
            fs_.NoteLink(*path);
            // Later rules, corruption and log entries for this file use its new staging path.
            path_ = *path;
        }
        return s;
    }
    Status LinkAsStagingInFolder(std::string_view name, std::string* stagingName) override {
        const std::string folder = path::Parent(path_);
        if (int code = fs_.FailureFor(FsCall::kLink, folder)) return Status::FromErrno(code);
        Status s = base_->LinkAsStagingInFolder(name, stagingName);
        if (s.ok()) {
            // The staging name is joined onto the folder so it matches rules the same way full
            // paths do.
            path_ = path::Join(folder, *stagingName);
            fs_.NoteLink(path_);
        }
        return s;
    }
    Status LinkUnderUniqueName(const std::string& folder, std::string_view prefix,
                               std::string* path) override {
        if (int code = fs_.FailureFor(FsCall::kLink, folder)) return Status::FromErrno(code);
        Status s = base_->LinkUnderUniqueName(folder, prefix, path);
        if (s.ok()) {
            fs_.NoteLink(*path);
            path_ = *path;
        }
        return s;
    }
    Status StartWriteback(uint64_t offset, uint64_t length) override {
        return base_->StartWriteback(offset, length);
    }
    // A failure here is a write the device lost that only this wait
    // reports: a later Sync of the file may succeed.
    Status WaitWriteback(uint64_t offset, uint64_t length) override {
        if (int code = fs_.FailureFor(FsCall::kWaitWriteback, path_))
            return Status::FromErrno(code);
        return base_->WaitWriteback(offset, length);
    }
    Status DropCache() override {
        // DropCache and SyncFileSystem share the kSync rule, so one sync rule also fails them.
        if (int code = fs_.FailureFor(FsCall::kSync, path_)) return Status::FromErrno(code);
        return base_->DropCache();
    }
    // A failed flush of the file's file system is the file's own failure.
    Status SyncFileSystem() override {
        if (int code = fs_.FailureFor(FsCall::kSync, path_)) return Status::FromErrno(code);
        return base_->SyncFileSystem();
    }
    Status DropCleanPages() override { return base_->DropCleanPages(); }
    Status PrefetchPages() override { return base_->PrefetchPages(); }
    Status SetOwner(uint32_t owner, uint32_t group) override {
        if (int code = fs_.FailureFor(FsCall::kSetOwner, path_)) return Status::FromErrno(code);
        return base_->SetOwner(owner, group);
    }
    Status ListAttributes(std::vector<std::string>* names) override {
        return base_->ListAttributes(names);
    }
    Status GetAttribute(const std::string& name, std::string* value) override {
        return base_->GetAttribute(name, value);
    }
    Status SetAttribute(const std::string& name, std::string_view value) override {
        if (int code = fs_.FailureFor(FsCall::kSetAttribute, path_)) return Status::FromErrno(code);
        return base_->SetAttribute(name, value);
    }
    Status RemoveAttribute(const std::string& name) override {
        if (int code = fs_.FailureFor(FsCall::kSetAttribute, path_)) return Status::FromErrno(code);
        return base_->RemoveAttribute(name);
    }
    // A failing close still closes, as close(2) does: the error reports a
    // write-back that was lost.
    Status Close() override {
        Status s = base_->Close();
        if (int code = fs_.FailureFor(FsCall::kClose, path_)) return Status::FromErrno(code);
        return s;
    }

  private:
    FaultyFileSystem& fs_;
    // Starts as the path the file was opened or created under, and moves to the staging path after
    // a successful link.
    std::string path_;
    std::unique_ptr<IFile> base_;
};

// An open folder whose calls go through the same rules as the paths of the
// file system, by the path of the child they reach.
class FaultyFolder final : public IFolder {
  public:
    FaultyFolder(FaultyFileSystem& fs, std::unique_ptr<IFolder> base)
        : fs_(fs), base_(std::move(base)) {}

    const std::string& Path() const override { return base_->Path(); }
    Status OpenFolder(std::string_view name, bool create, std::unique_ptr<IFolder>* folder,
                      bool* created) override {
        // Folder calls match rules against Path() joined with the child name, so a rule written
        // for full paths also covers calls made through an open folder.
        const std::string child = Child(name);
        bool made = false;
        if (create) {
            // The mkdir rule applies only when creation is asked for; a plain open is never
            // failed.
            if (int code = fs_.FailureFor(FsCall::kMkdir, child)) return Status::FromErrno(code);
        }
        std::unique_ptr<IFolder> base;
        Status s = base_->OpenFolder(name, create, &base, &made);
        if (!s.ok()) return s;
        // Only a folder that was really made is logged. The child is wrapped too, so its own
        // children meet the same rules.
        if (made) fs_.NoteChange("mkdir " + child, false);
        if (created) *created = made;
        *folder = std::make_unique<FaultyFolder>(fs_, std::move(base));
        return s;
    }
    Status StatChild(std::string_view name, FileInfo* info) override {
        if (int code = fs_.FailureFor(FsCall::kStat, Child(name))) return Status::FromErrno(code);
        return base_->StatChild(name, info);
    }
    Status ReadLink(std::string_view name, std::string* target) override {
        return base_->ReadLink(name, target);
    }
    Status SetTimes(const FileTime& atime, const FileTime& mtime) override {
        return base_->SetTimes(atime, mtime);
    }
    Status OpenForRead(std::string_view name, std::unique_ptr<IFile>* file) override {
        const std::string child = Child(name);
        if (int code = fs_.FailureFor(FsCall::kOpenRead, child)) return Status::FromErrno(code);
        std::unique_ptr<IFile> base;
        Status s = base_->OpenForRead(name, &base);
        if (s.ok()) *file = std::make_unique<FaultyFile>(fs_, child, std::move(base));
        return s;
    }
    Status CreateUnnamedFile(std::unique_ptr<IFile>* file) override {
        // Two rules can refuse an unnamed file: the one for unnamed files and the general
        // open-for-write rule, both matched on the folder path.
        if (int code = fs_.FailureFor(FsCall::kCreateUnnamed, Path()))
            return Status::FromErrno(code);
        if (int code = fs_.FailureFor(FsCall::kOpenWrite, Path())) return Status::FromErrno(code);
        std::unique_ptr<IFile> base;
        Status s = base_->CreateUnnamedFile(&base);
        // The file is tracked as "(unnamed)" under the folder, so rules and corruption can target
        // it.
        if (s.ok()) *file = std::make_unique<FaultyFile>(fs_, Child("(unnamed)"), std::move(base));
        return s;
    }
    Status CreateTempFile(std::string_view prefix, std::string* name,
                          std::unique_ptr<IFile>* file) override {
        if (int code = fs_.FailureFor(FsCall::kOpenWrite, Path())) return Status::FromErrno(code);
        std::unique_ptr<IFile> base;
        Status s = base_->CreateTempFile(prefix, name, &base);
        if (s.ok()) *file = std::make_unique<FaultyFile>(fs_, Child(*name), std::move(base));
        return s;
    }
    Status CreateStagingFile(std::string_view name, std::string* stagingName,
                             std::unique_ptr<IFile>* file) override {
        // The staging rule matches the final child name, while the open-for-write rule matches the
        // folder.
        if (int code = fs_.FailureFor(FsCall::kCreateStaging, Child(name)))
            return Status::FromErrno(code);
        if (int code = fs_.FailureFor(FsCall::kOpenWrite, Path())) return Status::FromErrno(code);
        std::unique_ptr<IFile> base;
        Status s = base_->CreateStagingFile(name, stagingName, &base);
        // The wrapper tracks the staging name, not the final name, so write rules must match the
        // staging name.
        if (s.ok()) *file = std::make_unique<FaultyFile>(fs_, Child(*stagingName), std::move(base));
        return s;
    }
    Status CreateSymlink(std::string_view target, std::string_view name) override {
        return base_->CreateSymlink(target, name);
    }
    Status Rename(std::string_view from, std::string_view to) override {
        const std::string destination = Child(to);
        // Rename rules are matched on the destination only.
        if (int code = fs_.FailureFor(FsCall::kRename, destination)) return Status::FromErrno(code);
        Status s = base_->Rename(from, to);
        // Logged with removal set, so renames count toward the OnRemovals trigger as unlinks do.
        if (s.ok()) fs_.NoteChange("rename " + Child(from) + " " + destination, true);
        return s;
    }
    Status RemoveFile(std::string_view name) override {
        const std::string child = Child(name);
        if (int code = fs_.FailureFor(FsCall::kUnlink, child)) return Status::FromErrno(code);
        Status s = base_->RemoveFile(name);
        if (s.ok()) fs_.NoteChange("unlink " + child, true);
        return s;
    }

  private:
    // Rule matching relies on this full path, which path::Join builds from the folder's path and
    // the name.
    std::string Child(std::string_view name) const { return path::Join(Path(), name); }

    FaultyFileSystem& fs_;
    std::unique_ptr<IFolder> base_;
};

}  // namespace

// Rules are kept in insertion order and FailureFor returns the first unspent match, so an earlier
// broad rule shadows a later narrow one. A once rule fails a single call; any other rule fails
// every matching call until Reset.
void FaultyFileSystem::Fail(FsCall call, std::string pathPart, int code, bool once) {
    std::lock_guard<std::mutex> guard(mutex_);
    rules_.push_back({call, std::move(pathPart), code, once});
}

// Every blocks-th counted write to a path containing pathPart runs callback; blocks of zero or
// less never fire it. The writes_ count is not restarted here.
void FaultyFileSystem::OnWrites(std::string pathPart, int blocks, std::function<void()> callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    writePart_ = std::move(pathPart);
    writeBlocks_ = blocks;
    writeCallback_ = std::move(callback);
}

// Only one before-hook is held at a time: a new call replaces the old one, and the hook fires at
// most once.
void FaultyFileSystem::Before(FsCall call, std::string pathPart, std::function<void()> callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    beforeCall_ = call;
    beforePart_ = std::move(pathPart);
    beforeCallback_ = std::move(callback);
}

void FaultyFileSystem::RunBefore(FsCall call, const std::string& path) {
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Both the call kind and a path substring must match; otherwise the hook stays armed for a
        // later call.
        if (!beforeCallback_ || beforeCall_ != call || path.find(beforePart_) == std::string::npos)
            return;
        // The hook is moved out and cleared under the lock so it cannot fire twice. It then runs
        // unlocked, because it may call Fail or other methods that take the same mutex.
        callback = std::move(beforeCallback_);
        beforeCallback_ = nullptr;
    }
    callback();
}

// Clears the injected behaviour: rules, corruption and the three callbacks. The log, the failure
// count, the write and removal counters and the quiet part are kept.
void FaultyFileSystem::Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    rules_.clear();
    corruptCount_ = 0;
    beforeCallback_ = nullptr;
    writeCallback_ = nullptr;
    removalCallback_ = nullptr;
}

// Restarts the removal count. The callback fires when the n-th non-quiet removal after this call
// is noted; with n of 2 that is the second unlink, rmdir, rename or exchange. An n of zero or less
// never matches.
void FaultyFileSystem::OnRemovals(int n, std::function<void()> callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    removalTrigger_ = n;
    removals_ = 0;
    removalCallback_ = std::move(callback);
}

// Returns a copy, so a test can inspect it while other threads keep adding entries.
std::vector<std::string> FaultyFileSystem::Log() {
    std::lock_guard<std::mutex> guard(mutex_);
    return log_;
}

void FaultyFileSystem::Note(const std::string& entry, bool removal) {
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        log_.push_back(entry);
        // Quiet entries are still logged but never count toward the removal trigger.
        const bool quiet = !quietPart_.empty() && entry.find(quietPart_) != std::string::npos;
        // The count advances only while a callback is set, and the callback fires on exact
        // equality, so it fires once per OnRemovals.
        if (removal && !quiet && removalCallback_ && ++removals_ == removalTrigger_)
            callback = removalCallback_;
    }
    if (callback) callback();
}

int FaultyFileSystem::FailureFor(FsCall call, const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (Rule& rule : rules_) {
        // Matching is by substring, so a pathPart of "/dst/" hits every path below dst.
        if (rule.call == call && !rule.spent && path.find(rule.pathPart) != std::string::npos) {
            failures_ += 1;
            // A once rule is spent by this call; a lasting rule keeps failing every match.
            rule.spent = rule.once;
            return rule.code;
        }
    }
    return 0;
}

void FaultyFileSystem::CorruptWrites(std::string pathPart, int count) {
    std::lock_guard<std::mutex> guard(mutex_);
    corruptPart_ = std::move(pathPart);
    corruptCount_ = count;
}

// A count above zero corrupts that many writes; a negative count never runs down, so every
// matching write is corrupted.
bool FaultyFileSystem::CorruptWrite(const std::string& path, std::string* data) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (corruptCount_ == 0 || path.find(corruptPart_) == std::string::npos) return false;
    // Asked without data (a kernel copy): the rule stays for the write that follows.
    if (data != nullptr && corruptCount_ > 0) --corruptCount_;
    return true;
}

void FaultyFileSystem::NoteSync(const std::string& path) {
    Note("sync " + path, false);
}
void FaultyFileSystem::NoteChange(const std::string& entry, bool removal) {
    Note(entry, removal);
}
void FaultyFileSystem::NoteLink(const std::string& path) {
    Note("link " + path, false);
}

// writes_ counts only matching writes while a callback is set; with blocks of 3 the callback runs
// on the 3rd, 6th and every later multiple.
void FaultyFileSystem::CountWrite(const std::string& path) {
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!writeCallback_ || path.find(writePart_) == std::string::npos) return;
        int n = ++writes_;
        if (writeBlocks_ <= 0 || n % writeBlocks_ != 0) return;
        callback = writeCallback_;
    }
    // The callback runs after the lock is released, since it may itself write or call into this
    // file system.
    callback();
}

// Returns the injected error from the enclosing method when a rule matches; the do-while lets the
// macro stand as one statement.
#define KV_CHECK_FAIL(call, path)                                              \
    do {                                                                       \
        if (int code = FailureFor(call, path)) return Status::FromErrno(code); \
    } while (0)

Status FaultyFileSystem::Stat(const std::string& path, FileInfo* info) {
    KV_CHECK_FAIL(FsCall::kStat, path);
    return base_.Stat(path, info);
}
Status FaultyFileSystem::ListDirectory(const std::string& path, std::vector<DirEntry>* entries) {
    KV_CHECK_FAIL(FsCall::kList, path);
    return base_.ListDirectory(path, entries);
}
Status FaultyFileSystem::CreateDirectory(const std::string& path) {
    KV_CHECK_FAIL(FsCall::kMkdir, path);
    Status s = base_.CreateDirectory(path);
    if (s.ok()) Note("mkdir " + path, false);
    return s;
}
Status FaultyFileSystem::RemoveDirectory(const std::string& path) {
    KV_CHECK_FAIL(FsCall::kRmdir, path);
    Status s = base_.RemoveDirectory(path);
    if (s.ok()) Note("rmdir " + path, true);
    return s;
}
Status FaultyFileSystem::RemoveFile(const std::string& path) {
    // As in FaultyFile::Write, the hook runs before the rule check, so it can arm a failure for
    // this very unlink.
    RunBefore(FsCall::kUnlink, path);
    KV_CHECK_FAIL(FsCall::kUnlink, path);
    Status s = base_.RemoveFile(path);
    if (s.ok()) Note("unlink " + path, true);
    return s;
}
Status FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
    // Rename and Exchange rules and hooks are matched on the destination path.
    RunBefore(FsCall::kRename, to);
    KV_CHECK_FAIL(FsCall::kRename, to);
    Status s = base_.Rename(from, to);
    if (s.ok()) Note("rename " + from + " " + to, true);
    return s;
}
Status FaultyFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
    // Unlike Rename, this method runs no before-hook.
    KV_CHECK_FAIL(FsCall::kRename, to);
    Status s = base_.RenameNoReplace(from, to);
    if (s.ok()) Note("rename " + from + " " + to, true);
    return s;
}
Status FaultyFileSystem::Exchange(const std::string& first, const std::string& second) {
    RunBefore(FsCall::kExchange, second);
    KV_CHECK_FAIL(FsCall::kExchange, second);
    Status s = base_.Exchange(first, second);
    if (s.ok()) Note("exchange " + first + " " + second, true);
    return s;
}
Status FaultyFileSystem::CreateStagingFile(const std::string& finalPath, std::string* path,
                                           std::unique_ptr<IFile>* file) {
    // The staging rule matches the final path and the open-for-write rule its parent folder, as in
    // FaultyFolder::CreateStagingFile.
    KV_CHECK_FAIL(FsCall::kCreateStaging, finalPath);
    KV_CHECK_FAIL(FsCall::kOpenWrite, path::Parent(finalPath));
    std::unique_ptr<IFile> base;
    Status s = base_.CreateStagingFile(finalPath, path, &base);
    if (s.ok()) Note("create " + *path, false);
    // The file is tracked under its staging path, which later link calls may change.
    if (s.ok()) *file = std::make_unique<FaultyFile>(*this, *path, std::move(base));
    return s;
}
// Times, modes, link reads, symlink creation and attribute reads are never failed or logged by
// this wrapper.
Status FaultyFileSystem::SetTimes(const std::string& path, const FileTime& a, const FileTime& m) {
    return base_.SetTimes(path, a, m);
}
Status FaultyFileSystem::SetMode(const std::string& path, uint32_t mode) {
    return base_.SetMode(path, mode);
}
// Owner changes here and through an open file share the kSetOwner rule.
Status FaultyFileSystem::SetOwner(const std::string& path, uint32_t owner, uint32_t group) {
    if (int code = FailureFor(FsCall::kSetOwner, path)) return Status::FromErrno(code);
    return base_.SetOwner(path, owner, group);
}
Status FaultyFileSystem::ListAttributes(const std::string& path, std::vector<std::string>* names) {
    return base_.ListAttributes(path, names);
}
Status FaultyFileSystem::GetAttribute(const std::string& path, const std::string& name,
                                      std::string* value) {
    return base_.GetAttribute(path, name, value);
}
Status FaultyFileSystem::SetAttribute(const std::string& path, const std::string& name,
                                      std::string_view value) {
    // Setting and removing attributes share the kSetAttribute rule.
    if (int code = FailureFor(FsCall::kSetAttribute, path)) return Status::FromErrno(code);
    return base_.SetAttribute(path, name, value);
}
Status FaultyFileSystem::RemoveAttribute(const std::string& path, const std::string& name) {
    if (int code = FailureFor(FsCall::kSetAttribute, path)) return Status::FromErrno(code);
    return base_.RemoveAttribute(path, name);
}
Status FaultyFileSystem::ReadLink(const std::string& path, std::string* target) {
    return base_.ReadLink(path, target);
}
Status FaultyFileSystem::CreateSymlink(const std::string& target, const std::string& linkPath) {
    return base_.CreateSymlink(target, linkPath);
}
Status FaultyFileSystem::OpenForRead(const std::string& path, std::unique_ptr<IFile>* file) {
    RunBefore(FsCall::kOpenRead, path);
    KV_CHECK_FAIL(FsCall::kOpenRead, path);
    std::unique_ptr<IFile> base;
    Status s = base_.OpenForRead(path, &base);
    if (s.ok()) *file = std::make_unique<FaultyFile>(*this, path, std::move(base));
    return s;
}
Status FaultyFileSystem::OpenForWrite(const std::string& path, WriteMode mode,
                                      std::unique_ptr<IFile>* file) {
    RunBefore(FsCall::kOpenWrite, path);
    KV_CHECK_FAIL(FsCall::kOpenWrite, path);
    std::unique_ptr<IFile> base;
    Status s = base_.OpenForWrite(path, mode, &base);
    // Only this method and CreateStagingFile log a create; temporary and unnamed files are not
    // logged.
    if (s.ok()) Note("create " + path, false);
    if (s.ok()) *file = std::make_unique<FaultyFile>(*this, path, std::move(base));
    return s;
}
Status FaultyFileSystem::CreateTempFile(const std::string& folder, std::string_view prefix,
                                        std::string* path, std::unique_ptr<IFile>* file) {
    KV_CHECK_FAIL(FsCall::kOpenWrite, folder);
    std::unique_ptr<IFile> base;
    Status s = base_.CreateTempFile(folder, prefix, path, &base);
    if (s.ok()) *file = std::make_unique<FaultyFile>(*this, *path, std::move(base));
    return s;
}
Status FaultyFileSystem::CreateUnnamedFile(const std::string& folder,
                                           std::unique_ptr<IFile>* file) {
    KV_CHECK_FAIL(FsCall::kCreateUnnamed, folder);
    KV_CHECK_FAIL(FsCall::kOpenWrite, folder);
    std::unique_ptr<IFile> base;
    Status s = base_.CreateUnnamedFile(folder, &base);
    // The "(unnamed)" suffix gives the file a path that rules and corruption can match below
    // folder.
    if (s.ok()) *file = std::make_unique<FaultyFile>(*this, folder + "/(unnamed)", std::move(base));
    return s;
}
// Opening a folder is never failed; the rules apply to the calls made through the wrapper it
// returns.
Status FaultyFileSystem::OpenFolder(const std::string& path, std::unique_ptr<IFolder>* folder) {
    std::unique_ptr<IFolder> base;
    Status s = base_.OpenFolder(path, &base);
    if (s.ok()) *folder = std::make_unique<FaultyFolder>(*this, std::move(base));
    return s;
}
Status FaultyFileSystem::SyncDirectory(const std::string& path) {
    // A directory sync cannot be failed by a rule, and it is logged only after it succeeds.
    Status s = base_.SyncDirectory(path);
    if (s.ok()) Note("syncdir " + path, false);
    return s;
}

}  // namespace kv::test
