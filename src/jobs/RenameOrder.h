#pragma once
// RenameOrder is the order in which a RENAME job numbers the files of each
// folder: by name (the natural order people read, the default), by
// modification time, by size or by the date a photo was taken (photos
// without one by their modification time). The flag RENAME_DESCENDING turns
// the key around; files with equal keys always follow in natural name order,
// so the order is total and a preview lists what the run then does.
// Plain constants and pure functions; thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

enum class RenameOrder : int32_t {
    kName = 0,
    kModified = 1,
    kSize = 2,
    kTaken = 3,
};
constexpr int kRenameOrderCount = 4;

// The stored and command-line names ("name", "modified", "size", "taken");
// the empty view for values out of range.
std::string_view RenameOrderName(RenameOrder order);
// Exact parse of a name; nullopt for anything else.
std::optional<RenameOrder> ParseRenameOrder(std::string_view name);
// "name, modified, size, taken", for usage texts.
std::string RenameOrderNames();

}  // namespace kv
