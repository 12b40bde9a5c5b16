#pragma once
// CUnzip is one zip archive open for reading through minizip, walked entry
// by entry. Entry names are decoded to UTF-8: taken as UTF-8 when
// general-purpose bit 11 is set or a Unicode path extra field (0x7075)
// matches the stored name, otherwise read as code page 437, the zip format's
// default. Entry data is streamed to a caller's sink in blocks; a sink never
// receives more bytes than the entry declares. Not thread-safe: one owner
// thread.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// minizip's description of an entry (unzip.h).
struct unz_file_info64_s;

namespace kv {

struct ZipEntryInfo {
    std::string name;        // UTF-8, '/' separators (also for '\\' in MS-DOS archives)
    int64_t time = 0;        // Unix time, 0 when the entry has none
    bool encrypted = false;  // general-purpose bit 0
    bool symlink = false;    // a Unix symbolic link (made by Unix, S_IFLNK)
    uint32_t mode = 0;       // Unix permission bits when made by Unix, else 0
    uint64_t size = 0;       // declared uncompressed size
};

class CUnzip {
public:
    // Receives each block of entry data; returns 0, or a negative code that
    // ends the extraction of the entry with that code.
    using Sink = std::function<int(const char* data, size_t size)>;

    CUnzip() = default;
    ~CUnzip();
    CUnzip(const CUnzip&) = delete;
    CUnzip& operator=(const CUnzip&) = delete;

    // Opens the archive and moves to its first entry. 0, or -9.
    int Open(const std::string& path);
    void Close();
    int64_t EntryCount() const { return count_; }

    // Describes the current entry. 0, or -8.
    int CurrentEntry(ZipEntryInfo* info);
    // Streams the current entry's data to sink in blocks of up to blockSize
    // bytes. An encrypted entry uses password (as UTF-8 bytes); without one
    // it fails with -1. 0; -2 when the entry cannot be opened (an unsupported
    // method or encryption); -22 for a wrong password or damaged data
    // (including more data than declared); -8 for other read errors; or the
    // sink's code. *detail gets a short reason on failure.
    int ExtractCurrent(const std::string& password, size_t blockSize, const Sink& sink,
                       std::string* detail);
    // Moves to the next entry. 0, or -8.
    int Next();

    // Decodes code page 437 bytes to UTF-8.
    static std::string DecodeCp437(std::string_view bytes);

private:
    // The current entry's header, with zip64 sizes taken from its extra
    // field; leaves the raw name and extra field in the buffers. 0, or -8.
    int EntryInfo(::unz_file_info64_s* fi);
    // Reads the current entry's stored bytes from its offsets and inflates
    // them here: for traditional encryption (decrypted by CZipCrypto) and
    // for entries minizip refuses to open.
    int ExtractDirect(const std::string& password, size_t blockSize, const Sink& sink,
                      std::string* detail);
    bool LocateData(std::FILE** file, uint64_t* dataOffset);

    void* handle_ = nullptr;  // minizip's unzFile
    int64_t count_ = 0;
    std::string buffer_;
    std::vector<char> nameBuffer_;
    std::vector<unsigned char> extraBuffer_;
    std::string path_;
};

}  // namespace kv
