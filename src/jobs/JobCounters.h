#pragma once
// JobCounters are the counters of a job's run: what it has done so far. The
// job's status (CJobStatus), the executor's running counters and every
// journal record hold this one set, so a counter added here travels through
// all three. A plain value; not thread-safe.

#include <cstdint>

namespace kv {

struct JobCounters {
    int32_t files = 0;
    int32_t folders = 0;
    int32_t deleted_files = 0;
    int32_t deleted_folders = 0;
    // Items of the whole run, known once the queue is built; steps leave it
    // as it is, so the journal does not record it.
    int32_t total = 0;
    int32_t processed = 0;
    int32_t error_files = 0;
    int32_t file_seq = 0;
    int64_t transferred_bytes = 0;
    int64_t skipped_bytes = 0;
    // Files whose copies were read back and found equal to their sources.
    int32_t verified = 0;

    friend bool operator==(const JobCounters&, const JobCounters&) = default;
};

}  // namespace kv
