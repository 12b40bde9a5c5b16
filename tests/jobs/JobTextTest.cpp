// The job list's texts: sources, state words, percentages, sizes, counter
// summaries and the time left, with the string table they format.

#include <gtest/gtest.h>

#include "jobs/Job.h"
#include "jobs/JobText.h"
#include "jobs/StringTable.h"
#include "platform/VolumeTable.h"

namespace kv {
namespace {

// Sources are named /s1 to /sN in order, so each expected text can be written out by hand; a count
// of 0 leaves the list empty.
CJob JobWithSources(int count) {
    CJob job;
    for (int i = 0; i < count; ++i) job.sources.push_back("/s" + std::to_string(i + 1));
    return job;
}

// The short form joins paths with ';' and shows at most two of them, adding a total when there are
// more. The long form puts one path per line, up to twenty.
TEST(JobText, SourcesShortAndLongForm) {
    EXPECT_EQ(SourcesText(JobWithSources(0), false), "");
    EXPECT_EQ(SourcesText(JobWithSources(1), false), "/s1");
    EXPECT_EQ(SourcesText(JobWithSources(2), false), "/s1;/s2");
    // The total counts every source, the two shown included: 3 sources give "Total 3", not 1.
    EXPECT_EQ(SourcesText(JobWithSources(3), false), "/s1;/s2;Total 3 files or folders.");
    EXPECT_EQ(SourcesText(JobWithSources(3), true), "/s1\n/s2\n/s3");

    std::string twenty;
    // Builds "/s1" to "/s20" joined by newlines with no leading newline, which is the long form's
    // limit of listed paths.
    for (int i = 1; i <= 20; ++i) twenty += (i > 1 ? "\n/s" : "/s") + std::to_string(i);
    EXPECT_EQ(SourcesText(JobWithSources(20), true), twenty);
    // The 21st path is not listed; a total line follows the twenty instead.
    EXPECT_EQ(SourcesText(JobWithSources(21), true), twenty + "\nTotal 21 files or folders.");
    EXPECT_EQ(SourcesText(JobWithSources(21), false), "/s1;/s2;Total 21 files or folders.");
}

TEST(JobText, StateWordsAndRunning) {
    struct Case {
        JobState state;
        int errorFiles;
        const char* word;
    };
    // Failed items change only the word of a finished job.
    const Case cases[] = {{JobState::NEW, 0, "New"},
                          {JobState::SCHEDULED, 0, "Scheduled"},
                          {JobState::SCHEDULED, 3, "Scheduled"},
                          {JobState::PAUSED, 0, "Paused"},
                          {JobState::ERROR, 0, "Failed"},
                          {JobState::ERROR, 6, "Failed"},
                          {JobState::FINISHED, 0, "Finished"},
                          {JobState::FINISHED, 6, "Finished with errors"}};
    for (const Case& c : cases) {
        CJob job;
        job.state = c.state;
        job.status.error_files = c.errorFiles;
        // The error count is printed on failure because several cases share a state.
        EXPECT_EQ(StateText(job), c.word) << c.errorFiles;
    }
    // Any state shows "Running" while the job runs.
    for (JobState state : {JobState::PAUSED, JobState::SCHEDULED, JobState::FINISHED}) {
        CJob job;
        job.state = state;
        // With the running flag set, StateText ignores the stored state.
        EXPECT_EQ(StateText(job, true), "Running");
    }
}

// The names follow the enumerator order, so names[op] lines up with each value.
TEST(JobText, OperationDisplayNames) {
    const char* names[] = {"Copy",
                           "Move",
                           "Delete",
                           "Clean",
                           "Shrink",
                           "Rename",
                           "Encrypt",
                           "Decrypt",
                           "Compress",
                           "Decompress",
                           "Encrypt File Name",
                           "Decrypt File Name"};
    for (int op = 0; op < kJobOperationCount; ++op)
        EXPECT_EQ(OperationDisplayName(static_cast<JobOperation>(op)), names[op]);
    // Values outside 0 to kJobOperationCount - 1, above or below, fall back to "Copy".
    EXPECT_EQ(OperationDisplayName(static_cast<JobOperation>(12)), "Copy");
    EXPECT_EQ(OperationDisplayName(static_cast<JobOperation>(-1)), "Copy");

    // An undo job runs as a RENAME and is shown as what it does.
    CJob undo;
    undo.operation = JobOperation::RENAME;
    // Setting undo_of changes the summary's word from the operation's name to "Undo"; the count
    // still comes from the given counters.
    undo.undo_of = "1234ABCD";
    CJobStatus counters;
    counters.files = 3;
    EXPECT_EQ(CounterSummary(undo, counters), "Undo 3 files");
}

// Item operations such as DELETE, RENAME, SHRINK and ENCRYPTNAME measure processed of total. COPY
// and MOVE measure transferred plus skipped bytes of total_bytes, and fall back to items when
// total_bytes is zero. The text has one decimal, is cut down rather than rounded, is held within
// 0.0 to 100.0, and stays empty while nothing is counted unless the job is FINISHED.
TEST(JobText, Percentages) {
    constexpr JobState N = JobState::NEW, S = JobState::SCHEDULED, P = JobState::PAUSED,
                       E = JobState::ERROR, F = JobState::FINISHED;
    struct Case {
        const char* name;
        JobOperation operation;
        JobState state;
        int32_t processed, total;
        int64_t transferred, skipped, totalBytes;
        const char* text;
    };
    // For example, 250 transferred plus 83 skipped of 1000 is 33.3%, and 999 of 1000 stays 99.9%.
    // 1500 of 1000 is held at 100.0%, and DELETE with 1 of 3 items shows 33.3% whatever its bytes.
    // INT64_MAX / 2 of INT64_MAX must give 49.9%, so the arithmetic has to cope with counts near
    // INT64_MAX.
    const Case cases[] = {
        // A zero total before the job counted its work is "not known yet".
        {"new job without totals", JobOperation::COPY, N, 0, 0, 0, 0, 0, ""},
        {"scheduled, never ran", JobOperation::DELETE, S, 0, 0, 0, 0, 0, ""},
        {"paused while counting", JobOperation::MOVE, P, 0, 0, 0, 0, 0, ""},
        {"failed before counting", JobOperation::RENAME, E, 0, 0, 0, 0, 0, ""},
        {"finished with nothing to do", JobOperation::COPY, F, 0, 0, 0, 0, 0, "100.0%"},
        {"finished, items, nothing to do", JobOperation::CLEAN, F, 0, 0, 0, 0, 0, "100.0%"},
        {"bytes", JobOperation::COPY, S, 0, 0, 250, 83, 1000, "33.3%"},
        {"bytes round down", JobOperation::MOVE, S, 0, 0, 999, 0, 1000, "99.9%"},
        {"bytes beyond the total", JobOperation::COPY, S, 0, 0, 1500, 0, 1000, "100.0%"},
        {"counted, nothing copied yet", JobOperation::COPY, S, 0, 4, 0, 0, 1000, "0.0%"},
        {"empty files go by items", JobOperation::COPY, S, 1, 4, 0, 0, 0, "25.0%"},
        {"empty files, all done", JobOperation::COPY, P, 4, 4, 0, 0, 0, "100.0%"},
        {"items counted, bytes ignored", JobOperation::DELETE, S, 1, 3, 0, 0, 1000, "33.3%"},
        {"items without total", JobOperation::RENAME, P, 5, 0, 0, 0, 0, "100.0%"},
        {"nothing done", JobOperation::ENCRYPTNAME, S, 0, 7, 0, 0, 0, "0.0%"},
        {"huge byte counts", JobOperation::COPY, S, 0, 0, INT64_MAX / 2, 0, INT64_MAX, "49.9%"},
        {"damaged negative counter", JobOperation::COPY, S, 0, 0, -5, 0, 100, "0.0%"},
        {"damaged negative total", JobOperation::SHRINK, S, 3, -2, 0, 0, 0, "100.0%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJob job;
        job.operation = c.operation;
        job.state = c.state;
        job.status.processed = c.processed;
        job.status.total = c.total;
        job.status.transferred_bytes = c.transferred;
        job.status.skipped_bytes = c.skipped;
        job.status.total_bytes = c.totalBytes;
        EXPECT_EQ(PercentText(job), c.text);
        // Both predicates agree with the text: work counts as counted exactly when a percentage is
        // shown, and PercentTenths returns kPercentNotCounted exactly when it is not.
        EXPECT_EQ(HasCountedWork(job, job.status), *c.text != '\0');
        EXPECT_EQ(PercentTenths(job) == kPercentNotCounted, *c.text == '\0');
        // The given counters are used, not the job's own.
        CJobStatus counters = job.status;
        // Emptying job.status proves the two-argument form reads only the counters passed in,
        // while state and operation still come from the job.
        job.status = CJobStatus();
        EXPECT_EQ(PercentText(job, counters), c.text);
    }
}

// Sizes below 1024 are written in bytes with thousands commas, and zero alone is written "0 KB".
// From 1024 up the value is divided into KB, MB or GB and cut, not rounded, to two decimals, with
// ".00" dropped. GB is the largest unit, and the long form adds the exact byte count in brackets.
TEST(JobText, SizeTexts) {
    struct Case {
        int64_t value;
        const char* shortText;
        const char* longText;
    };
    // For example, 1048575 / 1024 = 1023.999 gives "1,023.99 KB", not 1,024. 5,000,000,000 /
    // 1024^3 = 4.656 gives "4.65 GB", and 2^50 bytes stay in GB as 1,048,576 GB. -1 is shown as
    // bytes.
    const Case cases[] = {
        {0, "0 KB", "0 KB"},
        {1, "1 B", "1 B (1 bytes)"},
        {512, "512 B", "512 B (512 bytes)"},
        {1023, "1,023 B", "1,023 B (1,023 bytes)"},
        {1024, "1 KB", "1 KB (1,024 bytes)"},
        {1536, "1.50 KB", "1.50 KB (1,536 bytes)"},
        {1034, "1 KB", "1 KB (1,034 bytes)"},  // 1.0097: two decimals are .00
        {1035, "1.01 KB", "1.01 KB (1,035 bytes)"},
        {1048575, "1,023.99 KB", "1,023.99 KB (1,048,575 bytes)"},
        {1048576, "1 MB", "1 MB (1,048,576 bytes)"},
        {5767168, "5.50 MB", "5.50 MB (5,767,168 bytes)"},
        {1073741823, "1,023.99 MB", "1,023.99 MB (1,073,741,823 bytes)"},
        {1073741824, "1 GB", "1 GB (1,073,741,824 bytes)"},
        {6442450944, "6 GB", "6 GB (6,442,450,944 bytes)"},
        {5000000000, "4.65 GB", "4.65 GB (5,000,000,000 bytes)"},
        {int64_t{1} << 50, "1,048,576 GB", "1,048,576 GB (1,125,899,906,842,624 bytes)"},
        {INT64_MAX, "8,589,934,591.99 GB", "8,589,934,591.99 GB (9,223,372,036,854,775,807 bytes)"},
        {-1, "-1 B", "-1 B (-1 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SizeText(c.value, false), c.shortText);
        EXPECT_EQ(SizeText(c.value, true), c.longText);
    }
}

// A summary is "<operation> N files, M folders", followed in this order by "; Delete …" for
// deletions, "; N errors" and "; N verified". When only deletions happened, the whole text is told
// as Delete. A zero folder count is left out in the plain cases but shown in the last case, which
// has errors and verified files.
TEST(JobText, CounterSummaries) {
    struct Case {
        JobOperation operation;
        int32_t files, folders, deletedFiles, deletedFolders, errors;
        const char* text;
        // Defaulted so that the cases listing no verified count leave it at zero.
        int32_t verified = 0;
    };
    const Case cases[] = {
        // Nothing deleted.
        {JobOperation::COPY, 10, 2, 0, 0, 1, "Copy 10 files, 2 folders; 1 errors"},
        {JobOperation::COPY, 10, 0, 0, 0, 0, "Copy 10 files"},
        {JobOperation::COPY, 10, 2, 0, 0, 0, "Copy 10 files, 2 folders"},
        // Deletions beside the operation's own work.
        {JobOperation::MOVE, 4, 1, 4, 1, 0, "Move 4 files, 1 folders; Delete 4 files, 1 folders"},
        {JobOperation::MOVE, 4, 1, 4, 1, 2,
         "Move 4 files, 1 folders; Delete 4 files, 1 folders; 2 errors"},
        // Only deletions: told as "Delete", whatever the operation.
        {JobOperation::COPY, 0, 0, 3, 2, 1, "Delete 3 files, 2 folders; 1 errors"},
        {JobOperation::DELETE, 0, 0, 3, 0, 0, "Delete 3 files"},
        {JobOperation::DELETE, 0, 0, 3, 2, 0, "Delete 3 files, 2 folders"},
        // Counters of a damaged catalogue follow the same rules.
        {JobOperation::ENCRYPTNAME, 0, 0, -1, 0, 0, "Encrypt File Name 0 files"},
        // Files read back and found equal to their sources.
        {JobOperation::COPY, 10, 2, 0, 0, 0, "Copy 10 files, 2 folders; 9 verified", 9},
        {JobOperation::MOVE, 3, 0, 0, 0, 1, "Move 3 files, 0 folders; 1 errors; 2 verified", 2},
    };
    // The damaged case has deleted_files at -1, which counts as no deletions, so the operation's
    // own word is kept with 0 files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CJob job;
        job.operation = c.operation;
        job.status.files = c.files;
        job.status.folders = c.folders;
        job.status.deleted_files = c.deletedFiles;
        job.status.deleted_folders = c.deletedFolders;
        job.status.error_files = c.errors;
        job.status.verified = c.verified;
        EXPECT_EQ(CounterSummary(job), c.text);
        CJobStatus counters = job.status;
        job.status = CJobStatus();
        // Checked a second time with a copy of the counters after the job's own status is emptied.
        EXPECT_EQ(CounterSummary(job, counters), c.text);
    }
}

// Time left is the remaining work divided by this run's rate. The rate is the work done since the
// run started, bytes (transferred plus skipped) or processed items minus their values at start,
// over publishTick - startTick in milliseconds. The result is written in minutes and seconds,
// never hours. It is empty below one second, when nothing remains, when no total is known, or when
// this run has no progress or no elapsed time.
TEST(JobText, TimeLeft) {
    struct Case {
        const char* name;
        JobOperation operation;
        CJobStatus now;
        JobTiming timing;
        const char* text;
    };
    // 1000 of 3000 bytes in 62.5 s: 2000 bytes left take 125 s.
    CJobStatus bytes;
    bytes.transferred_bytes = 600;
    bytes.skipped_bytes = 400;
    bytes.total_bytes = 3000;
    JobTiming run;
    run.startTick = 1000;
    run.publishTick = 1000 + 62500;

    CJobStatus resumed = bytes;  // 1000 bytes were done before this run
    resumed.transferred_bytes = 1600;
    resumed.total_bytes = 4000;
    JobTiming resumedRun = run;
    // This run did 2000 - 1000 = 1000 bytes in 62.5 s, and 4000 - 2000 leaves 2000 bytes, so the
    // estimate matches the first case.
    resumedRun.transferredAtStart = 500;
    resumedRun.skippedAtStart = 500;

    CJobStatus items;
    items.processed = 30;
    items.total = 50;
    JobTiming itemRun;
    itemRun.startTick = 0;
    itemRun.processedAtStart = 10;
    itemRun.publishTick = 120000;  // 20 items in 120 s: 20 left take 120 s

    CJobStatus hour = bytes;  // 1 of 38 parts done in 100 s: 3700 s left
    hour.transferred_bytes = 100;
    hour.skipped_bytes = 0;
    hour.total_bytes = 3800;
    JobTiming hourRun;
    hourRun.publishTick = 100000;

    // 2999 of 3000 bytes in 10 ms leaves 1 byte, a few microseconds, so nothing is shown.
    CJobStatus nearlyDone = bytes;
    nearlyDone.transferred_bytes = 2999;
    nearlyDone.skipped_bytes = 0;
    JobTiming shortRun = run;
    shortRun.publishTick = run.startTick + 10;

    CJobStatus finished = bytes;
    finished.transferred_bytes = 3000;
    finished.skipped_bytes = 0;
    CJobStatus noTotal = bytes;
    noTotal.total_bytes = 0;
    // Zero elapsed time gives no rate, and a publish tick before the start is treated the same
    // way.
    JobTiming sameTicks = run;
    sameTicks.publishTick = run.startTick;
    JobTiming backwards = run;
    backwards.publishTick = run.startTick - 1;
    // Starting counters equal to the current ones mean nothing was done this run, so there is no
    // rate to divide by.
    JobTiming nothingThisRun = run;
    nothingThisRun.transferredAtStart = 600;
    nothingThisRun.skippedAtStart = 400;
    // 1000 bytes in 20 s leave 2000 bytes, which take 40 s, shown without minutes.
    JobTiming seconds = run;
    seconds.publishTick = run.startTick + 20000;

    // RENAME estimates from items, and the byte counters carry none, so the item job has no total.
    const Case cases[] = {
        {"125 seconds", JobOperation::COPY, bytes, run, "2 min 5 sec"},
        {"only this run's progress counts", JobOperation::COPY, resumed, resumedRun, "2 min 5 sec"},
        {"120 seconds of items", JobOperation::DELETE, items, itemRun, "2 min"},
        {"3700 seconds: no hours", JobOperation::COPY, hour, hourRun, "61 min 40 sec"},
        {"40 seconds", JobOperation::COPY, bytes, seconds, "40 sec"},
        {"below one second", JobOperation::COPY, nearlyDone, shortRun, ""},
        {"nothing left", JobOperation::COPY, finished, run, ""},
        {"no total yet", JobOperation::COPY, noTotal, run, ""},
        {"item job without total", JobOperation::RENAME, bytes, run, ""},
        {"no progress this run", JobOperation::COPY, bytes, nothingThisRun, ""},
        {"ticks equal", JobOperation::COPY, bytes, sameTicks, ""},
        {"clock went back", JobOperation::COPY, bytes, backwards, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJob job;
        job.operation = c.operation;
        EXPECT_EQ(TimeLeftText(job, c.now, c.timing), c.text);
    }
}

TEST(StringTable, TextsAndFormatting) {
    EXPECT_EQ(StringText(25), "Running");
    EXPECT_EQ(StringText(47), "Calculating total size...");
    // Unknown string ids give an empty text.
    EXPECT_EQ(StringText(9999), "");
    // ProcessedText writes the processed and total counts as "processed / total".
    EXPECT_EQ(ProcessedText([] {
                  CJobStatus s;
                  s.processed = 7;
                  s.total = 12;
                  return s;
              }()),
              "7 / 12");
    // Placeholders without arguments, or of the other kind, cannot read past
    // the arguments given.
    EXPECT_EQ(FormatText("%s %d files, %d folders", {"Copy", int64_t{3}}),
              "Copy 3 files,  folders");
    // Arguments are taken in order: %d meets the string "x" and writes nothing, %% writes one
    // percent sign, and %s prints the integer 5.
    EXPECT_EQ(FormatText("%d%% of %s", {std::string_view("x"), int64_t{5}}), "% of 5");
    // A lone % at the end is kept as written.
    EXPECT_EQ(FormatText("100%", {}), "100%");
    // An unknown placeholder such as %x is copied as text and uses no argument, so %d still gets
    // -2.
    EXPECT_EQ(FormatText("%x %d", {int64_t{-2}}), "%x -2");
}

// A translator set at start-up reaches every text the job list formats; ids
// it leaves empty keep their English text, and clearing it restores English.
TEST(JobText, TranslatedStringTable) {
    // The translator receives each id with its English text; returning an empty string keeps the
    // English text.
    SetStringTranslator([](int id, std::string_view english) -> std::string {
        if (english == "Copy") return "KOPIE";
        // The translated format keeps its placeholders, so CounterSummary fills in the translated
        // operation name and the count.
        if (id == 86) return "%s: %d Dateien";
        if (id == 25) return "LAEUFT";
        return "";
    });
    CJob job;
    job.status.files = 4;
    EXPECT_EQ(CounterSummary(job), "KOPIE: 4 Dateien");
    EXPECT_EQ(OperationDisplayName(JobOperation::COPY), "KOPIE");
    EXPECT_EQ(StringText(21), "Scheduled");
    // EnglishStringText bypasses the translator.
    EXPECT_EQ(EnglishStringText(86), "%s %d files");
    EXPECT_EQ(StringText(9999), "");
    // The translator is set through a free function and stays in force after this test, so an
    // empty function is installed to bring English back.
    SetStringTranslator({});
    EXPECT_EQ(CounterSummary(job), "Copy 4 files");
    EXPECT_EQ(StringText(25), "Running");
}

}  // namespace
}  // namespace kv
