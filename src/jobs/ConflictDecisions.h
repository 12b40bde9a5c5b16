#pragma once
// CConflictDecisions is the list of conflicts a job set aside for the
// user's decision (policy "ask"), in the file "<job id>.decisions" beside
// the job's work-queue file. Each conflict names the source (for DECOMPRESS
// the archive, with the entry's name), the output that exists, both sizes
// and modification times, and the answer once the user gave one.
//
// The file is written whole and atomically (IFileSystem::WriteFileAtomically)
// before the item it describes leaves the work queue, so a killed run never
// loses a conflict: either the item is still queued (and meets the same
// conflict again, which is recorded once) or the file holds it. An answered
// conflict is put back into the queue at the next start; from then on it is
// marked queued and is dropped once its run ends.
//
// File format: XML, root "decisions", one "conflict" element per entry with
// the children source, entry, target, source_size, source_time, target_size,
// target_time (seconds.nanoseconds), folder ("true" when a folder is in the
// way), answer (a policy name) and queued ("true"); empty values are left
// out.
//
// Not thread-safe: one object is used by one thread at a time (the job's
// worker while it runs, the front end otherwise).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/ConflictPolicy.h"
#include "platform/FileSystem.h"

namespace kv {

struct ConflictEntry {
    std::string source;
    std::string entry;  // the archive entry (DECOMPRESS); empty otherwise
    std::string target;
    int64_t source_size = 0;
    FileTime source_time;
    int64_t target_size = 0;
    FileTime target_time;
    bool folder = false;                               // a folder stands where the file goes
    ConflictPolicy answer = ConflictPolicy::kDefault;  // kDefault: waiting
    bool queued = false;                               // answered and put back into the work queue

    bool Waiting() const { return answer == ConflictPolicy::kDefault; }
    friend bool operator==(const ConflictEntry&, const ConflictEntry&) = default;
};

class CConflictDecisions {
  public:
    static constexpr char kExtension[] = ".decisions";

    CConflictDecisions(IFileSystem& fs, std::string filePath)
        : fs_(fs), path_(std::move(filePath)) {}

    // "<dataFolder>/<jobId>.decisions".
    static std::string PathFor(std::string_view dataFolder, std::string_view jobId);

    // Reads the file; a missing file is an empty list. A file that cannot be
    // parsed is an error (kInvalid), never taken for an empty list.
    Status Load();
    // Writes the list (removes the file when the list is empty). sync also
    // flushes it to the device.
    Status Save(bool sync = true);

    std::vector<ConflictEntry>& Entries() { return entries_; }
    const std::vector<ConflictEntry>& Entries() const { return entries_; }
    int WaitingCount() const;
    // The entry for target (and archive entry), or null.
    ConflictEntry* Find(std::string_view target);
    // Adds a waiting conflict unless one for its target is listed already,
    // then saves; true when the list changed.
    Status Add(const ConflictEntry& entry, bool sync);

    // Answers the waiting conflict whose target or source is path: false
    // when no waiting conflict matches.
    bool Answer(std::string_view path, ConflictPolicy answer);
    // Answers every waiting conflict; the number answered.
    int AnswerAll(ConflictPolicy answer);

    // Whether answer may be given to a conflict: any policy but kAsk.
    static bool IsAnswer(ConflictPolicy answer);

    const std::string& FilePath() const { return path_; }

  private:
    IFileSystem& fs_;
    std::string path_;
    std::vector<ConflictEntry> entries_;
};

}  // namespace kv
