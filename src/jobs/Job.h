#pragma once
// CJob is one unit of work of the job list: an operation over a list of
// source paths with its options, persisted state and counters. A plain
// value: the job manager owns the records and keeps the executor of a
// running job beside its record. While a job runs, its executor reads the
// options on the worker thread and nothing writes them. Not thread-safe
// otherwise.

#include <string>
#include <vector>

#include "jobs/ConflictPolicy.h"
#include "jobs/JobStatus.h"
#include "jobs/JobTypes.h"
#include "jobs/RenameOrder.h"

namespace kv {

class CJob {
  public:
    std::string id;
    JobState state = JobState::NEW;
    JobOperation operation = JobOperation::COPY;
    std::vector<std::string> sources;
    std::string filter;
    std::string target;
    bool sync = false;
    std::string backup;  // mount point of the backup drive; empty for none
    uint32_t flags = 0;
    std::string identifier;
    std::string password;
    int32_t numbering_mode = 0;
    std::string name_template;
    std::string extension_template;
    std::string reference;
    int32_t from_level = 1;
    int32_t archive_size = 200;
    CJobStatus status;
    // What COPY, MOVE and DECOMPRESS do with an output that exists
    // (kDefault: the operation's default). Stored as "on_conflict".
    ConflictPolicy on_conflict = ConflictPolicy::kDefault;
    // Undo: the id of the job whose changes this RENAME job puts back (its
    // work comes from the pairs recorded by that job, not from templates).
    // Stored as "undo_of" when set.
    std::string undo_of;
    // RENAME: the order in which each folder's files are numbered (the
    // flag RENAME_DESCENDING turns it around). Stored as "rename_order"
    // when it is not the name order.
    RenameOrder rename_order = RenameOrder::kName;

    bool HasFlag(uint32_t bits) const { return (flags & bits) != 0; }
    void SetFlag(uint32_t bits, bool on) { flags = on ? (flags | bits) : (flags & ~bits); }
    bool HasBackup() const { return !backup.empty(); }
    bool HasFilter() const { return !filter.empty(); }
    bool IsUndo() const { return !undo_of.empty(); }
    // Whether the job records its changes of names and places for an undo.
    bool RecordsChanges() const;

    // String-table id of the operation's display name.
    int DisplayNameId() const;
    bool IsItemCounted() const;
    bool SumsBytes() const;
    bool ProcessesFiles() const;
    bool UsesTarget() const;

    // The flags every job of an operation starts with.
    static uint32_t DefaultFlags(JobOperation operation);
};

}  // namespace kv
