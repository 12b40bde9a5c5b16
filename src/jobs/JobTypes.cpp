/*
 * Maps operations, job states and queue item states to their stored names and back, by position in
 * constant tables: index i names enumerator value i. A file item's full paths are built by walking
 * its parent links. Resolve folds those paths into the item itself, so that afterwards it no
 * longer needs its parent.
 */
#include "jobs/JobTypes.h"

#include <array>

#include "jobs/FileItem.h"
#include "platform/Path.h"

namespace kv {

namespace {

// Position must match the JobOperation value; reordering this table would change what every stored
// operation name means.
constexpr std::array<std::string_view, kJobOperationCount> kOperationNames = {
    "COPY",    "MOVE",    "DELETE",   "CLEAN",      "SHRINK",      "RENAME",
    "ENCRYPT", "DECRYPT", "COMPRESS", "DECOMPRESS", "ENCRYPTNAME", "DECRYPTNAME"};

constexpr std::array<std::string_view, 5> kStateNames = {"NEW", "SCHEDULED", "PAUSED", "ERROR",
                                                         "FINISHED"};

constexpr std::array<std::string_view, 3> kItemStateNames = {"NEW", "PARTIAL", "DONE"};

template <size_t N>
std::optional<int> IndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<int>(i);
    }
    return std::nullopt;
}

}  // namespace

std::string_view OperationName(int32_t operation) {
    // The range check turns any value outside the table, for instance a number read from storage,
    // into an empty view instead of reading past the array.
    if (operation < 0 || operation >= kJobOperationCount) return {};
    return kOperationNames[static_cast<size_t>(operation)];
}

std::string_view StateName(int32_t state) {
    if (state < 0 || state >= static_cast<int32_t>(kStateNames.size())) return {};
    return kStateNames[static_cast<size_t>(state)];
}

std::string_view OperationName(JobOperation operation) {
    return OperationName(static_cast<int32_t>(operation));
}

std::string_view StateName(JobState state) {
    return StateName(static_cast<int32_t>(state));
}

std::optional<JobOperation> ParseOperation(std::string_view name) {
    auto i = IndexOf(kOperationNames, name);
    if (!i) return std::nullopt;
    return static_cast<JobOperation>(*i);
}

std::optional<JobState> ParseState(std::string_view name) {
    auto i = IndexOf(kStateNames, name);
    if (!i) return std::nullopt;
    return static_cast<JobState>(*i);
}

std::string_view QueueItemStateName(int32_t state) {
    if (state < 0 || state >= static_cast<int32_t>(kItemStateNames.size())) return {};
    return kItemStateNames[static_cast<size_t>(state)];
}

std::string_view QueueItemStateName(QueueItemState state) {
    return QueueItemStateName(static_cast<int32_t>(state));
}

std::optional<QueueItemState> ParseQueueItemState(std::string_view name) {
    auto i = IndexOf(kItemStateNames, name);
    if (!i) return std::nullopt;
    return static_cast<QueueItemState>(*i);
}

std::string CFileItem::SourcePath() const {
    // A named item stores only its own name; its full source path is its parent's full path,
    // worked out recursively, joined with that name.
    if (!named || parentLink == nullptr) return source;
    return path::Join(parentLink->SourcePath(), source);
}

std::string CFileItem::TargetPath() const {
    if (!named || parentLink == nullptr) return target;
    const std::string folder = parentLink->TargetPath();
    // An empty parent target gives an empty target rather than a bare relative name.
    return folder.empty() ? std::string() : path::Join(folder, source);
}

void CFileItem::Resolve() {
    if (!named) return;
    // The full source is computed before anything is changed: TargetPath reads source as the
    // item's own name, so replacing source first would join the whole path onto the parent target.
    std::string whole = SourcePath();
    target = TargetPath();
    source = std::move(whole);
    named = false;
}

int CFileItem::Depth() const {
    int depth = 0;
    // Counts the links up to the root; an item without a parent has depth 0.
    for (const CFileItem* p = parentLink; p != nullptr; p = p->parentLink) ++depth;
    return depth;
}

}  // namespace kv
