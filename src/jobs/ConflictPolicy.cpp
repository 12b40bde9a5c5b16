/*
 * Maps each conflict policy to and from its stored name, chooses an operation's default policy,
 * and packs a policy into work-queue item flags and back. kNames is indexed by the enum's numeric
 * value, so its order must follow the enum.
 */
#include "jobs/ConflictPolicy.h"

#include <array>

namespace kv {

namespace {

constexpr std::array<std::string_view, kConflictPolicyCount> kNames = {
    "overwrite-changed", "overwrite", "skip", "newer", "keep-both", "rename-old", "ask"};

}  // namespace

std::string_view ConflictPolicyName(ConflictPolicy policy) {
    const int32_t index = static_cast<int32_t>(policy);
    if (index < 0 || index >= kConflictPolicyCount) return {};
    return kNames[static_cast<size_t>(index)];
}

std::optional<ConflictPolicy> ParseConflictPolicy(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        // The matching index is cast straight back to the enum, so this relies on the same order.
        // Matching is exact: "Skip" or " skip" gives nullopt.
        if (kNames[i] == name) return static_cast<ConflictPolicy>(i);
    }
    return std::nullopt;
}

std::string ConflictPolicyNames() {
    std::string text;
    for (std::string_view name : kNames) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

bool TakesConflictPolicy(JobOperation operation) {
    return operation == JobOperation::COPY || operation == JobOperation::MOVE ||
           operation == JobOperation::DECOMPRESS;
}

ConflictPolicy DefaultConflictPolicy(JobOperation operation) {
    return operation == JobOperation::DECOMPRESS ? ConflictPolicy::kSkip
                                                 : ConflictPolicy::kOverwriteChanged;
}

ConflictPolicy EffectivePolicy(ConflictPolicy policy, JobOperation operation) {
    const int32_t index = static_cast<int32_t>(policy);
    // Not only kDefault but any value outside 0..6 falls back to the operation's default.
    if (index < 0 || index >= kConflictPolicyCount) return DefaultConflictPolicy(operation);
    return policy;
}

int32_t ItemDecisionBits(ConflictPolicy policy) {
    const int32_t index = static_cast<int32_t>(policy);
    if (index < 0 || index >= kConflictPolicyCount) return 0;
    // Stored plus one so that zero means no decision: kSkip (2) gives 3 << 8 = 0x300.
    return (index + 1) << kItemDecisionShift;
}

ConflictPolicy ItemDecision(int32_t itemFlags) {
    // Other flag bits are masked off, so flags 0x301 give 3, which maps back to kSkip. A value of
    // 0 or one above 7 yields kDefault.
    const int32_t value = (itemFlags & kItemDecisionMask) >> kItemDecisionShift;
    if (value < 1 || value > kConflictPolicyCount) return ConflictPolicy::kDefault;
    return static_cast<ConflictPolicy>(value - 1);
}

}  // namespace kv
