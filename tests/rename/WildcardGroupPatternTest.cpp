#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rename/WildcardGroupPattern.h"

namespace kv {
namespace {

TEST(WildcardGroupPatternTest, ParsesOrRejectsTemplates) {
    struct Case {
        const char* text;
        bool valid;
        int groups;
    };
    const Case cases[] = {
        {"<&>_<*>-<#>.jpg", true, 3},
        // The presets of the rename options page.
        {"<&>-<#>.<*>", true, 3},
        {"<&>_<#>.<*>", true, 3},
        {"<&> <#>.<*>", true, 3},
        {"<&><#>.<*>", true, 3},
        // Letters and digits may follow "<*>" and each other.
        {"<*><&>", true, 2},
        {"<*><#>", true, 2},
        {"<&><#>", true, 2},
        {"<#><&>", true, 2},
        {"<*><&><#>", true, 3},
        // Literal text between two wildcards lifts the adjacency rule.
        {"<*>.<*>", true, 2},
        {"<&>a<&>", true, 2},
        {"<#>-<*>", true, 2},
        // Text alone: a valid template without groups; ">" alone is literal.
        {"README", true, 0},
        {"a>b", true, 0},
        {"é<&>日本", true, 1},
        // Rejected.
        {"", false, 0},
        {"<&><&>", false, 0},
        {"<#><#>", false, 0},
        {"<*><*>", false, 0},
        {"<&><*>", false, 0},
        {"<#><*>", false, 0},
        {"x<*><&><*>", false, 0},
        {"<>", false, 0},
        {"<**>", false, 0},
        {"<?>", false, 0},
        {"<x>", false, 0},
        {"<*", false, 0},
        {"a<b", false, 0},
        {"<<*>", false, 0},
        {"<*>.<", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CWildcardGroupPattern pattern;
        EXPECT_EQ(pattern.SetPattern(c.text), c.valid);
        EXPECT_EQ(pattern.GroupCount(), c.groups);
        EXPECT_EQ(pattern.Pattern(), c.valid ? c.text : "");
        if (!c.valid) {
            EXPECT_TRUE(pattern.Elements().empty());
        }
    }
}

TEST(WildcardGroupPatternTest, SplitsIntoElements) {
    using K = CWildcardGroupPattern::PatternElementKind;
    CWildcardGroupPattern pattern;
    ASSERT_TRUE(pattern.SetPattern("<&>_<*>-<#>.jpg"));
    const auto& e = pattern.Elements();
    ASSERT_EQ(e.size(), 6u);
    const K kinds[] = {K::ALPHA, K::TEXT, K::ANY, K::TEXT, K::DIGITS, K::TEXT};
    const char* texts[] = {"", "_", "", "-", "", ".jpg"};
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].kind, kinds[i]) << i;
        EXPECT_EQ(e[i].text, texts[i]) << i;
    }
}

struct MatchCase {
    const char* pattern;
    std::string name;
    bool matched;
    std::vector<std::string> groups;
};

std::ostream& operator<<(std::ostream& os, const MatchCase& c) {
    return os << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
}

class WildcardGroupMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardGroupMatchTest, MatchesWholeNameAndCapturesGroups) {
    const MatchCase& c = GetParam();
    CWildcardGroupPattern pattern;
    ASSERT_TRUE(pattern.SetPattern(c.pattern));
    EXPECT_EQ(pattern.Match(c.name, false), c.matched);
    EXPECT_EQ(pattern.Groups(), c.groups);
}

const std::string kManyAs(250, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardGroupMatchTest,
    ::testing::Values(
        // The worked example; literal text ignores ASCII case.
        MatchCase{"<&>_<*>-<#>.jpg", "abc_x2z-001.jpg", true, {"abc", "x2z", "001"}},
        MatchCase{"<&>_<*>-<#>.jpg", "ABC_x2z-001.JPG", true, {"ABC", "x2z", "001"}},
        // Group 1 would hold a digit, and the first "_" is the only candidate.
        MatchCase{"<&>_<*>-<#>.jpg", "ab1_x-001.jpg", false, {}},
        MatchCase{"<&>-<#>.<*>", "photo-012.JPG", true, {"photo", "012", "JPG"}},
        // "<*>" is as short as possible, but the whole name must be covered.
        MatchCase{"<*>.<*>", "archive.tar.gz", true, {"archive", "tar.gz"}},
        MatchCase{"<*>.txt", "a.txt.txt", true, {"a.txt"}},
        MatchCase{"<*>.txt", "a.txt.doc", false, {}}, MatchCase{"<*>", "", true, {""}},
        MatchCase{"<*>", "any name.x", true, {"any name.x"}}, MatchCase{"a<*>", "A", true, {""}},
        // A last letter or digit run takes the rest and is never empty.
        MatchCase{"<&><#>", "abc123", true, {"abc", "123"}},
        MatchCase{"<&><#>", "abc123x", false, {}}, MatchCase{"<&>", "", false, {}},
        MatchCase{"<#>", "", false, {}}, MatchCase{"<&>", "ab1", false, {}},
        MatchCase{"x<#>", "x", false, {}},
        // Runs after "<*>" grow a character at a time, then start later.
        MatchCase{"<*><#>", "a1b2", true, {"a1b", "2"}},
        MatchCase{"<*><#>", "ab12", true, {"ab", "12"}},
        MatchCase{"<*><&>", "12ab", true, {"12", "ab"}},
        MatchCase{"<*><&>", "a1b", true, {"a1", "b"}},
        MatchCase{"<*><#>.txt", "v2 draft 10.txt", true, {"v2 draft ", "10"}},
        MatchCase{"<*><&><#>", "x9ab12", true, {"x9", "ab", "12"}},
        // A run resolved by the next element may be empty.
        MatchCase{"<#>-<&>", "-x", true, {"", "x"}}, MatchCase{"<&>_x", "_x", true, {""}},
        MatchCase{"<#><&>", "ab", true, {"", "ab"}},
        MatchCase{"<#><&>", "12ab", true, {"12", "ab"}},
        MatchCase{"<&><#>", "ab12", true, {"ab", "12"}}, MatchCase{"<#><&>", "1a2b", false, {}},
        // A letter run reaches a later occurrence of the text only over letters.
        MatchCase{"<&>a", "baba", true, {"bab"}},
        MatchCase{"<&>.<*>", "ab.cd.ef", true, {"ab", "cd.ef"}},
        MatchCase{"<&>.x", "ab.cd.x", false, {}},
        // Text alone matches that one name, ASCII case aside.
        MatchCase{"Readme", "README", true, {}}, MatchCase{"Readme", "README.md", false, {}},
        MatchCase{"É<*>", "é", false, {}},
        // Letters and digits of every script; groups cut at character boundaries.
        MatchCase{"<&><#>", "Привет42", true, {"Привет", "42"}},
        MatchCase{"<&><#>.<*>", "صورة١٢٣.jpg", true, {"صورة", "١٢٣", "jpg"}},
        MatchCase{"<#>_<&>", "٣_日本語", true, {"٣", "日本語"}},
        MatchCase{"<&>-<#>", "नमस्ते-९", true, {"नमस्ते", "९"}},
        MatchCase{"<&>", "cafe\u0301", true, {"cafe\u0301"}},
        MatchCase{"<*><#>", "Ωmega٤٢", true, {"Ωmega", "٤٢"}},
        MatchCase{"<*><#>", "😀٣", true, {"😀", "٣"}}, MatchCase{"<&>", "a😀", false, {}},
        MatchCase{"<&><#>", "abc١x", false, {}}, MatchCase{"<*>é<*>", "aébéc", true, {"a", "béc"}},
        MatchCase{"<*>_<&>", "日本_ÄÖÜ", true, {"日本", "ÄÖÜ"}},
        // A byte outside a valid sequence is one character, never a letter, and
        // a lone lead byte in the template never matches inside a sequence.
        MatchCase{"<*>.<*>", "a\xFF.b", true, {"a\xFF", "b"}}, MatchCase{"<&>", "a\xC3", false, {}},
        MatchCase{"<*>\xC3<*>", "aé", false, {}},
        MatchCase{"<*>\xC3<*>",
                  "a\xC3"
                  "b",
                  true,
                  {"a", "b"}},
        // Many wildcards over a long name: every split is explored only once.
        MatchCase{"<*>a<*>a<*>a<*>a<*>a<*>a<*>b", kManyAs, false, {}},
        MatchCase{"<*>a<*>a<*>a<*>a<*>a<*>a<*>b",
                  kManyAs + "b",
                  true,
                  {"", "", "", "", "", "", std::string(244, 'a')}},
        MatchCase{"<*>a<*>a<*>a<*>a<*>a<*>a<*>b", kManyAs + "b" + kManyAs, false, {}}));

TEST(WildcardGroupPatternTest, LiteralTextIsExactWhenCaseSensitive) {
    CWildcardGroupPattern pattern;
    ASSERT_TRUE(pattern.SetPattern("<*>.JPG"));
    EXPECT_FALSE(pattern.Match("a.jpg", true));
    EXPECT_TRUE(pattern.Match("a.JPG", true));
    EXPECT_TRUE(pattern.Match("a.jpg", false));
}

TEST(WildcardGroupPatternTest, ServesGroupsOfTheLastSuccessfulMatchOnly) {
    CWildcardGroupPattern pattern;
    ASSERT_TRUE(pattern.SetPattern("<&>-<#>"));
    std::string out = "stale";
    ASSERT_TRUE(pattern.Match("abc-12", false));
    EXPECT_TRUE(pattern.GetGroup(0, &out));
    EXPECT_EQ(out, "abc");
    EXPECT_TRUE(pattern.GetGroup(1, &out));
    EXPECT_EQ(out, "12");
    for (int index : {-1, 2, 1000}) {
        out = "stale";
        EXPECT_FALSE(pattern.GetGroup(index, &out)) << index;
        EXPECT_EQ(out, "") << index;
    }

    EXPECT_FALSE(pattern.Match("abc-x", false));
    EXPECT_FALSE(pattern.GetGroup(0, &out));
    EXPECT_FALSE(pattern.GetGroup(1, &out));

    ASSERT_TRUE(pattern.Match("x-1", false));
    pattern.ClearGroups();
    EXPECT_FALSE(pattern.GetGroup(0, &out));
}

TEST(WildcardGroupPatternTest, FailedParseLeavesAPatternThatMatchesOnlyTheEmptyName) {
    CWildcardGroupPattern pattern;
    ASSERT_TRUE(pattern.SetPattern("<*>"));
    ASSERT_TRUE(pattern.Match("a", false));
    EXPECT_FALSE(pattern.SetPattern("<*><*>"));
    EXPECT_TRUE(pattern.Groups().empty());
    EXPECT_EQ(pattern.GroupCount(), 0);
    EXPECT_FALSE(pattern.Match("a", false));
    EXPECT_TRUE(pattern.Match("", false));
    EXPECT_TRUE(pattern.Groups().empty());
}

TEST(WildcardGroupPatternTest, DeepPatternsAndLongNamesNeedNoRecursion) {
    // 40001 elements over a name of 60000 characters. With "<*>" every "-"
    // leaves an alternative (the next "-"), so 20000 choice points are open
    // at once; with "<&>" there are none and the match fails straight through.
    // Either way the search lives on the heap, not on the call stack.
    constexpr int kPairs = 20000;
    std::string anyText;
    std::string alphaText;
    std::string name;
    for (int i = 0; i < kPairs; ++i) {
        anyText += "<*>-";
        alphaText += "<&>-";
        name += "ab-";
    }
    anyText += "<#>";
    alphaText += "<#>";

    CWildcardGroupPattern pattern;
    ASSERT_TRUE(pattern.SetPattern(anyText));
    ASSERT_TRUE(pattern.Match(name + "42", false));
    ASSERT_EQ(pattern.Groups().size(), kPairs + 1u);
    EXPECT_EQ(pattern.Groups().front(), "ab");
    EXPECT_EQ(pattern.Groups().back(), "42");

    ASSERT_TRUE(pattern.SetPattern(alphaText));
    EXPECT_TRUE(pattern.Match(name + "42", false));
    EXPECT_FALSE(pattern.Match(name + "4x", false));
    EXPECT_FALSE(pattern.Match("a1-" + name + "42", false));
}

}  // namespace
}  // namespace kv
