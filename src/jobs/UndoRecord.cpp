/*
 * Frames each entry as a length, a checksum and a payload, and reads the frames back. Append and
 * CancelLast push one frame through Write to either the mapped log or the plain file. Parse walks
 * the frames and stops at the first one that is short, zero-length, over the size limit, fails its
 * checksum or does not exactly fill its payload. Open runs Parse only to learn how many bytes are
 * whole and continues from there, while Load runs it to collect entries, with each cancel frame
 * taking back the entry kept last.
 */
#include "jobs/UndoRecord.h"

#include <cstring>

namespace kv {

namespace {

constexpr std::string_view kMagic = "KVUNDO1\n";
constexpr uint8_t kCancelKind = 'X';
// No path is longer than this; a larger length is a torn or foreign entry.
constexpr uint32_t kMaxPayload = 2 * 65536 + 64;

// A 32-bit hash that folds in each byte by xor and then a multiply; it only has to tell a whole
// payload from a torn or zeroed one.
uint32_t Checksum(std::string_view bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    return h;
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads little-endian numbers and length-prefixed strings from a payload.
class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}
    bool U8(uint8_t* v) {
        if (data_.size() < 1) return false;
        *v = static_cast<uint8_t>(data_[0]);
        data_.remove_prefix(1);
        return true;
    }
    bool U32(uint32_t* v) {
        uint64_t w;
        if (!Number(4, &w)) return false;
        *v = static_cast<uint32_t>(w);
        return true;
    }
    bool U64(uint64_t* v) { return Number(8, v); }
    bool Text(std::string* s) {
        uint32_t n;
        // The length is checked against what is left, so a torn length cannot make substr run past
        // the payload.
        if (!U32(&n) || data_.size() < n) return false;
        s->assign(data_.substr(0, n));
        data_.remove_prefix(n);
        return true;
    }
    bool AtEnd() const { return data_.empty(); }

  private:
    bool Number(int bytes, uint64_t* v) {
        if (data_.size() < static_cast<size_t>(bytes)) return false;
        uint64_t r = 0;
        for (int i = 0; i < bytes; ++i)
            r |= uint64_t{static_cast<unsigned char>(data_[i])} << (8 * i);
        data_.remove_prefix(static_cast<size_t>(bytes));
        *v = r;
        return true;
    }
    std::string_view data_;
};

void Encode(uint8_t kind, const UndoEntry& e, std::string* out) {
    std::string payload;
    payload.reserve(33 + e.oldPath.size() + e.newPath.size());
    payload.push_back(static_cast<char>(kind));
    PutU64(payload, e.device);
    PutU64(payload, e.inode);
    PutU32(payload, e.mode);
    PutU32(payload, static_cast<uint32_t>(e.oldPath.size()));
    payload += e.oldPath;
    PutU32(payload, static_cast<uint32_t>(e.newPath.size()));
    payload += e.newPath;
    // The header comes before the payload and covers the payload only, so a reader can check the
    // frame before looking inside.
    PutU32(*out, static_cast<uint32_t>(payload.size()));
    PutU32(*out, Checksum(payload));
    *out += payload;
}

bool IsKnownKind(uint8_t kind) {
    return kind == static_cast<uint8_t>(UndoKind::kMoved) ||
           kind == static_cast<uint8_t>(UndoKind::kMovedAcross) ||
           kind == static_cast<uint8_t>(UndoKind::kFolderRemoved) ||
           kind == static_cast<uint8_t>(UndoKind::kFolderMade) || kind == kCancelKind;
}

// Parses the whole entries of a record's bytes; *validLength is the length
// of the header and the entries that are whole. False when the bytes are
// not a record.
bool Parse(std::string_view bytes, std::vector<UndoEntry>* entries, size_t* validLength) {
    if (bytes.size() < kMagic.size()) {
        // A record that a killed run created before it wrote the header.
        *validLength = 0;
        // When the bytes are shorter than the header, they count as a record only if they begin
        // the header. Nothing in them is valid, so Open writes the header again from the start.
        return kMagic.substr(0, bytes.size()) == bytes;
    }
    if (bytes.substr(0, kMagic.size()) != kMagic) return false;
    size_t at = kMagic.size();
    *validLength = at;
    while (bytes.size() - at >= 8) {
        Reader head(bytes.substr(at, 8));
        uint32_t length = 0, sum = 0;
        head.U32(&length);
        head.U32(&sum);
        // A zero length marks the zeroed space after the last entry, and a length over kMaxPayload
        // or past the end marks a torn frame. Either one ends the whole entries without failing
        // the parse.
        if (length == 0 || length > kMaxPayload || bytes.size() - at - 8 < length) break;
        const std::string_view payload = bytes.substr(at + 8, length);
        if (Checksum(payload) != sum) break;
        Reader r(payload);
        uint8_t kind = 0;
        UndoEntry e;
        // Bytes left over after the new path also stop the parse, because the payload must hold
        // exactly these fields.
        if (!r.U8(&kind) || !IsKnownKind(kind) || !r.U64(&e.device) || !r.U64(&e.inode) ||
            !r.U32(&e.mode) || !r.Text(&e.oldPath) || !r.Text(&e.newPath) || !r.AtEnd())
            break;
        // validLength moves only past a frame that was read whole.
        at += 8 + length;
        *validLength = at;
        if (kind == kCancelKind) {
            // A cancel takes back the entry kept last, so M, M, X leaves the first M alone. A
            // cancel with nothing kept is ignored, and with entries null (Open) only its length
            // counts.
            if (entries && !entries->empty()) entries->pop_back();
            continue;
        }
        e.kind = static_cast<UndoKind>(kind);
        if (entries) entries->push_back(std::move(e));
    }
    return true;
}

}  // namespace

CUndoRecord::~CUndoRecord() {
    Close();
}

std::string CUndoRecord::PathFor(std::string_view dataFolder, std::string_view jobId) {
    return std::string(dataFolder) + "/" + std::string(jobId) + kExtension;
}

std::string CUndoRecord::PairsPathFor(std::string_view dataFolder, std::string_view jobId) {
    return std::string(dataFolder) + "/" + std::string(jobId) + kPairsExtension;
}

Status CUndoRecord::Open(IFileSystem& fs, const std::string& path) {
    Close();
    std::string bytes;
    Status s = fs.ReadFile(path, &bytes);
    size_t valid = 0;
    if (s.IsNotFound()) {
        bytes.clear();
    } else if (!s.ok()) {
        return s;
    } else if (!Parse(bytes, nullptr, &valid)) {
        // The record is refused before anything is opened for write, so the file stays as it is.
        return Status::FromErrno(errc::kInvalid);
    }
    // Through a shared mapping where the system has one: an entry then costs
    // a memory copy, and a killed process still leaves it in the file.
    std::unique_ptr<IAppendLog> log;
    // valid is 0 for a missing file or one that holds only part of the header.
    s = fs.ContinueAppendLog(path, valid, &log);
    if (s.ok()) {
        log_ = std::move(log);
        if (valid == 0) {
            s = Write(std::string(kMagic));
            // Parse could not read a record without its header, so a failed header write leaves
            // the object closed.
            if (!s.ok()) Close();
        }
        return s;
    }
    // Only a system without mappings falls back to the plain file; any other failure is returned.
    if (s.code() != errc::kNotSupported) return s;
    std::unique_ptr<IFile> file;
    // A missing or empty file is created, while an existing one is opened as it is and cut to its
    // whole entries below.
    s = fs.OpenForWrite(path, bytes.empty() ? WriteMode::kCreateTruncate : WriteMode::kExisting,
                        &file);
    if (!s.ok()) return s;
    if (valid < bytes.size()) {
        s = file->Truncate(static_cast<int64_t>(valid));
        if (!s.ok()) return s;
    }
    s = file->Seek(static_cast<int64_t>(valid));
    if (!s.ok()) return s;
    file_ = std::move(file);
    if (valid == 0) {
        s = Write(std::string(kMagic));
        if (!s.ok()) Close();
    }
    return s;
}

void CUndoRecord::Close() {
    log_.reset();
    if (file_) file_->Close();
    file_.reset();
}

Status CUndoRecord::Write(const std::string& bytes) {
    if (log_) return log_->Append(bytes.data(), bytes.size());
    size_t written = 0;
    Status s = file_->Write(bytes.data(), bytes.size(), &written);
    // A short write counts as an I/O failure, so a partly written frame is never reported as
    // appended.
    if (s.ok() && written != bytes.size()) s = Status::FromErrno(errc::kIo);
    return s;
}

Status CUndoRecord::Append(const UndoEntry& entry) {
    if (!IsOpen()) return Status::FromErrno(errc::kInvalid);
    buffer_.clear();
    Encode(static_cast<uint8_t>(entry.kind), entry, &buffer_);
    return Write(buffer_);
}

Status CUndoRecord::CancelLast() {
    if (!IsOpen()) return Status::FromErrno(errc::kInvalid);
    buffer_.clear();
    // The cancel frame carries an empty entry; only its kind byte matters.
    Encode(kCancelKind, UndoEntry{}, &buffer_);
    return Write(buffer_);
}

Status CUndoRecord::Load(IFileSystem& fs, const std::string& path,
                         std::vector<UndoEntry>* entries) {
    entries->clear();
    std::string bytes;
    Status s = fs.ReadFile(path, &bytes);
    if (!s.ok()) return s;
    size_t valid = 0;
    // A torn tail is not an error here, and the entries before it are returned.
    if (!Parse(bytes, entries, &valid)) {
        entries->clear();
        return Status::FromErrno(errc::kInvalid);
    }
    return Status::Ok();
}

Status CUndoRecord::Save(IFileSystem& fs, const std::string& path,
                         const std::vector<UndoEntry>& entries) {
    std::string bytes(kMagic);
    // Each entry is framed with its own kind, so no cancel frame is written here.
    for (const UndoEntry& e : entries) Encode(static_cast<uint8_t>(e.kind), e, &bytes);
    return fs.WriteFileAtomically(path, bytes);
}

}  // namespace kv
