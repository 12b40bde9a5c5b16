/*
 * Checks the renaming templates and the engine built on them. A CTemplate parses text into
 * entities (literal text, serial numbers, group references, the old extension and variables) and
 * generates one text per call, counting the serial numbers it uses. Clocks made by ClockAt read
 * the test's own now variable, so changing now moves time. The engine splits an old name at its
 * last dot, matches a reference pattern when that is switched on, and runs the name and extension
 * templates to build the new name.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "rename/RenamingTemplate.h"
#include "rename/TestClock.h"

namespace kv {
namespace {

using Template = CRenamingTemplate::CTemplate;

// Serves fixed groups, as a reference match would.
class FixedGroups : public CGroupReferencer {
  public:
    explicit FixedGroups(std::vector<std::string> groups) : groups_(std::move(groups)) {}
    // Indexes outside the list clear out and report the group as not captured, which the template
    // turns into empty text, as the <@3> case shows.
    bool GetGroup(int index, std::string* out) const override {
        if (index < 0 || static_cast<size_t>(index) >= groups_.size()) {
            out->clear();
            return false;
        }
        *out = groups_[static_cast<size_t>(index)];
        return true;
    }

  private:
    std::vector<std::string> groups_;
};

// 13:45:07 on 31 January 2024 in local time, used as the starting now of the clocks these tests
// install.
const std::time_t kMoment = test::LocalMoment(2024, 1, 31, 13, 45, 7);

TEST(RenamingTemplateTest, ParsesTemplatesAndProducesTheirText) {
    struct Case {
        const char* text;
        bool allowEmpty;
        bool valid;
        bool references;
        const char* first;  // first text produced; nullptr: producing it fails
    };
    // The number of # signs sets a minimum width and the part after the colon sets the start:
    // <##:7> pads 7 to 07, <#:007> still has width one and gives 7, and <##:123> gives 123 uncut.
    // Starts run up to 2147483647; one more, a minus sign, a second # or any other character is
    // refused.
    const Case cases[] = {
        // Presets of the rename options page.
        {"File_<#>", false, true, false, "File_1"},
        {"File_<##>", false, true, false, "File_01"},
        {"File_<###>", false, true, false, "File_001"},
        {"File_<####>", false, true, false, "File_0001"},
        {"<@.:Lowercase>", true, true, false, "jpg"},
        {"<@.:Uppercase>", true, true, false, "JPG"},
        // Empty text: valid only where allowed.
        {"", false, false, false, nullptr},
        {"", true, true, false, ""},
        // Literal text; ">" alone is literal, "<" always opens a token.
        {"abc", false, true, false, "abc"},
        {"a>b", false, true, false, "a>b"},
        {"<#>>", false, true, false, "1>"},
        {"日本_<#>", false, true, false, "日本_1"},
        {"a<b", false, false, false, nullptr},
        {"x<#", false, false, false, nullptr},
        {"<>", false, false, false, nullptr},
        {"<x>", false, false, false, nullptr},
        {"<<#>", false, false, false, nullptr},
        {"<a<#>", false, false, false, nullptr},
        // Serial numbers: width and start.
        {"<#:>", false, true, false, "1"},
        {"<#:0>", false, true, false, "0"},
        {"<##:7>", false, true, false, "07"},
        {"<#:007>", false, true, false, "7"},
        {"<##:123>", false, true, false, "123"},
        {"<#:2147483647>", false, true, false, "2147483647"},
        {"<#:2147483648>", false, false, false, nullptr},
        {"<#:99999999999999999999>", false, false, false, nullptr},
        {"<#x>", false, false, false, nullptr},
        {"<#:1a>", false, false, false, nullptr},
        {"<#:-1>", false, false, false, nullptr},
        {"<##:#>", false, false, false, nullptr},
        // Group references; case modifiers in any case, converted per code point.
        {"<@1>", false, true, true, "Abc"},
        {"<@1:>", false, true, true, "Abc"},
        {"<@01>", false, true, true, "Abc"},
        {"<@1:Uppercase>", false, true, true, "ABC"},
        {"<@2:LOWERCASE>", false, true, true, "déf ж"},
        {"<@2:uppercase>", false, true, true, "DÉF Ж"},
        {"<@1>-<@2>", false, true, true, "Abc-dÉf Ж"},
        {"x<@3>", false, true, true, "x"},  // group not captured: empty text
        {"<@>", false, false, false, nullptr},
        {"<@0>", false, false, false, nullptr},
        {"<@1x>", false, false, false, nullptr},
        {"<@1:title>", false, false, false, nullptr},
        {"<@2147483648>", false, false, false, nullptr},
        // The old extension: no reference needed.
        {"<@.>", true, true, false, "JpG"},
        {"<@.:>", true, true, false, "JpG"},
        {"<@.>_<@1>", false, true, true, "JpG_Abc"},
        {"<@.x>", true, false, false, nullptr},
        {"<@..>", true, false, false, nullptr},
        {"<@.1>", true, false, false, nullptr},
        {"<@.:title>", true, false, false, nullptr},
        // Variables: names in any case; unknown names do not parse; a date
        // format the C library would reject gives an empty text; the item
        // variables parse but produce nothing without the item's facts.
        {"<$date>", false, true, false, "20240131"},
        {"<$Date>", false, true, false, "20240131"},
        {"<$date:>", false, true, false, "20240131"},
        {"<$date:%Y-%m-%d>", false, true, false, "2024-01-31"},
        {"<$date:%Q>", false, true, false, ""},
        {"x<$date:%5Y>y", false, true, false, "xy"},
        {"<$time:%H%>", false, true, false, ""},
        {"<$week>", false, false, false, nullptr},
        {"x<$dates>", false, false, false, nullptr},
        {"<$modified>", false, true, false, nullptr},
        {"<$Taken:%Y>", false, true, false, nullptr},
        {"<$folder>", true, true, false, nullptr},
        {"<$>", false, false, false, nullptr},
        {"<$:x>", false, false, false, nullptr},
    };
    // Group 2 mixes cases and scripts so that Lowercase and Uppercase are seen to convert É and Ж
    // as well as ASCII letters.
    const FixedGroups groups({"Abc", "dÉf Ж"});
    std::time_t now = kMoment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The static check and a parse into a template must agree, and Text keeps the given text
        // even when it does not parse.
        EXPECT_EQ(CRenamingTemplate::IsValidTemplate(c.text, c.allowEmpty), c.valid);
        Template t(c.allowEmpty);
        t.SetClock(test::ClockAt(&now));
        ASSERT_EQ(t.SetTemplate(c.text), c.valid);
        EXPECT_EQ(t.IsValid(), c.valid);
        EXPECT_EQ(t.Text(), c.text);
        if (!c.valid) continue;
        EXPECT_EQ(t.HasReferences(), c.references);
        // Starting from a stale value shows that a successful Generate replaces the whole output;
        // the second argument is the old extension that <@.> shows.
        std::string out = "stale";
        // A true result is expected exactly where the table gives a first text, so the
        // item-variable cases, which get no facts here, must fail.
        EXPECT_EQ(t.Generate(&groups, "JpG", &out), c.first != nullptr);
        if (c.first != nullptr) {
            EXPECT_EQ(out, c.first);
        }
    }
}

// Parsing stops at the bad token <x> but keeps the three entities before it; such a template still
// refuses to generate and empties the output.
TEST(RenamingTemplateTest, FailedParseKeepsEntitiesButProducesNothing) {
    Template t(false);
    EXPECT_FALSE(t.SetTemplate("File_<#>_<x>"));
    ASSERT_EQ(t.Entities().size(), 3u);
    EXPECT_EQ(t.Entities()[0]->GetType(), CRenamingTemplate::TEXT);
    EXPECT_EQ(t.Entities()[1]->GetType(), CRenamingTemplate::SERIAL);
    std::string out = "stale";
    EXPECT_FALSE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "");

    // A new parse starts from scratch.
    EXPECT_TRUE(t.SetTemplate("<@1>"));
    EXPECT_TRUE(t.HasReferences());
    // Parsing x after <@1> drops the old entities and the reference flag, leaving one text entity.
    EXPECT_TRUE(t.SetTemplate("x"));
    EXPECT_FALSE(t.HasReferences());
    ASSERT_EQ(t.Entities().size(), 1u);
}

// GetSerialUsed counts the numbers handed out since the last reset, and SetSerialOffset sets that
// count, so the next number is the start plus the offset.
TEST(RenamingTemplateTest, SerialNumbersCountPadAndMove) {
    Template t(false);
    ASSERT_TRUE(t.SetTemplate("File_<###>"));
    std::string out;
    EXPECT_EQ(t.GetSerialUsed(), 0);
    for (int i = 1; i <= 1000; ++i) {
        ASSERT_TRUE(t.Generate(nullptr, &out));
        if (i == 1) {
            EXPECT_EQ(out, "File_001");
        }
        if (i == 42) {
            EXPECT_EQ(out, "File_042");
        }
        if (i == 999) {
            EXPECT_EQ(out, "File_999");
        }
    }
    // Width three is a minimum, so the thousandth number shows all four digits.
    EXPECT_EQ(out, "File_1000");  // never cut
    EXPECT_EQ(t.GetSerialUsed(), 1000);

    t.Reset();
    EXPECT_EQ(t.GetSerialUsed(), 0);
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "File_001");

    ASSERT_TRUE(t.SetTemplate("<##:10>"));
    // With start 10 and offset 4 the next number is 10 + 4 = 14, after which the count is 5.
    t.SetSerialOffset(4);
    EXPECT_EQ(t.GetSerialUsed(), 4);
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "14");
    EXPECT_EQ(t.GetSerialUsed(), 5);
    t.SetSerialOffset(0);
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "10");
    t.SetSerialOffset(-3);  // no offset is below the start
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "10");
}

// Every serial entity keeps its own start and width but all follow one shared count: with count 10
// the entities give 5 + 10 = 15 and 1 + 10 = 11.
TEST(RenamingTemplateTest, EverySerialEntityRunsOnTheFirstIsCounted) {
    Template t(false);
    ASSERT_TRUE(t.SetTemplate("<#:5>-<###>"));
    std::string out;
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "5-001");
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "6-002");
    EXPECT_EQ(t.GetSerialUsed(), 2);
    t.SetSerialOffset(10);
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "15-011");

    ASSERT_TRUE(t.SetTemplate("no numbers"));
    t.SetSerialOffset(7);
    // Without a serial entity the offset is not kept, so the count stays 0.
    EXPECT_EQ(t.GetSerialUsed(), 0);
}

// Start and count are added without wrapping: start 2147483647 with count 2147483647 gives
// 4294967294, and the count, which would become 2147483648 after that call, stays at 2147483647.
TEST(RenamingTemplateTest, SerialNumbersPastTheLargestStartDoNotOverflow) {
    Template t(false);
    ASSERT_TRUE(t.SetTemplate("<#:2147483647>"));
    std::string out;
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "2147483647");
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "2147483648");
    t.SetSerialOffset(2147483647);
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "4294967294");
    EXPECT_EQ(t.GetSerialUsed(), 2147483647);  // saturates
}

// A Generate that fails still uses its number, so later names skip it.
TEST(RenamingTemplateTest, NumbersUsedBeforeAFailureStayUsed) {
    Template t(false);
    ASSERT_TRUE(t.SetTemplate("<#>_<$taken>"));  // no item facts given
    std::string out;
    EXPECT_FALSE(t.Generate(nullptr, &out));
    EXPECT_FALSE(t.Generate(nullptr, &out));
    EXPECT_EQ(t.GetSerialUsed(), 2);

    ASSERT_TRUE(t.SetTemplate("<#>_<@1>"));
    EXPECT_FALSE(t.Generate(nullptr, &out));  // a group reference needs a match
    // SetTemplate starts the count from zero again, so only the failed call has counted.
    EXPECT_EQ(t.GetSerialUsed(), 1);
    const FixedGroups none({});
    ASSERT_TRUE(t.Generate(&none, &out));
    // The second number, 2, followed by empty text for group 1, which the empty group list lacks.
    EXPECT_EQ(out, "2_");
}

TEST(RenamingTemplateTest, CopiesAreIndependent) {
    Template t(false);
    ASSERT_TRUE(t.SetTemplate("<#>"));
    std::string out;
    ASSERT_TRUE(t.Generate(nullptr, &out));
    // The copy starts from the original's count of 1 but counts on its own: it takes 2 and 3 while
    // the original next takes 2.
    Template copy = t;
    ASSERT_TRUE(copy.Generate(nullptr, &out));
    EXPECT_EQ(out, "2");
    ASSERT_TRUE(copy.Generate(nullptr, &out));
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "2");
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.Text(), "<#>");
}

TEST(RenamingTemplateTest, VariablesShowLocalTime) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // date and time default to %Y%m%d and %H%M%S; year, month, day, hour, minute and second use
    // their own fixed form and ignore a given format.
    const Case cases[] = {
        {"<$date>", "20240131"},
        {"<$time>", "134507"},
        {"<$year>", "2024"},
        {"<$month>", "01"},
        {"<$day>", "31"},
        {"<$hour>", "13"},
        {"<$minute>", "45"},
        {"<$second>", "07"},
        {"<$starttime>", "134507"},
        // Only date, time and starttime take a format.
        {"<$time:%H-%M>", "13-45"},
        {"<$starttime:%d.%m. %H:%M>", "31.01. 13:45"},
        {"<$year:%d>", "2024"},
        {"<$SECOND:%H>", "07"},
        {"IMG_<$date>_<$time>", "IMG_20240131_134507"},
    };
    std::time_t now = kMoment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Template t(false);
        t.SetClock(test::ClockAt(&now));
        ASSERT_TRUE(t.SetTemplate(c.text));
        std::string out;
        ASSERT_TRUE(t.Generate(nullptr, &out));
        EXPECT_EQ(out, c.expected);
    }
}

// The item variables show the facts given for each item: its modification
// time, its date taken (the modification time when it has none) and its
// folder's name; both dates default to the format of <$date>.
TEST(RenamingTemplateTest, ItemVariablesShowTheItemsOwnFacts) {
    CRenamingTemplate::CItemFacts photo;
    photo.modified = test::LocalMoment(2023, 3, 4, 5, 6, 7);
    photo.has_taken = true;
    // tm fields as the C library keeps them: years since 1900 and months from zero, so 6 is July.
    photo.taken.tm_year = 2019 - 1900;
    photo.taken.tm_mon = 6;
    photo.taken.tm_mday = 14;
    photo.taken.tm_hour = 9;
    photo.taken.tm_min = 30;
    photo.taken.tm_sec = 5;
    photo.folder = "Holiday 2019";
    CRenamingTemplate::CItemFacts plain = photo;
    // The same item without a date taken, whose taken variable then falls back to the modification
    // time.
    plain.has_taken = false;

    struct Case {
        const char* text;
        const CRenamingTemplate::CItemFacts* facts;
        const char* expected;
        int needs;
    };
    const int kModified = CRenamingTemplate::NEEDS_MODIFIED;
    // taken also needs the modification time because it falls back to it.
    const int kTaken = CRenamingTemplate::NEEDS_TAKEN | kModified;
    const int kFolder = CRenamingTemplate::NEEDS_FOLDER;
    // The folder variable ignores a format; with plain, taken shows 20230304, the modification
    // date, next to 20240131 from the clock.
    const Case cases[] = {
        {"<$modified>", &photo, "20230304", kModified},
        {"<$MODIFIED:%Y-%m-%d_%H%M%S>", &photo, "2023-03-04_050607", kModified},
        {"<$taken>", &photo, "20190714", kTaken},
        {"<$taken:%Y-%m-%d %H.%M.%S>", &photo, "2019-07-14 09.30.05", kTaken},
        {"<$taken:%H%M%S>", &plain, "050607", kTaken},
        {"<$folder>_<###>", &photo, "Holiday 2019_001", kFolder},
        {"<$folder:%Y>", &photo, "Holiday 2019", kFolder},
        {"<$folder>-<$taken>-<$date>", &plain, "Holiday 2019-20230304-20240131", kTaken | kFolder},
        {"<$date>", &photo, "20240131", 0},
        {"<$taken:%Q>", &photo, "", kTaken},
    };
    std::time_t now = kMoment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Template t(false);
        t.SetClock(test::ClockAt(&now));
        ASSERT_TRUE(t.SetTemplate(c.text));
        EXPECT_EQ(t.ItemNeeds(), c.needs);
        std::string out;
        // The facts are passed directly here; no groups are given.
        ASSERT_TRUE(t.Generate(nullptr, {}, c.facts, &out));
        EXPECT_EQ(out, c.expected);
    }

    // The engine hands the facts of the item to both templates; only the
    // switched-on templates' needs count.
    CRenamingTemplate engine;
    // Arguments run: change name, change extension, use reference, skip unmatched, then the name,
    // extension and reference templates.
    ASSERT_TRUE(engine.Configure(true, true, false, true, "<$folder>_<#>", "<$taken:%Y>", ""));
    EXPECT_EQ(engine.ItemNeeds(), kFolder | kTaken);
    engine.SetItemFacts(photo);
    std::string name;
    ASSERT_TRUE(engine.Generate("IMG_1.jpg", &name));
    // For IMG_1.jpg the name template gives Holiday 2019_1 and the extension template gives the
    // year taken, 2019.
    EXPECT_EQ(name, "Holiday 2019_1.2019");
    ASSERT_TRUE(engine.Configure(true, false, false, true, "<#>", "<$taken:%Y>", ""));
    // The extension is switched off, so its <$taken> no longer counts and <#> needs nothing.
    EXPECT_EQ(engine.ItemNeeds(), 0);
}

// The clock is read on each Generate for <$time>, while <$starttime> keeps an earlier moment that
// only Reset renews: 65 seconds later time shows 134612 while starttime stays 134507.
TEST(RenamingTemplateTest, NowIsReadPerItemStartTimeOnlyAtReset) {
    std::time_t now = kMoment;
    Template t(false);
    t.SetClock(test::ClockAt(&now));
    ASSERT_TRUE(t.SetTemplate("<$time>-<$starttime>"));
    std::string out;
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "134507-134507");

    now = kMoment + 65;
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "134612-134507");

    t.Reset();
    EXPECT_EQ(t.StartTime(), static_cast<int64_t>(now));
    ASSERT_TRUE(t.Generate(nullptr, &out));
    EXPECT_EQ(out, "134612-134612");
}

// ---- the engine ----

struct EngineCase {
    // The first four fields are the engine's switches and the next three its templates, passed to
    // Configure in this order.
    bool changeName;
    bool changeExtension;
    bool useReference;
    bool skipUnmatched;
    const char* nameTemplate;
    const char* extensionTemplate;
    const char* reference;
    const char* oldName;
    const char* newName;  // nullptr: no new name
};

// Prints the case for test names and traces, showing templates only where they are switched on.
std::ostream& operator<<(std::ostream& os, const EngineCase& c) {
    return os << "\"" << c.oldName << "\" name " << (c.changeName ? c.nameTemplate : "(off)")
              << " ext " << (c.changeExtension ? c.extensionTemplate : "(off)") << " ref "
              << (c.useReference ? c.reference : "(off)")
              << (c.skipUnmatched ? " skip-unmatched" : "");
}

class RenamingEngineTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(RenamingEngineTest, GeneratesNewName) {
    const EngineCase& c = GetParam();
    CRenamingTemplate engine;
    std::time_t now = kMoment;
    engine.SetClock(test::ClockAt(&now));
    ASSERT_TRUE(engine.Configure(c.changeName, c.changeExtension, c.useReference, c.skipUnmatched,
                                 c.nameTemplate, c.extensionTemplate, c.reference));
    // A failed Generate must clear the stale value, leaving empty text.
    std::string newName = "stale";
    EXPECT_EQ(engine.Generate(c.oldName, &newName), c.newName != nullptr);
    EXPECT_EQ(newName, c.newName != nullptr ? c.newName : "");
}

// Names split at the last dot: a.tar.gz keeps gz, a name with only a leading dot is all extension
// with an empty base, and a trailing dot leaves an empty extension dropped with its dot. Where
// nothing remains, as for . or .profile with its extension removed, there is no new name. Case
// changes go per code point, so ß stays in STRAßE, and <#> in the reference also takes
// Arabic-Indic digits. With the reference off its empty pattern matches no non-empty name; without
// skipping, unmatched names get empty groups.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenamingEngineTest,
    ::testing::Values(
        // Splitting at the last dot.
        EngineCase{true, false, false, true, "File_<#>", "", "", "README", "File_1"},
        EngineCase{true, false, false, true, "File_<#>", "", "", "a.tar.gz", "File_1.gz"},
        EngineCase{true, false, false, true, "File_<#>", "", "", ".profile", "File_1.profile"},
        EngineCase{false, true, false, true, "", "x", "", ".profile", ".x"},
        EngineCase{true, false, false, true, "File_<#>", "", "", "notes.", "File_1"},
        EngineCase{false, false, false, true, "", "", "", "notes.", "notes"},
        EngineCase{false, true, false, true, "", "txt", "", "notes.", "notes.txt"},
        EngineCase{false, false, false, true, "", "", "", ".", nullptr},
        EngineCase{false, true, false, true, "", "", "", ".profile", nullptr},
        // Only the extension changes; an empty extension template drops it.
        EngineCase{false, true, false, true, "", "txt", "", "a.log", "a.txt"},
        EngineCase{false, true, false, true, "", "", "", "a.log", "a"},
        EngineCase{false, true, false, true, "", "txt", "", "README", "README.txt"},
        // The extension presets, by code point.
        EngineCase{false, true, false, true, "", "<@.:Lowercase>", "", "Photo.JPG", "Photo.jpg"},
        EngineCase{false, true, false, true, "", "<@.:Uppercase>", "", "Ωμέγα.jpeg", "Ωμέγα.JPEG"},
        EngineCase{false, true, false, true, "", "<@.:Lowercase>", "", "файл.ДОК", "файл.док"},
        EngineCase{false, true, false, true, "", "<@.:Uppercase>", "", "README", "README"},
        EngineCase{true, true, false, true, "<@.>_<#>", "<@.:Lowercase>", "", "a.PNG", "PNG_1.png"},
        // Groups of the reference; case-only changes are names like any other.
        EngineCase{true, true, true, true, "<@1>_<@2>", "<@3:Lowercase>", "<&>-<#>.<*>",
                   "photo-012.JPG", "photo_012.jpg"},
        EngineCase{true, false, true, true, "<@1:Lowercase>", "", "<*>.<*>", "ÉCOLE.txt",
                   "école.txt"},
        EngineCase{true, false, true, true, "<@2>_<@1>", "", "<&><#>.<*>", "صورة١٢.jpg",
                   "١٢_صورة.jpg"},
        EngineCase{true, false, true, true, "<@1:Uppercase>", "", "<&>_<*>", "straße_x.txt",
                   "STRAßE.txt"},
        // Unmatched names: skipped, or renamed with empty groups.
        EngineCase{true, false, true, true, "<@1>_<@2>", "", "<&>-<#>.<*>", "photo_012.JPG",
                   nullptr},
        EngineCase{true, false, true, false, "x<@1>", "", "<&>-<#>.<*>", "photo_012.JPG", "x.JPG"},
        // A switched-on reference is matched even when no template uses it.
        EngineCase{true, false, true, true, "File_<#>", "", "<#>.txt", "a.txt", nullptr},
        EngineCase{true, false, true, true, "File_<#>", "", "<#>.txt", "12.txt", "File_1.txt"},
        // References while the reference is off: the empty reference matches no
        // non-empty name.
        EngineCase{true, false, false, true, "<@1>", "", "<*>", "a.jpg", nullptr},
        EngineCase{true, false, false, false, "<@1>", "", "<*>", "a.jpg", ".jpg"},
        EngineCase{true, false, false, false, "<@1>", "", "<*>", "README", nullptr},
        // References only in a switched-off template need no match.
        EngineCase{false, true, false, true, "<@1>", "x", "", "a.jpg", "a.x"},
        // Failures of a template leave no name.
        EngineCase{true, false, false, true, "<$folder>", "", "", "a.jpg", nullptr},
        EngineCase{true, true, false, true, "<#>", "<$modified>", "", "a.jpg", nullptr},
        EngineCase{true, false, false, true, "<$date:%Q>", "", "", "a", nullptr},
        EngineCase{true, false, false, true, "<$date:%Q>", "", "", "a.jpg", ".jpg"},
        EngineCase{true, false, false, true, "IMG_<$date>", "", "", "a.jpg", "IMG_20240131.jpg"}));

// A base that the name template left empty is told apart from a name that
// had none to begin with, so that the caller can refuse a new hidden file.
TEST(RenamingEngineTest, EmptyBaseFromTheNameTemplateIsToldApart) {
    struct Case {
        EngineCase engine;
        CRenamingTemplate::NameOutcome outcome;
    };
    // EMPTY_BASE comes when the switched-on name template produced an empty base, NEW_NAME when
    // the base was empty already (.profile) or the template text itself starts with a dot, and
    // NO_NAME, with empty text, when nothing remains.
    const Case cases[] = {
        {{true, false, false, false, "<@1>", "", "<*>", "a.jpg", ".jpg"},
         CRenamingTemplate::EMPTY_BASE},
        {{true, true, false, true, "<$date:%Q>", "txt", "", "a", ".txt"},
         CRenamingTemplate::EMPTY_BASE},
        {{false, true, false, true, "", "x", "", ".profile", ".x"}, CRenamingTemplate::NEW_NAME},
        {{true, false, false, true, ".hidden", "", "", "a.jpg", ".hidden.jpg"},
         CRenamingTemplate::NEW_NAME},
        {{true, false, false, true, "<$date:%Q>", "", "", "a", ""}, CRenamingTemplate::NO_NAME},
    };
    for (const Case& c : cases) {
        const EngineCase& e = c.engine;
        SCOPED_TRACE(testing::PrintToString(e));
        CRenamingTemplate engine;
        ASSERT_TRUE(engine.Configure(e.changeName, e.changeExtension, e.useReference,
                                     e.skipUnmatched, e.nameTemplate, e.extensionTemplate,
                                     e.reference));
        std::string newName;
        EXPECT_EQ(engine.GenerateName(e.oldName, &newName), c.outcome);
        EXPECT_EQ(newName, e.newName);
    }
}

// Configure fails when a switched-on template or the reference does not parse; the name template
// may not be empty, while the extension template may.
TEST(RenamingEngineTest, ConfigureParsesOnlyWhatIsSwitchedOn) {
    CRenamingTemplate engine;
    // Broken templates that are switched off do not matter.
    EXPECT_TRUE(engine.Configure(true, false, false, true, "File_<#>", "<x>", "<*><*>"));
    EXPECT_FALSE(engine.Configure(true, true, false, true, "File_<#>", "<x>", ""));
    EXPECT_FALSE(engine.Configure(false, false, true, true, "", "", "<*><*>"));
    EXPECT_FALSE(engine.Configure(true, false, false, true, "", "", ""));
    EXPECT_TRUE(engine.Configure(false, true, false, true, "", "", ""));

    // A name template that failed to parse produces no name.
    std::string newName;
    EXPECT_FALSE(engine.Configure(true, false, false, true, "File_<#", "", ""));
    EXPECT_FALSE(engine.Generate("a.jpg", &newName));

    // Switching the reference off empties it.
    ASSERT_TRUE(engine.Configure(true, false, true, true, "<@1>", "", "<*>"));
    ASSERT_TRUE(engine.Generate("a.jpg", &newName));
    EXPECT_EQ(newName, "a.jpg.jpg");
    ASSERT_TRUE(engine.Configure(true, false, false, true, "<@1>", "", "<*>"));
    EXPECT_EQ(engine.Reference().Pattern(), "");
    // With the reference off, its empty pattern matches no name and skip-unmatched leaves no name.
    EXPECT_FALSE(engine.Generate("a.jpg", &newName));
}

// The name and extension templates count separately, and the offset and the reported count belong
// to the name template: after offset 9 the name shows 010 while the extension goes on to x3.
TEST(RenamingEngineTest, NumbersRunOnResetAndOffsetApplyToTheNameOnly) {
    CRenamingTemplate engine;
    ASSERT_TRUE(engine.Configure(true, true, false, true, "File_<###>", "x<#>", ""));
    std::string newName;
    ASSERT_TRUE(engine.Generate("a.jpg", &newName));
    EXPECT_EQ(newName, "File_001.x1");
    ASSERT_TRUE(engine.Generate("b.jpg", &newName));
    EXPECT_EQ(newName, "File_002.x2");
    EXPECT_EQ(engine.GetSerialUsed(), 2);

    engine.SetSerialOffset(9);
    EXPECT_EQ(engine.GetSerialUsed(), 9);
    ASSERT_TRUE(engine.Generate("c.jpg", &newName));
    EXPECT_EQ(newName, "File_010.x3");

    engine.Reset();
    EXPECT_EQ(engine.GetSerialUsed(), 0);
    ASSERT_TRUE(engine.Generate("d.jpg", &newName));
    EXPECT_EQ(newName, "File_001.x1");
}

// A name skipped as unmatched uses no number, so scan-2.png gets 2, and the failed match leaves no
// groups behind.
TEST(RenamingEngineTest, SkippedNamesUseNoNumberAndResetClearsGroups) {
    CRenamingTemplate engine;
    ASSERT_TRUE(engine.Configure(true, false, true, true, "<@1>_<#>", "", "<&>-<#>.<*>"));
    std::string newName;
    ASSERT_TRUE(engine.Generate("photo-1.jpg", &newName));
    EXPECT_EQ(newName, "photo_1.jpg");
    EXPECT_FALSE(engine.Generate("no match.jpg", &newName));
    EXPECT_TRUE(engine.Reference().Groups().empty());
    ASSERT_TRUE(engine.Generate("scan-2.png", &newName));
    EXPECT_EQ(newName, "scan_2.png");
    EXPECT_EQ(engine.GetSerialUsed(), 2);
    ASSERT_FALSE(engine.Reference().Groups().empty());

    engine.Reset();
    EXPECT_TRUE(engine.Reference().Groups().empty());
    EXPECT_EQ(engine.GetSerialUsed(), 0);
}

// For references, an empty one is refused, and so is <#> directly followed by <*>.
TEST(RenamingEngineTest, ValidatesLikeTheWizard) {
    EXPECT_TRUE(CRenamingTemplate::IsValidTemplate("File_<##>", false));
    EXPECT_FALSE(CRenamingTemplate::IsValidTemplate("", false));
    EXPECT_TRUE(CRenamingTemplate::IsValidTemplate("", true));
    EXPECT_TRUE(CRenamingTemplate::IsValidTemplate("<@.:Uppercase>", true));
    EXPECT_TRUE(CRenamingTemplate::IsValidReference("<&> <#>.<*>"));
    EXPECT_FALSE(CRenamingTemplate::IsValidReference(""));
    EXPECT_FALSE(CRenamingTemplate::IsValidReference("<#><*>"));
}

}  // namespace
}  // namespace kv
