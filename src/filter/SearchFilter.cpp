/*
 * Splits the filter text into pieces and compiles each into a wildcard pattern; a name is then
 * tried against the patterns in piece order, and the first match ends the search.
 */
#include "filter/SearchFilter.h"

namespace kv {

namespace {

std::string_view TrimBlanks(std::string_view piece) {
    const size_t first = piece.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = piece.find_last_not_of(' ');
    // Example: "  *.jpg " gives first 2 and last 6, so substr(2, 5) is "*.jpg".
    return piece.substr(first, last - first + 1);
}

}  // namespace

void CSearchFilter::SetFilter(std::string_view text) {
    patterns_.clear();
    text_.assign(text);

    // The pieces view the caller's text and are valid only during this call; Compile copies what
    // each pattern keeps.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t separator = text.find(';', start);
        if (separator == std::string_view::npos) {
            // The tail after the last separator counts only when not empty;
            // a text without any separator is one piece, even when empty.
            const std::string_view tail = text.substr(start);
            if (!tail.empty() || start == 0) pieces.push_back(tail);
            break;
        }
        // Example: "a;;b" gives "a", "" and "b"; "a;" gives only "a", since its empty tail has
        // start 2.
        pieces.push_back(text.substr(start, separator - start));
        start = separator + 1;
    }

    patterns_.reserve(pieces.size());
    for (std::string_view piece : pieces) {
        CWildcardPattern pattern;
        pattern.Compile(TrimBlanks(piece));
        patterns_.push_back(std::move(pattern));
    }
}

bool CSearchFilter::Matches(std::string_view name, bool caseSensitive) const {
    for (const CWildcardPattern& pattern : patterns_) {
        if (pattern.Matches(name, caseSensitive)) return true;
    }
    return false;
}

}  // namespace kv
