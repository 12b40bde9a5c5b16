/*
 * Reads a zip archive through minizip one entry at a time, decoding names to UTF-8 and streaming
 * each entry's data to a caller's sink. Open positions a handle on the first entry. CurrentEntry
 * and ExtractCurrent then work on that entry through EntryInfo, and Next advances the handle.
 * EntryInfo fills nameBuffer_ and extraBuffer_, which later steps parse for Unicode names and
 * zip64 sizes. Encrypted entries, entries with sizes at or past 32 bits and entries minizip
 * refuses are not read through minizip. ExtractDirect finds their bytes itself with LocateData,
 * then decrypts and inflates them with the archive reopened through stdio.
 */
#include "exec/Unzip.h"

#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>
#include <vector>

#include "exec/ZipCrypto.h"
#include "platform/DosTime.h"

namespace kv {

namespace {

// Tested against each entry's general-purpose flags; when set, the stored name bytes are taken as
// UTF-8 unchanged.
constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr uint16_t kUnicodePathExtra = 0x7075;
// Host system number found in the high byte of "version made by".
constexpr uLong kMadeByUnix = 3;
// File-type bits of a Unix mode, which Unix-made entries keep in the high half of the external
// attributes.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeSymlink = 0120000;

// Code points of bytes 0x80..0xFF in code page 437.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes only the 1 to 3 byte forms, which covers every value below 0x10000, as ASCII bytes and
// the CP437 table give. Example: 0xE9 becomes 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Little-endian reads; callers check that the bytes lie inside their buffer first.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The UTF-8 name of a Unicode path extra field whose CRC matches the stored
// name; false when there is none.
bool UnicodePathName(const unsigned char* extra, size_t size, std::string_view rawName,
                     std::string* name) {
    // Extra data is a run of records: a 2-byte id, a 2-byte body length, then the body.
    size_t pos = 0;
    while (pos + 4 <= size) {
        const uint16_t id = Le16(extra + pos);
        const uint16_t length = Le16(extra + pos + 2);
        // A record running past the end stops the search rather than reading outside the buffer.
        if (pos + 4 + length > size) return false;
        const unsigned char* body = extra + pos + 4;
        // The body is a version byte (only 1 accepted), the CRC-32 of the stored name, then the
        // UTF-8 name, so at least 5 bytes are needed.
        if (id == kUnicodePathExtra && length >= 5 && body[0] == 1) {
            const uint32_t crc = Le32(body + 1);
            const uLong actual = crc32(0, reinterpret_cast<const Bytef*>(rawName.data()),
                                       static_cast<uInt>(rawName.size()));
            // A CRC that does not match means the stored name changed after the field was written;
            // later records are still tried.
            if (crc == actual) {
                name->assign(reinterpret_cast<const char*>(body + 5), length - 5);
                return true;
            }
        }
        pos += 4 + length;
    }
    return false;
}

// Takes the sizes that overflowed 32 bits from the zip64 extra field (id 1),
// in the format's order: uncompressed size, then compressed size.
void ApplyZip64Sizes(const unsigned char* extra, size_t size, unz_file_info64* fi) {
    // 0xFFFFFFFF in a 32-bit size means the real value sits in the zip64 field.
    const bool bigUncompressed = fi->uncompressed_size == 0xFFFFFFFFu;
    const bool bigCompressed = fi->compressed_size == 0xFFFFFFFFu;
    if (!bigUncompressed && !bigCompressed) return;
    for (size_t pos = 0; pos + 4 <= size;) {
        const uint16_t id = Le16(extra + pos);
        const uint16_t length = Le16(extra + pos + 2);
        // Stops at a truncated record and leaves the sizes as minizip gave them.
        if (pos + 4 + length > size) return;
        if (id == 1) {
            size_t at = pos + 4;
            const size_t end = at + length;
            auto read64 = [&](ZPOS64_T* value) {
                // A field too short for the next value leaves that value unchanged.
                if (at + 8 > end) return;
                *value = Le32(extra + at) | (static_cast<uint64_t>(Le32(extra + at + 4)) << 32);
                at += 8;
            };
            // Only overflowed sizes are present, in this order. Example: with only the compressed
            // size at 0xFFFFFFFF, the field's first 8 bytes are the compressed size.
            if (bigUncompressed) read64(&fi->uncompressed_size);
            if (bigCompressed) read64(&fi->compressed_size);
            // Only the first zip64 record is used.
            return;
        }
        pos += 4 + length;
    }
}

}  // namespace

int CUnzip::EntryInfo(::unz_file_info64_s* fi) {
    // Both fields are at most 65535 bytes long in the format.
    nameBuffer_.resize(0x10000);
    extraBuffer_.resize(0x10000);
    // The comment is not fetched (null buffer, length 0). On failure the buffers' contents are not
    // relied on and -8 is returned.
    if (unzGetCurrentFileInfo64(handle_, fi, nameBuffer_.data(),
                                static_cast<uLong>(nameBuffer_.size()), extraBuffer_.data(),
                                static_cast<uLong>(extraBuffer_.size()), nullptr, 0) != UNZ_OK)
        return -8;
    // minizip misses the zip64 sizes when the field holds only some of them.
    ApplyZip64Sizes(extraBuffer_.data(), std::min<size_t>(fi->size_file_extra, extraBuffer_.size()),
                    fi);
    // The buffers now hold the raw name and extra field for the caller to parse.
    return 0;
}

// Bytes below 0x80 pass through as ASCII. Others map through the table, so the output is never
// shorter than the input.
std::string CUnzip::DecodeCp437(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) AppendUtf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
    return out;
}

// Closing releases the minizip handle if one is open.
CUnzip::~CUnzip() { Close(); }

namespace {

// An archive without entries is only its end record ("PK\5\6", entry counts
// and directory size zero, an optional comment). minizip refuses to open
// it, yet it is a valid archive (an empty folder compressed) that extracts
// to nothing.
bool IsEmptyArchive(const std::string& path) {
    // Fixed size of the end record without its comment.
    constexpr size_t kEndRecord = 22;
    std::ifstream in(path, std::ios::binary);
    // One byte more than the largest record (22 plus a 65535-byte comment), so a longer file shows
    // up as too long.
    std::string bytes(kEndRecord + 0xffff + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() < kEndRecord || bytes.size() > kEndRecord + 0xffff) return false;
    // The record must begin at offset 0, with nothing stored before it.
    if (bytes.compare(0, 4, "PK\5\6", 4) != 0) return false;
    const auto u16 = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    // Offsets 8 and 10 hold the entry counts, and 12 and 14 the two halves of the 32-bit directory
    // size; all must be zero.
    const bool noEntries = u16(8) == 0 && u16(10) == 0 && u16(12) == 0 && u16(14) == 0;
    // The comment length at offset 20 must account for exactly the rest of the file. Example: a
    // 30-byte file passes only with comment length 8.
    return noEntries && kEndRecord + u16(20) == bytes.size();
}

}  // namespace

// Any archive already open is closed first, so one object can be reused.
int CUnzip::Open(const std::string& path) {
    Close();
    handle_ = unzOpen64(path.c_str());
    // Kept for LocateData, which reopens the file with stdio.
    path_ = path;
    // An empty archive succeeds with a null handle and count 0, so the entry methods then return
    // -8.
    if (!handle_) return IsEmptyArchive(path) ? 0 : -9;
    unz_global_info64 global{};
    // Without global info the archive is closed and treated as unreadable.
    if (unzGetGlobalInfo64(handle_, &global) != UNZ_OK) {
        Close();
        return -9;
    }
    count_ = static_cast<int64_t>(global.number_entry);
    return 0;
}

// Safe to call repeatedly; path_ stays as it was.
void CUnzip::Close() {
    if (handle_) unzClose(handle_);
    handle_ = nullptr;
    count_ = 0;
}

int CUnzip::CurrentEntry(ZipEntryInfo* info) {
    if (!handle_) return -8;
    unz_file_info64 fi{};
    if (EntryInfo(&fi) != 0) return -8;
    const std::vector<char>& name = nameBuffer_;
    const std::vector<unsigned char>& extra = extraBuffer_;
    // Capped at one byte under the buffer size so the view stays inside nameBuffer_.
    std::string_view raw(name.data(), std::min<size_t>(fi.size_filename, name.size() - 1));
    std::string decoded;
    // Precedence: bit 11, then a matching Unicode path field, then code page 437.
    if (fi.flag & kUtf8NameFlag) {
        info->name.assign(raw);
    } else if (UnicodePathName(extra.data(), std::min<size_t>(fi.size_file_extra, extra.size()),
                               raw, &decoded)) {
        info->name = std::move(decoded);
    } else {
        info->name = DecodeCp437(raw);
    }
    // The conversion is given the date and time packed in one 32-bit value.
    info->time = DosToUnixTime(static_cast<uint32_t>(fi.dosDate));
    info->encrypted = (fi.flag & 1u) != 0;
    info->size = fi.uncompressed_size;
    // Mode bits are kept only for Unix-made entries. Example: external_fa 0x81A40000 gives
    // 0100644, so mode 0644 and no symlink.
    const bool unixMade = (fi.version >> 8) == kMadeByUnix;
    const uint32_t unixMode = static_cast<uint32_t>(fi.external_fa >> 16);
    info->mode = unixMade ? (unixMode & 07777) : 0;
    info->symlink = unixMade && (unixMode & kTypeMask) == kTypeSymlink;
    // Archives made on MS-DOS and Windows (host 0) sometimes separate names
    // with backslashes, which cannot be part of a name there.
    if ((fi.version >> 8) == 0) std::replace(info->name.begin(), info->name.end(), '\\', '/');
    return 0;
}

// Picks minizip's reader or ExtractDirect and enforces the declared size on the minizip path;
// ExtractDirect enforces it itself.
int CUnzip::ExtractCurrent(const std::string& password, size_t blockSize, const Sink& sink,
                           std::string* detail) {
    if (!handle_) return -8;
    unz_file_info64 fi{};
    if (EntryInfo(&fi) != 0) return -8;
    // Bit 0 of the general-purpose flags marks traditional encryption.
    const bool encrypted = (fi.flag & 1u) != 0;
    if (encrypted && password.empty()) {
        *detail = "the entry is encrypted and the job has no password";
        return -1;
    }
    // minizip's own reader stops at a 32-bit size it misread (see EntryInfo).
    if (encrypted || fi.uncompressed_size >= 0xFFFFFFFFull || fi.compressed_size >= 0xFFFFFFFFull)
        return ExtractDirect(password, blockSize, sink, detail);
    // Only unencrypted entries with 32-bit sizes reach minizip's reader.
    int rc = unzOpenCurrentFile(handle_);
    // minizip refuses an entry whose local header names it differently from
    // the central directory (common in archives made on Windows); such an
    // entry is read from its offsets directly.
    if (rc == UNZ_BADZIPFILE) return ExtractDirect(password, blockSize, sink, detail);
    if (rc != UNZ_OK) {
        *detail = "the entry cannot be opened (unsupported compression or encryption)";
        return -2;
    }
    // The buffer only grows and is shared with ExtractDirect.
    if (buffer_.size() < blockSize) buffer_.resize(blockSize);
    uint64_t total = 0;
    int code = 0;
    for (;;) {
        // Returns a byte count, 0 at the end of the entry, or a negative error.
        int got = unzReadCurrentFile(handle_, buffer_.data(), static_cast<unsigned>(blockSize));
        if (got == 0) break;
        if (got < 0) {
            // Z_DATA_ERROR means the compressed data cannot be decoded.
            if (got == Z_DATA_ERROR) {
                *detail = "wrong password or damaged data";
                code = -22;
            } else {
                *detail = "the entry cannot be read";
                code = -8;
            }
            break;
        }
        total += static_cast<uint64_t>(got);
        // Never trust the reader to stop at the declared size.
        if (total > fi.uncompressed_size) {
            *detail = "the entry holds more data than it declares";
            code = -22;
            break;
        }
        // A nonzero sink code ends the loop and is returned unchanged.
        code = sink(buffer_.data(), static_cast<size_t>(got));
        if (code != 0) break;
    }
    // The entry is closed even after an error; its CRC result counts only when reading succeeded.
    rc = unzCloseCurrentFile(handle_);
    // CRC failure outranks a short entry, which outranks other close errors; an earlier read or
    // sink code is kept.
    if (code == 0 && rc == UNZ_CRCERROR) {
        *detail = "wrong password or damaged data (CRC mismatch)";
        code = -22;
    } else if (code == 0 && total != fi.uncompressed_size) {
        *detail = "the entry holds less data than it declares";
        code = -22;
    } else if (code == 0 && rc != UNZ_OK) {
        *detail = "the entry cannot be read";
        code = -8;
    }
    return code;
}

// On success *file is positioned at the entry's data and the caller must close it; on failure the
// file is already closed.
bool CUnzip::LocateData(FILE** file, uint64_t* dataOffset) {
    // The entry's central record gives the local header's offset; its own
    // name and extra lengths give the start of the data.
    FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) return false;
    auto fail = [&] {
        std::fclose(f);
        return false;
    };
    // Position of the current entry's central directory record.
    const uint64_t central = unzGetOffset64(handle_);
    unsigned char record[46];
    // Fixed 46-byte part of the central record, which must start with signature 0x02014b50.
    if (std::fseek(f, static_cast<long>(central), SEEK_SET) != 0 ||
        std::fread(record, 1, sizeof record, f) != sizeof record || Le32(record) != 0x02014b50)
        return fail();
    // Name and extra lengths, needed to reach the extra field.
    const uint16_t nameLength = Le16(record + 28);
    const uint16_t extraLength = Le16(record + 30);
    // 0xFFFFFFFF means the local header offset is stored in the zip64 field.
    uint64_t local = Le32(record + 42);
    if (local == 0xFFFFFFFFu) {
        // The zip64 extra field holds the sizes that overflowed, then the offset.
        std::vector<unsigned char> extra(extraLength);
        // The central extra field follows the name.
        if (std::fseek(f, static_cast<long>(central + 46 + nameLength), SEEK_SET) != 0 ||
            std::fread(extra.data(), 1, extra.size(), f) != extra.size())
            return fail();
        bool found = false;
        for (size_t pos = 0; pos + 4 <= extra.size();) {
            const uint16_t id = Le16(extra.data() + pos);
            const uint16_t length = Le16(extra.data() + pos + 2);
            if (pos + 4 + length > extra.size()) break;
            if (id == 1) {
                size_t at = pos + 4;
                // Skips the 8-byte sizes that come before the offset. Example: with both sizes at
                // 0xFFFFFFFF, the offset starts 16 bytes into the body.
                if (Le32(record + 24) == 0xFFFFFFFFu) at += 8;
                if (Le32(record + 20) == 0xFFFFFFFFu) at += 8;
                // A field too short for the offset counts as not found.
                if (at + 8 <= pos + 4 + length) {
                    local = Le32(extra.data() + at) |
                            (static_cast<uint64_t>(Le32(extra.data() + at + 4)) << 32);
                    found = true;
                }
                break;
            }
            pos += 4 + length;
        }
        if (!found) return fail();
    }
    unsigned char header[30];
    // Fixed 30-byte local header with signature 0x04034b50.
    if (std::fseek(f, static_cast<long>(local), SEEK_SET) != 0 ||
        std::fread(header, 1, sizeof header, f) != sizeof header || Le32(header) != 0x04034b50)
        return fail();
    *dataOffset = local + 30 + Le16(header + 26) + Le16(header + 28);
    // Data starts after the local header's own name and extra lengths, which may differ from the
    // central ones. Example: header at 1000, name 10, extra 20 gives 1060.
    if (std::fseek(f, static_cast<long>(*dataOffset), SEEK_SET) != 0) return fail();
    *file = f;
    return true;
}

// Callers have already checked handle_ (ExtractCurrent does so before delegating).
int CUnzip::ExtractDirect(const std::string& password, size_t blockSize, const Sink& sink,
                          std::string* detail) {
    unz_file_info64 fi{};
    if (EntryInfo(&fi) != 0) return -8;
    const bool encrypted = (fi.flag & 1u) != 0;
    // Only stored (0) and deflated entries can be read; method 99 marks AES.
    const uLong method = fi.compression_method;
    if (method != 0 && method != Z_DEFLATED) {
        *detail = method == 99 ? "the entry uses AES encryption, which cannot be read"
                               : "the entry uses a compression method that cannot be read";
        return -2;
    }
    FILE* file = nullptr;
    uint64_t dataOffset = 0;
    if (!LocateData(&file, &dataOffset)) {
        *detail = "the entry's data cannot be found";
        return -8;
    }
    // Closes the file on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    // Reads are limited to the compressed size, which includes the encryption header, so nothing
    // past the entry is consumed.
    uint64_t remaining = fi.compressed_size;
    // Returns 0 once the entry's bytes are used up, or -1 on a short read.
    auto readStored = [&](char* into, size_t want) -> int64_t {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(want, remaining));
        if (n == 0) return 0;
        const size_t got = std::fread(into, 1, n, file);
        if (got != n) return -1;
        remaining -= got;
        return static_cast<int64_t>(got);
    };

    // Built for every entry, but used only when the entry is encrypted.
    CZipCrypto crypto(password);
    if (encrypted) {
        uint8_t header[CZipCrypto::kHeaderSize];
        // With a data descriptor (bit 3) the check byte comes from the time.
        const uint8_t check = (fi.flag & 8u) ? static_cast<uint8_t>((fi.dosDate >> 8) & 0xFF)
                                             : static_cast<uint8_t>((fi.crc >> 24) & 0xFF);
        // The header is counted against remaining; a failed check is reported like a wrong
        // password.
        if (readStored(reinterpret_cast<char*>(header), sizeof header) !=
                static_cast<int64_t>(sizeof header) ||
            !crypto.CheckHeader(header, check)) {
            *detail = "wrong password or damaged data";
            return -22;
        }
    }
    if (buffer_.size() < blockSize) buffer_.resize(blockSize);
    // An output buffer is needed only for inflating.
    std::vector<char> out(method == Z_DEFLATED ? blockSize : 0);
    z_stream stream{};
    // Negative window bits select raw deflate, with no zlib header or trailer.
    if (method == Z_DEFLATED && inflateInit2(&stream, -MAX_WBITS) != Z_OK) return -8;
    uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    int code = 0;
    // Stored entries start as ended, so only running out of bytes ends their loop and the final
    // check does not wait for a stream end.
    bool ended = method != Z_DEFLATED;
    // Checks the declared size and updates the CRC before the sink sees any byte.
    auto deliver = [&](const char* data, size_t size) {
        total += size;
        if (total > fi.uncompressed_size) {
            *detail = "the entry holds more data than it declares";
            return -22;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
        return sink(data, size);
    };
    // For deflate, the loop stops at the stream end even if compressed bytes remain.
    while (code == 0 && !(ended && method == Z_DEFLATED)) {
        const int64_t got = readStored(buffer_.data(), blockSize);
        if (got == 0) break;
        if (got < 0) {
            *detail = "the entry cannot be read";
            code = -8;
            break;
        }
        // Decrypts in place and in file order, before any inflating.
        if (encrypted) crypto.Decrypt(reinterpret_cast<uint8_t*>(buffer_.data()), static_cast<size_t>(got));
        if (method != Z_DEFLATED) {
            code = deliver(buffer_.data(), static_cast<size_t>(got));
            continue;
        }
        stream.next_in = reinterpret_cast<Bytef*>(buffer_.data());
        stream.avail_in = static_cast<uInt>(got);
        // Repeats while inflate fills the whole output buffer, since more output may be pending.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible; the outer loop supplies more input.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                *detail = "wrong password or damaged data";
                code = -22;
                break;
            }
            const size_t produced = out.size() - stream.avail_out;
            if (produced > 0) code = deliver(out.data(), produced);
            if (rc == Z_STREAM_END) ended = true;
        } while (code == 0 && !ended && stream.avail_out == 0);
    }
    // Frees the inflate state on every path after a successful init.
    if (method == Z_DEFLATED) inflateEnd(&stream);
    // A success must have reached the stream end, the declared size and the stored CRC.
    if (code == 0 && (!ended || total != fi.uncompressed_size || crc != fi.crc)) {
        *detail = "wrong password or damaged data";
        code = -22;
    }
    return code;
}

// Also returns -8 past the last entry, since minizip then reports end of list.
int CUnzip::Next() {
    if (!handle_) return -8;
    int rc = unzGoToNextFile(handle_);
    return rc == UNZ_OK ? 0 : -8;
}

}  // namespace kv
