/*
 * Writes a zip archive through minizip into a temporary file in the archive's folder, then gives
 * that file the archive's name only once Close succeeds. Stream adapts an IFile to minizip's
 * callbacks and tracks its position. In append mode the existing archive is first copied into the
 * temporary file. Unencrypted entries are deflated by minizip; password entries use RawEntry to
 * deflate and encrypt the data here, and it is handed to minizip as raw bytes. Calls go Open, then
 * AddEntry and WriteEntry for each entry, with CloseEntry optional because the next AddEntry or
 * Close ends an open entry, and Close last.
 */
#include "exec/ZipFile.h"

#include <zip.h>

#include <vector>

#include "exec/ZipCrypto.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "rename/Utf8Text.h"

namespace kv {

namespace {

// Set only for names that decode as valid UTF-8 (see NameFlag).
constexpr uLong kUtf8NameFlag = 1u << 11;
// Made by Unix (3), format version 3.0: readers then take the permission
// bits from the high half of the external attributes.
constexpr uLong kVersionMadeBy = (3u << 8) | 30u;
// MS-DOS directory attribute, placed in the low byte of the external attributes.
constexpr uLong kMsDosFolderAttribute = 0x10;

// General-purpose bit 0, traditional encryption.
constexpr uLong kEncryptedFlag = 1u;
// Block size for copying an appended archive, for the raw deflate output, and for input chunks fed
// to deflate.
constexpr size_t kRawBlock = 256 * 1024;

// Permissions the finished archive gets.
constexpr uint32_t kArchiveMode = 0644;

// The hidden name an archive's temporary file gets just before it is renamed
// to the archive's name (or from the start where files cannot be unnamed):
// ".kestrovane-zip-<hash of the archive's name>-<random>". A run killed in
// between leaves it behind; the next run that writes that archive removes it.
std::string TempPrefixFor(const std::string& archivePath) {
    // A 32-bit hash over the file name alone, so the same name in two folders gives the same
    // prefix.
    uint32_t hash = 2166136261u;
    for (const char c : path::FileName(archivePath))
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    static const char kDigits[] = "0123456789abcdef";
    std::string prefix = ".kestrovane-zip-";
    // Eight lowercase hex digits, high nibble first. Example: 0x0000abcd gives "0000abcd".
    for (int shift = 28; shift >= 0; shift -= 4) prefix += kDigits[(hash >> shift) & 0xF];
    return prefix + "-";
}

// Removes the temporary files a killed run left of the archive at path. Its
// files were not yet counted as done, so the run writes them again.
void RemoveLeftTemporaries(IFileSystem& fs, const std::string& archivePath) {
    const std::string folder = path::Parent(archivePath);
    const std::string prefix = TempPrefixFor(archivePath);
    std::vector<DirEntry> entries;
    // A folder that cannot be listed is left alone, and removal errors are ignored.
    if (!fs.ListDirectory(folder, &entries).ok()) return;
    for (const DirEntry& entry : entries) {
        // Only regular files with the exact prefix are removed.
        if (entry.type == FileType::kRegular && entry.name.compare(0, prefix.size(), prefix) == 0)
            fs.RemoveFile(path::Join(folder, entry.name));
    }
}

}  // namespace

// The file minizip writes to, with the position minizip believes it is at.
struct CZipFile::Stream {
    // Owned here; Close only clears the callbacks' use of it, and NameArchive or DropTemporary
    // closes it.
    std::unique_ptr<IFile> file;
    // Tell answers from this value, so every write, read, seek and the append copy must keep it
    // current.
    uint64_t position = 0;
    // Sticky; Error reports it and CZipFile::Close treats it as failure.
    bool failed = false;

    // The opaque value, the Stream itself, becomes minizip's stream handle; the path and mode are
    // ignored.
    static voidpf Open(voidpf opaque, const void*, int) { return opaque; }

    // Loops until size bytes are read, the file ends, or an error marks the stream failed.
    static uLong Read(voidpf, voidpf stream, void* buffer, uLong size) {
        auto* self = static_cast<Stream*>(stream);
        size_t total = 0;
        while (total < size) {
            size_t got = 0;
            if (!self->file->Read(static_cast<char*>(buffer) + total, size - total, &got).ok()) {
                self->failed = true;
                break;
            }
            if (got == 0) break;
            total += got;
        }
        self->position += total;
        return static_cast<uLong>(total);
    }

    // A partial or failed write marks the stream failed, while position advances by what was
    // written.
    static uLong Write(voidpf, voidpf stream, const void* buffer, uLong size) {
        auto* self = static_cast<Stream*>(stream);
        size_t written = 0;
        if (!self->file->Write(buffer, size, &written).ok() || written != size) self->failed = true;
        self->position += written;
        return static_cast<uLong>(written);
    }

    static ZPOS64_T Tell(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->position; }

    // For SEEK_SET the base stays 0, and for SEEK_END it is the file's current size. Position
    // changes only when the seek succeeds.
    static long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        auto* self = static_cast<Stream*>(stream);
        uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
            base = self->position;
        } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
            FileInfo info;
            if (!self->file->Stat(&info).ok()) return -1;
            base = static_cast<uint64_t>(info.size);
        }
        const uint64_t target = base + offset;
        if (!self->file->Seek(static_cast<int64_t>(target)).ok()) return -1;
        self->position = target;
        return 0;
    }

    // The file is closed by its owner, after minizip is done with it.
    static int Close(voidpf, voidpf) { return 0; }

    // Nonzero once any read or write has failed.
    static int Error(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->failed; }
};

// State for one encrypted entry, built by AddEntry and dropped by CloseEntry.
struct CZipFile::RawEntry {
    explicit RawEntry(const std::string& password) : crypto(password) {}
    CZipCrypto crypto;
    z_stream stream{};
    // deflateEnd runs only once deflateInit2 has succeeded.
    bool streamReady = false;
    // The caller gives the CRC of the uncompressed data before writing, because the encryption
    // header depends on it.
    uint32_t crc = 0;
    // Uncompressed bytes fed so far, reported to minizip on close.
    uint64_t size = 0;
    std::vector<unsigned char> out = std::vector<unsigned char>(kRawBlock);
    ~RawEntry() {
        if (streamReady) deflateEnd(&stream);
    }
};

CZipFile::CZipFile() = default;

CZipFile::~CZipFile() { Close(); }

// Returns -9 on any failure, with no temporary left behind.
int CZipFile::Open(IFileSystem& fs, const std::string& path, bool append) {
    Close();
    fs_ = &fs;
    path_ = path;
    append_ = append;
    tempPath_.clear();
    const std::string folder = path::Parent(path);
    // Runs before the new temporary is made, so the new temporary's name cannot be caught by the
    // cleanup.
    RemoveLeftTemporaries(fs, path);
    stream_ = std::make_unique<Stream>();
    // An unnamed file is tried first; where that is not supported a named hidden temporary is
    // made.
    Status s = fs.CreateUnnamedFile(folder, &stream_->file);
    if (s.code() == errc::kNotSupported)
        s = fs.CreateTempFile(folder, TempPrefixFor(path), &tempPath_, &stream_->file);
    if (!s.ok()) {
        stream_.reset();
        tempPath_.clear();
        return -9;
    }
    if (append) {
        // The archive is added to on a copy: a run killed before the copy
        // is closed leaves the archive as it was.
        std::unique_ptr<IFile> existing;
        if (!fs.OpenForRead(path, &existing).ok()) {
            DropTemporary();
            return -9;
        }
        std::vector<char> buffer(kRawBlock);
        for (;;) {
            size_t got = 0;
            size_t written = 0;
            if (!existing->Read(buffer.data(), buffer.size(), &got).ok()) {
                DropTemporary();
                return -9;
            }
            if (got == 0) break;
            if (!stream_->file->Write(buffer.data(), got, &written).ok() || written != got) {
                DropTemporary();
                return -9;
            }
            // Advancing the position keeps minizip's view at the end of the copied bytes.
            stream_->position += got;
        }
    }
    zlib_filefunc64_def calls{};
    calls.zopen64_file = &Stream::Open;
    calls.zread_file = &Stream::Read;
    calls.zwrite_file = &Stream::Write;
    calls.ztell64_file = &Stream::Tell;
    calls.zseek64_file = &Stream::Seek;
    calls.zclose_file = &Stream::Close;
    calls.zerror_file = &Stream::Error;
    calls.opaque = stream_.get();
    // The path only reaches Stream::Open, which ignores it; in append mode minizip reads the
    // existing directory from the copy.
    handle_ = zipOpen2_64(path.c_str(), append ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                          nullptr, &calls);
    if (!handle_) {
        DropTemporary();
        return -9;
    }
    return 0;
}

namespace {

// The UTF-8 flag promises readers that the name is UTF-8; a name of other
// bytes (a file name from an older system) goes without it, as its bytes.
uLong NameFlag(const std::string& name) {
    // Any byte that is not part of valid UTF-8 decodes at or above kInvalidByteBase.
    for (char32_t c : CUtf8Text::Decode(name)) {
        if (c >= CUtf8Text::kInvalidByteBase) return 0;
    }
    return kUtf8NameFlag;
}

}  // namespace

// Returns -2 when no archive is open or any step fails.
int CZipFile::AddEntry(const std::string& name, uint32_t dosTime, uint32_t mode, bool folder,
                       const std::string& password, uint32_t crc, bool zip64) {
    if (!handle_) return -2;
    // An entry still open is finished first; its result is not checked.
    if (entryOpen_) CloseEntry();
    zip_fileinfo info{};
    info.dosDate = dosTime;
    // Unix mode in the high half, MS-DOS folder bit in the low half.
    info.external_fa = (static_cast<uLong>(mode) << 16) | (folder ? kMsDosFolderAttribute : 0);
    // Drops any encryption state left by an earlier entry.
    raw_.reset();
    if (password.empty()) {
        int rc = zipOpenNewFileInZip4_64(handle_, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                         nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,
                                         -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                         0, kVersionMadeBy, NameFlag(name), zip64 ? 1 : 0);
        if (rc != ZIP_OK) return -2;
        entryOpen_ = true;
        return 0;
    }
    // Traditional encryption: the entry is written raw (deflated and
    // encrypted here); the sizes and CRC are given when it is closed.
    auto raw = std::make_unique<RawEntry>(password);
    raw->crc = crc;
    // Raw deflate, matching what minizip would produce.
    if (deflateInit2(&raw->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return -2;
    raw->streamReady = true;
    // The raw argument 1 makes minizip store the bytes as given, with the encrypted flag set.
    int rc = zipOpenNewFileInZip4_64(handle_, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                     nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS,
                                     DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                     kVersionMadeBy, NameFlag(name) | kEncryptedFlag,
                                     zip64 ? 1 : 0);
    if (rc != ZIP_OK) return -2;
    entryOpen_ = true;
    // Ten random bytes and the CRC make the encryption header, which precedes the data.
    uint8_t random[10];
    if (!RandomBytes(random, sizeof random).ok()) return -2;
    uint8_t header[CZipCrypto::kHeaderSize];
    raw->crypto.MakeHeader(crc, random, header);
    if (zipWriteInFileInZip(handle_, header, sizeof header) != ZIP_OK) return -2;
    raw_ = std::move(raw);
    return 0;
}

// Deflates one chunk, encrypts the output in place and writes it; finish flushes the stream to its
// end.
int CZipFile::WriteRaw(const void* data, size_t size, bool finish) {
    RawEntry& raw = *raw_;
    raw.stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    raw.stream.avail_in = static_cast<uInt>(size);
    for (;;) {
        raw.stream.next_out = raw.out.data();
        raw.stream.avail_out = static_cast<uInt>(raw.out.size());
        int rc = deflate(&raw.stream, finish ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) return -2;
        const size_t produced = raw.out.size() - raw.stream.avail_out;
        if (produced > 0) {
            // Encryption is stateful, so blocks must be encrypted in the order they are written.
            raw.crypto.Encrypt(raw.out.data(), produced);
            if (zipWriteInFileInZip(handle_, raw.out.data(), static_cast<unsigned>(produced)) !=
                ZIP_OK)
                return -2;
        }
        // When finishing, the loop stops at the stream end. Otherwise it stops once all input is
        // consumed and deflate left output room, so nothing is pending.
        if (finish ? rc == Z_STREAM_END : raw.stream.avail_in == 0 && raw.stream.avail_out != 0)
            return 0;
    }
}

// Returns -2 without an open entry.
int CZipFile::WriteEntry(const void* data, size_t size) {
    if (!handle_ || !entryOpen_) return -2;
    if (raw_) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            // Caps chunks so avail_in fits deflate's unsigned int.
            size_t chunk = size > kRawBlock ? kRawBlock : size;
            if (WriteRaw(p, chunk, false) != 0) return -2;
            raw_->size += chunk;
            p += chunk;
            size -= chunk;
        }
        return 0;
    }
    const char* p = static_cast<const char*>(data);
    // minizip takes an unsigned int length; feed large blocks in pieces.
    while (size > 0) {
        // Pieces of at most 1 GiB.
        unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
        if (zipWriteInFileInZip(handle_, p, chunk) != ZIP_OK) return -2;
        p += chunk;
        size -= chunk;
    }
    return 0;
}

int CZipFile::CloseEntry() {
    if (!handle_ || !entryOpen_) return -2;
    // Cleared before closing, so a failed close is not attempted again by Close.
    entryOpen_ = false;
    if (raw_) {
        int code = WriteRaw(nullptr, 0, true);
        const uint64_t size = raw_->size;
        const uint32_t crc = raw_->crc;
        raw_.reset();
        // minizip is given the uncompressed size and the caller's CRC.
        int rc = zipCloseFileInZipRaw64(handle_, size, crc);
        return code == 0 && rc == ZIP_OK ? 0 : -2;
    }
    return zipCloseFileInZip(handle_) == ZIP_OK ? 0 : -2;
}

// Returns 0 when nothing is open; otherwise finishes the archive and gives it its name.
int CZipFile::Close() {
    if (!handle_) return 0;
    if (entryOpen_) CloseEntry();
    int rc = zipClose(handle_, nullptr);
    handle_ = nullptr;
    raw_.reset();
    // A failed flag catches write errors that minizip did not report.
    if (rc != ZIP_OK || stream_->failed) {
        DropTemporary();
        return -2;
    }
    return NameArchive();
}

// Size of the temporary file while open; -1 once Close has released it.
int64_t CZipFile::Size() const {
    FileInfo info;
    if (!stream_ || !stream_->file || !stream_->file->Stat(&info).ok()) return -1;
    return info.size;
}

// Mode, then a name for an unnamed file, then close, then rename; the first failure drops the
// temporary.
int CZipFile::NameArchive() {
    IFile& file = *stream_->file;
    Status s = file.SetMode(kArchiveMode);
    if (s.ok() && tempPath_.empty()) {
        // An unnamed file gets a hidden temporary name here so it can be renamed.
        s = file.LinkUnderUniqueName(path::Parent(path_), TempPrefixFor(path_), &tempPath_);
        if (!s.ok()) tempPath_.clear();
    }
    Status closed = file.Close();
    // The first error is kept, but the file is closed either way.
    if (s.ok()) s = closed;
    stream_.reset();
    if (s.ok())
        s = append_ ? fs_->Rename(tempPath_, path_) : fs_->RenameNoReplace(tempPath_, path_);
    if (!s.ok()) {
        DropTemporary();
        return -2;
    }
    tempPath_.clear();
    return 0;
}

// Closes the file and removes a named temporary; an unnamed file has no path to remove.
void CZipFile::DropTemporary() {
    if (stream_ && stream_->file) stream_->file->Close();
    stream_.reset();
    if (!tempPath_.empty()) fs_->RemoveFile(tempPath_);
    tempPath_.clear();
}

}  // namespace kv
