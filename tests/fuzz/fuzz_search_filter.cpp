// The search filter of a job: filter text and a name from the input (split
// at the first line feed). The filter's answer is compared with a plain
// dynamic-programming matcher over the same code points: pieces split at
// ";", blanks trimmed, "?" one code point, "*" any run, ASCII letters folded
// when not case-sensitive, an empty piece matching nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "filter/SearchFilter.h"
#include "filter/WildcardPattern.h"
#include "rename/Utf8Text.h"

namespace {

// One element of a pattern: a literal code point (kChar), "?" (kAny) or "*" (kStar); c is only
// used for kChar.
struct Unit {
    enum Kind { kChar, kAny, kStar } kind;
    char32_t c;
};

// Cuts the pattern at the bytes "?" and "*" and decodes each literal run between them as a whole,
// so a multi-byte character stays one unit: "a?é*" gives kChar a, kAny, kChar é, kStar.
std::vector<Unit> Units(std::string_view pattern) {
    std::vector<Unit> units;
    std::string literal;
    auto flush = [&] {
        for (char32_t c : kv::CUtf8Text::Decode(literal)) units.push_back({Unit::kChar, c});
        literal.clear();
    };
    for (char c : pattern) {
        if (c == '?' || c == '*') {
            flush();
            units.push_back({c == '?' ? Unit::kAny : Unit::kStar, 0});
        } else {
            literal.push_back(c);
        }
    }
    flush();
    return units;
}

// Upper-cases only ASCII a to z; every other code point comes back unchanged.
char32_t Fold(char32_t c) {
    return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
}

// Dynamic programming over the units. An empty pattern matches nothing. For "a*" on "ab", can goes
// from [1,0,0] to [0,1,0] after "a", then to [0,1,1] after "*", so can[2] is true.
bool ReferenceMatch(std::string_view pattern, std::string_view nameText, bool caseSensitive) {
    if (pattern.empty()) return false;
    const std::vector<Unit> units = Units(pattern);
    const std::u32string name = kv::CUtf8Text::Decode(nameText);
    // can[j]: the units so far match name[0, j).
    std::vector<char> can(name.size() + 1, 0), next(name.size() + 1, 0);
    can[0] = 1;
    for (const Unit& u : units) {
        // Cleared each round, since a kChar or kAny unit only writes entries where j > 0 and can[j
        // - 1] holds.
        std::fill(next.begin(), next.end(), 0);
        for (size_t j = 0; j <= name.size(); ++j) {
            if (u.kind == Unit::kStar) {
                // next[j - 1] was already set in this same pass, so one star takes in a run of any
                // length, including none.
                next[j] = can[j] || (j > 0 && next[j - 1]);
            } else if (j > 0 && can[j - 1]) {
                const char32_t c = name[j - 1];
                next[j] = u.kind == Unit::kAny || (caseSensitive ? c == u.c : Fold(c) == Fold(u.c));
            }
        }
        can.swap(next);
    }
    return can[name.size()] != 0;
}

// Only spaces are trimmed; tabs and other blanks stay in the piece.
std::string_view Trim(std::string_view piece) {
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    return piece;
}

// The filter matches if any piece between ";" matches. A trailing ";" leaves an empty last piece,
// which matches nothing.
bool ReferenceFilter(std::string_view filter, std::string_view name, bool caseSensitive) {
    size_t start = 0;
    for (;;) {
        const size_t separator = filter.find(';', start);
        const std::string_view piece =
            filter.substr(start, separator == std::string_view::npos ? std::string_view::npos
                                                                     : separator - start);
        if (ReferenceMatch(Trim(piece), name, caseSensitive)) return true;
        if (separator == std::string_view::npos) return false;
        start = separator + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> fields =
        kv::fuzz::SplitFields(kv::fuzz::AsText(data, size), "\n", 2);
    const std::string_view filterText = fields[0];
    const std::string_view name = fields[1];

    kv::CSearchFilter filter;
    filter.SetFilter(filterText);
    for (bool caseSensitive : {false, true}) {
        // An inactive filter counts as no match, just as an empty filter text does on the
        // reference side.
        const bool matches = filter.IsActive() && filter.Matches(name, caseSensitive);
        kv::fuzz::Check(
            matches == (!filterText.empty() && ReferenceFilter(filterText, name, caseSensitive)),
            caseSensitive ? "case-sensitive filter answer differs" : "filter answer differs",
            filterText);
    }
    // The whole text goes in as one pattern, not split at ";" or trimmed, and is checked
    // case-sensitively only.
    kv::CWildcardPattern single;
    single.Compile(filterText);
    kv::fuzz::Check(single.Matches(name, true) == ReferenceMatch(filterText, name, true),
                    "single pattern answer differs", filterText);
    return 0;
}
