/*
 * Builds the texts the job list shows from a job and a set of counters. Words come from StringText
 * by number and are filled in by FormatText; digit grouping and scaling sizes by powers of 1024
 * are done here. PercentTenths first decides whether the job has counted anything, then whether to
 * count items or bytes, and PercentText formats its result. The overloads without counters pass
 * the job's own status. Nothing is kept between calls.
 */
#include "jobs/JobText.h"

#include "jobs/StringTable.h"

namespace kv {

namespace {

// a * m / b in integer arithmetic without overflowing 64 bits; b > 0.
int64_t MulDiv(int64_t a, int64_t m, int64_t b) {
    // The 128-bit product keeps done * 1000 from overflowing: 10^17 bytes times 1000 is already
    // above 2^63.
    return static_cast<int64_t>(static_cast<__int128>(a) * m / b);
}

// The decimal digits of value with "," between groups of three.
std::string Grouped(int64_t value) {
    std::string digits = std::to_string(value);
    const size_t start = digits[0] == '-' ? 1 : 0;
    // Groups from the right and stops before a leading minus. Example: "-1234567" gets "," at
    // index 5, then at index 2, giving "-1,234,567".
    for (size_t i = digits.size(); i > start + 3; i -= 3) digits.insert(i - 3, 1, ',');
    return digits;
}

std::string HumanSize(int64_t value) {
    // Values below 1024, negatives included, stay in whole bytes.
    if (value < 1024) return Grouped(value) + " B";
    int shift;
    const char* unit;
    if (value < (int64_t{1} << 20)) {
        shift = 10, unit = " KB";
    } else if (value < (int64_t{1} << 30)) {
        shift = 20, unit = " MB";
    } else {
        shift = 30, unit = " GB";
    }
    const int64_t whole = value >> shift;
    // The first two decimals of value / 2^shift, truncated.
    const int64_t hundredths = ((value & ((int64_t{1} << shift) - 1)) * 100) >> shift;
    std::string text = Grouped(whole);
    // An exact multiple such as 3 MB has hundredths 0 and shows as "3 MB". A single hundredth such
    // as 5 still gets two digits, ".05".
    if (hundredths != 0) {
        text.push_back('.');
        text.push_back(static_cast<char>('0' + hundredths / 10));
        text.push_back(static_cast<char>('0' + hundredths % 10));
    }
    return text + unit;
}

}  // namespace

std::string SourcesText(const CJob& job, bool longForm) {
    const size_t shown = longForm ? 20 : 2;
    const char separator = longForm ? '\n' : ';';
    std::string text;
    const size_t count = job.sources.size();
    for (size_t i = 0; i < count && i < shown; ++i) {
        if (i > 0) text.push_back(separator);
        text += job.sources[i];
    }
    // The count passed to the text is the number of all sources, not of those left out.
    if (count > shown) {
        text.push_back(separator);
        text += FormatText(StringText(36), {static_cast<int64_t>(count)});
    }
    return text;
}

std::string StateText(const CJob& job, bool running) {
    // A running job shows as running whatever state is stored.
    if (running) return std::string(StringText(25));
    switch (job.state) {
        case JobState::NEW:
            return std::string(StringText(20));
        case JobState::SCHEDULED:
            return std::string(StringText(21));
        case JobState::PAUSED:
            // A job stopped with conflicts set aside says how many wait.
            if (job.status.decisions_waiting == 1) return std::string(StringText(131));
            if (job.status.decisions_waiting > 0)
                return FormatText(StringText(130), {int64_t{job.status.decisions_waiting}});
            return std::string(StringText(24));
        case JobState::ERROR:
            return std::string(StringText(23));
        case JobState::FINISHED:
            // Failed items must not hide behind a plain "Finished".
            if (job.status.error_files > 0) return std::string(StringText(140));
            return std::string(StringText(22));
    }
    // Reached only when job.state holds a value outside the enumerators.
    return {};
}

std::string OperationDisplayName(JobOperation operation) {
    // The name comes from CJob::DisplayNameId on a default job, the same lookup the counter
    // summary uses.
    CJob job;
    job.operation = operation;
    return std::string(StringText(job.DisplayNameId()));
}

bool HasCountedWork(const CJob& job, const CJobStatus& counters) {
    // Any item done also means the count is behind the job.
    return job.state == JobState::FINISHED || counters.total > 0 || counters.processed > 0 ||
           counters.total_bytes > 0 || counters.transferred_bytes > 0 ||
           counters.skipped_bytes > 0 || counters.files > 0 || counters.folders > 0 ||
           counters.deleted_files > 0 || counters.deleted_folders > 0;
}

int PercentTenths(const CJob& job, const CJobStatus& counters) {
    // Returning -1 instead of 0 lets PercentText show nothing rather than "0.0%".
    if (!HasCountedWork(job, counters)) return kPercentNotCounted;
    int64_t done, total;
    if (job.IsItemCounted()) {
        done = counters.processed;
        total = counters.total;
    } else {
        done = counters.transferred_bytes + counters.skipped_bytes;
        total = counters.total_bytes;
        // Empty files only: the items tell how far the run is.
        if (total <= 0 && done <= 0 && counters.total > 0) {
            done = counters.processed;
            total = counters.total;
        }
    }
    // A counted job with nothing to do is complete; counters read from a
    // damaged catalogue (negative) stay within 0 to 100%.
    if (total <= 0 || done >= total) return 1000;
    if (done <= 0) return 0;
    // Truncates: 2 of 3 gives 666, not 667. Done is between 1 and total - 1 here, so the result
    // lies between 0 and 999.
    return static_cast<int>(MulDiv(done, 1000, total));
}

int PercentTenths(const CJob& job) {
    return PercentTenths(job, job.status);
}

std::string PercentText(const CJob& job, const CJobStatus& counters) {
    const int tenths = PercentTenths(job, counters);
    if (tenths == kPercentNotCounted) return {};
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}

std::string PercentText(const CJob& job) {
    return PercentText(job, job.status);
}

std::string ProcessedText(const CJobStatus& counters) {
    return FormatText(StringText(56), {int64_t{counters.processed}, int64_t{counters.total}});
}

std::string SizeText(int64_t value, bool longForm) {
    // Zero shows as "0 KB" rather than the "0 B" HumanSize would give.
    if (value == 0) return "0 KB";
    std::string text = HumanSize(value);
    if (longForm) text += " (" + Grouped(value) + " bytes)";
    return text;
}

namespace {

std::string CounterSummaryWithoutVerified(const CJob& job, const CJobStatus& c) {
    // An undo job shows as "Undo", not as the RENAME it runs as.
    const std::string name(StringText(job.DisplayNameId()));
    const int64_t files = c.files, folders = c.folders, errors = c.error_files;
    const int64_t deletedFiles = c.deleted_files, deletedFolders = c.deleted_folders;
    // No deletions: text 45 when there were errors, text 86 when no folders were counted, text 40
    // otherwise.
    if (deletedFiles + deletedFolders <= 0) {
        if (errors > 0) return FormatText(StringText(45), {name, files, folders, errors});
        if (folders == 0) return FormatText(StringText(86), {name, files});
        return FormatText(StringText(40), {name, files, folders});
    }
    // Deletions next to copied files or folders use forms that name both.
    if (files + folders > 0) {
        if (errors > 0)
            return FormatText(StringText(77),
                              {name, files, folders, deletedFiles, deletedFolders, errors});
        return FormatText(StringText(46), {name, files, folders, deletedFiles, deletedFolders});
    }
    // A run that only deleted is summed up under DELETE's name, with its deleted counts in the
    // files and folders places of texts 45, 86 and 40.
    const std::string deleteName = OperationDisplayName(JobOperation::DELETE);
    if (errors > 0)
        return FormatText(StringText(45), {deleteName, deletedFiles, deletedFolders, errors});
    if (deletedFolders == 0) return FormatText(StringText(86), {deleteName, deletedFiles});
    return FormatText(StringText(40), {deleteName, deletedFiles, deletedFolders});
}

}  // namespace

std::string CounterSummary(const CJob& job, const CJobStatus& c) {
    std::string text = CounterSummaryWithoutVerified(job, c);
    // Verification after copy: the files read back and found equal.
    if (c.verified > 0) text += "; " + FormatText(StringText(120), {int64_t{c.verified}});
    return text;
}

std::string CounterSummary(const CJob& job) {
    return CounterSummary(job, job.status);
}

std::string TimeLeftText(const CJob& job, const CJobStatus& now, const JobTiming& timing) {
    int64_t todo, done;
    if (job.IsItemCounted()) {
        if (now.total <= 0) return {};
        // Counted from where this run started, so items done in an earlier run do not make the
        // rate look faster.
        todo = int64_t{now.total} - timing.processedAtStart;
        done = int64_t{now.processed} - timing.processedAtStart;
    } else {
        if (now.total_bytes <= 0) return {};
        const int64_t atStart = timing.transferredAtStart + timing.skippedAtStart;
        todo = now.total_bytes - atStart;
        done = now.transferred_bytes + now.skipped_bytes - atStart;
    }
    // A clock that went backwards gives no estimate either.
    if (todo <= 0 || done <= 0 || timing.publishTick <= timing.startTick || todo - done <= 0)
        return {};
    const uint64_t elapsed = timing.publishTick - timing.startTick;
    // Time left = elapsed * remaining / done, divided by 1000, so ticks are taken as milliseconds.
    // Example: 60000 ticks, 100 of 300 done gives 60000 * 200 / 100000 = 120 seconds. The 128-bit
    // arithmetic keeps the product from overflowing.
    const unsigned __int128 seconds = static_cast<unsigned __int128>(elapsed) *
                                      static_cast<uint64_t>(todo - done) /
                                      (static_cast<unsigned __int128>(done) * 1000);
    // Less than one second left shows no estimate.
    if (seconds == 0) return {};
    if (seconds > static_cast<unsigned __int128>(INT64_MAX)) return {};
    const int64_t secs = static_cast<int64_t>(seconds);
    if (secs < 60) return FormatText(StringText(37), {secs});
    // Example: 120 seconds give text 38 with 2; 125 seconds give text 39 with 2 and 5.
    if (secs % 60 == 0) return FormatText(StringText(38), {secs / 60});
    return FormatText(StringText(39), {secs / 60, secs % 60});
}

}  // namespace kv
