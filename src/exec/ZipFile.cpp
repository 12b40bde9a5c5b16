#include "exec/ZipFile.h"

#include <zip.h>

#include <vector>

#include "exec/ZipCrypto.h"
#include "platform/System.h"

namespace kv {

namespace {

constexpr uLong kUtf8NameFlag = 1u << 11;
// Made by Unix (3), format version 3.0: readers then take the permission
// bits from the high half of the external attributes.
constexpr uLong kVersionMadeBy = (3u << 8) | 30u;
constexpr uLong kMsDosFolderAttribute = 0x10;

constexpr uLong kEncryptedFlag = 1u;
constexpr size_t kRawBlock = 256 * 1024;

}  // namespace

struct CZipFile::RawEntry {
    explicit RawEntry(const std::string& password) : crypto(password) {}
    CZipCrypto crypto;
    z_stream stream{};
    bool streamReady = false;
    uint32_t crc = 0;
    uint64_t size = 0;
    std::vector<unsigned char> out = std::vector<unsigned char>(kRawBlock);
    ~RawEntry() {
        if (streamReady) deflateEnd(&stream);
    }
};

CZipFile::CZipFile() = default;

CZipFile::~CZipFile() { Close(); }

int CZipFile::Open(const std::string& path, bool append) {
    Close();
    handle_ = zipOpen64(path.c_str(), append ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    return handle_ ? 0 : -9;
}

int CZipFile::AddEntry(const std::string& name, uint32_t dosTime, uint32_t mode, bool folder,
                       const std::string& password, uint32_t crc, bool zip64) {
    if (!handle_) return -2;
    if (entryOpen_) CloseEntry();
    zip_fileinfo info{};
    info.dosDate = dosTime;
    info.external_fa = (static_cast<uLong>(mode) << 16) | (folder ? kMsDosFolderAttribute : 0);
    raw_.reset();
    if (password.empty()) {
        int rc = zipOpenNewFileInZip4_64(handle_, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                         nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,
                                         -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                         0, kVersionMadeBy, kUtf8NameFlag, zip64 ? 1 : 0);
        if (rc != ZIP_OK) return -2;
        entryOpen_ = true;
        return 0;
    }
    // Traditional encryption: the entry is written raw (deflated and
    // encrypted here); the sizes and CRC are given when it is closed.
    auto raw = std::make_unique<RawEntry>(password);
    raw->crc = crc;
    if (deflateInit2(&raw->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return -2;
    raw->streamReady = true;
    int rc = zipOpenNewFileInZip4_64(handle_, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                     nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS,
                                     DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                     kVersionMadeBy, kUtf8NameFlag | kEncryptedFlag,
                                     zip64 ? 1 : 0);
    if (rc != ZIP_OK) return -2;
    entryOpen_ = true;
    uint8_t random[10];
    if (!RandomBytes(random, sizeof random).ok()) return -2;
    uint8_t header[CZipCrypto::kHeaderSize];
    raw->crypto.MakeHeader(crc, random, header);
    if (zipWriteInFileInZip(handle_, header, sizeof header) != ZIP_OK) return -2;
    raw_ = std::move(raw);
    return 0;
}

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
            raw.crypto.Encrypt(raw.out.data(), produced);
            if (zipWriteInFileInZip(handle_, raw.out.data(), static_cast<unsigned>(produced)) !=
                ZIP_OK)
                return -2;
        }
        if (finish ? rc == Z_STREAM_END : raw.stream.avail_in == 0 && raw.stream.avail_out != 0)
            return 0;
    }
}

int CZipFile::WriteEntry(const void* data, size_t size) {
    if (!handle_ || !entryOpen_) return -2;
    if (raw_) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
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
        unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
        if (zipWriteInFileInZip(handle_, p, chunk) != ZIP_OK) return -2;
        p += chunk;
        size -= chunk;
    }
    return 0;
}

int CZipFile::CloseEntry() {
    if (!handle_ || !entryOpen_) return -2;
    entryOpen_ = false;
    if (raw_) {
        int code = WriteRaw(nullptr, 0, true);
        const uint64_t size = raw_->size;
        const uint32_t crc = raw_->crc;
        raw_.reset();
        int rc = zipCloseFileInZipRaw64(handle_, size, crc);
        return code == 0 && rc == ZIP_OK ? 0 : -2;
    }
    return zipCloseFileInZip(handle_) == ZIP_OK ? 0 : -2;
}

int CZipFile::Close() {
    if (!handle_) return 0;
    if (entryOpen_) CloseEntry();
    int rc = zipClose(handle_, nullptr);
    handle_ = nullptr;
    return rc == ZIP_OK ? 0 : -2;
}

}  // namespace kv
