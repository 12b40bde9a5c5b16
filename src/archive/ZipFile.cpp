#include "archive/ZipFile.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "archive/Unzip.h"
#include "archive/ZipAes.h"
#include "archive/ZipCrypto.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "text/Utf8.h"

namespace kv {

namespace {

constexpr uLong kUtf8NameFlag = 1u << 11;
// Made by Unix (3), format version 3.0: readers then take the permission
// bits from the high half of the external attributes.
constexpr uLong kVersionMadeBy = (3u << 8) | 30u;
constexpr uLong kMsDosFolderAttribute = 0x10;

constexpr uLong kEncryptedFlag = 1u;
constexpr size_t kRawBlock = 256 * 1024;

constexpr uint32_t kArchiveMode = 0644;

// The size of minizip's own blocks of deflated data, which pass the write
// buffer; everything smaller gathers in it.
constexpr size_t kWriteBuffer = 64 * 1024;

constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;
// Deflate makes incompressible data at most about 0.03 % larger and an
// encrypted entry adds at most 28 bytes (AES): an entry of up to this many bytes
// keeps both of its sizes below 0xFFFFFFFF.
constexpr int64_t kPlainEntryLimit = static_cast<int64_t>(kMax32 - (kMax32 >> 10) - 4096);

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr size_t kCentralHeaderSize = 46;  // without its name, extra field and comment
// "Version needed to extract" of the zip64 records.
constexpr uint16_t kZip64Version = 45;

void Put16(std::string& out, uint64_t value) {
    for (int i = 0; i < 2; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void Put32(std::string& out, uint64_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void Put64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
// Where the local header keeps "version needed to extract" and the method.
constexpr uint64_t kLocalVersionOffset = 4;
constexpr uint64_t kLocalMethodOffset = 8;

uint16_t Get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Whether an extra field block holds a field with the given id.
bool HasExtra(std::string_view extra, uint16_t wanted) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    for (size_t pos = 0; pos + 4 <= extra.size();) {
        if (Get16(bytes + pos) == wanted) return true;
        pos += 4 + Get16(bytes + pos + 2);
    }
    return false;
}

// The records that end an archive of `entries` entries whose directory lies
// at [start, start + size): the end record, after the zip64 end record and
// its locator when the count or the place do not fit it.
std::string EndRecords(uint64_t entries, uint64_t start, uint64_t size) {
    std::string tail;
    if (entries >= kMax16 || start >= kMax32) {
        Put32(tail, kZip64EndSignature);
        Put64(tail, kZip64EndRecordSize - 12);  // the size of the rest of the record
        Put16(tail, (kVersionMadeBy & 0xFF00) | kZip64Version);
        Put16(tail, kZip64Version);
        Put32(tail, 0);        // this disk
        Put32(tail, 0);        // the disk where the directory starts
        Put64(tail, entries);  // on this disk
        Put64(tail, entries);  // in all
        Put64(tail, size);
        Put64(tail, start);

        Put32(tail, kZip64LocatorSignature);
        Put32(tail, 0);  // the disk of the zip64 end record
        Put64(tail, start + size);
        Put32(tail, 1);  // disks in all
    }
    Put32(tail, kEndSignature);
    Put16(tail, 0);
    Put16(tail, 0);
    Put16(tail, std::min(entries, kMax16));
    Put16(tail, std::min(entries, kMax16));
    Put32(tail, std::min(size, kMax32));
    Put32(tail, std::min(start, kMax32));
    Put16(tail, 0);  // no comment
    return tail;
}

// The hidden name an archive's temporary file gets just before it is renamed
// to the archive's name (or from the start where files cannot be unnamed):
// ".kestrovane-zip-<hash of the archive's name>-<random>". A run killed in
// between leaves it behind; the next run that writes that archive removes it.
std::string TempPrefixFor(const std::string& archivePath) {
    uint32_t hash = 2166136261u;
    for (const char c : path::FileName(archivePath))
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    static const char kDigits[] = "0123456789abcdef";
    std::string prefix = ".kestrovane-zip-";
    for (int shift = 28; shift >= 0; shift -= 4) prefix += kDigits[(hash >> shift) & 0xF];
    return prefix + "-";
}

// Removes the temporary files a killed run left of the archive at path. Its
// files were not yet counted as done, so the run writes them again.
void RemoveLeftTemporaries(IFileSystem& fs, const std::string& archivePath) {
    const std::string folder = path::Parent(archivePath);
    const std::string prefix = TempPrefixFor(archivePath);
    std::vector<DirEntry> entries;
    if (!fs.ListDirectory(folder, &entries).ok()) return;
    for (const DirEntry& entry : entries) {
        if (entry.type == FileType::kRegular && entry.name.compare(0, prefix.size(), prefix) == 0)
            fs.RemoveFile(path::Join(folder, entry.name));
    }
}

}  // namespace

// The file minizip writes to. minizip writes a local header field by field
// and seeks back after each entry to fill in its CRC and sizes: such writes
// gather in a buffer that stands for the file's bytes from bufferStart on,
// so an archive of small files costs a system call per buffer, not several
// per entry. Writes of a whole buffer's size (minizip's blocks of deflated
// data) go straight to the file. Seeks only move the position minizip
// believes it is at; the file itself is positioned when bytes go out.
struct CZipFile::Stream {
    std::unique_ptr<IFile> file;
    uint64_t position = 0;
    uint64_t written = 0;  // the file's size, without the buffer
    std::vector<char> buffer;
    uint64_t bufferStart = 0;
    bool failed = false;
    Status error;  // of the first call that failed, for the user to read

    Stream() { buffer.reserve(kWriteBuffer); }

    uint64_t End() const { return std::max<uint64_t>(written, bufferStart + buffer.size()); }

    // Once a call failed the file's contents are unknown: every later one fails too.
    bool Fail(const Status& s) {
        if (!failed) error = s.ok() ? Status::FromErrno(errc::kIo) : s;
        failed = true;
        return false;
    }

    bool WriteOut(uint64_t offset, const char* data, size_t size) {
        size_t done = 0;
        Status s = file->Seek(static_cast<int64_t>(offset));
        if (s.ok()) s = file->Write(data, size, &done);
        if (!s.ok() || done != size) return Fail(s);
        written = std::max<uint64_t>(written, offset + size);
        return true;
    }

    // Makes the file end at size, dropping what was written past it.
    bool Cut(uint64_t size) {
        if (!Flush()) return false;
        Status s = file->Truncate(static_cast<int64_t>(size));
        if (!s.ok()) return Fail(s);
        written = size;
        position = size;
        bufferStart = size;
        return true;
    }

    bool Flush() {
        if (buffer.empty()) return !failed;
        const bool ok = WriteOut(bufferStart, buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }

    // Writes at the current position and moves past the bytes.
    bool Put(const void* data, size_t size) {
        if (failed) return false;
        const bool adjoins = position >= bufferStart && position <= bufferStart + buffer.size();
        if (!buffer.empty() && (!adjoins || position - bufferStart + size > kWriteBuffer)) {
            if (!Flush()) return false;
        }
        if (buffer.empty()) bufferStart = position;
        if (size >= kWriteBuffer) {
            if (!WriteOut(position, static_cast<const char*>(data), size)) return false;
            position += size;
            return true;
        }
        const size_t at = static_cast<size_t>(position - bufferStart);
        if (at + size > buffer.size()) buffer.resize(at + size);
        std::memcpy(buffer.data() + at, data, size);
        position += size;
        return true;
    }

    // Overwrites bytes at offset, leaving the position where it was.
    bool PutAt(uint64_t offset, const void* data, size_t size) {
        const uint64_t keep = position;
        position = offset;
        const bool ok = Put(data, size);
        position = keep;
        return ok;
    }

    // Reads at offset what has been written there, buffered bytes included.
    bool Get(uint64_t offset, void* into, size_t size) {
        if (!Flush()) return false;
        Status s = file->Seek(static_cast<int64_t>(offset));
        size_t total = 0;
        while (s.ok() && total < size) {
            size_t got = 0;
            s = file->Read(static_cast<char*>(into) + total, size - total, &got);
            if (s.ok() && got == 0) return false;  // shorter than written: no system error
            total += got;
        }
        return s.ok() || Fail(s);
    }

    static voidpf Open(voidpf opaque, const void*, int) { return opaque; }

    static uLong Read(voidpf, voidpf stream, void* buffer, uLong size) {
        auto* self = static_cast<Stream*>(stream);
        if (!self->Flush()) return 0;
        if (Status s = self->file->Seek(static_cast<int64_t>(self->position)); !s.ok()) {
            self->Fail(s);
            return 0;
        }
        size_t total = 0;
        while (total < size) {
            size_t got = 0;
            if (Status s = self->file->Read(static_cast<char*>(buffer) + total, size - total, &got);
                !s.ok()) {
                self->Fail(s);
                break;
            }
            if (got == 0) break;
            total += got;
        }
        self->position += total;
        return static_cast<uLong>(total);
    }

    static uLong Write(voidpf, voidpf stream, const void* buffer, uLong size) {
        return static_cast<Stream*>(stream)->Put(buffer, size) ? size : 0;
    }

    static ZPOS64_T Tell(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->position; }

    static long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        auto* self = static_cast<Stream*>(stream);
        uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
            base = self->position;
        } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
            base = self->End();
        }
        self->position = base + offset;
        return 0;
    }

    // The file is closed by its owner, after minizip is done with it.
    static int Close(voidpf, voidpf) { return 0; }

    static int Error(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->failed; }
};

// The deflate stream of the archive's entries, set up once and reset for
// each entry. minizip's own stream would be set up and torn down per entry,
// which for a tree of small files costs more than their data (the memory
// allocator hands the stream's buffers back to the system and faults them in
// again every time).
struct CZipFile::Deflater {
    z_stream stream{};
    bool ready = false;
    std::vector<unsigned char> out = std::vector<unsigned char>(kRawBlock);
    ~Deflater() {
        if (ready) deflateEnd(&stream);
    }
};

CZipFile::CZipFile() = default;

CZipFile::~CZipFile() {
    Close();
}

int CZipFile::Open(IFileSystem& fs, const std::string& path, bool append) {
    Close();
    finished_ = false;
    fs_ = &fs;
    path_ = path;
    append_ = append;
    tempPath_.clear();
    error_ = Status::Ok();
    const std::string folder = path::Parent(path);
    RemoveLeftTemporaries(fs, path);
    stream_ = std::make_unique<Stream>();
    Status s = fs.CreateUnnamedFile(folder, &stream_->file);
    if (s.code() == errc::kNotSupported)
        s = fs.CreateTempFile(folder, TempPrefixFor(path), &tempPath_, &stream_->file);
    if (!s.ok()) {
        error_ = s;
        stream_.reset();
        tempPath_.clear();
        return ArchiveCode(ArchiveResult::kCannotOpen);
    }
    entries_ = 0;
    aesWritten_ = false;
    if (append) {
        // Only an archive that reads back whole is added to; its entry count
        // goes on in the end records written at Close.
        CUnzip reader;
        std::string reason;
        if (reader.Open(fs, path, &reason) != 0) {
            DropTemporary();
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
        entries_ = static_cast<uint64_t>(reader.EntryCount());
        reader.Close();
        // The archive is added to on a copy: a run killed before the copy
        // is closed leaves the archive as it was.
        std::unique_ptr<IFile> existing;
        if (!fs.OpenForRead(path, &existing).ok()) {
            DropTemporary();
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
        std::vector<char> buffer(kRawBlock);
        for (;;) {
            size_t got = 0;
            size_t written = 0;
            if (!existing->Read(buffer.data(), buffer.size(), &got).ok()) {
                DropTemporary();
                return ArchiveCode(ArchiveResult::kCannotOpen);
            }
            if (got == 0) break;
            if (s = stream_->file->Write(buffer.data(), got, &written); !s.ok() || written != got) {
                stream_->Fail(s);
                DropTemporary();
                return ArchiveCode(ArchiveResult::kCannotOpen);
            }
            stream_->position += got;
            stream_->written = stream_->position;
        }
    }
    if (OpenHandle(append) != 0) {
        DropTemporary();
        return ArchiveCode(ArchiveResult::kCannotOpen);
    }
    return 0;
}

int CZipFile::OpenHandle(bool addInZip) {
    zlib_filefunc64_def calls{};
    calls.zopen64_file = &Stream::Open;
    calls.zread_file = &Stream::Read;
    calls.zwrite_file = &Stream::Write;
    calls.ztell64_file = &Stream::Tell;
    calls.zseek64_file = &Stream::Seek;
    calls.zclose_file = &Stream::Close;
    calls.zerror_file = &Stream::Error;
    calls.opaque = stream_.get();
    handle_ = zipOpen2_64(path_.c_str(), addInZip ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                          nullptr, &calls);
    return handle_ ? 0 : ArchiveCode(ArchiveResult::kArchiveFailed);
}

namespace {

// The UTF-8 flag promises readers that the name is UTF-8; a name of other
// bytes (a file name from an older system) goes without it, as its bytes.
uLong NameFlag(const std::string& name) {
    return CUtf8::IsValid(name) ? kUtf8NameFlag : 0;
}

}  // namespace

bool CZipFile::NeedsZip64(int64_t expectedSize) {
    return expectedSize < 0 || expectedSize > kPlainEntryLimit;
}

int CZipFile::AddEntry(const std::string& name, uint32_t dosTime, uint32_t mode, bool folder,
                       const std::string& password, uint32_t crc, int64_t expectedSize,
                       ZipCipher cipher) {
    if (!handle_) return ArchiveCode(ArchiveResult::kArchiveFailed);
    if (entryOpen_) CloseEntry();
    const bool zip64 = NeedsZip64(expectedSize);
    entryZip64_ = zip64;
    entryBytes_ = 0;
    overflowed_ = false;
    if (!deflater_) deflater_ = std::make_unique<Deflater>();
    z_stream& stream = deflater_->stream;
    if (!deflater_->ready) {
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            return ArchiveCode(ArchiveResult::kArchiveFailed);
        deflater_->ready = true;
    } else if (deflateReset(&stream) != Z_OK) {
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    }
    const bool aes = !password.empty() && cipher == ZipCipher::kAes256;
    // An AES entry names its real method in its 0x9901 field; minizip
    // accepts only stored or deflated, so the method 99 is set afterwards.
    const std::string aesField = aes ? CZipAes::MakeField(ZipAesField{}) : std::string();
    const auto extraSize = static_cast<uInt>(aesField.size());
    zip_fileinfo info{};
    info.dosDate = dosTime;
    info.external_fa = (static_cast<uLong>(mode) << 16) | (folder ? kMsDosFolderAttribute : 0);
    // The data is deflated (and encrypted) here and handed to minizip raw;
    // the sizes and the CRC are given when the entry is closed.
    const uLong flags = NameFlag(name) | (password.empty() ? 0 : kEncryptedFlag);
    // minizip writes the local header where the last entry ended.
    const uint64_t start = stream_->position;
    const void* extra = aes ? aesField.data() : nullptr;
    int rc = zipOpenNewFileInZip4_64(handle_, name.c_str(), &info, extra, extraSize, extra,
                                     extraSize, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1,
                                     -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                     kVersionMadeBy, flags, zip64 ? 1 : 0);
    if (rc != ZIP_OK) return ArchiveCode(ArchiveResult::kArchiveFailed);
    entryStart_ = start;
    entryOpen_ = true;
    ++entries_;
    crypto_.reset();
    aes_.reset();
    crc_ = crc32(0, nullptr, 0);
    if (password.empty()) return 0;
    if (aes) return StartAes(password);
    // Traditional encryption: the header's check byte comes from the CRC,
    // which must therefore be known before the data.
    crc_ = crc;
    crypto_ = std::make_unique<CZipCrypto>(password);
    uint8_t random[10];
    if (!RandomBytes(random, sizeof random).ok()) return ArchiveCode(ArchiveResult::kArchiveFailed);
    uint8_t header[CZipCrypto::kHeaderSize];
    crypto_->MakeHeader(crc, random, header);
    if (zipWriteInFileInZip(handle_, header, sizeof header) != ZIP_OK)
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    return 0;
}

int CZipFile::StartAes(const std::string& password) {
    // The local header minizip has just written names the method under the
    // encryption: an AES entry's header says 99 and version 5.1 instead.
    const unsigned char version[2] = {CZipAes::kVersionNeeded, 0};
    const unsigned char method[2] = {CZipAes::kMethod, 0};
    if (!stream_->PutAt(entryStart_ + kLocalVersionOffset, version, sizeof version) ||
        !stream_->PutAt(entryStart_ + kLocalMethodOffset, method, sizeof method))
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    // The data starts with the entry's random salt and the password verifier.
    const ZipAesField field;
    const size_t saltSize = CZipAes::SaltSize(field.strength);
    uint8_t head[CZipAes::kMaxSaltSize + CZipAes::kVerifierSize];
    aes_ = std::make_unique<CZipAes>();
    if (!RandomBytes(head, saltSize).ok() ||
        !aes_->Start(password, field.strength, head, head + saltSize) ||
        zipWriteInFileInZip(handle_, head,
                            static_cast<unsigned>(saltSize + CZipAes::kVerifierSize)) != ZIP_OK)
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    aesWritten_ = true;
    return 0;
}

int CZipFile::Deflate(const void* data, size_t size, bool finish) {
    z_stream& stream = deflater_->stream;
    std::vector<unsigned char>& out = deflater_->out;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = static_cast<uInt>(size);
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        int rc = deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) return ArchiveCode(ArchiveResult::kArchiveFailed);
        const size_t produced = out.size() - stream.avail_out;
        if (produced > 0) {
            if (crypto_) crypto_->Encrypt(out.data(), produced);
            if (aes_ && !aes_->Encrypt(out.data(), produced))
                return ArchiveCode(ArchiveResult::kArchiveFailed);
            if (zipWriteInFileInZip(handle_, out.data(), static_cast<unsigned>(produced)) != ZIP_OK)
                return ArchiveCode(ArchiveResult::kArchiveFailed);
        }
        if (finish ? rc == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0) return 0;
    }
}

int CZipFile::WriteEntry(const void* data, size_t size) {
    if (!handle_ || !entryOpen_) return ArchiveCode(ArchiveResult::kArchiveFailed);
    // An entry without zip64 sizes has no room for sizes past 4 GiB (a file
    // that grew while it was read): it ends here rather than wrap around.
    if (!entryZip64_ && entryBytes_ + size > static_cast<uint64_t>(kPlainEntryLimit)) {
        overflowed_ = true;
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const size_t chunk = std::min(size, kRawBlock);
        // AES entries store no CRC (AE-2): their MAC protects the data.
        if (!crypto_ && !aes_)
            crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(chunk));
        if (Deflate(p, chunk, false) != 0) return ArchiveCode(ArchiveResult::kArchiveFailed);
        entryBytes_ += chunk;
        p += chunk;
        size -= chunk;
    }
    return 0;
}

int CZipFile::CloseEntry() {
    if (!handle_ || !entryOpen_) return ArchiveCode(ArchiveResult::kArchiveFailed);
    entryOpen_ = false;
    int code = Deflate(nullptr, 0, true);
    crypto_.reset();
    if (aes_) {
        uint8_t mac[CZipAes::kMacSize];
        if (code == 0 &&
            (!aes_->Finish(mac) || zipWriteInFileInZip(handle_, mac, sizeof mac) != ZIP_OK))
            code = ArchiveCode(ArchiveResult::kArchiveFailed);
        aes_.reset();
        crc_ = 0;
    }
    const int rc = zipCloseFileInZipRaw64(handle_, entryBytes_, crc_);
    return code == 0 && rc == ZIP_OK ? 0 : ArchiveCode(ArchiveResult::kArchiveFailed);
}

int CZipFile::DropEntry() {
    if (!handle_ || !entryOpen_) return ArchiveCode(ArchiveResult::kArchiveFailed);
    // minizip cannot take an entry back. The archive is closed with it,
    // which writes the directory behind it, the entry's header last; then
    // that directory less the header goes where the entry began, the file
    // ends after it, and the archive is opened again to add to, as a copied
    // archive is.
    const int closed = CloseEntry();
    const uint64_t directoryStart = stream_->position;
    const int rc = zipClose(handle_, nullptr);
    handle_ = nullptr;
    const uint64_t end = stream_->position;
    if (closed != 0 || rc != ZIP_OK || stream_->failed || end < directoryStart)
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    std::string directory(end - directoryStart, '\0');
    if (!stream_->Get(directoryStart, directory.data(), directory.size()))
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    size_t last = 0;
    size_t at = 0;
    for (uint64_t i = 0; i < entries_; ++i) {
        const auto* header = reinterpret_cast<const unsigned char*>(directory.data()) + at;
        if (directory.size() - at < kCentralHeaderSize || Get32(header) != kCentralHeaderSignature)
            return ArchiveCode(ArchiveResult::kArchiveFailed);
        last = at;
        at += kCentralHeaderSize + Get16(header + 28) + Get16(header + 30) + Get16(header + 32);
        if (at > directory.size()) return ArchiveCode(ArchiveResult::kArchiveFailed);
    }
    --entries_;
    directory.resize(last);
    directory += EndRecords(entries_, entryStart_, last);
    stream_->position = entryStart_;
    if (!stream_->Put(directory.data(), directory.size()) ||
        !stream_->Cut(entryStart_ + directory.size()))
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    return OpenHandle(true);
}

void CZipFile::Abandon() {
    if (handle_) {
        // Frees minizip's state; what it writes goes with the file.
        zipClose(handle_, nullptr);
        handle_ = nullptr;
    }
    entryOpen_ = false;
    crypto_.reset();
    aes_.reset();
    if (finished_) {
        finished_ = false;
        tempPath_.clear();
        return;
    }
    DropTemporary();
}

Status CZipFile::WriteError() const {
    if (!error_.ok()) return error_;
    return stream_ ? stream_->error : Status::Ok();
}

int CZipFile::Close() {
    int code = IsOpen() ? Finish() : 0;
    if (code == 0 && finished_)
        code = Publish() == 0 ? 0 : ArchiveCode(ArchiveResult::kArchiveFailed);
    return code;
}

int CZipFile::Finish() {
    if (!handle_) return ArchiveCode(ArchiveResult::kArchiveFailed);
    int code = 0;
    if (entryOpen_ && CloseEntry() != 0) code = ArchiveCode(ArchiveResult::kArchiveFailed);
    // minizip writes the entry directory from where the last entry ends.
    const uint64_t directoryStart = stream_->position;
    int rc = zipClose(handle_, nullptr);
    handle_ = nullptr;
    if (code != 0 || rc != ZIP_OK || stream_->failed || MarkAesEntries(directoryStart) != 0 ||
        WriteZip64EndRecords(directoryStart) != 0 || !stream_->Flush()) {
        DropTemporary();
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    }
    // The finished file gets a hidden name of its own beside the archive.
    IFile& file = *stream_->file;
    Status s = file.SetMode(kArchiveMode);
    if (s.ok() && tempPath_.empty()) {
        s = file.LinkUnderUniqueName(path::Parent(path_), TempPrefixFor(path_), &tempPath_);
        if (!s.ok()) tempPath_.clear();
    }
    Status closed = file.Close();
    if (s.ok()) s = closed;
    stream_.reset();
    if (!s.ok()) {
        error_ = s;
        DropTemporary();
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    }
    finished_ = true;
    return 0;
}

int CZipFile::Publish() {
    return PublishAs(path_);
}

int CZipFile::PublishAs(const std::string& path) {
    if (!finished_) return ArchiveCode(ArchiveResult::kArchiveFailed);
    const Status s = append_ && path == path_ ? fs_->Rename(tempPath_, path)
                                              : fs_->RenameNoReplace(tempPath_, path);
    if (s.IsExists()) return kNameTaken;
    // The finished file stays under its hidden name when it cannot be
    // named: its files may already count as done.
    if (!s.ok()) {
        error_ = s;
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    }
    finished_ = false;
    tempPath_.clear();
    path_ = path;
    return 0;
}

int CZipFile::MarkAesEntries(uint64_t directoryStart) {
    if (!aesWritten_) return 0;
    const uint64_t end = stream_->position;
    if (end < directoryStart) return ArchiveCode(ArchiveResult::kArchiveFailed);
    std::string directory(end - directoryStart, '\0');
    if (!stream_->Get(directoryStart, directory.data(), directory.size()))
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    auto* bytes = reinterpret_cast<unsigned char*>(directory.data());
    size_t at = 0;
    for (uint64_t i = 0; i < entries_; ++i) {
        unsigned char* header = bytes + at;
        if (directory.size() - at < kCentralHeaderSize || Get32(header) != kCentralHeaderSignature)
            return ArchiveCode(ArchiveResult::kArchiveFailed);
        const size_t nameSize = Get16(header + 28);
        const size_t extraSize = Get16(header + 30);
        const size_t next = at + kCentralHeaderSize + nameSize + extraSize + Get16(header + 32);
        if (next > directory.size()) return ArchiveCode(ArchiveResult::kArchiveFailed);
        const std::string_view extra(directory.data() + at + kCentralHeaderSize + nameSize,
                                     extraSize);
        if ((Get16(header + 8) & kEncryptedFlag) && HasExtra(extra, CZipAes::kExtraId)) {
            header[6] = CZipAes::kVersionNeeded;
            header[7] = 0;
            header[10] = CZipAes::kMethod;
            header[11] = 0;
        }
        at = next;
    }
    return stream_->PutAt(directoryStart, directory.data(), at)
               ? 0
               : ArchiveCode(ArchiveResult::kArchiveFailed);
}

int CZipFile::WriteZip64EndRecords(uint64_t directoryStart) {
    if (entries_ < kMax16 && directoryStart < kMax32) return 0;
    // minizip ends the archive with its end record (no comment), preceded
    // by its own zip64 records only when the directory starts past 4 GiB.
    const uint64_t end = stream_->position;
    unsigned char record[kEndRecordSize];
    unsigned char locator[kZip64LocatorSize];
    if (end < directoryStart + sizeof record ||
        !stream_->Get(end - sizeof record, record, sizeof record) || Get32(record) != kEndSignature)
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    uint64_t directoryEnd = end - sizeof record;
    if (directoryEnd >= directoryStart + kZip64LocatorSize + kZip64EndRecordSize &&
        stream_->Get(directoryEnd - sizeof locator, locator, sizeof locator) &&
        Get32(locator) == kZip64LocatorSignature)
        directoryEnd -= sizeof locator + kZip64EndRecordSize;
    const std::string tail = EndRecords(entries_, directoryStart, directoryEnd - directoryStart);
    // The new tail is as long as minizip's or longer, so nothing of the old
    // one is left behind it.
    stream_->position = directoryEnd;
    return stream_->Put(tail.data(), tail.size()) ? 0 : ArchiveCode(ArchiveResult::kArchiveFailed);
}

int64_t CZipFile::Size() const {
    if (!stream_ || !stream_->file) return -1;
    return static_cast<int64_t>(stream_->End());
}

void CZipFile::DropTemporary() {
    if (stream_ && error_.ok()) error_ = stream_->error;
    if (stream_ && stream_->file) stream_->file->Close();
    stream_.reset();
    if (!tempPath_.empty()) fs_->RemoveFile(tempPath_);
    tempPath_.clear();
}

}  // namespace kv
