#pragma once
// CJobStatus holds the progress of a job's last or current run: its
// counters (JobCounters) and what the job list shows beside them. A plain
// value; the executor guards its published copy with its own lock.

#include <cstdint>
#include <string>

#include "jobs/JobCounters.h"

namespace kv {

struct CJobStatus : JobCounters {
    std::string last_file;
    std::string last_error;
    int32_t queued = 0;
    int64_t total_bytes = 0;
    std::string last_zip_file;
    // Conflicts set aside for the user's decision (the job stopped paused
    // with them); stored only when not zero.
    int32_t decisions_waiting = 0;

    JobCounters& Counters() { return *this; }
    const JobCounters& Counters() const { return *this; }

    // True when every counter is zero and the texts are empty.
    bool IsEmpty() const;
    void Reset() { *this = CJobStatus(); }

    friend bool operator==(const CJobStatus&, const CJobStatus&) = default;
};

}  // namespace kv
