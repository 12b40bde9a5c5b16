// The POSIX implementation of IFileSystem and IFile, and the other small
// platform services (clock, error texts). This is the only file of the core
// that includes POSIX headers.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/StorageReleaser.h"
#include "platform/System.h"
#include "platform/WritebackQueue.h"
#include "text/FileName.h"

namespace kv {

namespace errc {
const int kNotFound = ENOENT;
const int kExists = EEXIST;
const int kInvalid = EINVAL;
const int kNotSupported = EOPNOTSUPP;
const int kCrossDevice = EXDEV;
const int kAccessDenied = EACCES;
const int kIo = EIO;
const int kNotDirectory = ENOTDIR;
const int kIsDirectory = EISDIR;
const int kNotEmpty = ENOTEMPTY;
const int kBusy = EBUSY;
const int kNotPermitted = EPERM;
}  // namespace errc

bool Status::IsNotFound() const {
    return code_ == ENOENT || code_ == ENOTDIR;
}
bool Status::IsExists() const {
    return code_ == EEXIST;
}

std::string Status::Message() const {
    char buffer[256];
    // GNU strerror_r returns the message, possibly not in buffer.
    return std::string(strerror_r(code_, buffer, sizeof buffer));
}

uint64_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

namespace {

Status LastError() {
    return Status::FromErrno(errno);
}

// ENOTSUP and EOPNOTSUPP are one code on Linux but not everywhere.
Status AttributeError() {
    if (errno == ENOTSUP) return Status::FromErrno(errc::kNotSupported);
    return LastError();
}

// File systems without owners (FUSE ones such as fusefat) answer ENOSYS to
// chown: the drive does not support it.
Status OwnerError() {
    if (errno == ENOSYS) return Status::FromErrno(errc::kNotSupported);
    return LastError();
}

// Reads a value of unknown size with call(buffer, size), which answers
// the size needed when given no buffer. The value may grow between the
// two calls; the read is then tried again with the new size.
template <typename Call>
Status ReadSized(std::string* out, Call call) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t needed = call(nullptr, 0);
        if (needed < 0) return AttributeError();
        out->resize(static_cast<size_t>(needed));
        if (needed == 0) return Status::Ok();
        const ssize_t got = call(out->data(), out->size());
        if (got >= 0) {
            out->resize(static_cast<size_t>(got));
            return Status::Ok();
        }
        if (errno != ERANGE) return AttributeError();
    }
    return Status::FromErrno(ERANGE);
}

// The names of a listxattr answer: each is ended by a NUL.
void SplitAttributeNames(const std::string& list, std::vector<std::string>* names) {
    names->clear();
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) names->emplace_back(list, start, end - start);
        start = end + 1;
    }
}

FileType TypeFromMode(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return FileType::kRegular;
        case S_IFDIR:
            return FileType::kDirectory;
        case S_IFLNK:
            return FileType::kSymlink;
        case S_IFIFO:
            return FileType::kFifo;
        case S_IFSOCK:
            return FileType::kSocket;
        case S_IFCHR:
            return FileType::kCharDevice;
        case S_IFBLK:
            return FileType::kBlockDevice;
        default:
            return FileType::kNone;
    }
}

FileType TypeFromDirent(unsigned char type) {
    switch (type) {
        case DT_REG:
            return FileType::kRegular;
        case DT_DIR:
            return FileType::kDirectory;
        case DT_LNK:
            return FileType::kSymlink;
        case DT_FIFO:
            return FileType::kFifo;
        case DT_SOCK:
            return FileType::kSocket;
        case DT_CHR:
            return FileType::kCharDevice;
        case DT_BLK:
            return FileType::kBlockDevice;
        default:
            return FileType::kNone;
    }
}

void FillInfo(const struct stat& st, FileInfo* info) {
    info->type = TypeFromMode(st.st_mode);
    info->size = static_cast<int64_t>(st.st_size);
    info->atime = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
    info->mtime = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    info->ctime = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    info->mode = st.st_mode & 07777;
    info->owner = st.st_uid;
    info->group = st.st_gid;
    info->device = st.st_dev;
    info->inode = st.st_ino;
    info->links = st.st_nlink;
    info->allocated = static_cast<int64_t>(st.st_blocks) * 512;
}

timespec ToTimespec(const FileTime& t) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t.sec);
    ts.tv_nsec = static_cast<long>(t.nsec);
    return ts;
}

// A random suffix like mkstemp's: six letters and digits.
std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (!RandomBytes(bytes, sizeof(bytes)).ok()) {
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    std::string suffix;
    for (unsigned char b : bytes) suffix += kLetters[b % (sizeof(kLetters) - 1)];
    return suffix;
}

// Names the open file fd as `name` in the folder dirfd (AT_FDCWD: name is a
// path). Linking the descriptor itself needs a privilege; through /proc any
// user can name a file they made without a name.
int LinkDescriptor(int fd, int dirfd, const char* name) {
    if (::linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0) return 0;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), dirfd, name, AT_SYMLINK_FOLLOW);
}

// Names fd with the staging name `staged` in dirfd; the regular-file
// leftover of a run killed between naming and renaming is replaced.
Status LinkAsStagingAt(int fd, int dirfd, const std::string& staged) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (LinkDescriptor(fd, dirfd, staged.c_str()) == 0) return Status::Ok();
        if (errno != EEXIST || attempt > 0) return LastError();
        struct stat st {};
        if (::fstatat(dirfd, staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return Status::FromErrno(EEXIST);
        if (::unlinkat(dirfd, staged.c_str(), 0) != 0) return LastError();
    }
    return Status::FromErrno(EEXIST);
}

// The one queue of every file's writeback starts: one thread for the process.
CWritebackQueue& WritebackQueue() {
    static CWritebackQueue queue;
    return queue;
}

class PosixFile final : public IFile {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}
    // A file made without a name in the folder folderFd (owned), which
    // LinkAsStagingInFolder names it in.
    PosixFile(int fd, int folderFd) : fd_(fd), folderFd_(folderFd) {}
    ~PosixFile() override {
        if (fd_ >= 0) ::close(fd_);
        if (folderFd_ >= 0) ::close(folderFd_);
    }

    Status Read(void* buffer, size_t n, size_t* got) override {
        *got = 0;
        for (;;) {
            ssize_t r = ::read(fd_, buffer, n);
            if (r >= 0) {
                *got = static_cast<size_t>(r);
                return Status::Ok();
            }
            if (errno != EINTR) return LastError();
        }
    }

    Status Write(const void* buffer, size_t n, size_t* written) override {
        const char* p = static_cast<const char*>(buffer);
        size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(fd_, p + done, n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                *written = done;
                return LastError();
            }
            if (w == 0) break;
            done += static_cast<size_t>(w);
        }
        *written = done;
        return Status::Ok();
    }

    Status Seek(int64_t offset) override {
        off_t r = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
        if (r < 0) return LastError();
        if (r != offset) return Status::FromErrno(EIO);
        return Status::Ok();
    }

    Status CopyFrom(IFile& source, size_t n, size_t* copied) override {
        *copied = 0;
        auto* src = dynamic_cast<PosixFile*>(&source);
        if (src == nullptr) return Status::FromErrno(EOPNOTSUPP);
        for (;;) {
            // Between two file systems copy_file_range refuses (EXDEV);
            // sendfile still moves the pages inside the kernel, one copy
            // instead of a read and a write through a buffer.
            ssize_t r = acrossFileSystems_
                            ? ::sendfile(fd_, src->fd_, nullptr, n)
                            : ::copy_file_range(src->fd_, nullptr, fd_, nullptr, n, 0);
            if (r >= 0) {
                *copied = static_cast<size_t>(r);
                return Status::Ok();
            }
            if (errno == EINTR) continue;
            int e = errno;
            if (e == EXDEV && !acrossFileSystems_) {
                acrossFileSystems_ = true;
                continue;
            }
            if (e == ENOSYS || e == EINVAL || e == EBADF || e == ETXTBSY || e == EXDEV)
                e = EOPNOTSUPP;
            return Status::FromErrno(e);
        }
    }

    Status SetTimes(const FileTime& atime, const FileTime& mtime) override {
        timespec times[2] = {ToTimespec(atime), ToTimespec(mtime)};
        if (::futimens(fd_, times) != 0) return LastError();
        return Status::Ok();
    }

    Status SetMode(uint32_t mode) override {
        if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return LastError();
        return Status::Ok();
    }

    Status Stat(FileInfo* info) override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return LastError();
        FillInfo(st, info);
        return Status::Ok();
    }

    Status SetOwner(uint32_t owner, uint32_t group) override {
        if (::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0)
            return OwnerError();
        return Status::Ok();
    }

    Status ListAttributes(std::vector<std::string>* names) override {
        names->clear();
        std::string list;
        Status s = ReadSized(
            &list, [this](char* buffer, size_t size) { return ::flistxattr(fd_, buffer, size); });
        if (s.ok()) SplitAttributeNames(list, names);
        return s;
    }

    Status GetAttribute(const std::string& name, std::string* value) override {
        return ReadSized(value, [this, &name](char* buffer, size_t size) {
            return ::fgetxattr(fd_, name.c_str(), buffer, size);
        });
    }

    Status SetAttribute(const std::string& name, std::string_view value) override {
        if (::fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0) != 0)
            return AttributeError();
        return Status::Ok();
    }

    Status RemoveAttribute(const std::string& name) override {
        if (::fremovexattr(fd_, name.c_str()) != 0) return AttributeError();
        return Status::Ok();
    }

    Status Sync() override {
        if (::fsync(fd_) != 0) return LastError();
        return Status::Ok();
    }

    Status DropCache() override {
        // Only clean pages can be dropped: the data goes to the device first.
        if (::fdatasync(fd_) != 0) return LastError();
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);  // a hint; its failure changes nothing
        return Status::Ok();
    }

    Status SyncFileSystem() override {
        if (::syncfs(fd_) != 0) return LastError();
        return Status::Ok();
    }

    Status DropCleanPages() override {
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);  // a hint
        return Status::Ok();
    }

    Status PrefetchPages() override {
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_WILLNEED);  // a hint
        return Status::Ok();
    }

    Status NextData(int64_t offset, int64_t* dataStart, int64_t* dataEnd) override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return LastError();
        const int64_t size = st.st_size;
        if (offset >= size) {
            *dataStart = *dataEnd = size;
            return Status::Ok();
        }
        // The lookups move the file position; the caller's stays where it was.
        const off_t position = ::lseek(fd_, 0, SEEK_CUR);
        if (position < 0) return LastError();
        struct RestorePosition {
            int fd;
            off_t position;
            ~RestorePosition() { ::lseek(fd, position, SEEK_SET); }
        } restore{fd_, position};
        off_t start = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
        if (start < 0) {
            if (errno == ENXIO) {  // only a hole from offset to the end
                *dataStart = *dataEnd = size;
                return Status::Ok();
            }
            if (errno != EINVAL) return LastError();
            *dataStart = offset;  // no hole information: all data
            *dataEnd = size;
            return Status::Ok();
        }
        off_t end = ::lseek(fd_, start, SEEK_HOLE);
        if (end < 0) return LastError();
        *dataStart = std::min<int64_t>(start, size);
        *dataEnd = std::min<int64_t>(end, size);
        return Status::Ok();
    }

    Status Truncate(int64_t size) override {
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return LastError();
        return Status::Ok();
    }

    Status LinkUnderUniqueName(const std::string& folder, std::string_view prefix,
                               std::string* path) override {
        std::string base = folder;
        if (base.empty() || base.back() != '/') base += '/';
        base.append(prefix);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = base + RandomSuffix();
            if (LinkDescriptor(fd_, AT_FDCWD, name.c_str()) != 0) {
                if (errno == EEXIST) continue;
                return LastError();
            }
            *path = name;
            return Status::Ok();
        }
        return Status::FromErrno(EEXIST);
    }

    Status LinkAsStaging(const std::string& finalPath, std::string* path) override {
        const std::string staged = StagingPathFor(finalPath);
        Status s = LinkAsStagingAt(fd_, AT_FDCWD, staged);
        if (s.ok()) *path = staged;
        return s;
    }

    Status LinkAsStagingInFolder(std::string_view name, std::string* stagingName) override {
        if (folderFd_ < 0) return Status::FromErrno(EOPNOTSUPP);
        const std::string staged = StagingNameFor(name);
        Status s = LinkAsStagingAt(fd_, folderFd_, staged);
        if (s.ok()) *stagingName = staged;
        return s;
    }

    Status StartWriteback(uint64_t offset, uint64_t length) override {
        // Started beside the caller's work; what cannot be started is left
        // to the final Sync.
        WritebackQueue().Start(fd_, offset, length);
        return Status::Ok();
    }

    Status WaitWriteback(uint64_t offset, uint64_t length) override {
        // The waits see the write errors of the range and take them as
        // reported for this descriptor: they are returned, never dropped.
        const unsigned flags =
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
        for (;;) {
            if (::sync_file_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                                  flags) == 0)
                return Status::Ok();
            if (errno == EINTR) continue;
            // Without it the final Sync does all the writing.
            if (errno == ENOSYS || errno == EINVAL || errno == ESPIPE || errno == EOPNOTSUPP)
                return Status::Ok();
            return LastError();
        }
    }

    Status Close() override {
        if (folderFd_ >= 0) ::close(folderFd_);
        folderFd_ = -1;
        if (fd_ < 0) return Status::Ok();
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return LastError();
        return Status::Ok();
    }

  private:
    int fd_;
    int folderFd_ = -1;
    // CopyFrom's last source was on another file system.
    bool acrossFileSystems_ = false;
};

// The file starts at kLogStep and doubles when full; the mapping covers the
// whole file and moves when the file grows. The first step is small because
// most runs append little and every reserved block is freed again when the
// log is removed: a large start costs a short job more than its own work.
//
// Every kDropStep appended bytes, the pages filled since are taken out of
// the process's resident set (MADV_DONTNEED). On a shared file mapping that
// only drops them from the page tables: their contents stay in the page
// cache, marked dirty, and reach the file as before (Sync's msync flushes
// the file's range, not just the mapped pages). Without it a long run's
// journal would count in full against the process's memory.
class PosixAppendLog final : public IAppendLog {
  public:
    static constexpr size_t kLogStep = 64u << 10;
    static constexpr size_t kDropStep = 256u << 10;

    explicit PosixAppendLog(int fd, size_t used = 0, bool trim = false)
        : fd_(fd), used_(used), dropped_(used / PageSize() * PageSize()), trim_(trim) {}
    ~PosixAppendLog() override {
        if (map_ != nullptr) ::munmap(map_, capacity_);
        // A log kept for later (not replayed and dropped) loses the
        // reserved space it did not use.
        if (trim_ && capacity_ > used_) (void)::ftruncate(fd_, static_cast<off_t>(used_));
        ::close(fd_);
    }

    Status Append(const void* data, size_t n) override {
        if (used_ + n > capacity_) {
            Status s = Grow(used_ + n);
            if (!s.ok()) return s;
        }
        // In pieces of kDropStep, so a large record is not resident whole.
        const char* from = static_cast<const char*>(data);
        while (n > 0) {
            const size_t piece = std::min(n, kDropStep);
            std::memcpy(static_cast<char*>(map_) + used_, from, piece);
            used_ += piece;
            from += piece;
            n -= piece;
            if (used_ - dropped_ >= kDropStep) DropFilledPages();
        }
        return Status::Ok();
    }

    Status Sync() override {
        if (map_ != nullptr && ::msync(map_, capacity_, MS_SYNC) != 0) return LastError();
        return Status::Ok();
    }

  private:
    static size_t PageSize() {
        static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        return size;
    }

    // Drops the whole pages appended since the last call from the resident
    // set; the page still being filled stays. A failure only leaves them in.
    void DropFilledPages() {
        const size_t end = used_ / PageSize() * PageSize();
        if (end <= dropped_) return;
        (void)::madvise(static_cast<char*>(map_) + dropped_, end - dropped_, MADV_DONTNEED);
        dropped_ = end;
    }

    Status Grow(size_t needed) {
        size_t capacity = capacity_ == 0 ? kLogStep : capacity_;
        while (capacity < needed) capacity *= 2;
        // Reserving the blocks first turns a full disk into an error here
        // instead of a SIGBUS on the first write to the new pages.
        int r = ::posix_fallocate(fd_, 0, static_cast<off_t>(capacity));
        if (r == EOPNOTSUPP || r == EINVAL)
            r = ::ftruncate(fd_, static_cast<off_t>(capacity)) ? errno : 0;
        if (r != 0) return Status::FromErrno(r);
        void* map = map_ == nullptr
                        ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0)
                        : ::mremap(map_, capacity_, capacity, MREMAP_MAYMOVE);
        if (map == MAP_FAILED) return LastError();
        map_ = map;
        capacity_ = capacity;
        return Status::Ok();
    }

    int fd_;
    void* map_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;
    size_t dropped_ = 0;  // the pages before it were dropped from the resident set
    bool trim_ = false;
};

class PosixFolder final : public IFolder {
  public:
    PosixFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixFolder() override { ::close(fd_); }

    const std::string& Path() const override { return path_; }

    Status OpenFolder(std::string_view name, bool create, std::unique_ptr<IFolder>* folder,
                      bool* created) override {
        if (created) *created = false;
        if (!CFileName::IsPlain(name)) return Status::FromErrno(EINVAL);
        const std::string child(name);
        bool made = false;
        if (create) {
            // mkdirat never follows a link at the name: a link there is
            // "taken" and refused by the open below.
            if (::mkdirat(fd_, child.c_str(), 0777) == 0) {
                made = true;
            } else if (errno != EEXIST) {
                return LastError();
            }
        }
        int fd = ::openat(fd_, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return LastError();
        if (created) *created = made;
        *folder = std::make_unique<PosixFolder>(fd, JoinPath(child));
        return Status::Ok();
    }

    Status StatChild(std::string_view name, FileInfo* info) override {
        if (!CFileName::IsPlain(name)) return Status::FromErrno(EINVAL);
        struct stat st {};
        if (::fstatat(fd_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return LastError();
        FillInfo(st, info);
        return Status::Ok();
    }

    Status ReadLink(std::string_view name, std::string* target) override {
        if (!CFileName::IsPlain(name)) return Status::FromErrno(EINVAL);
        const std::string child(name);
        std::string buffer(256, '\0');
        for (;;) {
            ssize_t n = ::readlinkat(fd_, child.c_str(), buffer.data(), buffer.size());
            if (n < 0) return LastError();
            if (static_cast<size_t>(n) < buffer.size()) {
                buffer.resize(static_cast<size_t>(n));
                *target = std::move(buffer);
                return Status::Ok();
            }
            buffer.resize(buffer.size() * 2);
        }
    }

    Status SetTimes(const FileTime& atime, const FileTime& mtime) override {
        timespec times[2] = {ToTimespec(atime), ToTimespec(mtime)};
        if (::futimens(fd_, times) != 0) return LastError();
        return Status::Ok();
    }

    Status OpenForRead(std::string_view name, std::unique_ptr<IFile>* file) override {
        if (!CFileName::IsPlain(name)) return Status::FromErrno(EINVAL);
        // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
        // On a regular file it changes nothing (reads of regular files do
        // not return early), so it stays set: two calls fewer per file.
        int fd = ::openat(fd_, std::string(name).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return LastError();
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            Status s = LastError();
            ::close(fd);
            return s;
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return Status::FromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        }
        *file = std::make_unique<PosixFile>(fd);
        return Status::Ok();
    }

    Status CreateUnnamedFile(std::unique_ptr<IFile>* file) override {
        int fd = ::openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS)
                return Status::FromErrno(errc::kNotSupported);
            return LastError();
        }
        // The file keeps its own handle on this folder to be named in it.
        int folderFd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (folderFd < 0) {
            Status s = LastError();
            ::close(fd);
            return s;
        }
        *file = std::make_unique<PosixFile>(fd, folderFd);
        return Status::Ok();
    }

    Status CreateTempFile(std::string_view prefix, std::string* name,
                          std::unique_ptr<IFile>* file) override {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate(prefix);
            candidate += RandomSuffix();
            if (!CFileName::IsPlain(candidate)) return Status::FromErrno(EINVAL);
            int fd = ::openat(fd_, candidate.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return LastError();
            }
            *name = std::move(candidate);
            *file = std::make_unique<PosixFile>(fd);
            return Status::Ok();
        }
        return Status::FromErrno(EEXIST);
    }

    Status CreateStagingFile(std::string_view name, std::string* stagingName,
                             std::unique_ptr<IFile>* file) override {
        const std::string staged = StagingNameFor(name);
        if (!CFileName::IsPlain(staged)) return Status::FromErrno(EINVAL);
        for (int attempt = 0; attempt < 2; ++attempt) {
            int fd = ::openat(fd_, staged.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                *stagingName = staged;
                *file = std::make_unique<PosixFile>(fd);
                return Status::Ok();
            }
            if (errno != EEXIST || attempt > 0) return LastError();
            struct stat st {};
            if (::fstatat(fd_, staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode))
                return Status::FromErrno(EEXIST);
            if (::unlinkat(fd_, staged.c_str(), 0) != 0) return LastError();
        }
        return Status::FromErrno(EEXIST);
    }

    Status CreateSymlink(std::string_view target, std::string_view name) override {
        if (!CFileName::IsPlain(name) || target.empty() ||
            target.find('\0') != std::string_view::npos)
            return Status::FromErrno(EINVAL);
        if (::symlinkat(std::string(target).c_str(), fd_, std::string(name).c_str()) != 0)
            return LastError();
        return Status::Ok();
    }

    Status Rename(std::string_view from, std::string_view to) override {
        if (!CFileName::IsPlain(from) || !CFileName::IsPlain(to)) return Status::FromErrno(EINVAL);
        if (::renameat(fd_, std::string(from).c_str(), fd_, std::string(to).c_str()) != 0)
            return LastError();
        return Status::Ok();
    }

    Status RemoveFile(std::string_view name) override {
        if (!CFileName::IsPlain(name)) return Status::FromErrno(EINVAL);
        if (::unlinkat(fd_, std::string(name).c_str(), 0) != 0) return LastError();
        return Status::Ok();
    }

  private:
    std::string JoinPath(const std::string& name) const {
        std::string p = path_;
        if (p.empty() || p.back() != '/') p += '/';
        return p + name;
    }

    int fd_;
    std::string path_;
};

class PosixFileSystem final : public IFileSystem {
  public:
    // Calls entry(folder descriptor, entry) for every entry of the folder
    // but "." and "..", in readdir order, until it returns false.
    template <typename EntryFn>
    static Status ForEachEntry(const std::string& path, EntryFn&& entry) {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return LastError();
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            Status s = LastError();
            ::close(fd);
            return s;
        }
        for (;;) {
            errno = 0;
            dirent* e = ::readdir(dir);
            if (e == nullptr) {
                Status s = errno != 0 ? LastError() : Status::Ok();
                ::closedir(dir);
                return s;
            }
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (!entry(fd, *e)) break;
        }
        ::closedir(dir);
        return Status::Ok();
    }

    Status Stat(const std::string& path, FileInfo* info) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return LastError();
        FillInfo(st, info);
        return Status::Ok();
    }

    bool ServesThreads() const override { return true; }

    Status VisitDirectory(const std::string& path,
                          const std::function<bool(const DirEntryInfo&)>& visit) override {
        DirEntryInfo entry;
        return ForEachEntry(path, [&](int fd, const dirent& e) {
            entry.name = e.d_name;
            // Looked up by its name in the open folder: the path before it
            // is not walked again for every entry.
            struct stat st {};
            entry.described = ::fstatat(fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (entry.described) {
                FillInfo(st, &entry.info);
            } else {
                entry.info = FileInfo();
                const FileType listed = TypeFromDirent(e.d_type);
                entry.info.type = listed == FileType::kNone ? FileType::kRegular : listed;
            }
            return visit(entry);
        });
    }

    Status ListDirectory(const std::string& path, std::vector<DirEntry>* entries) override {
        entries->clear();
        return ForEachEntry(path, [&](int fd, const dirent& e) {
            DirEntry entry;
            entry.name = e.d_name;
            entry.type = TypeFromDirent(e.d_type);
            if (entry.type == FileType::kNone) {
                struct stat st {};
                if (::fstatat(fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    entry.type = TypeFromMode(st.st_mode);
                else
                    entry.type = FileType::kRegular;  // vanished: treated as a file
            }
            entries->push_back(std::move(entry));
            return true;
        });
    }

    Status CreateDirectory(const std::string& path) override {
        if (::mkdir(path.c_str(), 0777) != 0) return LastError();
        return Status::Ok();
    }

    Status RemoveDirectory(const std::string& path) override {
        if (::rmdir(path.c_str()) != 0) return LastError();
        return Status::Ok();
    }

    Status RemoveFile(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) return LastError();
        return Status::Ok();
    }

    Status RemoveFileFreeingLater(const std::string& path) override {
        // A handle on the file keeps it (and its blocks) alive past the
        // unlink; its close, on the releaser's threads, frees them. Without
        // a handle (no descriptor left) the unlink frees them itself.
        const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (::unlink(path.c_str()) != 0) {
            Status s = LastError();
            if (fd >= 0) ::close(fd);
            return s;
        }
        if (fd >= 0) releaser_.Release(fd);
        return Status::Ok();
    }

    void FinishRemovals() override { releaser_.Finish(); }

    Status Rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
        return Status::Ok();
    }

    Status RenameNoReplace(const std::string& from, const std::string& to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return Status::Ok();
        if (errno != EINVAL && errno != ENOSYS) return LastError();
        // File systems without RENAME_NOREPLACE: link + unlink keeps the
        // no-replace guarantee for files; folders fall back to a checked rename.
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0) return Status::FromErrno(EEXIST);
        if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
        return Status::Ok();
    }

    Status Exchange(const std::string& first, const std::string& second) override {
        if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0)
            return Status::Ok();
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            return Status::FromErrno(EOPNOTSUPP);
        return LastError();
    }

    Status CreateStagingFile(const std::string& finalPath, std::string* path,
                             std::unique_ptr<IFile>* file) override {
        const std::string staged = StagingPathFor(finalPath);
        for (int attempt = 0; attempt < 2; ++attempt) {
            int fd =
                ::open(staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                *path = staged;
                *file = std::make_unique<PosixFile>(fd);
                return Status::Ok();
            }
            if (errno != EEXIST || attempt > 0) return LastError();
            // A killed run's leftover: only a regular file is ours to replace.
            struct stat st {};
            if (::lstat(staged.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return Status::FromErrno(EEXIST);
            if (::unlink(staged.c_str()) != 0) return LastError();
        }
        return Status::FromErrno(EEXIST);
    }

    Status SetTimes(const std::string& path, const FileTime& atime,
                    const FileTime& mtime) override {
        timespec times[2] = {ToTimespec(atime), ToTimespec(mtime)};
        if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return LastError();
        return Status::Ok();
    }

    Status SetOwner(const std::string& path, uint32_t owner, uint32_t group) override {
        if (::lchown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0)
            return OwnerError();
        return Status::Ok();
    }

    Status ListAttributes(const std::string& path, std::vector<std::string>* names) override {
        names->clear();
        std::string list;
        Status s = ReadSized(&list, [&path](char* buffer, size_t size) {
            return ::llistxattr(path.c_str(), buffer, size);
        });
        if (s.ok()) SplitAttributeNames(list, names);
        return s;
    }

    Status GetAttribute(const std::string& path, const std::string& name,
                        std::string* value) override {
        return ReadSized(value, [&path, &name](char* buffer, size_t size) {
            return ::lgetxattr(path.c_str(), name.c_str(), buffer, size);
        });
    }

    Status SetAttribute(const std::string& path, const std::string& name,
                        std::string_view value) override {
        if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
            return AttributeError();
        return Status::Ok();
    }

    Status RemoveAttribute(const std::string& path, const std::string& name) override {
        if (::lremovexattr(path.c_str(), name.c_str()) != 0) return AttributeError();
        return Status::Ok();
    }

    Status SetMode(const std::string& path, uint32_t mode) override {
        if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return LastError();
        return Status::Ok();
    }

    Status ReadLink(const std::string& path, std::string* target) override {
        std::string buffer(256, '\0');
        for (;;) {
            ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
            if (n < 0) return LastError();
            if (static_cast<size_t>(n) < buffer.size()) {
                buffer.resize(static_cast<size_t>(n));
                *target = std::move(buffer);
                return Status::Ok();
            }
            buffer.resize(buffer.size() * 2);
        }
    }

    Status CreateSymlink(const std::string& target, const std::string& linkPath) override {
        if (::symlink(target.c_str(), linkPath.c_str()) != 0) return LastError();
        return Status::Ok();
    }

    Status OpenForRead(const std::string& path, std::unique_ptr<IFile>* file) override {
        // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
        // On a regular file it changes nothing (reads of regular files do
        // not return early), so it stays set: two calls fewer per file.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return LastError();
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            Status s = LastError();
            ::close(fd);
            return s;
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return Status::FromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        }
        *file = std::make_unique<PosixFile>(fd);
        return Status::Ok();
    }

    Status OpenForWrite(const std::string& path, WriteMode mode,
                        std::unique_ptr<IFile>* file) override {
        int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
        if (mode == WriteMode::kCreateTruncate) flags |= O_CREAT | O_TRUNC;
        int fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0) return LastError();
        *file = std::make_unique<PosixFile>(fd);
        return Status::Ok();
    }

    Status CreateTempFile(const std::string& folder, std::string_view prefix, std::string* path,
                          std::unique_ptr<IFile>* file) override {
        std::string pattern = folder;
        if (pattern.empty() || pattern.back() != '/') pattern += '/';
        pattern.append(prefix);
        pattern += "XXXXXX";
        int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return LastError();
        *path = pattern;
        *file = std::make_unique<PosixFile>(fd);
        return Status::Ok();
    }

    Status CreateUnnamedFile(const std::string& folder, std::unique_ptr<IFile>* file) override {
        int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Older kernels and file systems without unnamed files say so in
            // one of these ways.
            if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS)
                return Status::FromErrno(errc::kNotSupported);
            return LastError();
        }
        *file = std::make_unique<PosixFile>(fd);
        return Status::Ok();
    }

    Status CreateAppendLog(const std::string& path, std::unique_ptr<IAppendLog>* log) override {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return LastError();
        *log = std::make_unique<PosixAppendLog>(fd);
        return Status::Ok();
    }

    Status HardLink(const std::string& from, const std::string& to) override {
        if (::link(from.c_str(), to.c_str()) != 0) return LastError();
        return Status::Ok();
    }

    Status ContinueAppendLog(const std::string& path, size_t keep,
                             std::unique_ptr<IAppendLog>* log) override {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return LastError();
        if (::ftruncate(fd, static_cast<off_t>(keep)) != 0) {
            Status s = LastError();
            ::close(fd);
            return s;
        }
        *log = std::make_unique<PosixAppendLog>(fd, keep, true);
        return Status::Ok();
    }

    Status OpenFolder(const std::string& path, std::unique_ptr<IFolder>* folder) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return LastError();
        *folder = std::make_unique<PosixFolder>(fd, path);
        return Status::Ok();
    }

    Status SyncDirectory(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return LastError();
        Status s;
        if (::fsync(fd) != 0 && errno != EINVAL) s = LastError();
        ::close(fd);
        return s;
    }

  private:
    CStorageReleaser releaser_;
};

}  // namespace

IFileSystem& IFileSystem::Default() {
    static PosixFileSystem instance;
    return instance;
}

}  // namespace kv
