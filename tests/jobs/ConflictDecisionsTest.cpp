// The conflict policy in the catalogue (stored only when it is not the
// operation's default, read back by name), the decisions file of a job
// (round trip, answers by target or source path, a damaged file never
// taken for an empty one) and the state text of a job with decisions
// waiting.

#include <gtest/gtest.h>

#include "jobs/ConflictDecisions.h"
#include "jobs/Job.h"
#include "jobs/JobFile.h"
#include "jobs/JobText.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::TempDir;
using Jobs = std::vector<std::unique_ptr<CJob>>;

TEST(ConflictCatalogue, StoredOnlyWhenNotTheDefault) {
    struct Case {
        JobOperation operation;
        ConflictPolicy policy;
        const char* stored;  // the element's text; null: no element
        ConflictPolicy loaded;
    };
    const Case cases[] = {
        {JobOperation::COPY, ConflictPolicy::kDefault, nullptr, ConflictPolicy::kDefault},
        {JobOperation::COPY, ConflictPolicy::kOverwriteChanged, nullptr, ConflictPolicy::kDefault},
        {JobOperation::COPY, ConflictPolicy::kAsk, "ask", ConflictPolicy::kAsk},
        {JobOperation::MOVE, ConflictPolicy::kKeepBoth, "keep-both", ConflictPolicy::kKeepBoth},
        {JobOperation::DECOMPRESS, ConflictPolicy::kSkip, nullptr, ConflictPolicy::kDefault},
        {JobOperation::DECOMPRESS, ConflictPolicy::kOverwriteChanged, "overwrite-changed",
         ConflictPolicy::kOverwriteChanged},
        // An operation that takes no policy stores none.
        {JobOperation::DELETE, ConflictPolicy::kAsk, nullptr, ConflictPolicy::kDefault},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(OperationName(c.operation)) + " " +
                     std::string(ConflictPolicyName(c.policy)));
        auto job = std::make_unique<CJob>();
        job->id = "C0FFEE01";
        job->operation = c.operation;
        job->sources = {"/a"};
        job->on_conflict = c.policy;
        Jobs jobs;
        jobs.push_back(std::move(job));
        const std::string path = dir / "Kestrovane.xml";
        ASSERT_EQ(CJobFile(path).Save(jobs), 0);
        const std::string text = test::ReadFile(path);
        if (c.stored)
            EXPECT_NE(text.find("<on_conflict>" + std::string(c.stored) + "</on_conflict>"),
                      std::string::npos)
                << text;
        else
            EXPECT_EQ(text.find("on_conflict"), std::string::npos) << text;
        Jobs loaded;
        ASSERT_EQ(CJobFile(path).Load(&loaded), 0);
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->on_conflict, c.loaded);
    }
}

TEST(ConflictDecisionsFile, RoundTripAnswersAndDamage) {
    TempDir dir;
    const std::string path = CConflictDecisions::PathFor(dir.path(), "JOB1");
    EXPECT_EQ(path, dir / "JOB1.decisions");
    CConflictDecisions d(IFileSystem::Default(), path);
    ASSERT_TRUE(d.Load().ok());  // no file: no conflicts
    EXPECT_EQ(d.WaitingCount(), 0);

    ConflictEntry a;
    a.source = "/src/a & <b>.txt";
    a.target = "/dst/a & <b>.txt";
    a.source_size = 5;
    a.source_time = {1700000000, 123456789};
    a.target_size = 9;
    a.target_time = {1700000100, 5};
    ConflictEntry z = a;
    z.source = "/src/arch.zip";
    z.entry = "dir/f.txt";
    z.target = "/src/dir/f.txt";
    z.folder = true;
    ASSERT_TRUE(d.Add(a, true).ok());
    ASSERT_TRUE(d.Add(z, true).ok());
    ASSERT_TRUE(d.Add(a, true).ok());  // met again: listed once
    EXPECT_EQ(d.Entries().size(), 2u);

    CConflictDecisions back(IFileSystem::Default(), path);
    ASSERT_TRUE(back.Load().ok());
    ASSERT_EQ(back.Entries(), d.Entries());
    EXPECT_EQ(back.WaitingCount(), 2);

    // Answers: by target, or by source for a file (an archive's source is
    // the archive, shared by its entries, so only the target names one).
    EXPECT_FALSE(back.Answer("/src/arch.zip", ConflictPolicy::kSkip));
    EXPECT_FALSE(back.Answer("/dst/a & <b>.txt", ConflictPolicy::kAsk));
    EXPECT_TRUE(back.Answer("/src/a & <b>.txt/", ConflictPolicy::kNewer));
    EXPECT_FALSE(back.Answer("/src/a & <b>.txt", ConflictPolicy::kSkip));  // answered already
    EXPECT_EQ(back.AnswerAll(ConflictPolicy::kRenameOld), 1);
    ASSERT_TRUE(back.Save().ok());
    CConflictDecisions answered(IFileSystem::Default(), path);
    ASSERT_TRUE(answered.Load().ok());
    EXPECT_EQ(answered.Find("/dst/a & <b>.txt")->answer, ConflictPolicy::kNewer);
    EXPECT_EQ(answered.Find("/src/dir/f.txt")->answer, ConflictPolicy::kRenameOld);

    // A damaged file is an error, never an empty list.
    test::WriteFile(path, "<decisions><conflict><source>/x");
    CConflictDecisions damaged(IFileSystem::Default(), path);
    EXPECT_FALSE(damaged.Load().ok());

    // Emptied, the file goes.
    answered.Entries().clear();
    ASSERT_TRUE(answered.Save().ok());
    EXPECT_FALSE(test::Exists(path));
}

TEST(ConflictStateText, PausedWithDecisionsWaiting) {
    CJob job;
    job.state = JobState::PAUSED;
    EXPECT_EQ(StateText(job), "Paused");
    job.status.decisions_waiting = 3;
    EXPECT_EQ(StateText(job), "3 decisions waiting");
    job.status.decisions_waiting = 1;
    EXPECT_EQ(StateText(job), "1 decision waiting");
    EXPECT_EQ(StateText(job, true), "Running");
    job.state = JobState::SCHEDULED;
    EXPECT_EQ(StateText(job), "Scheduled");
}

}  // namespace
}  // namespace kv
