#pragma once
// ConflictPolicy says what COPY, MOVE and DECOMPRESS do when an output they
// are about to write already exists and is not identical to what would be
// written (same size and modification time), or when a folder stands where
// a file goes. The stored and command-line names are the same words.
// Identical outputs are skipped under every policy but kOverwrite, which
// rewrites every output. A folder is never replaced by a file: it fails the
// item, except under kKeepBoth (the file gets a free name) and kAsk (the
// item waits for a decision).
// Plain constants and functions of their arguments; thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/JobTypes.h"

namespace kv {

enum class ConflictPolicy : int32_t {
    kDefault = -1,          // the operation's default (see DefaultConflictPolicy)
    kOverwriteChanged = 0,  // replace unless size and time are equal
    kOverwrite = 1,         // always replace, identical outputs included
    kSkip = 2,              // keep the existing output
    kNewer = 3,             // replace only when the source is newer
    kKeepBoth = 4,          // the incoming file gets a free name beside the existing one
    kRenameOld = 5,         // the existing file is renamed aside to a free name first
    kAsk = 6,               // set the item aside until the user decides
};
constexpr int kConflictPolicyCount = 7;

// "overwrite-changed", "overwrite", "skip", "newer", "keep-both",
// "rename-old", "ask"; empty for kDefault and values out of range.
std::string_view ConflictPolicyName(ConflictPolicy policy);
// Exact parse of a name; nullopt for anything else.
std::optional<ConflictPolicy> ParseConflictPolicy(std::string_view name);
// Every name, joined with ", " (for messages that list the choices).
std::string ConflictPolicyNames();

// Whether an operation writes outputs that can meet existing files and so
// takes a policy: COPY, MOVE, DECOMPRESS.
bool TakesConflictPolicy(JobOperation operation);
// kOverwriteChanged for COPY and MOVE, kSkip for DECOMPRESS (never silent
// overwriting of extracted files), kOverwriteChanged otherwise.
ConflictPolicy DefaultConflictPolicy(JobOperation operation);
// policy, or the operation's default for kDefault.
ConflictPolicy EffectivePolicy(ConflictPolicy policy, JobOperation operation);

// A work-queue item can carry a decision already taken for it (an answer
// the user gave, or a free name chosen by kKeepBoth): bits 8-11 of its
// flags hold the policy plus one; 0 means none.
constexpr int32_t kItemDecisionMask = 0x0F00;
constexpr int32_t kItemDecisionShift = 8;
int32_t ItemDecisionBits(ConflictPolicy policy);
// The decision stored in item flags; kDefault when there is none.
ConflictPolicy ItemDecision(int32_t itemFlags);

}  // namespace kv
