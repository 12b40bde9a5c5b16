/*
 * Escapes, writes and reads back the per-job error list. Append opens the file lazily through
 * OpenForAppend, which reads it once to count the complete records. If the last line is cut off or
 * the count has reached kRewriteAt, it rewrites the file before appending. Later appends are
 * single writes until the count reaches kRewriteAt again; then the file is closed and trimmed to
 * the last kKeptEntries. Replace and Load work on the whole text instead of the open handle.
 */
#include "jobs/JobErrorLog.h"

#include <algorithm>
#include <utility>

#include "jobs/ErrorLogEscape.h"
#include "platform/Path.h"

namespace kv {

// Backslash is escaped too, so every backslash in the output starts a two-character escape and
// decoding is unambiguous: the text a\b followed by a tab becomes a\\b\t.
void AppendErrorLogEscaped(std::string_view text, std::string* out) {
    for (char c : text) {
        switch (c) {
            case '\\':
                out->append("\\\\");
                break;
            case '\t':
                out->append("\\t");
                break;
            case '\n':
                out->append("\\n");
                break;
            case '\r':
                out->append("\\r");
                break;
            default:
                out->push_back(c);
        }
    }
}

namespace {

std::string EncodeRecord(std::string_view path, std::string_view message) {
    std::string line;
    line.reserve(path.size() + message.size() + 8);
    AppendErrorLogEscaped(path, &line);
    // The only raw tab in a line. Escaping ensures neither field holds one, which DecodeRecord
    // checks.
    line.push_back('\t');
    AppendErrorLogEscaped(message, &line);
    line.push_back('\n');
    return line;
}

// One field of a line (without tabs); false for an unknown escape.
bool Unescape(std::string_view field, std::string* out) {
    out->clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out->push_back(field[i]);
            continue;
        }
        // A backslash that ends the field has nothing to escape and makes the line damaged.
        if (++i == field.size()) return false;
        switch (field[i]) {
            case '\\':
                out->push_back('\\');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            default:
                return false;
        }
    }
    return true;
}

bool DecodeRecord(std::string_view line, JobErrorEntry* entry) {
    const size_t tab = line.find('\t');
    // Exactly one tab is required; a line with none or with two is treated as damaged.
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos)
        return false;
    return Unescape(line.substr(0, tab), &entry->path) &&
           Unescape(line.substr(tab + 1), &entry->message);
}

// The complete records of the file's text; *clean is false when a line was
// damaged or the last one lacks its line feed.
std::vector<JobErrorEntry> ParseRecords(std::string_view text, bool* clean) {
    std::vector<JobErrorEntry> entries;
    *clean = true;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            *clean = false;  // cut off while it was written
            break;
        }
        JobErrorEntry entry;
        // A damaged line is dropped, but parsing continues with the next line, so one bad record
        // does not lose the rest.
        if (DecodeRecord(text.substr(start, end - start), &entry))
            entries.push_back(std::move(entry));
        else
            *clean = false;
        start = end + 1;
    }
    return entries;
}

void KeepLast(std::vector<JobErrorEntry>* entries, size_t count) {
    // Drops the oldest records: with 2500 entries and a count of 1000, the first 1500 are erased.
    if (entries->size() > count)
        entries->erase(entries->begin(),
                       entries->begin() + static_cast<std::ptrdiff_t>(entries->size() - count));
}

}  // namespace

CJobErrorLog::CJobErrorLog(IFileSystem& fs, std::string filePath)
    : fs_(fs), path_(std::move(filePath)) {}

CJobErrorLog::~CJobErrorLog() = default;

std::string CJobErrorLog::PathFor(std::string_view dataFolder, std::string_view jobId) {
    std::string name(jobId);
    name += kExtension;
    return path::Join(dataFolder, name);
}

void CJobErrorLog::Clear() {
    // Closing first means the next Append goes through OpenForAppend and creates a fresh file.
    file_.reset();
    records_ = 0;
    fs_.RemoveFile(path_);
}

Status CJobErrorLog::Rewrite(const std::vector<JobErrorEntry>& entries) {
    std::string text;
    // Only the newest kKeptEntries are written: with 1500 entries, writing starts at index 500.
    const size_t first = entries.size() > kKeptEntries ? entries.size() - kKeptEntries : 0;
    for (size_t i = first; i < entries.size(); ++i)
        text += EncodeRecord(entries[i].path, entries[i].message);
    return fs_.WriteFileAtomically(path_, text, 0600);
}

Status CJobErrorLog::OpenForAppend() {
    std::string text;
    Status s = fs_.ReadFile(path_, &text);
    if (s.IsNotFound()) {
        s = fs_.OpenForWrite(path_, WriteMode::kCreateTruncate, &file_);
        // Restricted before anything is written: paths are private data.
        if (s.ok()) s = file_->SetMode(0600);
        if (!s.ok()) {
            file_.reset();
            return s;
        }
        records_ = 0;
        return Status::Ok();
    }
    if (!s.ok()) return s;
    bool clean = true;
    std::vector<JobErrorEntry> entries = ParseRecords(text, &clean);
    // Rewriting drops a cut-off tail, so the appended line cannot be joined to a partial one.
    // KeepLast then makes the list in memory match what the rewrite wrote, so records_ counts at
    // most kKeptEntries.
    if (!clean || entries.size() >= kRewriteAt) {
        s = Rewrite(entries);
        if (!s.ok()) return s;
        KeepLast(&entries, kKeptEntries);
    }
    s = fs_.OpenForWrite(path_, WriteMode::kExisting, &file_);
    FileInfo info;
    if (s.ok()) s = file_->Stat(&info);
    // The file is opened as it stands, so the write position is set explicitly after its last
    // byte.
    if (s.ok()) s = file_->Seek(info.size);
    if (!s.ok()) {
        file_.reset();
        return s;
    }
    records_ = entries.size();
    return Status::Ok();
}

Status CJobErrorLog::Append(std::string_view path, std::string_view message) {
    if (!file_) {
        Status s = OpenForAppend();
        if (!s.ok()) return s;
    }
    const std::string line = EncodeRecord(path, message);
    size_t written = 0;
    Status s = file_->Write(line.data(), line.size(), &written);
    // A short write counts as an I/O error.
    if (s.ok() && written != line.size()) s = Status::FromErrno(errc::kIo);
    if (!s.ok()) {
        // Part of the line may be in the file: the next Append repairs it.
        file_.reset();
        return s;
    }
    // At kRewriteAt records the handle is dropped and the file is reloaded and trimmed. Load
    // already keeps only the last kKeptEntries, which Rewrite writes back.
    if (++records_ >= kRewriteAt) {
        file_.reset();
        std::vector<JobErrorEntry> entries;
        s = Load(&entries);
        if (s.ok()) s = Rewrite(entries);
        // Reopened (and recounted) by the next Append.
        return s;
    }
    return Status::Ok();
}

Status CJobErrorLog::Replace(std::string_view path, std::string_view replaced,
                             std::string_view message) {
    // The open handle would write into the file that the rewrite replaces.
    file_.reset();
    std::vector<JobErrorEntry> entries;
    Status s = Load(&entries);
    if (!s.ok()) return s;
    // Starts as not found, so an empty replaced always appends. The search runs from the end, so
    // the last matching record is the one changed.
    auto found = entries.rend();
    if (!replaced.empty()) {
        found = std::find_if(entries.rbegin(), entries.rend(), [&](const JobErrorEntry& e) {
            return e.path == path && e.message == replaced;
        });
    }
    if (found != entries.rend())
        found->message = std::string(message);
    else
        entries.push_back({std::string(path), std::string(message)});
    return Rewrite(entries);
}

Status CJobErrorLog::Load(std::vector<JobErrorEntry>* entries) const {
    entries->clear();
    std::string text;
    Status s = fs_.ReadFile(path_, &text);
    if (s.IsNotFound()) return Status::Ok();
    if (!s.ok()) return s;
    // Unlike OpenForAppend, this only skips damaged or cut-off lines; the file itself is left as
    // it is.
    bool clean = true;
    *entries = ParseRecords(text, &clean);
    KeepLast(entries, kKeptEntries);
    return Status::Ok();
}

}  // namespace kv
