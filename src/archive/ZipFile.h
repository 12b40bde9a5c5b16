#pragma once
// CZipFile is one zip archive open for writing through minizip: entries get
// UTF-8 names (general-purpose bit 11), deflate at the library's default
// level, MS-DOS local times, and, when a password is given, WinZip AES-256
// encryption (AE-2, see CZipAes) or the traditional cipher. An entry whose size is unknown or may
// pass 4 GiB (with what deflate and encryption add) gets zip64 sizes; an archive of 65,535 entries
// or more, or whose directory lies past 4 GiB, gets the zip64 end records, which the packaged
// minizip leaves out for counts. Closing the object closes the archive. minizip only frames the
// entries: their data is deflated here with one stream for the whole archive, and minizip's many
// small writes and seeks go through a write buffer.
//
// An archive is written into a file without a name (or, where the file
// system cannot make one, a hidden ".kestrovane-" file) in the archive's
// folder and takes its name only once its central directory is written:
// minizip writes that directory last, so a run killed while an archive is
// open must leave nothing under the archive's name that no reader can open.
// Finishing and publishing are separate steps, so that the owner can record
// in between that the finished file is to be named.
// Adding to an existing archive works on a copy, which replaces the archive
// when it is closed; until then the archive stays as it was.
//
// The functions return 0 or an ArchiveResult code (see ArchiveCode):
// kCannotOpen when an archive cannot be started, kArchiveFailed when it
// cannot be written.
//
// Not thread-safe: one owner thread.

#include <cstdint>
#include <memory>
#include <string>

#include "archive/ArchiveResult.h"
#include "platform/Status.h"

namespace kv {

class CZipAes;
class CZipCrypto;
class IFile;

// How an entry with a password is encrypted.
enum class ZipCipher {
    kAes256,       // WinZip AES-256, AE-2: authenticated, no CRC stored
    kTraditional,  // the traditional zip cipher, for very old extractors
};
class IFileSystem;

class CZipFile {
  public:
    CZipFile();
    ~CZipFile();
    CZipFile(const CZipFile&) = delete;
    CZipFile& operator=(const CZipFile&) = delete;

    // Starts a new archive that Close names path (failing if a file took
    // that name meanwhile), or with append a copy of the existing archive
    // at path to add entries to, which replaces it when closed. 0, or kCannotOpen.
    int Open(IFileSystem& fs, const std::string& path, bool append);
    bool IsOpen() const { return handle_ != nullptr; }

    // Starts an entry. name uses '/' separators (a folder's ends in '/');
    // dosTime is an MS-DOS stamp or 0; mode holds the Unix permission and
    // type bits kept in the entry's external attributes; an empty password
    // writes the entry unencrypted, otherwise it is encrypted with cipher;
    // the traditional cipher needs crc, the CRC-32 of the whole data, before
    // the data (AES entries ignore it). expectedSize is the size of the data
    // to come, negative when unknown. 0, or kArchiveFailed.
    int AddEntry(const std::string& name, uint32_t dosTime, uint32_t mode, bool folder,
                 const std::string& password, uint32_t crc, int64_t expectedSize,
                 ZipCipher cipher = ZipCipher::kAes256);
    // Appends data to the open entry. 0, or kArchiveFailed; also when an entry without
    // zip64 sizes would pass 4 GiB (EntryOverflowed then tells so).
    int WriteEntry(const void* data, size_t size);
    bool EntryOverflowed() const { return overflowed_; }
    // Ends the open entry. 0, or kArchiveFailed.
    int CloseEntry();
    // Takes the open entry out of the archive, as if it had never been
    // started (a file that could not be read whole must not leave a cut-off
    // entry that a later run would add a second time). 0, or kArchiveFailed: the
    // archive could not be written and is lost.
    int DropEntry();
    // Finish, then Publish. 0, or kArchiveFailed.
    int Close();
    // Writes the central directory and closes the file under a hidden name
    // beside the archive (StagedPath), ready to be published. 0, or kArchiveFailed (then
    // the file is gone).
    int Finish();
    // Gives the finished file the archive's name, replacing the archive it
    // was copied from when it was opened to add to. 0; kNameTaken when
    // another file took the name meanwhile; kArchiveFailed on other failures. A file
    // that cannot be named stays under its hidden name.
    int Publish();
    // Publish under another name, which must be free.
    int PublishAs(const std::string& path);
    // Gives the archive up: an open one is dropped with its file. A finished
    // one that could not be named is only forgotten: it keeps its hidden
    // name, which a replayed journal may still rename, and the next Open of
    // its archive name removes it.
    void Abandon();
    // Why the archive could not be written: the system's error of the call
    // on the archive's file that failed (kept until the next Open), or Ok
    // when none did.
    Status WriteError() const;
    static constexpr int kNameTaken = 1;
    const std::string& Path() const { return path_; }
    const std::string& StagedPath() const { return tempPath_; }
    // The finished file replaces an archive of the same name.
    bool ReplacesArchive() const { return append_; }
    // The size of the archive written so far (the file has no name yet to
    // ask for), or -1.
    int64_t Size() const;

    // Whether an entry of expectedSize bytes (negative: unknown) needs zip64
    // sizes: its stored size could reach 0xFFFFFFFF.
    static bool NeedsZip64(int64_t expectedSize);

  private:
    // minizip's file calls, on the IFile being written.
    struct Stream;
    // Every entry is deflated (and encrypted) here and handed to minizip raw.
    struct Deflater;
    int Deflate(const void* data, size_t size, bool finish);
    // Sets the open entry's local header to AES, derives its keys from a new
    // salt and writes the salt and the password verifier. 0, or kArchiveFailed.
    int StartAes(const std::string& password);

    // Replaces minizip's end record by the zip64 end record, its locator and
    // an end record whose overflowing fields say 0xFFFF / 0xFFFFFFFF, when
    // the entry count or the directory's place needs them. 0, or kArchiveFailed.
    int WriteZip64EndRecords(uint64_t directoryStart);
    // Gives every AES entry of the directory at [directoryStart, end of
    // file) the method 99 and version 5.1 that minizip cannot write itself.
    // 0, or kArchiveFailed.
    int MarkAesEntries(uint64_t directoryStart);
    void DropTemporary();

    // Opens minizip's handle on stream_, adding to the archive in it with
    // addInZip. 0, or kArchiveFailed.
    int OpenHandle(bool addInZip);

    void* handle_ = nullptr;  // minizip's zipFile
    IFileSystem* fs_ = nullptr;
    std::unique_ptr<Stream> stream_;
    std::string path_;      // the name the archive gets when it is closed
    std::string tempPath_;  // the temporary file's name, when it has one
    bool append_ = false;   // the archive replaces the one it was copied from
    bool entryOpen_ = false;
    bool finished_ = false;    // finished, not yet published
    uint64_t entries_ = 0;     // in the archive, those it was opened with included
    uint64_t entryStart_ = 0;  // where the open entry's local header begins
    Status error_;             // see WriteError
    bool entryZip64_ = false;  // the open entry has zip64 sizes
    uint64_t entryBytes_ = 0;  // data given to the open entry so far
    bool overflowed_ = false;
    std::unique_ptr<Deflater> deflater_;
    std::unique_ptr<CZipCrypto> crypto_;  // of the open entry, when it is encrypted
    std::unique_ptr<CZipAes> aes_;        // likewise, with AES
    bool aesWritten_ = false;             // an AES entry was added since Open
    uint32_t crc_ = 0;                    // of the open entry's data
};

}  // namespace kv
