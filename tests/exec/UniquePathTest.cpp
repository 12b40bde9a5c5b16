// The free-name search for taken names: which part of a name is counted up,
// what a name without a number gets, and where the search gives up.

#include <gtest/gtest.h>

#include "exec/UniquePath.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv::test {
namespace {

TEST(UniquePath, FirstFreeCandidateForATakenName) {
    struct Case {
        const char* taken;  // the target, and every other name already there ('|'-separated)
        const char* expected;
    };
    const Case cases[] = {
        {"report.txt", "report - (1).txt"},
        {"report.txt|report - (1).txt|report - (2).txt", "report - (3).txt"},
        {"photo (3).jpg", "photo (4).jpg"},
        {"IMG_0012.jpg", "IMG_13.jpg"},
        {"File_001.jpg", "File_2.jpg"},
        {"File_001.jpg|File_2.jpg", "File_3.jpg"},
        {"memo2 final.doc", "memo2 final - (1).doc"},
        {"track 07 - take2.mp3", "track 07 - take3.mp3"},  // the last run of digits counts
        {"notes", "notes - (1)"},
        {"v9", "v10"},
        {"name.", "name - (1)"},
        {"archive.tar.gz", "archive.tar - (1).gz"},
        {".config.json", ".config - (1).json"},
        {".profile", ".profile - (1)"},  // a hidden name has no extension
        {".profile|.profile - (1)", ".profile - (2)"},
        {"..x", "..x - (1)"},
        {".v2", ".v3"},
        {"Fotó 7.jpg", "Fotó 8.jpg"},
        {"第3章.txt", "第3章 - (1).txt"},  // letters of any script after the digits
        {"3é.txt", "3é - (1).txt"},
        {"99999999999999999999.txt", "99999999999999999999 - (1).txt"},  // too long to count up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        TempDir dir;
        std::string names = c.taken;
        std::string target;
        for (size_t start = 0; start <= names.size();) {
            size_t bar = names.find('|', start);
            if (bar == std::string::npos) bar = names.size();
            std::string path = dir / names.substr(start, bar - start);
            if (target.empty()) target = path;
            WriteFile(path, "x");
            start = bar + 1;
        }
        std::string free;
        ASSERT_TRUE(MakeUniquePath(IFileSystem::Default(), target, &free));
        EXPECT_EQ(free, dir / c.expected);
        EXPECT_FALSE(Exists(free));
    }
}

TEST(UniquePath, NoFreePath) {
    TempDir dir;
    std::string free = "untouched";
    // A path needs a folder and a name.
    EXPECT_FALSE(MakeUniquePath(IFileSystem::Default(), "report.txt", &free));
    EXPECT_FALSE(MakeUniquePath(IFileSystem::Default(), "/", &free));
    EXPECT_EQ(free, "untouched");

    // Up to the 1000th candidate is tried, and no further.
    WriteFile(dir / "report.txt", "x");
    for (int i = 1; i < 1000; ++i)
        WriteFile(dir / ("report - (" + std::to_string(i) + ").txt"), "");
    ASSERT_TRUE(MakeUniquePath(IFileSystem::Default(), dir / "report.txt", &free));
    EXPECT_EQ(free, dir / "report - (1000).txt");
    WriteFile(free, "");
    EXPECT_FALSE(MakeUniquePath(IFileSystem::Default(), dir / "report.txt", &free));
}

TEST(UniquePath, SplitNumberedName) {
    struct Case {
        const char* name;
        bool numbered;
        const char* prefix;
        int64_t number;
        const char* suffix;
    };
    const Case cases[] = {
        {"IMG_0012", true, "IMG_", 12, ""},
        {"photo (3)", true, "photo (", 3, ")"},
        {"0", true, "", 0, ""},
        {"a1b2-", true, "a1b", 2, "-"},
        {"memo2 final", false, "memo2 final - (", 0, ")"},
        {"report", false, "report - (", 0, ")"},
        {"x1\xC3\xA9", false, "x1\xC3\xA9 - (", 0, ")"},
        {"9223372036854774808", false, "9223372036854774808 - (", 0, ")"},
        {"9223372036854774807", true, "", 9223372036854774807, ""},  // the largest that counts up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string prefix, suffix;
        int64_t number = -1;
        EXPECT_EQ(SplitNumberedName(c.name, &prefix, &number, &suffix), c.numbered);
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(suffix, c.suffix);
    }
}

}  // namespace
}  // namespace kv::test
