#pragma once
// CUndoRecord is the record of the changes a job made to names and places,
// so that an undo can put every entry back: "<job id>.undo" beside the job's
// work-queue file. RENAME, ENCRYPTNAME, DECRYPTNAME, SHRINK and MOVE jobs
// append an entry before each change they make (old path, new path, and the
// device and inode the entry will have at its new path), and a cancel entry
// when the change then fails. A kill between an entry and its change leaves
// an entry whose change never happened; the undo finds the item still at its
// old place and leaves it be.
//
// Each entry is a memory copy into a shared mapping of the file (IAppendLog;
// one write(2) at its end where the system cannot map it), so a killed
// process never loses an entry it appended; a torn tail (a power loss, a
// full disk) and the zeros the mapping reserves after the last entry are
// noticed by each entry's length and checksum, and reading stops there.
//
// File format: the 8 bytes "KVUNDO1\n", then entries: u32 payload length,
// u32 checksum of the payload, payload = u8 kind, u64 device, u64 inode,
// u32 mode, u32 length + old path, u32 length + new path (little-endian).
//
// Not thread-safe: one object is used by one thread at a time (the job's
// worker while it runs, the front end otherwise).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppendLog.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kv {

enum class UndoKind : uint8_t {
    kMoved = 'M',          // the entry at oldPath went to newPath (a rename)
    kMovedAcross = 'C',    // copied to newPath on another file system, oldPath removed
    kFolderRemoved = 'R',  // the empty folder oldPath was removed (mode kept)
    kFolderMade = 'F',     // the folder newPath was created
};

struct UndoEntry {
    UndoKind kind = UndoKind::kMoved;
    std::string oldPath;
    std::string newPath;
    uint64_t device = 0;  // of the entry at newPath (kMoved, kMovedAcross)
    uint64_t inode = 0;
    uint32_t mode = 0;  // of the removed folder (kFolderRemoved)

    friend bool operator==(const UndoEntry&, const UndoEntry&) = default;
};

class CUndoRecord {
  public:
    static constexpr char kExtension[] = ".undo";
    // The entries an undo job works from: the record of the job it undoes
    // under a second name (a hard link; a copy where there are none).
    static constexpr char kPairsExtension[] = ".pairs";

    CUndoRecord() = default;
    ~CUndoRecord();
    CUndoRecord(const CUndoRecord&) = delete;
    CUndoRecord& operator=(const CUndoRecord&) = delete;

    // "<dataFolder>/<jobId>.undo" and "<dataFolder>/<jobId>.pairs".
    static std::string PathFor(std::string_view dataFolder, std::string_view jobId);
    static std::string PairsPathFor(std::string_view dataFolder, std::string_view jobId);

    // Opens the record at path to append to it, creating it when missing.
    // A torn tail is cut off first. A file that is not a record is refused
    // (errc::kInvalid) and left as it is.
    Status Open(IFileSystem& fs, const std::string& path);
    bool IsOpen() const { return log_ != nullptr || file_ != nullptr; }
    void Close();

    // Appends one entry before its change is made.
    Status Append(const UndoEntry& entry);
    // Appends the mark that the change of the entry appended last did not
    // happen.
    Status CancelLast();

    // Reads the entries of the record at path, in the order of the changes,
    // without the cancelled ones. A missing file is errc::kNotFound; a file
    // that is not a record is errc::kInvalid.
    static Status Load(IFileSystem& fs, const std::string& path, std::vector<UndoEntry>* entries);
    // Writes entries as a whole record, atomically and durably.
    static Status Save(IFileSystem& fs, const std::string& path,
                       const std::vector<UndoEntry>& entries);

  private:
    Status Write(const std::string& bytes);

    std::unique_ptr<IAppendLog> log_;  // where the system maps files
    std::unique_ptr<IFile> file_;      // elsewhere: one write(2) per entry
    std::string buffer_;
};

}  // namespace kv
