#pragma once
// CZipFile is one zip archive open for writing through minizip: entries get
// UTF-8 names (general-purpose bit 11), deflate at the library's default
// level, MS-DOS local times, traditional encryption when a password is given,
// and zip64 records for sources over 4 GiB. Closing the object closes the
// archive. Not thread-safe: one owner thread.

#include <cstdint>
#include <memory>
#include <string>

namespace kv {

class CZipFile {
public:
    CZipFile();
    ~CZipFile();
    CZipFile(const CZipFile&) = delete;
    CZipFile& operator=(const CZipFile&) = delete;

    // Creates a new archive at path (replacing a file there), or with append
    // opens an existing archive to add entries to it. 0, or -9.
    int Open(const std::string& path, bool append);
    bool IsOpen() const { return handle_ != nullptr; }

    // Starts an entry. name uses '/' separators (a folder's ends in '/');
    // dosTime is an MS-DOS stamp or 0; mode holds the Unix permission and
    // type bits kept in the entry's external attributes; an empty password
    // writes the entry unencrypted, otherwise crc must be the CRC-32 of the
    // whole data. 0, or -2.
    int AddEntry(const std::string& name, uint32_t dosTime, uint32_t mode, bool folder,
                 const std::string& password, uint32_t crc, bool zip64);
    // Appends data to the open entry. 0, or -2.
    int WriteEntry(const void* data, size_t size);
    // Ends the open entry. 0, or -2.
    int CloseEntry();
    // Writes the central directory and closes the archive. 0, or -2.
    int Close();

private:
    // An encrypted entry: deflated and encrypted here, written raw.
    struct RawEntry;
    int WriteRaw(const void* data, size_t size, bool finish);

    void* handle_ = nullptr;  // minizip's zipFile
    bool entryOpen_ = false;
    std::unique_ptr<RawEntry> raw_;
};

}  // namespace kv
