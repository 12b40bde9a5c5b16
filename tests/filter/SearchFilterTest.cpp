/*
 * Tests how a filter text becomes patterns and how names are matched against them. SetFilter
 * splits the text on ";" into trimmed pieces and compiles each into a CWildcardPattern of literal,
 * "*" and "?" tokens, and in the cases shown a name passes when any one pattern matches the whole
 * name. The table of MatchCase rows fixes the matching rules: only ASCII letters fold, a star may
 * end at a later occurrence of its literal, and "?" takes one UTF-8 code point or one stray byte.
 * The plain tests fix splitting, token lists, activity and how a new text replaces the old
 * patterns. Each case builds its own filter or pattern, so no state passes between cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/SearchFilter.h"
#include "filter/WildcardPattern.h"

namespace kv {
namespace {

// One table row; caseSensitive is handed unchanged to Matches, so false means ASCII letters
// compare without case.
struct MatchCase {
    const char* filter;
    std::string name;
    bool caseSensitive;
    bool expected;
};

// Lets gtest print a failing row as its filter and name, with a note only when the match is
// case-sensitive.
std::ostream& operator<<(std::ostream& os, const MatchCase& c) {
    return os << "filter \"" << c.filter << "\" name \"" << c.name << "\""
              << (c.caseSensitive ? " (case-sensitive)" : "");
}

class SearchFilterMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SearchFilterMatchTest, MatchesWholeName) {
    const MatchCase& c = GetParam();
    CSearchFilter filter;
    filter.SetFilter(c.filter);
    EXPECT_EQ(filter.Matches(c.name, c.caseSensitive), c.expected);
}

// Pairs with "*a*a*a*a*b": 300 a's and no b must fail after every place each star could end has
// been tried, and appending one b must succeed.
const std::string kLongAs(300, 'a');

// Names with bytes such as \xFF or \xC3 are raw bytes that are not valid UTF-8. They check that a
// lone lead byte never joins a following continuation byte, and that broken sequences count one
// byte per "?".
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFilterMatchTest,
    ::testing::Values(
        // Several patterns, blank after the separator, case folding.
        MatchCase{"*.jpg; *.png", "A.JPG", false, true},
        MatchCase{"*.jpg; *.png", "b.png", false, true},
        MatchCase{"*.jpg; *.png", "c.jpeg", false, false},
        MatchCase{"*.jpg; *.png", "A.JPG", true, false},
        // Without wildcards only the whole name matches.
        MatchCase{"readme", "README", false, true}, MatchCase{"readme", "readme.txt", false, false},
        MatchCase{"readme", "my readme", false, false}, MatchCase{"readme", "README", true, false},
        // Stars between literals.
        MatchCase{"a*b*c", "aXbYc", false, true}, MatchCase{"a*b*c", "abc", false, true},
        MatchCase{"a*b*c", "abcX", false, false},
        // A later occurrence of the literal after a star is tried too.
        MatchCase{"*.txt", "a.txt.txt", false, true}, MatchCase{"*.txt", "a.txt.doc", false, false},
        MatchCase{"*.txt", ".txt", false, true}, MatchCase{"*a*a*a*a*b", kLongAs, false, false},
        MatchCase{"*a*a*a*a*b", kLongAs + "b", false, true},
        // "?" takes exactly one character.
        MatchCase{"?", "x", false, true}, MatchCase{"?", "", false, false},
        MatchCase{"?", "xy", false, false}, MatchCase{"??", "x", false, false},
        MatchCase{"??", "xy", false, true}, MatchCase{"a?", "a", false, false},
        MatchCase{"?b?", "abc", false, true},
        // Runs of stars are one star and match every name.
        MatchCase{"**", "anything.at.all", false, true}, MatchCase{"**", "", false, true},
        MatchCase{"a**b", "aXYb", false, true},
        // A star may take characters before a following "?".
        MatchCase{"*?", "a", false, true}, MatchCase{"*?", "abc", false, true},
        MatchCase{"*?", "", false, false}, MatchCase{"*?x", "abx", false, true},
        MatchCase{"*?x", "ax", false, true}, MatchCase{"*?x", "x", false, false},
        MatchCase{"*?x", "abxy", false, false}, MatchCase{"*??", "a", false, false},
        MatchCase{"a*?c", "abbbc", false, true},
        // Blanks inside a pattern are significant.
        MatchCase{"my file*", "my file 1.txt", false, true},
        MatchCase{"my file*", "myfile.txt", false, false},
        // Only ASCII letters fold.
        MatchCase{"é*", "élan", false, true}, MatchCase{"é*", "Élan", false, false},
        MatchCase{"STRASSE", "straße", false, false},
        // Splitting: pieces before a separator are kept even when empty, the
        // one after the last only when not empty.
        MatchCase{";", "", false, false}, MatchCase{";", "a", false, false},
        MatchCase{";*.txt", "a.txt", false, true}, MatchCase{"*.txt;;*.doc", "a.doc", false, true},
        MatchCase{"*.txt;", "a.txt", false, true}, MatchCase{"*.txt; ", "x", false, false},
        // Trimming removes blanks only; tabs belong to the pattern.
        MatchCase{"   a.txt   ", "a.txt", false, true}, MatchCase{"\ta.txt", "a.txt", false, false},
        MatchCase{"\ta.txt", "\ta.txt", false, true}, MatchCase{"*.txt\t", "a.txt", false, false},
        MatchCase{"  *.txt ;  *.doc", "a.doc", false, true},
        // UTF-8: "?" takes one code point, however many bytes it has.
        MatchCase{"?", "é", false, true}, MatchCase{"??", "é", false, false},
        MatchCase{"a?c", "aéc", false, true}, MatchCase{"a??c", "aéc", false, false},
        MatchCase{"?", "\xF0\x9F\x98\x80", false, true},  // U+1F600
        MatchCase{"*?.txt", "日本.txt", false, true},
        // A lone lead byte in the pattern never matches part of a sequence.
        MatchCase{"*\xC3", "a\xC3\xA9", false, false},
        MatchCase{"a\xC3*", "a\xC3\xA9", false, false},
        // Bytes outside valid sequences are one character each.
        MatchCase{"?", "\xFF", false, true}, MatchCase{"?", "\xFF\xFE", false, false},
        MatchCase{"??", "\xE2\x82", false, true},  // truncated sequence
        MatchCase{"?", "\xE2\x82", false, false},
        MatchCase{"??", "\xC0\xAF", false, true},  // overlong "/"
        MatchCase{"*\xFF", "ab\xFF", false, true},
        MatchCase{"a?b",
                  "a\xFF"
                  "b",
                  false, true}));

// Activity follows the raw text alone: ";" and " " are active even though they trim to empty
// patterns. A blank text does not even match a blank name, and a default filter matches nothing.
TEST(SearchFilterTest, ActiveWheneverTextIsNotEmpty) {
    CSearchFilter filter;
    EXPECT_FALSE(filter.IsActive());
    EXPECT_FALSE(filter.Matches("a.txt"));

    filter.SetFilter(";");
    EXPECT_TRUE(filter.IsActive());
    EXPECT_EQ(filter.Text(), ";");

    // The blank trims away, leaving an empty pattern that does not match " ".
    filter.SetFilter(" ");
    EXPECT_TRUE(filter.IsActive());
    EXPECT_FALSE(filter.Matches(" "));

    // An empty text makes the filter inactive again, and Text reports it as empty.
    filter.SetFilter("");
    EXPECT_FALSE(filter.IsActive());
    EXPECT_EQ(filter.Text(), "");
}

// A second SetFilter drops the first text's patterns instead of adding to them.
TEST(SearchFilterTest, SetFilterReplacesOldPatterns) {
    CSearchFilter filter;
    filter.SetFilter("*.txt");
    ASSERT_TRUE(filter.Matches("a.txt"));
    filter.SetFilter("*.doc");
    EXPECT_FALSE(filter.Matches("a.txt"));
    EXPECT_TRUE(filter.Matches("a.doc"));
    EXPECT_EQ(filter.Text(), "*.doc");
}

// A piece after the last ";" is kept only when its untrimmed text is not empty. So "a;" gives one
// pattern, while "a; " gives a second one that trims to "". An empty text still yields one empty
// pattern, and trimming leaves the tab in "b\t".
TEST(SearchFilterTest, SplitsIntoTrimmedPieces) {
    struct Case {
        const char* text;
        std::vector<std::vector<std::string>> tokens;  // per pattern
    };
    const Case cases[] = {
        {"a", {{"a"}}},
        {"", {{""}}},
        {";", {{""}}},
        {";;", {{""}, {""}}},
        {";a", {{""}, {"a"}}},
        {"a;", {{"a"}}},
        {"a; ", {{"a"}, {""}}},
        {" a ; b\t", {{"a"}, {"b\t"}}},
        {"*.jpg; *.png", {{"*", ".jpg"}, {"*", ".png"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CSearchFilter filter;
        filter.SetFilter(c.text);
        std::vector<std::vector<std::string>> got;
        // Patterns come back in the order of the text, so got lines up with c.tokens pattern by
        // pattern.
        for (const CWildcardPattern& pattern : filter.Patterns()) got.push_back(pattern.Tokens());
        EXPECT_EQ(got, c.tokens);
    }
}

// Literal runs stay single tokens, multibyte letters included, and a run of stars collapses to one
// "*" token. Empty text makes Compile return false yet still leaves one empty token.
TEST(WildcardPatternTest, CompilesIntoTokens) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
        bool compiled;
    };
    const Case cases[] = {
        {"plain name.txt", {"plain name.txt"}, true},
        {"", {""}, false},
        {"a*b?c", {"a", "*", "b", "?", "c"}, true},
        {"***x", {"*", "x"}, true},
        {"a**", {"a", "*"}, true},
        {"*?*", {"*", "?", "*"}, true},
        {"??", {"?", "?"}, true},
        {"é?ü", {"é", "?", "ü"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CWildcardPattern pattern;
        EXPECT_EQ(pattern.Compile(c.text), c.compiled);
        EXPECT_EQ(pattern.Tokens(), c.tokens);
    }
}

// Compiling again clears the "*.txt" tokens, so only "x?" decides matches afterwards.
TEST(WildcardPatternTest, RecompileDropsOldTokens) {
    CWildcardPattern pattern;
    pattern.Compile("*.txt");
    pattern.Compile("x?");
    EXPECT_EQ(pattern.Tokens(), (std::vector<std::string>{"x", "?"}));
    EXPECT_FALSE(pattern.Matches("a.txt", false));
    EXPECT_TRUE(pattern.Matches("xy", false));
}

// Unlike "**", which matches "", a pattern that was never compiled rejects even the empty name.
TEST(WildcardPatternTest, UncompiledPatternMatchesNothing) {
    CWildcardPattern pattern;
    EXPECT_FALSE(pattern.Matches("", false));
    EXPECT_FALSE(pattern.Matches("a", false));
}

}  // namespace
}  // namespace kv
