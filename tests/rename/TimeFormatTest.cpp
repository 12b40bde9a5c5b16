/*
 * Tests CTimeFormat's two static entry points: IsValid, which accepts only the strftime
 * conversions the C standard defines, and Format, which expands a format for one fixed moment.
 * Each test runs a table of cases under SCOPED_TRACE, so a failure names the format that caused
 * it. The moment comes from test::LocalMoment and is built as local time, so the expected texts do
 * not depend on the time zone.
 */
#include <gtest/gtest.h>

#include <string>

#include "rename/TestClock.h"
#include "rename/TimeFormat.h"

namespace kv {
namespace {

// Flags and widths such as "%-d" or "%5Y" are rejected. So are E and O modifiers on conversions
// that do not take them, and a "%" left at the end, as in "%%%".
TEST(TimeFormatTest, AcceptsOnlyStandardConversions) {
    struct Case {
        const char* format;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain text", true},
        {"%Y%m%d", true},
        {"%%", true},
        {"100%%", true},
        {"%a %A %b %B %c %C %d %D %e %F %g %G %h %H %I %j %m %M %n %p %r %R %S %t %T", true},
        {"%u %U %V %w %W %x %X %y %Y %z %Z", true},
        {"%Ec %EC %Ex %EX %Ey %EY", true},
        {"%Od %Oe %OH %OI %Om %OM %OS %Ou %OU %OV %Ow %OW %Oy", true},
        {"%Y年%m月", true},
        // A "%" at the end, or before anything the C standard does not define.
        {"%", false},
        {"abc%", false},
        {"%%%", false},
        {"%Q", false},
        {"%s", false},
        {"%k", false},
        {"%P", false},
        {"%5Y", false},
        {"%-d", false},
        {"%_H", false},
        {"%#c", false},
        {"%^a", false},
        {"%E", false},
        {"%Ed", false},
        {"%O", false},
        {"%OY", false},
        {"%\xC3\xA9", false},
        {"ok %Y then %q", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(CTimeFormat::IsValid(c.format), c.valid);
    }
}

TEST(TimeFormatTest, FormatsLocalTime) {
    // 2024-01-31 is a Wednesday, so "%u" gives 3 and "%a" gives "Wed". "%j" is day 31 of the year,
    // padded to 031.
    const std::time_t moment = test::LocalMoment(2024, 1, 31, 13, 45, 7);
    struct Case {
        const char* format;
        std::string expected;
    };
    const Case cases[] = {
        {"%Y%m%d", "20240131"},
        {"%H%M%S", "134507"},
        {"%Y-%m-%d %H.%M", "2024-01-31 13.45"},
        {"%F", "2024-01-31"},
        {"%y %j %e %u", "24 031 31 3"},
        {"%EY %Od", "2024 31"},
        {"%a %b", "Wed Jan"},
        {"%%Y 100%%", "%Y 100%"},
        {"%Y年%m月%d日", "2024年01月31日"},
        {"no conversion", "no conversion"},
        {"", ""},
        // Bytes between conversions are copied as they stand.
        {"\xFF%d",
         "\xFF"
         "31"},
        // Invalid formats give an empty text.
        {"%Q", ""},
        {"%Y%", ""},
        {"%-d", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(CTimeFormat::Format(c.format, moment), c.expected);
    }
}

// A result of exactly 127 characters is kept whole, and one more character gives an empty text.
TEST(TimeFormatTest, DropsResultsLongerThan127Characters) {
    const std::time_t moment = test::LocalMoment(2024, 1, 31, 13, 45, 7);
    const std::string x127(127, 'x');
    EXPECT_EQ(CTimeFormat::Format(x127, moment), x127);
    EXPECT_EQ(CTimeFormat::Format(x127 + "x", moment), "");
    // Characters, not bytes: 127 three-byte characters fit.
    std::string wide;
    // 123 copies of "日" plus the four digits of "%Y" make 127 characters but 373 bytes. The extra
    // "!" makes 128 characters.
    for (int i = 0; i < 123; ++i) wide += "日";
    EXPECT_EQ(CTimeFormat::Format(wide + "%Y", moment), wide + "2024");
    EXPECT_EQ(CTimeFormat::Format(wide + "%Y!", moment), "");
}

}  // namespace
}  // namespace kv
