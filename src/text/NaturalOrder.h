#pragma once
// The order in which names are shown and worked on: the natural order people
// read and file managers show. Runs of ASCII digits compare by their value
// ("IMG_2" before "IMG_10"), the text between them code point by code point
// without regard to case (ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic letters are folded; other scripts have no case to fold), and a
// number comes before text at the same place. The same for every locale, so
// a job numbers its files the same wherever it runs. Names equal that way
// ("a" and "A", "7" and "007") are ordered by their bytes, so the order is
// total and stable. Bytes that are not UTF-8 sort after every character, by
// their value.
//
// Pure functions; thread-safe.

#include <string>
#include <string_view>

namespace kv {

// Negative, zero or positive as a comes before, with or after b. Zero only
// for equal byte strings.
int CompareNaturally(std::string_view a, std::string_view b);

inline bool NaturallyBefore(std::string_view a, std::string_view b) {
    return CompareNaturally(a, b) < 0;
}

// A sort key of name: two names' keys compare by their bytes as the names
// compare naturally, but for the bytes that decide between names equal that
// way (compare the names themselves then). For sorting many names: a key is
// made once per name, and its comparison is a memcmp.
std::string NaturalKey(std::string_view name);

}  // namespace kv
