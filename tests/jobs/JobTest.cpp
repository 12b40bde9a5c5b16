// The job record's defaults, copying and small queries.

#include <gtest/gtest.h>

#include "jobs/Job.h"
#include "jobs/ValueText.h"
#include "platform/VolumeTable.h"

namespace kv {
namespace {

// A fresh CJob starts as a NEW COPY job. Setting and then clearing SHRINK_SUBFOLDER_FOLDERS is
// checked through the raw mask that HasFlag receives. An operation value past the last enumerator
// still yields a display id, 33, instead of failing.
TEST(Job, DefaultsAndQueries) {
    CJob job;
    EXPECT_EQ(job.state, JobState::NEW);
    EXPECT_EQ(job.operation, JobOperation::COPY);
    EXPECT_EQ(job.from_level, 1);
    EXPECT_EQ(job.archive_size, 200);
    job.SetFlag(SHRINK_SUBFOLDER_FOLDERS, true);
    EXPECT_TRUE(job.HasFlag(0x0003));
    job.SetFlag(SHRINK_SUBFOLDER_FOLDERS, false);
    EXPECT_FALSE(job.HasFlag(0x0003));
    job.operation = static_cast<JobOperation>(12);
    EXPECT_EQ(job.DisplayNameId(), 33);
    // The default flags of RENAME are exactly these five bits ORed together, compared as a
    // uint32_t.
    EXPECT_EQ(CJob::DefaultFlags(JobOperation::RENAME),
              static_cast<uint32_t>(ABORT_ON_ERROR | RENAME_FILES | CHANGE_NAME | SKIP_UNMATCHED |
                                    RESOLVE_CONFLICTS));
}

TEST(Job, StoredNamesRoundTripExactly) {
    // Every operation's stored name parses back to the same enumerator, for each value from 0 to
    // kJobOperationCount - 1.
    for (int op = 0; op < kJobOperationCount; ++op)
        EXPECT_EQ(ParseOperation(OperationName(op)), static_cast<JobOperation>(op));
    // State words must match exactly: lower case fails, and RUNNING is not accepted either.
    EXPECT_FALSE(ParseState("paused"));
    EXPECT_FALSE(ParseState("RUNNING"));
    EXPECT_EQ(ParseState("FINISHED"), JobState::FINISHED);
}

// ParseInt64 skips leading spaces, takes an optional sign and reads digits up to the first other
// character. It gives 0 when no digit is found and clamps at INT64_MAX on overflow, so "12 34"
// stops at the space and gives 12.
TEST(ValueText, LenientNumbers) {
    struct Case {
        const char* text;
        int64_t value;
    };
    const Case cases[] = {{"42", 42},
                          {"  -7", -7},
                          {"+5x", 5},
                          {"", 0},
                          {"abc", 0},
                          {"12 34", 12},
                          {"9223372036854775807", INT64_MAX},
                          {"99999999999999999999", INT64_MAX},
                          {"-9223372036854775808", INT64_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseInt64(c.text), c.value);
    }
    // ParseInt32 clamps the same way: 5,000,000,000 exceeds 2,147,483,647, so it yields INT32_MAX.
    EXPECT_EQ(ParseInt32("5000000000"), INT32_MAX);
}

}  // namespace
}  // namespace kv
