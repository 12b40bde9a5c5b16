#pragma once
// Plain value types describing files: what a stat call reports and what a
// directory listing returns. No behaviour; freely copyable.

#include <cstdint>
#include <string>

namespace kv {

enum class FileType {
    kNone,  // unknown
    kRegular,
    kDirectory,
    kSymlink,
    kFifo,
    kSocket,
    kCharDevice,
    kBlockDevice,
};

// A file time with nanoseconds (seconds since the epoch).
struct FileTime {
    int64_t sec = 0;
    int64_t nsec = 0;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

// What lstat reports: links are described, never followed.
struct FileInfo {
    FileType type = FileType::kNone;
    int64_t size = 0;
    FileTime atime;
    FileTime mtime;
    FileTime ctime;      // last change of contents or attributes; set by the system only
    uint32_t mode = 0;   // permission bits (07777)
    uint32_t owner = 0;  // user id of the file's owner
    uint32_t group = 0;  // group id of the file
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t links = 0;     // hard links to the file
    int64_t allocated = 0;  // bytes the file occupies on the device (less than size when sparse)

    // Device and inode name the same file (a hard link, or the path itself).
    bool SameFileAs(const FileInfo& other) const {
        return inode != 0 && device == other.device && inode == other.inode;
    }

    // The same file in the same state: same file, type, size and times of
    // modification and change. A file written to, truncated, renamed over or
    // swapped for a link in the meantime differs in at least one of them.
    bool UnchangedFrom(const FileInfo& other) const {
        return SameFileAs(other) && type == other.type && size == other.size &&
               mtime == other.mtime && ctime == other.ctime;
    }

    bool IsDirectory() const { return type == FileType::kDirectory; }
    bool IsRegular() const { return type == FileType::kRegular; }
    bool IsSymlink() const { return type == FileType::kSymlink; }
    // FIFOs, sockets and device nodes: never opened for reading.
    bool IsSpecial() const {
        return type == FileType::kFifo || type == FileType::kSocket ||
               type == FileType::kCharDevice || type == FileType::kBlockDevice;
    }
};

// One directory entry, in the order the directory returns them.
struct DirEntry {
    std::string name;
    FileType type = FileType::kNone;  // never kNone after ListDirectory
};

// One directory entry with what lstat says about it (IFileSystem::VisitDirectory).
struct DirEntryInfo {
    std::string name;
    // The lstat description; when the entry could not be looked up (it went
    // between the listing and the lookup) only info.type is set, from the
    // listing, and described is false.
    FileInfo info;
    bool described = false;
};

}  // namespace kv
