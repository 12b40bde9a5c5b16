#pragma once
// CFileItem is one entry of a job's work queue: a folder or file still to do,
// with its progress. Owned by the executor's queue; confined to the worker
// thread while a job runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/JobTypes.h"

namespace kv {

enum class QueueItemState : int32_t {
    ITEM_NEW = 0,      // stored as "NEW"
    ITEM_PARTIAL = 1,  // stored as "PARTIAL"
    ITEM_DONE = 2,     // stored as "DONE"
};

std::string_view QueueItemStateName(int32_t state);
std::string_view QueueItemStateName(QueueItemState state);
std::optional<QueueItemState> ParseQueueItemState(std::string_view name);

// Bit 0 of CFileItem::flags: the item (or a folder above it) matched the filter.
constexpr int32_t kItemMatched = 0x1;
// Bit 1: the item's outputs are written and closed but not yet checked
// against the source (verification after copy). A run that finds it verifies
// the outputs instead of taking them as done by their size and time.
constexpr int32_t kItemUnverified = 0x2;

struct CFileItem {
    int32_t id = 0;
    int32_t parent = 0;
    std::string source;
    std::string target;
    QueueItemState state = QueueItemState::ITEM_NEW;
    JobOperation operation = JobOperation::COPY;
    int64_t bytes = 0;
    int64_t total = 0;
    int32_t files = 0;
    int32_t folders = 0;
    int32_t sequence = 0;
    int32_t flags = 0;
    CFileItem* parentLink = nullptr;  // not owned, never stored
    // The item came from a saved work-queue file, so a run may already have
    // done its work before it was killed; never stored.
    bool loaded = false;

    // Number of parent links above the item.
    int Depth() const;
};

}  // namespace kv
