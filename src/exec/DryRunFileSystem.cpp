/*
 * Answers every query from an overlay of per-path entries laid over the base file system. A path's
 * own entry wins; failing that, an ancestor entry that is gone, not a folder, or fresh hides the
 * real tree; only then is the base asked. Each change calls Touch to capture what the path held in
 * the current batch, then Own to copy that state into an entry it can alter, then Record to stamp
 * the captured size onto the event. Open output files report back through Written and Resized, so
 * the newest kWrite event of their path grows and the entry's size follows.
 */
#include "exec/DryRunFileSystem.h"

#include <algorithm>

#include "platform/Path.h"

namespace kv {

namespace {

// An opened source: reports its bytes as read without reading them.
class DryRunReadFile final : public IFile {
  public:
    explicit DryRunReadFile(const FileInfo& info) : info_(info) {}

    Status Read(void*, size_t n, size_t* got) override {
        // The count is clamped at zero, so a position past the end (after a Seek) yields 0, not a
        // negative count. The buffer is never touched. Example: size 100, position 80, n 64 gives
        // left 20, got 20 and position 100; the next read gets 0, the end of the file.
        const int64_t left = std::max<int64_t>(0, info_.size - position_);
        *got = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(n)));
        position_ += static_cast<int64_t>(*got);
        return Status::Ok();
    }
    // A source cannot be written: nothing is counted and the call fails with kInvalid.
    Status Write(const void*, size_t, size_t* written) override {
        *written = 0;
        return Status::FromErrno(errc::kInvalid);
    }
    // Any offset is accepted; reads from a position past the end simply deliver 0 bytes.
    Status Seek(int64_t offset) override {
        position_ = offset;
        return Status::Ok();
    }
    // A source is never the receiving side of a copy: it reports nothing copied.
    Status CopyFrom(IFile&, size_t, size_t* copied) override {
        *copied = 0;
        return Status::FromErrno(errc::kNotSupported);
    }
    // Times and mode of a source are accepted and dropped, since the run never changes its sources
    // through this handle.
    Status SetTimes(const FileTime&, const FileTime&) override { return Status::Ok(); }
    Status SetMode(uint32_t) override { return Status::Ok(); }
    // Gives the info captured at open, not any later change the run made to the path.
    Status Stat(FileInfo* info) override {
        *info = info_;
        return Status::Ok();
    }
    Status Sync() override { return Status::Ok(); }
    // A source without attributes: nothing to carry over, nothing to fail.
    Status ListAttributes(std::vector<std::string>* names) override {
        names->clear();
        return Status::Ok();
    }
    Status Close() override { return Status::Ok(); }

  private:
    // Snapshot taken at open; its size bounds how many bytes reads can report.
    FileInfo info_;
    int64_t position_ = 0;
};

// An opened output: counts what is written into it and keeps its size in
// the file system's memory.
class DryRunWriteFile final : public IFile {
  public:
    // size starts as the entry's size at open: 0 after a truncating or new open, the old size
    // otherwise. The position always starts at 0.
    DryRunWriteFile(CDryRunFileSystem& fs, std::string path, int64_t size)
        : fs_(fs), path_(std::move(path)), size_(size) {}

    Status Read(void*, size_t, size_t* got) override {
        *got = 0;
        return Status::FromErrno(errc::kInvalid);
    }
    // All n bytes are accepted without reading the buffer; Advance does the counting.
    Status Write(const void*, size_t n, size_t* written) override {
        *written = n;
        Advance(static_cast<int64_t>(n));
        return Status::Ok();
    }
    Status Seek(int64_t offset) override {
        position_ = offset;
        return Status::Ok();
    }
    // Only a DryRunReadFile can serve, because it is read here with a null buffer. The copied
    // count comes from the source's remaining bytes, so a copy stops at the source's size.
    Status CopyFrom(IFile& source, size_t n, size_t* copied) override {
        *copied = 0;
        if (dynamic_cast<DryRunReadFile*>(&source) == nullptr)
            return Status::FromErrno(errc::kNotSupported);
        Status s = source.Read(nullptr, n, copied);
        if (s.ok()) Advance(static_cast<int64_t>(*copied));
        return s;
    }
    // Times, mode and Stat go through the file system's entry for the path, so they outlast the
    // handle and later lookups see them.
    Status SetTimes(const FileTime& atime, const FileTime& mtime) override {
        return fs_.SetTimes(path_, atime, mtime);
    }
    Status SetMode(uint32_t mode) override { return fs_.SetMode(path_, mode); }
    Status Stat(FileInfo* info) override { return fs_.Stat(path_, info); }
    // Sets the size directly, shrinking or growing it, without adding to the written bytes.
    Status Truncate(int64_t size) override {
        size_ = size;
        fs_.Resized(path_, size_);
        return Status::Ok();
    }
    Status Sync() override { return Status::Ok(); }
    Status SetOwner(uint32_t, uint32_t) override { return Status::Ok(); }
    Status ListAttributes(std::vector<std::string>* names) override {
        names->clear();
        return Status::Ok();
    }
    Status SetAttribute(const std::string&, std::string_view) override { return Status::Ok(); }
    Status RemoveAttribute(const std::string&) override { return Status::Ok(); }
    Status Close() override { return Status::Ok(); }

  private:
    // Adds n to the path's newest kWrite event. The size grows only when the position passes it,
    // so overwriting inside a file keeps its size. Example: size 10, position 0, write 4 gives
    // size 10 with 4 bytes written; writing 10 more brings position 14 past 10, so the size
    // becomes 14.
    void Advance(int64_t n) {
        position_ += n;
        fs_.Written(path_, n);
        if (position_ > size_) {
            size_ = position_;
            fs_.Resized(path_, size_);
        }
    }

    CDryRunFileSystem& fs_;
    std::string path_;
    int64_t size_;
    int64_t position_ = 0;
};

}  // namespace

// Trailing slashes are stripped so that IsInside compares plain folder paths; an empty folder
// means nothing is private.
CDryRunFileSystem::CDryRunFileSystem(IFileSystem& base, std::string privateFolder)
    : base_(base), private_(path::StripTrailingSlashes(privateFolder)) {}

CDryRunFileSystem::~CDryRunFileSystem() = default;

// The swap leaves events_ empty. Clearing the captured before-states makes the next batch record
// its own, while entries_ keeps the run's changes for the whole run.
std::vector<DryRunEvent> CDryRunFileSystem::TakeEvents() {
    std::vector<DryRunEvent> taken;
    taken.swap(events_);
    before_.clear();
    beforeMissing_.clear();
    return taken;
}

bool CDryRunFileSystem::IsPrivate(const std::string& p) const {
    return !private_.empty() && path::IsInside(p, private_);
}

CDryRunFileSystem::Entry* CDryRunFileSystem::Find(const std::string& p) {
    auto it = entries_.find(p);
    return it == entries_.end() ? nullptr : &it->second;
}

Status CDryRunFileSystem::Stat(const std::string& p, FileInfo* info) {
    // Private paths always go to the base. With no entries the overlay is empty, so the real
    // answer is exact.
    if (IsPrivate(p) || entries_.empty()) return base_.Stat(p, info);
    if (Entry* own = Find(p)) {
        // A removed or renamed-away path is not found, even if it still exists on disk.
        if (!own->present) return Status::FromErrno(errc::kNotFound);
        *info = own->info;
        return Status::Ok();
    }
    // Below a folder that went, or one the run made or renamed, the real
    // tree says nothing about what is there.
    for (std::string up = path::Parent(p); !up.empty(); up = path::Parent(up)) {
        // Every ancestor with an entry is checked. Example: after renaming /a to /b, Stat("/b/x")
        // meets /b fresh and reports not found, even if a real /b/x exists.
        if (Entry* above = Find(up)) {
            if (!above->present) return Status::FromErrno(errc::kNotFound);
            if (!above->info.IsDirectory()) return Status::FromErrno(errc::kNotDirectory);
            if (above->fresh) return Status::FromErrno(errc::kNotFound);
        }
        // The root is the last ancestor checked.
        if (up == "/") break;
    }
    // No ancestor hides the path, so the real tree answers.
    return base_.Stat(p, info);
}

Status CDryRunFileSystem::ListDirectory(const std::string& p, std::vector<DirEntry>* entries) {
    if (IsPrivate(p)) return base_.ListDirectory(p, entries);
    FileInfo info;
    Status s = Stat(p, &info);
    if (!s.ok()) return s;
    if (!info.IsDirectory()) return Status::FromErrno(errc::kNotDirectory);
    entries->clear();
    Entry* own = Find(p);
    // The real listing of a fresh folder is skipped; its contents come only from added_.
    if (own == nullptr || !own->fresh) {
        s = base_.ListDirectory(p, entries);
        if (!s.ok()) return s;
    }
    // Entries the run removed go; entries it added come after the real ones.
    std::set<std::string> listed;
    std::vector<DirEntry> kept;
    kept.reserve(entries->size());
    for (DirEntry& entry : *entries) {
        Entry* child = Find(path::Join(p, entry.name));
        // A real name the run removed is dropped, and a kept name takes its overlay type (a file
        // replaced by a link, say). A fresh folder that also exists on disk is appended below
        // instead, because every owned path is registered in added_.
        if (child != nullptr && !child->present) continue;
        if (child != nullptr) {
            entry.type = child->info.type;
            if (child->fresh && entry.type == FileType::kDirectory) continue;  // listed below
        }
        listed.insert(entry.name);
        kept.push_back(std::move(entry));
    }
    // Appended names skip those already listed, such as real files whose times the run only
    // changed, and those no longer present.
    auto added = added_.find(p);
    if (added != added_.end()) {
        for (const std::string& name : added->second) {
            if (listed.count(name)) continue;
            Entry* child = Find(path::Join(p, name));
            if (child == nullptr || !child->present) continue;
            kept.push_back(DirEntry{name, child->info.type});
        }
    }
    *entries = std::move(kept);
    return Status::Ok();
}

void CDryRunFileSystem::Touch(const std::string& p) {
    // Only the first touch in a batch counts, so before_ holds the state from before the batch.
    // Stat sees the overlay, which includes changes from earlier batches.
    if (before_.count(p) || beforeMissing_.count(p)) return;
    FileInfo info;
    if (Stat(p, &info).ok())
        before_[p] = info;
    else
        beforeMissing_.insert(p);
}

void CDryRunFileSystem::Record(DryRunEvent event) {
    auto before = before_.find(event.path);
    // A path in beforeMissing_ leaves existed false and oldSize 0.
    if (before != before_.end()) {
        event.existed = true;
        event.oldSize = before->second.size;
    }
    events_.push_back(std::move(event));
}

CDryRunFileSystem::Entry& CDryRunFileSystem::Own(const std::string& p) {
    auto it = entries_.find(p);
    if (it != entries_.end()) return it->second;
    Entry entry;
    FileInfo info;
    // The entry is seeded from the overlay's current view; a missing path gets present false. The
    // name is added to its folder's added_ set whatever its state.
    if (Stat(p, &info).ok()) {
        entry.present = true;
        entry.info = info;
        if (info.IsSymlink()) base_.ReadLink(p, &entry.linkTarget);
    }
    added_[path::Parent(p)].insert(path::FileName(p));
    return entries_.emplace(p, std::move(entry)).first->second;
}

Status CDryRunFileSystem::ParentFolder(const std::string& p) {
    FileInfo parent;
    // The parent must exist in the overlay view and be a folder; otherwise Stat's error or
    // kNotDirectory is returned.
    Status s = Stat(path::Parent(p), &parent);
    if (!s.ok()) return s;
    return parent.IsDirectory() ? Status::Ok() : Status::FromErrno(errc::kNotDirectory);
}

Status CDryRunFileSystem::CreateDirectory(const std::string& p) {
    if (IsPrivate(p)) return Status::FromErrno(errc::kInvalid);
    FileInfo info;
    if (Stat(p, &info).ok()) return Status::FromErrno(errc::kExists);
    Status s = ParentFolder(p);
    if (!s.ok()) return s;
    Touch(p);
    Entry& entry = Own(p);
    entry.present = true;
    // Fresh, so if a real folder of this name went earlier in the run, its old real contents stay
    // hidden.
    entry.fresh = true;
    entry.info = FileInfo();
    entry.info.type = FileType::kDirectory;
    entry.info.mode = 0755;
    entry.info.inode = ++fakeInode_;
    entry.info.device = UINT64_MAX;  // never the same file as a real one
    Record(DryRunEvent{DryRunEvent::Kind::kCreateFolder, p});
    return Status::Ok();
}

Status CDryRunFileSystem::RemoveDirectory(const std::string& p) {
    if (IsPrivate(p)) return Status::FromErrno(errc::kInvalid);
    FileInfo info;
    Status s = Stat(p, &info);
    if (!s.ok()) return s;
    if (!info.IsDirectory()) return Status::FromErrno(errc::kNotDirectory);
    std::vector<DirEntry> children;
    s = ListDirectory(p, &children);
    if (!s.ok()) return s;
    // Emptiness is judged by the overlay listing, so a folder whose files the run removed counts
    // as empty.
    if (!children.empty()) return Status::FromErrno(errc::kNotEmpty);
    Touch(p);
    Own(p).present = false;
    Record(DryRunEvent{DryRunEvent::Kind::kRemoveFolder, p});
    return Status::Ok();
}

Status CDryRunFileSystem::RemoveFile(const std::string& p) {
    if (IsPrivate(p)) return Status::FromErrno(errc::kInvalid);
    FileInfo info;
    Status s = Stat(p, &info);
    if (!s.ok()) return s;
    if (info.IsDirectory()) return Status::FromErrno(errc::kIsDirectory);
    // Touch comes before Own so that before_ holds the state ahead of this change.
    Touch(p);
    Own(p).present = false;
    DryRunEvent event{DryRunEvent::Kind::kRemove, p};
    // The event carries the size of the file that went.
    event.bytes = info.size;
    Record(std::move(event));
    return Status::Ok();
}

Status CDryRunFileSystem::Rename(const std::string& from, const std::string& to) {
    if (IsPrivate(from) || IsPrivate(to)) return Status::FromErrno(errc::kInvalid);
    FileInfo info, existing;
    Status s = Stat(from, &info);
    if (!s.ok()) return s;
    if (from == to) return Status::Ok();
    // Follows rename(2): a file over a folder gives kIsDirectory, a folder over a file
    // kNotDirectory, and a folder over a non-empty folder kNotEmpty. Renaming a path onto itself
    // is a no-op once from is known to exist.
    if (Stat(to, &existing).ok()) {
        if (existing.IsDirectory() && !info.IsDirectory())
            return Status::FromErrno(errc::kIsDirectory);
        if (!existing.IsDirectory() && info.IsDirectory())
            return Status::FromErrno(errc::kNotDirectory);
        if (existing.IsDirectory()) {
            std::vector<DirEntry> children;
            if (ListDirectory(to, &children).ok() && !children.empty())
                return Status::FromErrno(errc::kNotEmpty);
        }
    } else {
        s = ParentFolder(to);
        if (!s.ok()) return s;
    }
    Touch(from);
    Touch(to);
    // Copied before from is marked gone, so its info and link target reach the destination.
    Entry moved = Own(from);
    Own(from).present = false;
    Entry& arrived = Own(to);
    arrived.present = true;
    arrived.info = moved.info;
    arrived.linkTarget = moved.linkTarget;
    // A renamed folder is listed empty: its contents stay with its old
    // name in the real tree (a run never looks into a folder it moved).
    arrived.fresh = moved.info.IsDirectory();
    // A file written under a temporary name and renamed into place is a
    // write of its final name.
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        // A kWrite that created from in this batch is retargeted instead of recording a rename.
        // Example: temp file dryrun1 written with 500 bytes, then renamed onto /x/f, which held
        // 300, leaves one kWrite of /x/f with existed true and oldSize 300. A temp file written in
        // an earlier batch gives a kRename.
        if (it->kind == DryRunEvent::Kind::kWrite && it->path == from && !it->existed) {
            it->path = to;
            auto before = before_.find(to);
            it->existed = before != before_.end();
            it->oldSize = it->existed ? before->second.size : 0;
            return Status::Ok();
        }
    }
    DryRunEvent event{DryRunEvent::Kind::kRename, to, from};
    event.bytes = info.size;
    event.isFolder = info.IsDirectory();
    Record(std::move(event));
    return Status::Ok();
}

Status CDryRunFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
    FileInfo info;
    // The destination is checked in the overlay view before the ordinary rename.
    if (Stat(to, &info).ok()) return Status::FromErrno(errc::kExists);
    return Rename(from, to);
}

Status CDryRunFileSystem::SetTimes(const std::string& p, const FileTime& atime,
                                   const FileTime& mtime) {
    if (IsPrivate(p)) return Status::FromErrno(errc::kInvalid);
    FileInfo info;
    Status s = Stat(p, &info);
    if (!s.ok()) return s;
    // Times and mode change only the overlay; no event is recorded.
    Entry& entry = Own(p);
    entry.info.atime = atime;
    entry.info.mtime = mtime;
    return Status::Ok();
}

Status CDryRunFileSystem::SetMode(const std::string& p, uint32_t mode) {
    if (IsPrivate(p)) return Status::FromErrno(errc::kInvalid);
    FileInfo info;
    Status s = Stat(p, &info);
    if (!s.ok()) return s;
    // Only the permission and special bits, 07777, are kept.
    Own(p).info.mode = mode & 07777;
    return Status::Ok();
}

Status CDryRunFileSystem::ReadLink(const std::string& p, std::string* target) {
    Entry* own = Find(p);
    if (own == nullptr) {
        FileInfo info;
        // For an untouched path, Stat runs first so that an ancestor the overlay hides gives its
        // error instead of the real link's target.
        Status s = Stat(p, &info);
        if (!s.ok()) return s;
        return base_.ReadLink(p, target);
    }
    if (!own->present) return Status::FromErrno(errc::kNotFound);
    if (!own->info.IsSymlink()) return Status::FromErrno(errc::kInvalid);
    *target = own->linkTarget;
    return Status::Ok();
}

Status CDryRunFileSystem::CreateSymlink(const std::string& target, const std::string& linkPath) {
    if (IsPrivate(linkPath)) return Status::FromErrno(errc::kInvalid);
    FileInfo info;
    if (Stat(linkPath, &info).ok()) return Status::FromErrno(errc::kExists);
    Status s = ParentFolder(linkPath);
    if (!s.ok()) return s;
    Touch(linkPath);
    Entry& entry = Own(linkPath);
    entry.present = true;
    entry.fresh = false;
    entry.info = FileInfo();
    entry.info.type = FileType::kSymlink;
    // As with lstat, a link's size is the length of its target, and that many bytes are recorded
    // as written.
    entry.info.size = static_cast<int64_t>(target.size());
    entry.info.mode = 0777;
    entry.info.inode = ++fakeInode_;
    entry.info.device = UINT64_MAX;
    entry.linkTarget = target;
    DryRunEvent event{DryRunEvent::Kind::kWrite, linkPath};
    event.bytes = static_cast<int64_t>(target.size());
    Record(std::move(event));
    return Status::Ok();
}

Status CDryRunFileSystem::OpenForRead(const std::string& p, std::unique_ptr<IFile>* file) {
    // Private files are read for real, so a saved queue can be loaded; other sources only pretend.
    if (IsPrivate(p)) return base_.OpenForRead(p, file);
    FileInfo info;
    Status s = Stat(p, &info);
    if (!s.ok()) return s;
    if (info.IsDirectory()) return Status::FromErrno(errc::kIsDirectory);
    if (!info.IsRegular()) return Status::FromErrno(errc::kInvalid);
    *file = std::make_unique<DryRunReadFile>(info);
    return Status::Ok();
}

Status CDryRunFileSystem::OpenForWrite(const std::string& p, WriteMode mode,
                                       std::unique_ptr<IFile>* file) {
    if (IsPrivate(p)) return Status::FromErrno(errc::kInvalid);
    FileInfo info;
    const bool exists = Stat(p, &info).ok();
    if (exists && info.IsDirectory()) return Status::FromErrno(errc::kIsDirectory);
    if (exists && !info.IsRegular()) return Status::FromErrno(errc::kInvalid);
    // kExisting needs the file to be there already; a new file needs a parent folder in the
    // overlay view.
    if (!exists && mode == WriteMode::kExisting) return Status::FromErrno(errc::kNotFound);
    if (!exists) {
        Status s = ParentFolder(p);
        if (!s.ok()) return s;
    }
    Touch(p);
    Entry& entry = Own(p);
    // A new or truncating open resets the info to an empty regular file, keeping an existing
    // file's mode, inode and device. Any other open keeps the size, so writes extend from it.
    if (!exists || mode == WriteMode::kCreateTruncate) {
        const FileInfo old = entry.info;
        entry.present = true;
        entry.fresh = false;
        entry.info = FileInfo();
        entry.info.type = FileType::kRegular;
        entry.info.mode = exists ? old.mode : 0644;
        entry.info.inode = exists ? old.inode : ++fakeInode_;
        entry.info.device = exists ? old.device : UINT64_MAX;
    }
    // One kWrite per open, starting at 0 bytes and grown by Written.
    Record(DryRunEvent{DryRunEvent::Kind::kWrite, p});
    *file = std::make_unique<DryRunWriteFile>(*this, p, entry.info.size);
    return Status::Ok();
}

Status CDryRunFileSystem::CreateTempFile(const std::string& folder, std::string_view prefix,
                                         std::string* p, std::unique_ptr<IFile>* file) {
    std::string name;
    do {
        // The counter skips names the overlay already holds an entry for.
        name = path::Join(folder, std::string(prefix) + "dryrun" + std::to_string(++tempCounter_));
    } while (Find(name) != nullptr);
    Status s = OpenForWrite(name, WriteMode::kCreateTruncate, file);
    if (s.ok()) *p = name;
    return s;
}

void CDryRunFileSystem::Written(const std::string& p, int64_t bytes) {
    // Adds to the path's newest kWrite event; with none, the bytes are dropped.
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        if (it->kind == DryRunEvent::Kind::kWrite && it->path == p) {
            it->bytes += bytes;
            return;
        }
    }
}

void CDryRunFileSystem::Resized(const std::string& p, int64_t size) {
    Entry* entry = Find(p);
    // Only present entries are resized, so a file removed while still open stays gone.
    if (entry != nullptr && entry->present) entry->info.size = size;
}

}  // namespace kv
