/*
 * Converts RenameOrder values to their stored names and back through kNames, where the index
 * equals the enumerator's value.
 */
#include "jobs/RenameOrder.h"

#include <array>

namespace kv {

namespace {

constexpr std::array<std::string_view, kRenameOrderCount> kNames = {"name", "modified", "size",
                                                                    "taken"};

}  // namespace

std::string_view RenameOrderName(RenameOrder order) {
    const int32_t index = static_cast<int32_t>(order);
    // Values outside 0 to 3 give the empty view, not a read past the table.
    if (index < 0 || index >= kRenameOrderCount) return {};
    return kNames[static_cast<size_t>(index)];
}

std::optional<RenameOrder> ParseRenameOrder(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<RenameOrder>(i);
    }
    return std::nullopt;
}

std::string RenameOrderNames() {
    std::string text;
    // Joined with ", " in table order, so usage texts list them as stored.
    for (std::string_view name : kNames) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace kv
