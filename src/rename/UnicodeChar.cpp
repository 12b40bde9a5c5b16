/*
 * Answers letter, digit and case questions for one code point. ASCII values are settled by
 * arithmetic, and all others by a binary search over tables from UnicodeCharTables.inc, which
 * upper_bound needs sorted by first code point. InRanges and MapCase each pick the last entry
 * whose first code point is not above c.
 */
#include "rename/UnicodeChar.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace kv {

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Code points first, first + stride, ... up to last map to code point + delta.
struct CaseRun {
    char32_t first;
    char32_t last;
    int32_t delta;
    int32_t stride;
};

#include "rename/UnicodeCharTables.inc"

template <size_t N>
bool InRanges(const CodePointRange (&ranges)[N], char32_t c) {
    // The last range whose first code point is not above c.
    const auto next =
        std::upper_bound(std::begin(ranges), std::end(ranges), c,
                         [](char32_t v, const CodePointRange& r) { return v < r.first; });
    // When next is the first entry, c lies below every range; otherwise c must also not pass that
    // range's last code point.
    return next != std::begin(ranges) && c <= std::prev(next)->last;
}

template <size_t N>
char32_t MapCase(const CaseRun (&runs)[N], char32_t c) {
    const auto next = std::upper_bound(std::begin(runs), std::end(runs), c,
                                       [](char32_t v, const CaseRun& r) { return v < r.first; });
    if (next == std::begin(runs)) return c;
    const CaseRun& run = *std::prev(next);
    // A run with stride 2 from 0x100 maps 0x100 and 0x102, and leaves 0x101 as it is.
    if (c > run.last || (c - run.first) % static_cast<char32_t>(run.stride) != 0) return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + run.delta);
}

}  // namespace

bool CUnicodeChar::IsLetter(char32_t c) {
    // OR-ing 0x20 folds A-Z onto a-z, so one check covers both cases; no other ASCII value lands
    // in a-z this way.
    if (c < 0x80) return (c | 0x20) >= U'a' && (c | 0x20) <= U'z';
    return InRanges(kLetters, c);
}

bool CUnicodeChar::IsDigit(char32_t c) {
    if (c < 0x80) return c >= U'0' && c <= U'9';
    return InRanges(kDigits, c);
}

char32_t CUnicodeChar::ToUpper(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') ? c - 0x20 : c;
    return MapCase(kToUpper, c);
}

char32_t CUnicodeChar::ToLower(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
    return MapCase(kToLower, c);
}

}  // namespace kv
