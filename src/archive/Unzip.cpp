/*
 * Reads a zip archive one entry at a time from an IFile. Open finds the end record, follows a
 * zip64 locator that precedes it, walks the whole entry directory once to check its records and
 * its end, then loads the first record. CurrentEntry describes the loaded record, Next loads the
 * following one, and ExtractCurrent streams that entry's data through ZipCrypto or WinZip AES
 * decryption and raw inflate into a sink, checking size, CRC and MAC. Directory and data reads go
 * through two separate Input buffers over one file, and shift_ moves every stored offset by the
 * bytes found before the archive.
 */
#include "archive/Unzip.h"

#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/ZipAes.h"
#include "archive/ZipCrypto.h"
#include "platform/DosTime.h"
#include "platform/FileSystem.h"
#include "text/Utf8.h"

namespace kv {

namespace {

// General-purpose flag bits, tested against Entry::flags.
constexpr uint16_t kUtf8NameFlag = 1u << 11;
constexpr uint16_t kEncryptedFlag = 1u;
constexpr uint16_t kStrongEncryptionFlag = 1u << 6;
constexpr uint16_t kDataDescriptorFlag = 1u << 3;
// Ids of the extra fields that FindExtra and UnicodePathName look for.
constexpr uint16_t kUnicodePathExtra = 0x7075;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// The method an AES entry records; its real method is in its AES extra field.
constexpr uint16_t kMethodAes = 99;
// Host numbers from the high byte of madeBy. Unix modes are read only for kMadeByUnix, and
// backslashes are replaced only for kMadeByMsDos.
constexpr uint16_t kMadeByMsDos = 0;
constexpr uint16_t kMadeByUnix = 3;
// File-type bits (octal) of a Unix mode, which sits in the upper 16 bits of the external
// attributes.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeSymlink = 0120000;

// Each record starts with one of these values, read little-endian from its first four bytes.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kDigitalSignature = 0x05054b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

// Fixed part of each record, before its variable-length name, extra and comment fields.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kZip64LocatorSize = 20;
// Largest comment the end record's 16-bit length allows. It bounds how far back from the end of
// the file ReadEndRecords searches.
constexpr size_t kMaxComment = 0xFFFF;

// Enough for a run of small directory records or entries per system call.
constexpr size_t kInputBuffer = 256 * 1024;

// Shared failure texts for read errors and for a failed AES MAC.
constexpr char kCannotRead[] = "the archive cannot be read";
constexpr char kAuthenticationFailed[] = "damaged or altered (authentication failed)";

// Code points of bytes 0x80..0xFF in code page 437.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Little-endian readers; the caller must make sure 2, 4 or 8 bytes are available at p.
uint16_t Le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Low word first, then the high word shifted up by 32.
uint64_t Le64(const unsigned char* p) {
    return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

// The UTF-8 name of a Unicode path extra field whose CRC matches the stored
// name; false when there is none.
bool UnicodePathName(std::string_view extra, std::string_view rawName, std::string* name) {
    // Extra fields are a chain of 4-byte headers (id, length), each followed by its body.
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    size_t pos = 0;
    // The loop stops once fewer than 4 bytes remain for a header, so trailing slack is ignored.
    while (pos + 4 <= extra.size()) {
        const uint16_t id = Le16(bytes + pos);
        const uint16_t length = Le16(bytes + pos + 2);
        // A field that runs past the end of the extra data ends the search with false, even if a
        // usable field might follow.
        if (pos + 4 + length > extra.size()) return false;
        const unsigned char* body = bytes + pos + 4;
        // The body is a version byte of 1, then the CRC-32 of the stored name, then the UTF-8
        // name. length >= 5 makes sure the version and CRC are present.
        if (id == kUnicodePathExtra && length >= 5 && body[0] == 1) {
            const uint32_t crc = Le32(body + 1);
            const uLong actual = crc32(0, reinterpret_cast<const Bytef*>(rawName.data()),
                                       static_cast<uInt>(rawName.size()));
            // A CRC that does not match means the stored name changed after the field was written.
            // That field is ignored and the scan goes on.
            if (crc == actual) {
                name->assign(reinterpret_cast<const char*>(body + 5), length - 5);
                return true;
            }
        }
        // For example, a field of length 9 moves pos on by 13 bytes to the next header.
        pos += 4 + length;
    }
    return false;
}

// The body of the extra field with the given id, or false.
bool FindExtra(std::string_view extra, uint16_t wanted, std::string_view* body) {
    // Returns the first field with the wanted id, with the same header walk and truncation rule as
    // UnicodePathName.
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    for (size_t pos = 0; pos + 4 <= extra.size();) {
        const uint16_t id = Le16(bytes + pos);
        const uint16_t length = Le16(bytes + pos + 2);
        if (pos + 4 + length > extra.size()) return false;
        if (id == wanted) {
            *body = extra.substr(pos + 4, length);
            return true;
        }
        pos += 4 + length;
    }
    return false;
}

// A name for messages: the raw bytes of an entry, shown as code page 437
// when they are not plain ASCII.
std::string ShownName(const std::string& raw) {
    // ASCII bytes pass through unchanged, so plain names look the same either way.
    return CUnzip::DecodeCp437(raw);
}

}  // namespace

// A read cache over the file that holds one window, buffer[0..length), which starts at file offset
// start. Reads past the end of size fail without touching the file.
struct CUnzip::Input {
    Input(IFile& file, uint64_t size) : file(file), size(size), buffer(kInputBuffer) {}

    // Reads exactly n bytes at offset. False past the end of the file or on
    // a read error (failed then tells which).
    bool ReadAt(uint64_t offset, void* out, size_t n) {
        // Written as n > size - offset so that offset + n cannot overflow.
        if (offset > size || n > size - offset) return false;
        char* into = static_cast<char*>(out);
        while (n > 0) {
            // Whatever part of the request lies in the window is copied, and the loop goes on for
            // the rest.
            if (offset >= start && offset < start + length) {
                const size_t at = static_cast<size_t>(offset - start);
                const size_t take = std::min(n, length - at);
                std::memcpy(into, buffer.data() + at, take);
                into += take;
                offset += take;
                n -= take;
                continue;
            }
            // Large reads (entry data in blocks) go straight to the caller.
            if (n >= buffer.size()) return ReadDirect(offset, into, n);
            // The new window starts at the requested offset and is cut short at the end of the
            // file.
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
            // The window is emptied first, so a failed refill leaves no stale bytes that look
            // valid.
            length = 0;
            if (!ReadDirect(offset, buffer.data(), want)) return false;
            start = offset;
            length = want;
        }
        return true;
    }

    // failed is set only by Seek or Read errors. A file that ends early returns false without it,
    // so callers can tell an I/O error from a short or damaged archive.
    bool ReadDirect(uint64_t offset, char* into, size_t n) {
        if (!file.Seek(static_cast<int64_t>(offset)).ok()) {
            failed = true;
            return false;
        }
        while (n > 0) {
            size_t got = 0;
            if (!file.Read(into, n, &got).ok()) {
                failed = true;
                return false;
            }
            // Read returning no bytes before n is reached is treated as the end of the data.
            if (got == 0) return false;  // the file shrank
            into += got;
            n -= got;
        }
        return true;
    }

    // A reference into the CUnzip's file_, which must outlive this Input; Close resets both Inputs
    // before resetting file_.
    IFile& file;
    const uint64_t size;
    std::vector<char> buffer;
    // The window's file offset and length. A length of 0 means no window.
    uint64_t start = 0;
    size_t length = 0;
    // Once set, failed stays set for the life of this Input. Open builds new Inputs each time.
    bool failed = false;
};

// One central directory record as ReadRecord leaves it, with zip64 values already filled in.
struct CUnzip::Entry {
    uint16_t madeBy = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosDate = 0;
    uint32_t crc = 0;
    uint32_t externalAttributes = 0;
    // Widened to 64 bits so that zip64 values fit.
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localOffset = 0;
    std::string name;  // as stored
    // Raw extra field bytes from the central record, which FindExtra and UnicodePathName search.
    std::string extra;
};

CUnzip::CUnzip() = default;

// Close releases the Inputs before the file they point into.
CUnzip::~CUnzip() {
    Close();
}

// Each byte becomes exactly one code point: bytes below 0x80 as themselves, the rest through
// kCp437High, all appended as UTF-8.
std::string CUnzip::DecodeCp437(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) CUtf8::Append(c < 0x80 ? c : kCp437High[c - 0x80], &out);
    return out;
}

// On any failure detail starts with "cannot open the archive", and the object is left closed, as
// after Close.
int CUnzip::Open(IFileSystem& fs, const std::string& path, std::string* detail) {
    // Closing first lets the same CUnzip be opened again.
    Close();
    Status s = fs.OpenForRead(path, &file_);
    FileInfo info;
    if (s.ok()) s = file_->Stat(&info);
    if (!s.ok()) {
        *detail = "cannot open the archive: " + s.Message();
        Close();
        return ArchiveCode(ArchiveResult::kCannotOpen);
    }
    // The file's size bounds every read; reads beyond it fail in Input::ReadAt.
    size_ = static_cast<uint64_t>(info.size);
    // Separate caches keep directory reads and entry data reads from evicting each other's window.
    directory_ = std::make_unique<Input>(*file_, size_);
    data_ = std::make_unique<Input>(*file_, size_);
    int code = ReadEndRecords(detail);
    if (code == 0) code = CheckDirectory(detail);
    // An empty archive opens with no current entry, so CurrentEntry, Next and ExtractCurrent then
    // return kReadError.
    if (code == 0 && count_ > 0) {
        index_ = 0;
        position_ = directoryStart_;
        if (LoadCurrent() != 0) {
            *detail = kCannotRead;
            code = ArchiveCode(ArchiveResult::kCannotOpen);
        }
    }
    // The prefix is added only when detail does not already start with it (rfind at 0 is a prefix
    // test).
    if (code != 0) {
        if (detail->rfind("cannot open the archive", 0) != 0)
            *detail = "cannot open the archive: " + *detail;
        Close();
    }
    return code;
}

// Safe to call on an object that is already closed. Zeroing count_ and index_ makes every accessor
// fail until the next Open.
void CUnzip::Close() {
    directory_.reset();
    data_.reset();
    if (file_) file_->Close();
    file_.reset();
    current_.reset();
    count_ = 0;
    index_ = 0;
}

// Searches the last 22 + 65535 bytes of the file for the end record. It reads the classic or zip64
// directory size, offset and entry count, checks them, and sets shift_, directoryStart_,
// directoryEnd_ and count_.
int CUnzip::ReadEndRecords(std::string* detail) {
    // The end record is the last 22 bytes but for a comment of up to 65535
    // bytes. One that ends exactly at the end of the file is preferred; a
    // "PK\5\6" inside a comment could mislead otherwise.
    const size_t tailSize =
        static_cast<size_t>(std::min<uint64_t>(size_, kEndRecordSize + kMaxComment));
    // Files shorter than the search window are searched from byte 0.
    const uint64_t tailStart = size_ - tailSize;
    std::string tail(tailSize, '\0');
    if (!directory_->ReadAt(tailStart, tail.data(), tailSize)) {
        *detail = kCannotRead;
        return ArchiveCode(ArchiveResult::kCannotOpen);
    }
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    size_t found = std::string::npos;
    size_t fallback = std::string::npos;
    // Scans backwards from the last place a whole 22-byte record fits. The post-decrement means
    // the first pos tried is tailSize - 22: in a 100-byte file it is 78, a record ending exactly
    // at byte 100. When tailSize < 22 the loop does not run.
    for (size_t pos = tailSize >= kEndRecordSize ? tailSize - kEndRecordSize + 1 : 0; pos-- > 0;) {
        if (Le32(t + pos) != kEndSignature) continue;
        // The comment length sits at bytes 20..21 of the record, so the record plus its comment
        // ends at end.
        const size_t end = pos + kEndRecordSize + Le16(t + pos + 20);
        if (end == tailSize) {
            found = pos;
            break;
        }
        // Because the scan runs backwards, the fallback is the highest-placed record whose comment
        // ends before the end of the file.
        if (end < tailSize && fallback == std::string::npos) fallback = pos;
    }
    // Falls back only when no record ends exactly at the end of the file.
    if (found == std::string::npos) found = fallback;
    if (found == std::string::npos) {
        *detail = "cannot open the archive (not a zip archive, or damaged)";
        return ArchiveCode(ArchiveResult::kCannotOpen);
    }
    const unsigned char* end = t + found;
    const uint64_t endPosition = tailStart + found;
    // The classic end record gives the disk numbers, the entry counts for this disk and in total,
    // then the directory size and offset.
    const uint16_t disk = Le16(end + 4);
    const uint16_t directoryDisk = Le16(end + 6);
    const uint16_t entriesHere = Le16(end + 8);
    const uint16_t entries = Le16(end + 10);
    const uint32_t directorySize = Le32(end + 12);
    const uint32_t directoryOffset = Le32(end + 16);

    // These start as the classic values and are replaced by the zip64 ones when a locator is
    // found.
    uint64_t count = entries;
    uint64_t size = directorySize;
    uint64_t offset = directoryOffset;
    // Either the end record or the zip64 end record, whichever comes first.
    uint64_t recordsStart = endPosition;  // where the directory must end at the latest
    unsigned char locator[kZip64LocatorSize];
    // A zip64 locator, when present, sits directly before the end record.
    const bool zip64 =
        endPosition >= kZip64LocatorSize &&
        directory_->ReadAt(endPosition - kZip64LocatorSize, locator, sizeof locator) &&
        Le32(locator) == kZip64LocatorSignature;
    // Tells a failed read apart from a file that simply has no locator.
    if (directory_->failed) {
        *detail = kCannotRead;
        return ArchiveCode(ArchiveResult::kCannotOpen);
    }
    if (zip64) {
        const uint64_t locatorPosition = endPosition - kZip64LocatorSize;
        const uint32_t recordDisk = Le32(locator + 4);
        const uint64_t recordOffset = Le64(locator + 8);
        const uint32_t disks = Le32(locator + 16);
        // The locator holds the disk of the zip64 end record and the total number of disks.
        if (recordDisk != 0 || disks > 1) {
            *detail = "the archive spans several disks, which cannot be read";
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
        unsigned char record[kZip64EndRecordSize];
        // The whole fixed zip64 end record must lie before the locator.
        if (recordOffset > locatorPosition || locatorPosition - recordOffset < sizeof record ||
            !directory_->ReadAt(recordOffset, record, sizeof record) ||
            Le32(record) != kZip64EndSignature) {
            *detail =
                directory_->failed ? kCannotRead : "its zip64 end record is missing or damaged";
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
        const uint64_t recordSize = Le64(record + 4);
        // The size field leaves out its own 12 bytes (signature and size). A record of just the
        // fixed part therefore gives 56 - 12 = 44. A larger one must not run into the locator.
        if (recordSize < sizeof record - 12 || recordSize > locatorPosition - recordOffset - 12) {
            *detail = "its zip64 end record is truncated or damaged";
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
        // The zip64 end record's disk numbers are at offsets 16 and 20.
        if (Le32(record + 16) != 0 || Le32(record + 20) != 0) {
            *detail = "the archive spans several disks, which cannot be read";
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
        // The total count is at offset 32 and this disk's count at 24. With a single disk they
        // must agree.
        count = Le64(record + 32);
        if (Le64(record + 24) != count) {
            *detail = "its zip64 end record contradicts itself about the number of entries";
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
        // The directory's zip64 size and offset.
        size = Le64(record + 40);
        offset = Le64(record + 48);
        // The directory must then end before the zip64 end record.
        recordsStart = recordOffset;
    } else {
        if (disk != 0 || directoryDisk != 0) {
            *detail = "the archive spans several disks, which cannot be read";
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
        if (entriesHere != entries) {
            *detail = "its end record contradicts itself about the number of entries";
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
        // Values that overflowed their fields are kept in a zip64 end record.
        if (directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu) {
            *detail = "its zip64 end record is missing";
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
    }
    // Written as two comparisons so that offset + size cannot overflow. The directory must fit
    // before recordsStart.
    if (offset > recordsStart || size > recordsStart - offset) {
        *detail = "its entry directory lies outside the archive";
        return ArchiveCode(ArchiveResult::kCannotOpen);
    }
    // count_ is signed, so larger counts cannot be held.
    if (count > static_cast<uint64_t>(INT64_MAX)) {
        *detail = "its end record announces an impossible number of entries";
        return ArchiveCode(ArchiveResult::kCannotOpen);
    }
    // The directory is taken to end right where the end records begin. Any gap means bytes were
    // placed before the archive: for example, with offset 5000, size 200 and recordsStart 6200,
    // shift_ is 1000 and the directory starts at 6000.
    shift_ = recordsStart - (offset + size);
    directoryStart_ = offset + shift_;
    directoryEnd_ = directoryStart_ + size;
    count_ = static_cast<int64_t>(count);
    return 0;
}

// Returns 1 when no further record starts at offset, 0 after filling entry and *next, and -1 with
// detail on a read error or a damaged record.
int CUnzip::ReadRecord(uint64_t offset, Entry* entry, uint64_t* next, std::string* detail) {
    unsigned char h[kCentralHeaderSize];
    // Too little room left for a fixed header counts as "no more records", not as an error.
    if (offset > directoryEnd_ || directoryEnd_ - offset < sizeof h) return 1;
    if (!directory_->ReadAt(offset, h, sizeof h)) {
        *detail = kCannotRead;
        return -1;
    }
    // Any other signature also ends the records; CheckDirectory decides whether that is allowed.
    if (Le32(h) != kCentralSignature) return 1;
    const uint16_t nameLength = Le16(h + 28);
    const uint16_t extraLength = Le16(h + 30);
    const uint16_t commentLength = Le16(h + 32);
    // The whole record, including its comment, must lie inside the directory.
    const uint64_t end = offset + sizeof h + nameLength + extraLength + commentLength;
    if (end > directoryEnd_) {
        *detail = "its entry directory is cut off inside a record";
        return -1;
    }
    entry->madeBy = Le16(h + 4);
    entry->flags = Le16(h + 8);
    entry->method = Le16(h + 10);
    entry->dosDate = Le32(h + 12);
    entry->crc = Le32(h + 16);
    // The 32-bit values are widened here; 0xFFFFFFFF marks those that continue in the zip64 field.
    entry->compressedSize = Le32(h + 20);
    entry->uncompressedSize = Le32(h + 24);
    // The 16-bit starting disk; 0xFFFF marks one that continues in the zip64 field.
    uint32_t diskStart = Le16(h + 34);
    entry->externalAttributes = Le32(h + 38);
    entry->localOffset = Le32(h + 42);
    entry->name.resize(nameLength);
    entry->extra.resize(extraLength);
    // The comment is not kept; it is only stepped over when *next is set.
    if (!directory_->ReadAt(offset + sizeof h, entry->name.data(), nameLength) ||
        !directory_->ReadAt(offset + sizeof h + nameLength, entry->extra.data(), extraLength)) {
        *detail = kCannotRead;
        return -1;
    }
    // A value that overflowed its field is in the zip64 extra field, in this
    // order, and only the ones that overflowed.
    const bool bigUncompressed = entry->uncompressedSize == 0xFFFFFFFFu;
    const bool bigCompressed = entry->compressedSize == 0xFFFFFFFFu;
    const bool bigOffset = entry->localOffset == 0xFFFFFFFFu;
    const bool bigDisk = diskStart == 0xFFFFu;
    if (bigUncompressed || bigCompressed || bigOffset || bigDisk) {
        std::string_view body;
        // complete becomes false once the field is missing or a value does not fit, and the later
        // values are then not read.
        bool complete = FindExtra(entry->extra, kZip64Extra, &body);
        size_t at = 0;
        // For example, when only the compressed size overflowed, its value is the first 8 bytes of
        // the zip64 body.
        auto take64 = [&](uint64_t* value) {
            if (!complete || at + 8 > body.size()) {
                complete = false;
                return;
            }
            *value = Le64(reinterpret_cast<const unsigned char*>(body.data()) + at);
            at += 8;
        };
        // The order of these calls follows the order of the values in the field.
        if (bigUncompressed) take64(&entry->uncompressedSize);
        if (bigCompressed) take64(&entry->compressedSize);
        if (bigOffset) take64(&entry->localOffset);
        // The disk number is 4 bytes in the zip64 field, not 8.
        if (bigDisk) {
            if (complete && at + 4 <= body.size()) {
                diskStart = Le32(reinterpret_cast<const unsigned char*>(body.data()) + at);
            } else {
                complete = false;
            }
        }
        // Only the values that overflowed need to be present; a missing one makes the record
        // damaged.
        if (!complete) {
            *detail = "the entry " + ShownName(entry->name) +
                      " lacks the zip64 sizes or offset its record calls for";
            return -1;
        }
    }
    // Checked after the zip64 field, so a disk number that overflowed is compared with its zip64
    // value.
    if (diskStart != 0) {
        *detail = "the archive spans several disks, which cannot be read";
        return -1;
    }
    *next = end;
    return 0;
}

// Walks all count_ records before any entry is used, so a short, overlong or overrunning directory
// fails at Open rather than partway through an extraction.
int CUnzip::CheckDirectory(std::string* detail) {
    const std::string announced = std::to_string(count_);
    Entry entry;
    // One Entry is reused for every record; only the positions matter here.
    uint64_t position = directoryStart_;
    for (int64_t i = 0; i < count_; ++i) {
        uint64_t next = 0;
        const int rc = ReadRecord(position, &entry, &next, detail);
        if (rc < 0) return ArchiveCode(ArchiveResult::kCannotOpen);
        // Fewer records than the end record announced.
        if (rc > 0) {
            *detail = "its entry directory ends after " + std::to_string(i) + " of the " +
                      announced + " entries its end record announces";
            return ArchiveCode(ArchiveResult::kCannotOpen);
        }
        position = next;
    }
    // The last record ends exactly at the end of the directory.
    if (position == directoryEnd_) return 0;
    unsigned char h[6];
    // Six bytes cover a signature and the 2-byte length of a digital signature record.
    const bool room =
        directoryEnd_ - position >= sizeof h && directory_->ReadAt(position, h, sizeof h);
    // A further record means the end record under-counts the entries.
    if (room && Le32(h) == kCentralSignature) {
        *detail = "its entry directory holds more entries than the " + announced +
                  " its end record announces";
        return ArchiveCode(ArchiveResult::kCannotOpen);
    }
    // A directory may close with a digital signature record.
    if (room && Le32(h) == kDigitalSignature && position + sizeof h + Le16(h + 4) == directoryEnd_)
        return 0;
    *detail = directory_->failed ? kCannotRead
                                 : "its entry directory does not end where its end record says";
    // Tells a read error apart from a directory that does not end where the end record says.
    return ArchiveCode(ArchiveResult::kCannotOpen);
}

// Reads the record at position_ into current_ (allocated once and reused) and sets nextRecord_.
// Any nonzero result, including "no record here", becomes kReadError, and the detail is dropped.
int CUnzip::LoadCurrent() {
    if (!current_) current_ = std::make_unique<Entry>();
    std::string detail;
    return ReadRecord(position_, current_.get(), &nextRecord_, &detail) == 0
               ? 0
               : ArchiveCode(ArchiveResult::kReadError);
}

// Fills info from the loaded record without reading entry data.
int CUnzip::CurrentEntry(ZipEntryInfo* info) {
    if (!file_ || !current_ || index_ >= count_) return ArchiveCode(ArchiveResult::kReadError);
    const Entry& e = *current_;
    std::string decoded;
    // Name order: the raw bytes when the UTF-8 flag is set, then a Unicode path field whose CRC
    // matches, then code page 437.
    if (e.flags & kUtf8NameFlag) {
        info->name = e.name;
    } else if (UnicodePathName(e.extra, e.name, &decoded)) {
        info->name = std::move(decoded);
    } else {
        info->name = DecodeCp437(e.name);
    }
    // The DOS date and time of the record, converted to Unix time.
    info->time = DosToUnixTime(e.dosDate);
    info->encrypted = (e.flags & kEncryptedFlag) != 0;
    info->size = e.uncompressedSize;
    info->crc = e.crc;
    // AE-2 entries store 0 for the CRC: their MAC stands for it.
    ZipAesField aes;
    std::string_view body;
    std::string why;
    // crcKnown is false only for an AES entry whose AES field parses as version 2. A field that is
    // missing or does not parse leaves the CRC treated as known.
    info->crcKnown = !(e.method == kMethodAes && FindExtra(e.extra, CZipAes::kExtraId, &body) &&
                       CZipAes::ParseField(body, &aes, &why) && aes.version == 2);
    // For example, external attributes 0xA1FF0000 from a Unix host give the mode 0120777: a
    // symbolic link with permissions 0777.
    const uint16_t host = e.madeBy >> 8;
    const uint32_t unixMode = e.externalAttributes >> 16;
    // Hosts other than Unix report mode 0.
    info->mode = host == kMadeByUnix ? (unixMode & 07777) : 0;
    info->symlink = host == kMadeByUnix && (unixMode & kTypeMask) == kTypeSymlink;
    // Archives made on MS-DOS and Windows sometimes separate names with
    // backslashes, which cannot be part of a name there.
    if (host == kMadeByMsDos) std::replace(info->name.begin(), info->name.end(), '\\', '/');
    return 0;
}

// Fails at the last entry and leaves the current one unchanged. It relies on nextRecord_ from the
// last LoadCurrent.
int CUnzip::Next() {
    if (!file_ || !current_ || index_ + 1 >= count_) return ArchiveCode(ArchiveResult::kReadError);
    // The position is advanced before the read, so a failed load leaves index_ moved on.
    position_ = nextRecord_;
    ++index_;
    return LoadCurrent();
}

// Sends the current entry's uncompressed data to sink in pieces of at most blockSize bytes. It
// stops at the first nonzero code from sink or from the checks and returns it. The sink may
// already have data when a later check fails.
int CUnzip::ExtractCurrent(const std::string& password, size_t blockSize, const Sink& sink,
                           std::string* detail) {
    if (!file_ || !current_ || index_ >= count_) return ArchiveCode(ArchiveResult::kReadError);
    const Entry& e = *current_;
    // The flag is checked first, so an encrypted entry without a password fails before its method
    // is looked at.
    const bool encrypted = (e.flags & kEncryptedFlag) != 0;
    if (encrypted && password.empty()) {
        *detail = "the entry is encrypted and the job has no password";
        return ArchiveCode(ArchiveResult::kFailed);
    }
    // A WinZip AES entry keeps its real method in its 0x9901 field.
    const bool aes = e.method == kMethodAes;
    // field is filled only for AES entries; its version later chooses whether the CRC is checked.
    ZipAesField field;
    uint16_t method = e.method;
    if (aes) {
        std::string_view body;
        // An AES method without the encrypted flag is treated as damaged data.
        if (!encrypted) {
            *detail = "the entry claims AES encryption but is not marked encrypted";
            return ArchiveCode(ArchiveResult::kBadData);
        }
        if (!FindExtra(e.extra, CZipAes::kExtraId, &body)) {
            *detail = "the entry claims AES encryption but has no AES field";
            return ArchiveCode(ArchiveResult::kBadData);
        }
        if (!CZipAes::ParseField(body, &field, detail)) return ArchiveCode(ArchiveResult::kBadData);
        method = field.method;
    } else if (encrypted && (e.flags & kStrongEncryptionFlag)) {
        *detail = "the entry uses PKWARE strong encryption, which cannot be read";
        // Strong encryption is checked only for entries that do not use AES.
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    }
    // Only stored and deflated data, whether as recorded or as named in the AES field.
    if (method != kMethodStored && method != kMethodDeflated) {
        *detail = "the entry uses a compression method that cannot be read";
        return ArchiveCode(ArchiveResult::kArchiveFailed);
    }
    // The local header repeats the name and has an extra field of its own;
    // the data follows them.
    unsigned char local[kLocalHeaderSize];
    // Stored offsets are moved by shift_. A local header must start before the directory.
    const uint64_t localOffset = e.localOffset + shift_;
    if (localOffset > directoryStart_ || !data_->ReadAt(localOffset, local, sizeof local) ||
        Le32(local) != kLocalSignature) {
        *detail = data_->failed ? "the entry cannot be read" : "the entry's data cannot be found";
        return ArchiveCode(ArchiveResult::kReadError);
    }
    // The data begins after the local name and extra field, whose lengths at offsets 26 and 28 may
    // differ from the central record's.
    uint64_t position = localOffset + sizeof local + Le16(local + 26) + Le16(local + 28);
    // All of the compressed data, including any encryption header and MAC, must end before the
    // directory.
    if (position > directoryStart_ || e.compressedSize > directoryStart_ - position) {
        *detail = "the entry's data runs into the entry directory";
        return ArchiveCode(ArchiveResult::kBadData);
    }
    // Counts the stored bytes not yet consumed by readStored.
    uint64_t remaining = e.compressedSize;
    // The read buffer only grows, so it serves every later blockSize up to the largest used.
    if (buffer_.size() < blockSize) buffer_.resize(blockSize);
    // Reads the next stored bytes: up to want of them, 0 at the end, -1 on
    // a read error.
    auto readStored = [&](char* into, size_t want) -> int64_t {
        // Never reads past the entry's compressed size.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(want, remaining));
        if (n == 0) return 0;
        if (!data_->ReadAt(position, into, n)) return -1;
        position += n;
        remaining -= n;
        return static_cast<int64_t>(n);
    };

    // Built for every entry but used only for encrypted entries that do not use AES.
    CZipCrypto crypto(password);
    CZipAes aesCrypto;
    // File offset of the stored MAC, set only for AES entries.
    uint64_t macPosition = 0;
    if (aes) {
        // Salt and password verifier, the data, then the MAC of the data.
        const size_t saltSize = CZipAes::SaltSize(field.strength);
        // Salt plus the password verifier that follows it.
        const size_t headSize = saltSize + CZipAes::kVerifierSize;
        // Checked before anything is read, so the AES header and MAC always fit inside the entry's
        // stored bytes.
        if (remaining < CZipAes::Overhead(field.strength)) {
            *detail = "the entry is too short for its AES header and MAC";
            return ArchiveCode(ArchiveResult::kBadData);
        }
        uint8_t head[CZipAes::kMaxSaltSize + CZipAes::kVerifierSize];
        // This reads the salt and verifier and removes them from remaining.
        if (readStored(reinterpret_cast<char*>(head), headSize) != static_cast<int64_t>(headSize)) {
            *detail = "the entry cannot be read";
            return ArchiveCode(ArchiveResult::kReadError);
        }
        // The MAC's bytes are set aside, so remaining now counts only the encrypted data, and the
        // MAC starts directly after it.
        remaining -= CZipAes::kMacSize;
        macPosition = position + remaining;
        uint8_t verifier[CZipAes::kVerifierSize];
        // Derives the keys from the password and salt and computes the verifier, which is compared
        // in constant time with the stored one.
        if (!aesCrypto.Start(password, field.strength, head, verifier)) {
            *detail = "the entry's keys cannot be derived";
            return ArchiveCode(ArchiveResult::kReadError);
        }
        // Two bytes tell a wrong password from damage (a wrong one passes
        // them once in 65,536 tries, and then fails the MAC).
        if (CRYPTO_memcmp(verifier, head + saltSize, sizeof verifier) != 0) {
            *detail = "wrong password";
            return ArchiveCode(ArchiveResult::kBadData);
        }
    } else if (encrypted) {
        // The traditional encryption header is read and checked against a byte the record already
        // knows.
        uint8_t header[CZipCrypto::kHeaderSize];
        // With a data descriptor (bit 3) the check byte comes from the time.
        const uint8_t check = (e.flags & kDataDescriptorFlag)
                                  ? static_cast<uint8_t>((e.dosDate >> 8) & 0xFF)
                                  : static_cast<uint8_t>((e.crc >> 24) & 0xFF);
        // The header is consumed from the stored bytes, so what follows is the encrypted data
        // alone.
        if (readStored(reinterpret_cast<char*>(header), sizeof header) !=
                static_cast<int64_t>(sizeof header) ||
            !crypto.CheckHeader(header, check)) {
            *detail = "wrong password or damaged data";
            return ArchiveCode(ArchiveResult::kBadData);
        }
    }
    // Stored data goes to the sink as it is; deflated data goes through zlib first.
    const bool deflated = method == kMethodDeflated;
    // Output buffer kept between calls and sized to exactly blockSize, because the inner loop uses
    // its full size.
    std::string& out = inflated_;
    if (deflated && out.size() != blockSize) out.resize(blockSize);
    z_stream stream{};
    // Negative window bits tell zlib the stream is raw deflate, without a zlib header or trailer.
    if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return ArchiveCode(ArchiveResult::kReadError);
    uint64_t total = 0;
    // The CRC-32 of everything delivered, compared with the record's CRC at the end.
    uLong crc = crc32(0, nullptr, 0);
    int code = 0;
    // Stored data has no stream end to find, so it starts as "ended", and its loop runs until
    // readStored returns 0.
    bool ended = !deflated;
    // The size is checked before sink sees the piece, so a piece that would go past the declared
    // size is never delivered.
    auto deliver = [&](const char* data, size_t size) {
        total += size;
        if (total > e.uncompressedSize) {
            *detail = "the entry holds more data than it declares";
            return ArchiveCode(ArchiveResult::kBadData);
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
        return sink(data, size);
    };
    // A deflated entry stops reading once zlib reports the stream end; any stored bytes after it
    // are not read here.
    while (code == 0 && !(ended && deflated)) {
        const int64_t got = readStored(buffer_.data(), blockSize);
        // No stored bytes left. A deflate stream that never reached its end is caught after the
        // loop.
        if (got == 0) break;
        if (got < 0) {
            *detail = "the entry cannot be read";
            code = ArchiveCode(ArchiveResult::kReadError);
            break;
        }
        // Decryption happens in place in buffer_, before inflate sees the data.
        if (aes) {
            if (!aesCrypto.Decrypt(reinterpret_cast<uint8_t*>(buffer_.data()),
                                   static_cast<size_t>(got))) {
                *detail = "the entry cannot be decrypted";
                code = ArchiveCode(ArchiveResult::kReadError);
                break;
            }
        } else if (encrypted) {
            // ZipCrypto decryption returns nothing, so it cannot fail here.
            crypto.Decrypt(reinterpret_cast<uint8_t*>(buffer_.data()), static_cast<size_t>(got));
        }
        // For example, a stored 10,000-byte entry with blockSize 4096 reaches the sink as 4096,
        // 4096 and 1808 bytes.
        if (!deflated) {
            code = deliver(buffer_.data(), static_cast<size_t>(got));
            continue;
        }
        // The whole block is handed to zlib, which keeps its position in stream between calls.
        stream.next_in = reinterpret_cast<Bytef*>(buffer_.data());
        stream.avail_in = static_cast<uInt>(got);
        // Inflates the same input again while the output buffer came back full, since zlib may
        // hold more output.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible with the current buffers, so it does
            // not count as a failure.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                *detail = "wrong password or damaged data";
                code = ArchiveCode(ArchiveResult::kBadData);
                break;
            }
            // Only the bytes zlib actually wrote this round go to the sink.
            const size_t produced = out.size() - stream.avail_out;
            if (produced > 0) code = deliver(out.data(), produced);
            // Once the stream has ended, later deliveries stop.
            if (rc == Z_STREAM_END) ended = true;
        } while (code == 0 && !ended && stream.avail_out == 0);
    }
    // Releases zlib's state whatever the outcome.
    if (deflated) inflateEnd(&stream);
    // AE-1 keeps a real CRC; AE-2 stores 0 and relies on the MAC alone.
    const bool checkCrc = !aes || field.version == 1;
    // The size check comes before the CRC, so a short entry is reported as short.
    if (code == 0 && total < e.uncompressedSize) {
        *detail = "the entry holds less data than it declares";
        code = ArchiveCode(ArchiveResult::kBadData);
    } else if (code == 0 && (!ended || (checkCrc && crc != e.crc))) {
        *detail = "wrong password or damaged data";
        code = ArchiveCode(ArchiveResult::kBadData);
    }
    // The MAC is checked only on success or on kBadData. Other failures, such as a sink's code or
    // a read error, return without it.
    if (aes && (code == 0 || code == ArchiveCode(ArchiveResult::kBadData))) {
        // The data is authentic only once its MAC matches, at its end: the
        // sink has had it by then and must drop it on failure. Data that
        // did not decode is hashed to its end too, so that an altered entry
        // is reported as such rather than as data that does not inflate.
        while (remaining > 0) {
            // The rest of the encrypted data is passed through Decrypt so that aesCrypto has seen
            // every data byte before Finish.
            const int64_t got = readStored(buffer_.data(), blockSize);
            if (got <= 0 || !aesCrypto.Decrypt(reinterpret_cast<uint8_t*>(buffer_.data()),
                                               static_cast<size_t>(got))) {
                *detail = "the entry cannot be read";
                return ArchiveCode(ArchiveResult::kReadError);
            }
        }
        uint8_t stored[CZipAes::kMacSize];
        uint8_t computed[CZipAes::kMacSize];
        // The stored MAC sits at macPosition, right after the data.
        if (!data_->ReadAt(macPosition, stored, sizeof stored) || !aesCrypto.Finish(computed)) {
            *detail = "the entry cannot be read";
            return ArchiveCode(ArchiveResult::kReadError);
        }
        // Compared in constant time. A mismatch replaces any earlier kBadData reason with the
        // authentication failure.
        if (CRYPTO_memcmp(stored, computed, sizeof stored) != 0) {
            *detail = kAuthenticationFailed;
            return ArchiveCode(ArchiveResult::kBadData);
        }
    }
    // The result of the data checks; for AES entries, reached only when the MAC matched.
    return code;
}

}  // namespace kv
