#include "jobs/JobJournal.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "platform/Path.h"

namespace kv {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr size_t kHeaderSize = 8 + 5 * 8;

constexpr uint8_t kRemoved = 1;
constexpr uint8_t kHasParent = 2;
constexpr uint8_t kRename = 4;  // no step: a rename that makes the next steps' work safe
// Verification after copy: the record ends with the verified counter and,
// when the item stays, its flags ("copied, not yet verified"). Only jobs that
// verify write it; an older build stops its replay at the first such record
// (the bytes it does not know make the record look torn) and redoes the
// steps from there, as after any torn record.
constexpr uint8_t kVerifyTail = 8;

constexpr uint8_t kDerivedPaths = 1;  // paths are the parent's joined with a name
constexpr uint8_t kHasCounts = 2;     // bytes, total, files and folders follow

// A fast checksum over 8-byte words; it only has to notice a torn record.
// The n bytes may come in parts of any size (a record written in slices).
class ChecksumOfParts {
  public:
    explicit ChecksumOfParts(size_t n) : h_(0x9E3779B97F4A7C15ull ^ n) {}

    void Add(const char* p, size_t n) {
        if (held_ > 0) {
            const size_t take = std::min(n, sizeof word_ - held_);
            std::memcpy(word_ + held_, p, take);
            held_ += take;
            p += take;
            n -= take;
            if (held_ < sizeof word_) return;
            Mix(word_);
            held_ = 0;
        }
        for (; n >= 8; p += 8, n -= 8) Mix(p);
        std::memcpy(word_, p, n);
        held_ = n;
    }

    uint32_t Finish() {
        for (size_t i = 0; i < held_; ++i)
            h_ = (h_ ^ static_cast<unsigned char>(word_[i])) * 0x100000001B3ull;
        h_ ^= h_ >> 32;
        return static_cast<uint32_t>(h_);
    }

  private:
    void Mix(const char* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h_ = (h_ ^ w) * 0x100000001B3ull;
        h_ ^= h_ >> 29;
    }

    uint64_t h_;
    char word_[8];
    size_t held_ = 0;
};

uint32_t Checksum(const char* p, size_t n) {
    ChecksumOfParts sum(n);
    sum.Add(p, n);
    return sum.Finish();
}

void PutU8(std::string& out, uint8_t v) {
    out.push_back(static_cast<char>(v));
}

void PutU64(std::string& out, uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
    out.append(b, 8);
}

// The fields of a record are variable-length numbers (7 bits a byte, the
// low ones first; signed ones zigzag-coded), so that a step of a large
// tree takes a few dozen bytes of the mapping.
void PutVar(std::string& out, uint64_t v) {
    char b[10];
    int n = 0;
    while (v >= 0x80) {
        b[n++] = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    b[n++] = static_cast<char>(v);
    out.append(b, static_cast<size_t>(n));
}

void PutI64(std::string& out, int64_t v) {
    PutVar(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
void PutI32(std::string& out, int32_t v) {
    PutI64(out, v);
}

void PutString(std::string& out, std::string_view s) {
    PutVar(out, s.size());
    out.append(s);
}

// Reads the little-endian fields of a record; any read past the end makes
// the reader fail, and every later read then fails too.
class Reader {
  public:
    Reader(const char* p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    bool AtEnd() const { return n_ == 0; }

    uint64_t U(int bytes) {
        if (!ok_ || n_ < static_cast<size_t>(bytes)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
        p_ += bytes;
        n_ -= static_cast<size_t>(bytes);
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(U(1)); }
    uint32_t Fixed32() { return static_cast<uint32_t>(U(4)); }
    uint64_t Var() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const uint64_t byte = U(1);
            if (!ok_) return 0;
            v |= (byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return v;
        }
        ok_ = false;
        return 0;
    }
    uint32_t U32() { return static_cast<uint32_t>(Var()); }
    int64_t I64() {
        const uint64_t v = Var();
        return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
    }
    int32_t I32() { return static_cast<int32_t>(I64()); }
    std::string String() {
        const uint64_t size = Var();
        if (!ok_ || n_ < size) {
            ok_ = false;
            return {};
        }
        std::string s(p_, size);
        p_ += size;
        n_ -= size;
        return s;
    }

  private:
    const char* p_;
    size_t n_;
    bool ok_ = true;
};

// Whether full is path::Join(folder, name), without building it.
bool IsJoined(std::string_view full, std::string_view folder, std::string_view name) {
    const bool slash = folder.empty() || folder.back() != '/';
    return full.size() == folder.size() + (slash ? 1 : 0) + name.size() &&
           full.substr(0, folder.size()) == folder && (!slash || full[folder.size()] == '/') &&
           full.substr(full.size() - name.size()) == name;
}

// One item a step put in front of the item itemId (item as it is now, or
// null when the step removed it).
void PutChild(std::string& r, int32_t itemId, const CFileItem* item, const CFileItem& child) {
    // A child made by expanding the item has the item's paths joined with
    // its name; only the name is stored then. A named child (its paths not
    // yet made whole) is one when it names the item as its parent.
    const bool namedHere = child.named && item && child.parentLink == item;
    std::string wholeSource, wholeTarget;
    if (child.named && !namedHere) {
        wholeSource = child.SourcePath();
        wholeTarget = child.TargetPath();
    }
    const std::string& source = child.named ? wholeSource : child.source;
    const std::string& target = child.named ? wholeTarget : child.target;
    std::string_view name = namedHere ? std::string_view(child.source) : source;
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    uint8_t form = 0;
    if (item && child.parent == itemId && !name.empty() &&
        (namedHere ||
         (IsJoined(source, item->source, name) &&
          (item->target.empty() ? target.empty() : IsJoined(target, item->target, name)))))
        form |= kDerivedPaths;
    const bool counts = child.bytes || child.total || child.files || child.folders;
    if (counts) form |= kHasCounts;
    PutI32(r, child.id);
    PutI32(r, child.parent);
    PutU8(r, static_cast<uint8_t>(child.operation));
    PutU8(r, static_cast<uint8_t>(child.state));
    PutI32(r, child.sequence);
    PutI32(r, child.flags);
    PutU8(r, form);
    if (form & kDerivedPaths) {
        PutString(r, name);
    } else {
        PutString(r, source);
        PutString(r, target);
    }
    if (counts) {
        PutI64(r, child.bytes);
        PutI64(r, child.total);
        PutI32(r, child.files);
        PutI32(r, child.folders);
    }
}

// The first 8 bytes of a record: the length of what follows them, and its
// checksum.
void PutLengthAndChecksum(std::string& r, size_t payload, uint32_t sum) {
    const uint32_t length = static_cast<uint32_t>(payload);
    for (int i = 0; i < 4; ++i) {
        r[static_cast<size_t>(i)] = static_cast<char>(length >> (8 * i));
        r[static_cast<size_t>(4 + i)] = static_cast<char>(sum >> (8 * i));
    }
}

void PutHeader(std::string& out, const FileInfo& queueFile) {
    out.append(kMagic, sizeof kMagic);
    PutU64(out, queueFile.device);
    PutU64(out, queueFile.inode);
    PutU64(out, static_cast<uint64_t>(queueFile.mtime.sec));
    PutU64(out, static_cast<uint64_t>(queueFile.mtime.nsec));
    PutU64(out, static_cast<uint64_t>(queueFile.size));
}

}  // namespace

CJobJournal::~CJobJournal() = default;

std::string CJobJournal::PathFor(const std::string& queueFilePath) {
    std::string_view base = queueFilePath;
    if (base.size() > 4 && base.substr(base.size() - 4) == ".xml") base.remove_suffix(4);
    return std::string(base) + ".journal";
}

Status CJobJournal::Start(IFileSystem& fs, const std::string& queueFilePath) {
    Close();
    FileInfo queueFile;
    Status s = fs.Stat(queueFilePath, &queueFile);
    if (!s.ok()) return s;
    std::unique_ptr<IAppendLog> log;
    s = fs.CreateAppendLog(PathFor(queueFilePath), &log);
    if (!s.ok()) return s;
    record_.clear();
    PutHeader(record_, queueFile);
    s = log->Append(record_.data(), record_.size());
    if (!s.ok()) return s;
    log_ = std::move(log);
    return Status::Ok();
}

void CJobJournal::Close() {
    log_.reset();
    deferring_ = false;
    deferred_.clear();
}

void CJobJournal::Commit() {
    deferring_ = false;
    if (!log_ || deferred_.empty()) {
        deferred_.clear();
        return;
    }
    if (!log_->Append(deferred_.data(), deferred_.size()).ok()) log_.reset();
    deferred_.clear();
}

void CJobJournal::CommitWithRename(const std::string& from, const std::string& to, bool replace) {
    if (!log_) {
        Commit();
        return;
    }
    // One append holds the rename and then the records: a kill inside it
    // keeps a prefix, so any record that survives comes with the rename.
    std::string& r = record_;
    r.assign(8, '\0');
    PutI32(r, 0);
    PutU8(r, kRename);
    PutString(r, from);
    PutString(r, to);
    PutU8(r, replace ? 1 : 0);
    Seal();
    r += deferred_;
    deferring_ = false;
    deferred_.clear();
    if (!log_->Append(r.data(), r.size()).ok()) log_.reset();
    // A large record's room is not kept for the small ones that follow.
    if (r.capacity() > (size_t{1} << 20)) std::string().swap(r);
}

void CJobJournal::Seal() {
    std::string& r = record_;
    const size_t payload = r.size() - 8;
    PutLengthAndChecksum(r, payload, Checksum(r.data() + 8, payload));
}

void CJobJournal::RecordStep(int32_t itemId, const CFileItem* item, Queue::const_iterator firstNew,
                             Queue::const_iterator end, const CFileItem* parent,
                             const JobCounters& counters, std::string_view lastZipFile) {
    if (!log_) return;
    std::string& r = record_;
    r.assign(8, '\0');  // length and checksum, filled in below
    PutI32(r, itemId);
    PutU8(r, static_cast<uint8_t>((item ? 0 : kRemoved) | (parent ? kHasParent : 0) |
                                  (verifyTail_ ? kVerifyTail : 0)));
    if (item) {
        PutU8(r, static_cast<uint8_t>(item->state));
        PutI64(r, item->bytes);
        PutI64(r, item->total);
        PutI32(r, item->files);
        PutI32(r, item->folders);
    }
    if (parent) {
        PutI32(r, parent->id);
        PutI32(r, parent->files);
        PutI32(r, parent->folders);
    }
    PutI32(r, counters.files);
    PutI32(r, counters.folders);
    PutI32(r, counters.deleted_files);
    PutI32(r, counters.deleted_folders);
    PutI32(r, counters.processed);
    PutI32(r, counters.error_files);
    PutI32(r, counters.file_seq);
    PutI64(r, counters.transferred_bytes);
    PutI64(r, counters.skipped_bytes);
    PutString(r, lastZipFile);
    PutVar(r, static_cast<uint64_t>(std::distance(firstNew, end)));
    auto putTail = [&](std::string& out) {
        if (verifyTail_) {
            PutI32(out, counters.verified);
            if (item) PutI32(out, item->flags);
        }
    };

    // A record that stays under sliceBytes_ (that of every step but the
    // expansion of a large folder) is built whole and appended at once.
    const size_t head = r.size();
    auto child = firstNew;
    for (; child != end && r.size() < sliceBytes_; ++child) PutChild(r, itemId, item, *child);
    if (child == end) {
        putTail(r);
        Seal();
        Emit(r.data(), r.size());
        return;
    }

    // The step that expands a large folder is written in slices of about
    // sliceBytes_, so that no more of it than that is held at once. The
    // length and checksum come first, so the children are encoded three
    // times: to count their bytes, to sum them and to write them.
    r.resize(head);
    std::string tail;
    putTail(tail);
    std::string slice;
    auto forEachSlice = [&](auto&& use) {
        slice.clear();
        for (auto it = firstNew; it != end; ++it) {
            PutChild(slice, itemId, item, *it);
            if (slice.size() >= sliceBytes_) {
                use(slice);
                slice.clear();
            }
        }
        if (!slice.empty()) use(slice);
    };
    size_t length = head - 8 + tail.size();
    forEachSlice([&](const std::string& part) { length += part.size(); });
    ChecksumOfParts sum(length);
    sum.Add(r.data() + 8, head - 8);
    forEachSlice([&](const std::string& part) { sum.Add(part.data(), part.size()); });
    sum.Add(tail.data(), tail.size());
    PutLengthAndChecksum(r, length, sum.Finish());
    Emit(r.data(), r.size());
    forEachSlice([&](const std::string& part) { Emit(part.data(), part.size()); });
    Emit(tail.data(), tail.size());
}

void CJobJournal::Emit(const char* data, size_t n) {
    if (deferring_) {
        deferred_.append(data, n);
        return;
    }
    if (log_ && !log_->Append(data, n).ok()) log_.reset();
}

int CJobJournal::Replay(IFileSystem& fs, const std::string& queueFilePath, Queue* queue,
                        CJobStatus* status, Status* readError, std::string* errorPath) {
    auto failed = [&](const Status& s, const std::string& path) {
        if (readError) *readError = s;
        if (errorPath) *errorPath = path;
        return 0;
    };
    std::string contents;
    const std::string journalPath = PathFor(queueFilePath);
    if (Status s = fs.ReadFile(journalPath, &contents); !s.ok())
        return s.IsNotFound() ? 0 : failed(s, journalPath);
    FileInfo queueFile;
    if (Status s = fs.Stat(queueFilePath, &queueFile); !s.ok())
        return s.IsNotFound() ? 0 : failed(s, queueFilePath);
    std::string header;
    PutHeader(header, queueFile);
    if (contents.size() < kHeaderSize || contents.compare(0, kHeaderSize, header) != 0) return 0;

    std::unordered_map<int32_t, Queue::iterator> index;
    index.reserve(queue->size());
    for (auto it = queue->begin(); it != queue->end(); ++it) index.emplace(it->id, it);

    int steps = 0;
    size_t offset = kHeaderSize;
    while (contents.size() - offset >= 8) {
        Reader head(contents.data() + offset, 8);
        const uint32_t length = head.Fixed32();
        const uint32_t sum = head.Fixed32();
        if (length == 0 || length > contents.size() - offset - 8) break;
        const char* payload = contents.data() + offset + 8;
        if (Checksum(payload, length) != sum) break;
        offset += 8 + length;

        // The record is read whole before anything is applied.
        Reader in(payload, length);
        const int32_t itemId = in.I32();
        const uint8_t what = in.U8();
        if (what & kRename) {
            const std::string from = in.String();
            const std::string to = in.String();
            const bool replace = in.U8() != 0;
            if (!in.ok() || !in.AtEnd()) break;
            // Gone from its hidden name means renamed already. A name taken
            // meanwhile by another file is left to it; the hidden file stays.
            FileInfo info;
            if (fs.Stat(from, &info).ok()) {
                if (replace)
                    fs.Rename(from, to);
                else
                    fs.RenameNoReplace(from, to);
            }
            continue;
        }
        CFileItem update;
        if (!(what & kRemoved)) {
            update.state = static_cast<QueueItemState>(in.U8());
            update.bytes = in.I64();
            update.total = in.I64();
            update.files = in.I32();
            update.folders = in.I32();
        }
        int32_t parentId = 0, parentFiles = 0, parentFolders = 0;
        if (what & kHasParent) {
            parentId = in.I32();
            parentFiles = in.I32();
            parentFolders = in.I32();
        }
        // The record holds every counter but total, which stays.
        JobCounters c = status->Counters();
        c.files = in.I32();
        c.folders = in.I32();
        c.deleted_files = in.I32();
        c.deleted_folders = in.I32();
        c.processed = in.I32();
        c.error_files = in.I32();
        c.file_seq = in.I32();
        c.transferred_bytes = in.I64();
        c.skipped_bytes = in.I64();
        std::string zipFile = in.String();

        auto target = index.find(itemId);
        const CFileItem* owner = target != index.end() ? &*target->second : nullptr;
        const uint32_t count = in.U32();
        std::list<CFileItem> added;
        for (uint32_t i = 0; i < count && in.ok(); ++i) {
            CFileItem child;
            child.id = in.I32();
            child.parent = in.I32();
            child.operation = static_cast<JobOperation>(in.U8());
            child.state = static_cast<QueueItemState>(in.U8());
            child.sequence = in.I32();
            child.flags = in.I32();
            const uint8_t form = in.U8();
            if (form & kDerivedPaths) {
                const std::string name = in.String();
                if (owner == nullptr) return steps;  // cannot happen in a matching journal
                child.source = path::Join(owner->source, name);
                if (!owner->target.empty()) child.target = path::Join(owner->target, name);
            } else {
                child.source = in.String();
                child.target = in.String();
            }
            if (form & kHasCounts) {
                child.bytes = in.I64();
                child.total = in.I64();
                child.files = in.I32();
                child.folders = in.I32();
            }
            child.loaded = true;
            added.push_back(std::move(child));
        }
        int32_t itemFlags = 0;
        if (what & kVerifyTail) {
            c.verified = in.I32();
            if (!(what & kRemoved)) itemFlags = in.I32();
        }
        if (!in.ok() || !in.AtEnd()) break;

        const Queue::iterator before = target != index.end() ? target->second : queue->begin();
        for (auto it = added.begin(); it != added.end();) {
            auto next = std::next(it);
            const int32_t id = it->id;
            queue->splice(before, added, it);
            index.emplace(id, std::prev(before));
            it = next;
        }
        if (target != index.end()) {
            if (what & kRemoved) {
                queue->erase(target->second);
                index.erase(target);
            } else {
                CFileItem& item = *target->second;
                item.state = update.state;
                item.bytes = update.bytes;
                item.total = update.total;
                item.files = update.files;
                item.folders = update.folders;
                if (what & kVerifyTail) item.flags = itemFlags;
            }
        }
        if (what & kHasParent) {
            if (auto p = index.find(parentId); p != index.end()) {
                p->second->files = parentFiles;
                p->second->folders = parentFolders;
            }
        }
        status->Counters() = c;
        status->last_zip_file = std::move(zipFile);
        ++steps;
    }
    return steps;
}

}  // namespace kv
