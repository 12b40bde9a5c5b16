// The natural order of names: numbers by value, letters without regard to
// case, the same in every locale, and a total order (bytes decide the rest).

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "text/NaturalOrder.h"

namespace kv {
namespace {

TEST(NaturalOrder, PairsCompareAsPeopleReadThem) {
    struct Case {
        const char* a;
        const char* b;
        int expected;  // sign of CompareNaturally(a, b)
    };
    const Case cases[] = {
        {"IMG_2", "IMG_10", -1},  // numbers by value
        {"IMG_10", "IMG_9", 1},
        {"file", "file1", -1},  // a prefix first
        {"a", "B", -1},         // case does not decide...
        {"B", "a", 1},
        {"A", "a", -1},            // ...until everything else is equal: bytes
        {"7", "007", 1},           // equal values: bytes ("0" < "7")
        {"x007y2", "x7y10", -1},   // later numbers still count
        {"1abc", "abc", -1},       // a number before text at the same place
        {"Äpfel", "äpfel", -1},    // Latin-1 folded: only bytes tell them apart
        {"äpfel", "Zebra", 1},     // ...and after every ASCII letter
        {"Łódź", "łódź", -1},      // Latin Extended-A folded
        {"Ωmega", "ωmega", -1},    // Greek folded
        {"Яблоко", "яблоко", -1},  // Cyrillic folded
        {"99999999999999999999", "100000000000000000000", -1},  // beyond 64 bits
        {"a\xff", "a\xc3\xa4", 1},  // a stray byte after every character
        {"same", "same", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int got = CompareNaturally(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.expected);
        const int back = CompareNaturally(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.expected);
        // The sort keys agree, the bytes deciding between equal keys.
        int byKey = NaturalKey(c.a).compare(NaturalKey(c.b));
        if (byKey == 0) byKey = std::string(c.a).compare(c.b);
        EXPECT_EQ((byKey > 0) - (byKey < 0), c.expected);
    }
}

// Sorted from any shuffled start the result is the same, whatever the
// process's locale says.
TEST(NaturalOrder, SortsTheSameFromAnyStartInAnyLocale) {
    const std::vector<std::string> expected = {
        "a", "b", "c", "d", "e", "f", "g", "IMG_1", "IMG_2", "IMG_3", "IMG_10", "IMG_11",
    };
    std::mt19937 random(7);
    for (const char* locale : {"C", "C.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
        SCOPED_TRACE(locale);
        std::setlocale(LC_ALL, locale);  // a missing locale leaves the last one
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> names = expected;
            std::shuffle(names.begin(), names.end(), random);
            std::sort(names.begin(), names.end(), NaturallyBefore);
            EXPECT_EQ(names, expected);
        }
    }
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace kv
