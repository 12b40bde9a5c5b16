/*
 * Maps the words users type for an operation to a JobOperation through one constant table, which
 * both the word list and the parser read.
 */
#include "jobs/OperationWord.h"

namespace kv {

namespace {

// Two words may name one operation ("decompress" and "extract"), so the table is not a one-to-one
// map.
constexpr OperationWord kOperationWords[] = {
    {"copy", JobOperation::COPY},
    {"move", JobOperation::MOVE},
    {"delete", JobOperation::DELETE},
    {"clean", JobOperation::CLEAN},
    {"shrink", JobOperation::SHRINK},
    {"rename", JobOperation::RENAME},
    {"encrypt", JobOperation::ENCRYPT},
    {"decrypt", JobOperation::DECRYPT},
    {"compress", JobOperation::COMPRESS},
    {"decompress", JobOperation::DECOMPRESS},
    {"extract", JobOperation::DECOMPRESS},
    {"encrypt-name", JobOperation::ENCRYPTNAME},
    {"decrypt-name", JobOperation::DECRYPTNAME},
};

}  // namespace

std::span<const OperationWord> OperationWords() {
    return kOperationWords;
}

std::optional<JobOperation> OperationFromWord(std::string_view word) {
    // Exact, case-sensitive comparison in table order; "Copy" names nothing.
    for (const OperationWord& entry : kOperationWords)
        if (word == entry.word) return entry.operation;
    return std::nullopt;
}

}  // namespace kv
