/*
 * Copies owner, group and extended attributes from a source to its copy through Side, an interface
 * with one form for an open file and one for a path. KeepOwner runs before KeepAttributes. Each
 * failure is reported through Lost, which gathers failed names into one Note per place, kind and
 * reason. When a note gains a name, its text is rebuilt and replaces the text it had in the
 * executor's error list. On the first new note, the keeper reads the notes an earlier run left in
 * the list, so it can continue them instead of adding duplicates.
 */
#include "exec/AttributeKeeper.h"

#include <algorithm>
#include <memory>

#include "exec/JobExecutor.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace kv {

// One end of a copy: an open file, or an entry reached by its path (a
// folder, a link). Both offer the same calls.
class CAttributeKeeper::Side {
  public:
    virtual ~Side() = default;
    virtual Status Stat(FileInfo* info) = 0;
    virtual Status SetOwner(uint32_t owner, uint32_t group) = 0;
    virtual Status List(std::vector<std::string>* names) = 0;
    virtual Status Get(const std::string& name, std::string* value) = 0;
    virtual Status Set(const std::string& name, std::string_view value) = 0;
    virtual Status Remove(const std::string& name) = 0;
};

namespace {

constexpr char kAttributesText[] = "Extended attributes";
constexpr char kOwnershipText[] = "Ownership";
constexpr char kOwnerName[] = "owner";
constexpr char kGroupName[] = "group";

class FileSide final : public CAttributeKeeper::Side {
  public:
    explicit FileSide(IFile& file) : file_(file) {}
    Status Stat(FileInfo* info) override { return file_.Stat(info); }
    Status SetOwner(uint32_t owner, uint32_t group) override {
        return file_.SetOwner(owner, group);
    }
    Status List(std::vector<std::string>* names) override { return file_.ListAttributes(names); }
    Status Get(const std::string& name, std::string* value) override {
        return file_.GetAttribute(name, value);
    }
    Status Set(const std::string& name, std::string_view value) override {
        return file_.SetAttribute(name, value);
    }
    Status Remove(const std::string& name) override { return file_.RemoveAttribute(name); }

  private:
    IFile& file_;
};

class PathSide final : public CAttributeKeeper::Side {
  public:
    PathSide(IFileSystem& fs, const std::string& path) : fs_(fs), path_(path) {}
    Status Stat(FileInfo* info) override { return fs_.Stat(path_, info); }
    Status SetOwner(uint32_t owner, uint32_t group) override {
        return fs_.SetOwner(path_, owner, group);
    }
    Status List(std::vector<std::string>* names) override {
        return fs_.ListAttributes(path_, names);
    }
    Status Get(const std::string& name, std::string* value) override {
        return fs_.GetAttribute(path_, name, value);
    }
    Status Set(const std::string& name, std::string_view value) override {
        return fs_.SetAttribute(path_, name, value);
    }
    Status Remove(const std::string& name) override { return fs_.RemoveAttribute(path_, name); }

  private:
    IFileSystem& fs_;
    // Holds a reference to the caller's path string, so that string has to outlive the side.
    const std::string& path_;
};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The names a note of this kind, place and reason lists, or false when
// message is no such note.
bool ParseNote(const std::string& message, bool ownership, const std::string& where,
               const std::string& reason, std::vector<std::string>* names) {
    const std::string head = std::string(ownership ? kOwnershipText : kAttributesText) + " (";
    const std::string tail = ") could not be kept on " + where + ": " + reason;
    // The message has to begin with the head and end with the tail built from the same kind, place
    // and reason; any other message is no such note.
    if (message.size() < head.size() + tail.size() || message.compare(0, head.size(), head) != 0 ||
        message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string list =
        message.substr(head.size(), message.size() - head.size() - tail.size());
    names->clear();
    // Splits on ", " and skips empty pieces: "owner, group" gives {"owner", "group"}. When the
    // last piece is taken, start passes list.size() and the loop ends.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(", ", start);
        if (end == std::string::npos) end = list.size();
        if (end > start) names->push_back(list.substr(start, end - start));
        start = end + 2;
    }
    return !names->empty();
}

}  // namespace

std::string CAttributeKeeper::NoteText(bool ownership, const std::vector<std::string>& names,
                                       const std::string& where, const std::string& reason) {
    std::string text = ownership ? kOwnershipText : kAttributesText;
    text += " (";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += names[i];
    }
    text += ") could not be kept on " + where + ": " + reason;
    return text;
}

std::string CAttributeKeeper::ReasonText(bool ownership, const Status& status) {
    // The texts have to stay the same for equal failures, since notes are matched by reason text
    // and parsed back from the list.
    if (status.code() == errc::kNotSupported)
        return ownership ? "the drive does not support it" : "the drive does not support them";
    if (status.code() == errc::kNotPermitted || status.code() == errc::kAccessDenied)
        return "the system did not permit it";
    return status.Message();
}

void CAttributeKeeper::KeepOnFile(CJobExecutor& executor, IFile& source, const FileInfo& sourceInfo,
                                  IFile& copy, const std::string& copyPath) {
    FileSide from(source), to(copy);
    Keep(executor, from, sourceInfo, to, copyPath, true);
}

void CAttributeKeeper::KeepOnFolder(CJobExecutor& executor, const std::string& source,
                                    const FileInfo& sourceInfo, const std::string& copy) {
    PathSide from(executor.FileSystem(), source), to(executor.FileSystem(), copy);
    Keep(executor, from, sourceInfo, to, copy, true);
}

void CAttributeKeeper::KeepOnLink(CJobExecutor& executor, const FileInfo& sourceInfo,
                                  const std::string& copy) {
    PathSide to(executor.FileSystem(), copy);
    KeepOwner(executor, sourceInfo, to, copy);
}

void CAttributeKeeper::Keep(CJobExecutor& executor, Side& source, const FileInfo& sourceInfo,
                            Side& copy, const std::string& copyPath, bool attributes) {
    KeepOwner(executor, sourceInfo, copy, copyPath);
    if (attributes) KeepAttributes(executor, source, copy, copyPath);
}

void CAttributeKeeper::KeepOwner(CJobExecutor& executor, const FileInfo& sourceInfo, Side& copy,
                                 const std::string& copyPath) {
    FileInfo made;
    // A copy that cannot be stat'ed is left alone and gets no note.
    if (!copy.Stat(&made).ok()) return;
    const bool ownerDiffers = made.owner != sourceInfo.owner;
    const bool groupDiffers = made.group != sourceInfo.group;
    if (!ownerDiffers && !groupDiffers) return;
    Status s = copy.SetOwner(sourceInfo.owner, sourceInfo.group);
    if (s.ok()) return;
    // Only the superuser gives files away; any user may still give one of
    // their own groups, so the group is kept when it can be.
    std::vector<std::string> lost;
    if (ownerDiffers) lost.push_back(kOwnerName);
    if (groupDiffers) {
        // If the owner could not be given, the group alone is tried again with the copy's current
        // owner. If only the group differed, the first failure already stands for it.
        Status group = ownerDiffers ? copy.SetOwner(made.owner, sourceInfo.group) : s;
        if (!group.ok()) lost.push_back(kGroupName);
    }
    // The note carries the reason of the first failed SetOwner, even when only the group was lost.
    Lost(executor, copyPath, true, lost, s);
}

void CAttributeKeeper::KeepAttributes(CJobExecutor& executor, Side& source, Side& copy,
                                      const std::string& copyPath) {
    std::vector<std::string> names;
    // A source whose file system has no attributes has none to keep.
    if (!source.List(&names).ok()) return;
    std::vector<std::string> present;
    // A copy whose attributes cannot be listed counts as having none, so each source attribute is
    // set, and nothing is removed.
    if (!copy.List(&present).ok()) present.clear();
    if (names.empty() && present.empty()) return;

    // Grouped by the reason they failed for, so each reason names its own.
    std::vector<std::pair<Status, std::vector<std::string>>> failed;
    std::string value, current;
    for (const std::string& name : names) {
        Status s = source.Get(name, &value);
        // An attribute the copy already holds with an equal value is not written again.
        if (s.ok() && Contains(present, name) && copy.Get(name, &current).ok() && current == value)
            continue;
        if (s.ok()) s = copy.Set(name, value);
        // An attribute removed from the source meanwhile is not lost.
        if (s.ok() || s.IsNotFound()) continue;
        // Failures are grouped by status code; the first status of each code supplies the reason
        // text for the whole group.
        auto group = std::find_if(failed.begin(), failed.end(),
                                  [&](const auto& f) { return f.first.code() == s.code(); });
        if (group == failed.end()) {
            failed.push_back({s, {}});
            group = failed.end() - 1;
        }
        group->second.push_back(name);
    }
    // What the source lacks goes: stale attributes of an earlier copy, and
    // ACLs inherited from the target folder. A label the system insists on
    // stays; the copy is then as any new file of that folder would be.
    for (const std::string& name : present) {
        // Removal failures are ignored and never make a note.
        if (!Contains(names, name)) copy.Remove(name);
    }
    for (const auto& [status, lost] : failed) Lost(executor, copyPath, false, lost, status);
}

std::string CAttributeKeeper::WhereOf(CJobExecutor& executor, const std::string& copyPath) const {
    const CJob& job = executor.Job();
    const std::string target = path::StripTrailingSlashes(job.target);
    if (job.HasBackup()) {
        const std::string backup = executor.BackupPath(target);
        // The backup folder is checked before the target, so a copy inside the backup folder is
        // reported as being there.
        if (path::IsInside(copyPath, backup)) return backup;
    }
    if (!target.empty() && path::IsInside(copyPath, target)) return target;
    // A copy outside both the target and the backup folder is noted under its parent folder.
    return path::Parent(copyPath);
}

void CAttributeKeeper::Lost(CJobExecutor& executor, const std::string& copyPath, bool ownership,
                            const std::vector<std::string>& names, const Status& status) {
    // An empty list, as when the group could be kept after all, makes no note.
    if (names.empty()) return;
    const std::string where = WhereOf(executor, copyPath);
    const std::string reason = ReasonText(ownership, status);
    auto note = std::find_if(notes_.begin(), notes_.end(), [&](const Note& n) {
        return n.where == where && n.ownership == ownership && n.reason == reason;
    });
    if (note == notes_.end()) {
        notes_.push_back({where, ownership, reason, {}, {}});
        note = notes_.end() - 1;
        // A resumed run goes on with the note an earlier run of the job
        // left in the list.
        if (!notesLoaded_) {
            notesLoaded_ = true;
            std::vector<JobErrorEntry> entries;
            // The list is read only once per keeper. If reading it fails, the keeper goes on
            // without earlier notes.
            if (executor.ErrorEntries(&entries).ok()) {
                for (JobErrorEntry& e : entries) loaded_.push_back({e.path, e.message});
            }
        }
        for (const auto& [path, message] : loaded_) {
            // A matching earlier note gives its names and text to the new note; if several match,
            // the last one wins.
            if (path == where && ParseNote(message, ownership, where, reason, &note->names)) {
                note->written = message;
            }
        }
    }
    bool grown = false;
    for (const std::string& name : names) {
        // A name already in the note adds nothing. If no name is new, the list is not touched
        // again.
        if (Contains(note->names, name)) continue;
        note->names.push_back(name);
        grown = true;
    }
    if (!grown) return;
    // The same text however the files came: names in order ("owner" before
    // "group", the only two of an ownership note).
    if (ownership)
        std::sort(note->names.rbegin(), note->names.rend());
    else
        std::sort(note->names.begin(), note->names.end());
    const std::string text = NoteText(ownership, note->names, where, reason);
    // The old text is passed along with the new one so the entry already in the list is replaced
    // instead of duplicated; it is empty for a first note.
    executor.NoteError(where, note->written, text);
    note->written = text;
}

}  // namespace kv
