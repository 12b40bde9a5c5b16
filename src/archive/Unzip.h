#pragma once
// CUnzip is one zip archive open for reading, walked entry by entry. It reads
// the archive itself, through the file system layer: the end record, and the
// zip64 end record wherever the archive has one, whose 64-bit entry count,
// directory size and directory offset are taken over the 16- and 32-bit
// fields (which hold 0xFFFF or 0xFFFFFFFF once a value overflowed them).
// Opening walks the whole entry directory once and refuses an archive whose
// directory holds another number of entries than its end record announces,
// so a damaged or truncated archive is never extracted in part and reported
// as complete.
//
// Entry names are decoded to UTF-8: taken as UTF-8 when general-purpose bit
// 11 is set or a Unicode path extra field (0x7075) matches the stored name,
// otherwise read as code page 437, the zip format's default. Entry data
// (stored or deflated; plain, with traditional encryption or with WinZip AES,
// AE-1 or AE-2, keys of 128, 192 or 256 bits) is streamed to a caller's sink
// in blocks; a sink never receives more bytes than the entry declares, and
// the CRC (where the entry has one) and the AES MAC are checked at the end.
// So a sink receives data before it is known to be authentic: whatever it
// got must be dropped unless ExtractCurrent returns 0.
//
// The functions return 0 or an ArchiveResult code (see ArchiveCode).
//
// Not thread-safe: one owner thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/ArchiveResult.h"

namespace kv {

class IFile;
class IFileSystem;

struct ZipEntryInfo {
    std::string name;        // UTF-8, '/' separators (also for '\\' in MS-DOS archives)
    int64_t time = 0;        // Unix time, 0 when the entry has none
    bool encrypted = false;  // general-purpose bit 0
    bool symlink = false;    // a Unix symbolic link (made by Unix, S_IFLNK)
    uint32_t mode = 0;       // Unix permission bits when made by Unix, else 0
    uint64_t size = 0;       // declared uncompressed size
    uint32_t crc = 0;        // CRC-32 of the data, as the entry directory gives it
    bool crcKnown = true;    // false for AE-2 entries, which store 0 instead
};

class CUnzip {
  public:
    // Receives each block of entry data; returns 0, or a negative code that
    // ends the extraction of the entry with that code.
    using Sink = std::function<int(const char* data, size_t size)>;

    CUnzip();
    ~CUnzip();
    CUnzip(const CUnzip&) = delete;
    CUnzip& operator=(const CUnzip&) = delete;

    // Opens the archive, checks its end records against its entry directory
    // and moves to the first entry. 0, or kCannotOpen with *detail telling
    // why.
    int Open(IFileSystem& fs, const std::string& path, std::string* detail);
    void Close();
    int64_t EntryCount() const { return count_; }

    // Describes the current entry. 0, or kReadError.
    int CurrentEntry(ZipEntryInfo* info);
    // Streams the current entry's data to sink in blocks of up to blockSize
    // bytes. An encrypted entry uses password (as UTF-8 bytes); without one
    // it fails with kFailed. 0; kArchiveFailed when the entry cannot be read
    // here (an unsupported method or encryption); kBadData for a wrong
    // password or damaged data (including more or less data than declared;
    // an AES entry whose MAC does not match gives the detail "damaged or
    // altered (authentication failed)", one whose verifier does not match
    // the password "wrong password");
    // kReadError for other read errors; or the sink's code. *detail gets a
    // short reason on failure.
    int ExtractCurrent(const std::string& password, size_t blockSize, const Sink& sink,
                       std::string* detail);
    // Moves to the next entry. 0, or kReadError (also past the last entry).
    int Next();

    // Decodes code page 437 bytes to UTF-8.
    static std::string DecodeCp437(std::string_view bytes);

  private:
    // Reads at given offsets through a buffer, so that the many small records
    // of an archive cost few system calls.
    struct Input;
    // One record of the entry directory, with the zip64 values applied.
    struct Entry;

    // Finds the end records and sets count_, directoryStart_, directoryEnd_
    // and shift_. 0, or kCannotOpen.
    int ReadEndRecords(std::string* detail);
    // Walks the whole directory, counting its records against count_.
    int CheckDirectory(std::string* detail);
    // Parses the directory record at offset into *entry; *next gets the
    // offset after it. 0; 1 when no record starts there; -1 when the record
    // is damaged or cannot be read (*detail says which).
    int ReadRecord(uint64_t offset, Entry* entry, uint64_t* next, std::string* detail);
    // Parses the record at position_ into current_.
    int LoadCurrent();

    std::unique_ptr<IFile> file_;
    uint64_t size_ = 0;
    std::unique_ptr<Input> directory_;  // reads the entry directory
    std::unique_ptr<Input> data_;       // reads local headers and entry data
    int64_t count_ = 0;
    uint64_t directoryStart_ = 0;  // where the entry directory lies in the file
    uint64_t directoryEnd_ = 0;
    // Bytes in front of the archive (a self-extracting stub): every offset
    // the archive records is off by this much.
    uint64_t shift_ = 0;
    int64_t index_ = 0;      // of the current entry
    uint64_t position_ = 0;  // of its record
    uint64_t nextRecord_ = 0;
    std::unique_ptr<Entry> current_;
    std::string buffer_;    // stored data, read in blocks
    std::string inflated_;  // the data inflated from it
};

}  // namespace kv
