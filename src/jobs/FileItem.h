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

enum class QueueItemState : uint8_t {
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
    // The whole paths; while `named`, source holds only the item's name and
    // target is empty (see SourcePath, TargetPath, Resolve).
    std::string source;
    std::string target;
    int64_t bytes = 0;
    int64_t total = 0;
    int32_t files = 0;
    int32_t folders = 0;
    int32_t sequence = 0;
    int32_t flags = 0;
    // The small fields sit together: a queue holds one item per entry.
    JobOperation operation = JobOperation::COPY;
    QueueItemState state = QueueItemState::ITEM_NEW;
    // The item came from a saved work-queue file, so a run may already have
    // done its work before it was killed; never stored.
    bool loaded = false;
    // A folder's child waiting in the queue keeps only its name: its paths
    // are the folder's joined with it, made whole when its turn comes
    // (Resolve), so a queue of many files holds no path twice. The parent
    // link must then be set and lead to an item with whole paths. Never
    // stored: queue files and journals get the whole paths (or the name in
    // the journal's own derived form).
    bool named = false;
    CFileItem* parentLink = nullptr;  // not owned, never stored

    // Number of parent links above the item.
    int Depth() const;
    // The whole source and target paths, whether named or not.
    std::string SourcePath() const;
    std::string TargetPath() const;
    // Turns a named item into one with whole paths.
    void Resolve();
};

}  // namespace kv
