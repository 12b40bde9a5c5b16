#pragma once
// CJob is one unit of work of the job list: an operation over a list of
// source paths with its options, persisted state and counters. The job
// manager owns the records; while a job runs, its executor reads the options
// on the worker thread and nothing writes them. Not thread-safe otherwise.

#include <memory>
#include <string>
#include <vector>

#include "jobs/JobStatus.h"
#include "jobs/JobTypes.h"

namespace kv {

class CJobExecutor;

class CJob {
public:
    CJob();
    ~CJob();
    // Copies every field except the executor, which the target keeps.
    CJob(const CJob& other);
    CJob& operator=(const CJob& other);

    std::string id;
    JobState state = NEW;
    JobOperation operation = COPY;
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

    bool HasFlag(uint32_t bits) const { return (flags & bits) != 0; }
    void SetFlag(uint32_t bits, bool on) { flags = on ? (flags | bits) : (flags & ~bits); }
    bool HasBackup() const { return !backup.empty(); }
    bool HasFilter() const { return !filter.empty(); }
    bool IsRunning() const { return executor_ != nullptr; }

    // String-table id of the operation's display name.
    int DisplayNameId() const;
    bool IsItemCounted() const;
    bool SumsBytes() const;
    bool ProcessesFiles() const;
    bool UsesTarget() const;

    // The flags every job of an operation starts with.
    static uint32_t DefaultFlags(JobOperation operation);

    // Installs the executor of a run; -1 when one is already attached.
    int AttachExecutor(std::unique_ptr<CJobExecutor> executor);
    // Copies the executor's counters into status and destroys it. Returns 0.
    int ReleaseExecutor();
    CJobExecutor* executor() const { return executor_.get(); }

private:
    std::unique_ptr<CJobExecutor> executor_;
};

}  // namespace kv
