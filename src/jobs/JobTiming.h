#pragma once
// JobTiming is the snapshot of a run from which the user interface derives
// speed and time left: when the run started, when its counters were last
// published, and the counters it started from. A plain value; the executor
// guards its published copy with its own lock.

#include <cstdint>

namespace kv {

struct JobTiming {
    uint64_t startTick = 0;
    uint64_t publishTick = 0;
    int64_t transferredAtStart = 0;
    int64_t skippedAtStart = 0;
    int32_t filesAtStart = 0;
    int32_t foldersAtStart = 0;
    int32_t deletedFilesAtStart = 0;
    int32_t deletedFoldersAtStart = 0;
    int32_t processedAtStart = 0;
};

}  // namespace kv
