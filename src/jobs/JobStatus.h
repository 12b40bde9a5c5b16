#pragma once
// CJobStatus holds the progress counters of a job's last or current run. A
// plain value; the executor guards its published copy with its own lock.

#include <cstdint>
#include <string>

namespace kv {

struct CJobStatus {
    std::string last_file;
    std::string last_error;
    int32_t files = 0;
    int32_t folders = 0;
    int32_t deleted_files = 0;
    int32_t deleted_folders = 0;
    int32_t total = 0;
    int32_t processed = 0;
    int32_t error_files = 0;
    int32_t file_seq = 0;
    int32_t queued = 0;
    int64_t transferred_bytes = 0;
    int64_t skipped_bytes = 0;
    int64_t total_bytes = 0;
    std::string last_zip_file;

    // True when every counter is zero and the texts are empty.
    bool IsEmpty() const;
    void Reset() { *this = CJobStatus(); }

    friend bool operator==(const CJobStatus&, const CJobStatus&) = default;
};

}  // namespace kv
