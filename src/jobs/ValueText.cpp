/*
 * Parses a number from the front of a text by hand so that overflow saturates instead of failing.
 * ParseInt32 reads the 64-bit value and clamps it to its own range.
 */
#include "jobs/ValueText.h"

#include <limits>

namespace kv {

int64_t ParseInt64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so that INT64_MIN is reachable.
    int64_t value = 0;
    const int64_t min = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // This check stops before value * 10 - digit would pass INT64_MIN. For
        // "9223372036854775808" the last step starts at -922337203685477580, which equals (min +
        // 8) / 10, so it passes and lands on min; a positive text then saturates to INT64_MAX
        // below.
        if (value < (min + digit) / 10) {
            value = min;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == min) return std::numeric_limits<int64_t>::max();
    return -value;
}

int32_t ParseInt32(std::string_view text) {
    int64_t v = ParseInt64(text);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace kv
