#pragma once
// The words by which both command lines name an operation: `kestrovane-cli
// add WORD` and `kestrovane --new-job WORD` (what the file managers' menus
// call). One table, so that the two never drift apart.
//
// Constant data; thread-safe.

#include <optional>
#include <span>
#include <string_view>

#include "jobs/JobTypes.h"

namespace kv {

struct OperationWord {
    const char* word;
    JobOperation operation;
};

// Every word, in the order a usage text lists them; "extract" (the file
// managers' "Extract here") reads as DECOMPRESS.
std::span<const OperationWord> OperationWords();

// The operation WORD names; none when it names none.
std::optional<JobOperation> OperationFromWord(std::string_view word);

}  // namespace kv
