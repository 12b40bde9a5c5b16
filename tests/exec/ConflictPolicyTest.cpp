// What COPY, MOVE and DECOMPRESS do with an output that exists, under every
// conflict policy: a table of conflict kinds (source newer, source older,
// same time with another size, a folder in the way, an identical file) by
// policy, on real files, checking the target folder, the MOVE source and
// the counters; then "ask": conflicts set aside while the rest goes on,
// their answers applied by the next run, and runs cut short between the
// steps of applying them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "exec/JobExecutor.h"
#include "jobs/ConflictDecisions.h"
#include "jobs/ConflictPolicy.h"
#include "platform/Path.h"
#include "support/ExecutorFixture.h"
#include "support/Shell.h"

namespace kv::test {
namespace {

using Snap = std::map<std::string, std::string>;
using ConflictPolicies = ExecutorFixture;

constexpr char kNew[] = "NEW CONTENTS";  // 12 bytes, what the job brings
constexpr int64_t kNewSize = 12;
constexpr char kOld[] = "old";
constexpr int64_t kSecond = 1000000000;

enum class Kind { kSourceNewer, kSourceOlder, kSameTimeOtherSize, kFolder, kIdentical };
enum class Outcome { kReplaced, kKept, kKeptBoth, kRenamedOld, kError, kAsked, kSame };

const char* KindName(Kind k) {
    switch (k) {
        case Kind::kSourceNewer:
            return "source newer";
        case Kind::kSourceOlder:
            return "source older";
        case Kind::kSameTimeOtherSize:
            return "same time, other size";
        case Kind::kFolder:
            return "folder in the way";
        case Kind::kIdentical:
            return "identical";
    }
    return "";
}

// The expected outcome of each kind under each policy, in the order of
// ConflictPolicy: overwrite-changed, overwrite, skip, newer, keep-both,
// rename-old, ask.
struct Row {
    Kind kind;
    Outcome outcomes[kConflictPolicyCount];
};
using O = Outcome;
const Row kTable[] = {
    {Kind::kSourceNewer,
     {O::kReplaced, O::kReplaced, O::kKept, O::kReplaced, O::kKeptBoth, O::kRenamedOld, O::kAsked}},
    {Kind::kSourceOlder,
     {O::kReplaced, O::kReplaced, O::kKept, O::kKept, O::kKeptBoth, O::kRenamedOld, O::kAsked}},
    {Kind::kSameTimeOtherSize,
     {O::kReplaced, O::kReplaced, O::kKept, O::kKept, O::kKeptBoth, O::kRenamedOld, O::kAsked}},
    {Kind::kFolder,
     {O::kError, O::kError, O::kError, O::kError, O::kKeptBoth, O::kError, O::kAsked}},
    {Kind::kIdentical, {O::kSame, O::kReplaced, O::kSame, O::kSame, O::kSame, O::kSame, O::kSame}},
};

// Puts what the kind says at `existing`, against an incoming file of
// kNew with modification time sourceNs.
void MakeExisting(Kind kind, const std::string& existing, int64_t sourceNs) {
    switch (kind) {
        case Kind::kSourceNewer:
            WriteFile(existing, kOld);
            SetMtimeNs(existing, sourceNs - 100 * kSecond);
            break;
        case Kind::kSourceOlder:
            WriteFile(existing, kOld);
            SetMtimeNs(existing, sourceNs + 100 * kSecond);
            break;
        case Kind::kSameTimeOtherSize:
            WriteFile(existing, kOld);
            SetMtimeNs(existing, sourceNs);
            break;
        case Kind::kFolder:
            WriteFile(existing + "/inner", "i");
            break;
        case Kind::kIdentical:
            WriteFile(existing, kNew);
            SetMtimeNs(existing, sourceNs);
            break;
    }
}

// The target folder as the outcome leaves it.
Snap Expected(Kind kind, Outcome outcome) {
    Snap before;
    if (kind == Kind::kFolder) {
        before = {{"f.txt", "d"}, {"f.txt/inner", "i"}};
    } else {
        before = {{"f.txt", kind == Kind::kIdentical ? kNew : kOld}};
    }
    switch (outcome) {
        case O::kReplaced:
        case O::kSame:
            return {{"f.txt", kNew}};
        case O::kKept:
        case O::kError:
        case O::kAsked:
            return before;
        case O::kKeptBoth:
            before["f - (1).txt"] = kNew;
            return before;
        case O::kRenamedOld:
            return {{"f.txt", kNew}, {"f - (1).txt", kOld}};
    }
    return {};
}

// The counters of the one file under each outcome.
void CheckCounters(const CJobStatus& s, Outcome outcome, int code) {
    const bool wrote =
        outcome == O::kReplaced || outcome == O::kKeptBoth || outcome == O::kRenamedOld;
    EXPECT_EQ(s.error_files, outcome == O::kError ? 1 : 0);
    EXPECT_EQ(s.decisions_waiting, outcome == O::kAsked ? 1 : 0);
    EXPECT_EQ(code, outcome == O::kAsked ? result::kStopped : result::kSuccess);
    if (wrote) {
        EXPECT_EQ(s.files, 1);
        EXPECT_EQ(s.transferred_bytes, kNewSize);
        EXPECT_EQ(s.skipped_bytes, 0);
    } else if (outcome == O::kSame) {
        EXPECT_EQ(s.files, 1);
        EXPECT_EQ(s.transferred_bytes + s.skipped_bytes, kNewSize);
    } else if (outcome == O::kKept) {
        // Kept conflicts count as skipped, not as files done.
        EXPECT_EQ(s.files, 0);
        EXPECT_EQ(s.transferred_bytes, 0);
        EXPECT_EQ(s.skipped_bytes, kNewSize);
    } else {
        EXPECT_EQ(s.files, 0);
        EXPECT_EQ(s.transferred_bytes, 0);
        EXPECT_EQ(s.skipped_bytes, 0);
    }
}

TEST_F(ConflictPolicies, CopyAndMoveTable) {
    struct Mode {
        const char* name;
        JobOperation operation;
        bool renameMoves;
    };
    const Mode modes[] = {{"copy", JobOperation::COPY, true},
                          {"move by copying", JobOperation::MOVE, false},
                          {"move by renaming", JobOperation::MOVE, true}};
    int number = 0;
    for (const Mode& mode : modes) {
        for (const Row& row : kTable) {
            for (int p = 0; p < kConflictPolicyCount; ++p) {
                const auto policy = static_cast<ConflictPolicy>(p);
                const Outcome outcome = row.outcomes[p];
                SCOPED_TRACE(std::string(mode.name) + ", " + KindName(row.kind) + ", " +
                             std::string(ConflictPolicyName(policy)));
                const std::string root = dir / ("case" + std::to_string(++number));
                const std::string from = root + "/from/f.txt";
                const std::string to = root + "/to";
                WriteFile(from, kNew);
                const int64_t sourceNs = MtimeNs(from);
                MakeExisting(row.kind, to + "/f.txt", sourceNs);
                renameMoves = mode.renameMoves;
                CJob job = MakeJob(mode.operation, {from}, to);
                job.id = "J" + std::to_string(number);
                job.SetFlag(ABORT_ON_ERROR, false);
                job.on_conflict = policy;

                const int code = Run(job);
                EXPECT_EQ(Snapshot(to), Expected(row.kind, outcome));
                CheckCounters(job.status, outcome, code);
                if (mode.operation == JobOperation::MOVE) {
                    const bool gone =
                        outcome != O::kKept && outcome != O::kError && outcome != O::kAsked;
                    EXPECT_EQ(Exists(from), !gone);
                    if (!gone) {
                        EXPECT_EQ(ReadFile(from), kNew);
                    }
                }
                if (outcome == O::kReplaced || outcome == O::kRenamedOld) {
                    EXPECT_EQ(MtimeNs(to + "/f.txt"), sourceNs);
                }
                CConflictDecisions decisions(fs, CConflictDecisions::PathFor(data, job.id));
                ASSERT_TRUE(decisions.Load().ok());
                EXPECT_EQ(decisions.WaitingCount(), outcome == O::kAsked ? 1 : 0);
            }
        }
    }
}

// An archive with the one entry `entry` holding kNew, made by Python's zipfile.
bool MakeArchive(const std::string& path, const std::string& entry = "f.txt") {
    MakeDirs(path::Parent(path));
    std::string out;
    const int code = Shell(
        "python3 -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
        "    z.writestr(zipfile.ZipInfo(\"" +
            entry + "\", (2021, 3, 4, 5, 6, 8)), \"" + std::string(kNew) + "\")' " + Quote(path),
        &out);
    EXPECT_EQ(code, 0) << out;
    return code == 0;
}

TEST_F(ConflictPolicies, DecompressTable) {
    if (!HasTool("python3")) GTEST_SKIP() << "python3 is needed to make the archive";
    // The time an extracted entry gets, from one extraction into an empty
    // folder.
    const std::string probe = dir / "probe";
    ASSERT_TRUE(MakeArchive(probe + "/a.zip"));
    CJob first = MakeJob(JobOperation::DECOMPRESS, {probe + "/a.zip"});
    first.id = "PROBE";
    ASSERT_EQ(Run(first), 0);
    ASSERT_EQ(ReadFile(probe + "/f.txt"), kNew);
    const int64_t entryNs = MtimeNs(probe + "/f.txt");

    int number = 0;
    for (const Row& row : kTable) {
        for (int p = 0; p < kConflictPolicyCount; ++p) {
            const auto policy = static_cast<ConflictPolicy>(p);
            Outcome outcome = row.outcomes[p];
            SCOPED_TRACE(std::string(KindName(row.kind)) + ", " +
                         std::string(ConflictPolicyName(policy)));
            const std::string root = dir / ("unzip" + std::to_string(++number));
            ASSERT_TRUE(MakeArchive(root + "/a.zip"));
            MakeExisting(row.kind, root + "/f.txt", entryNs);
            CJob job = MakeJob(JobOperation::DECOMPRESS, {root + "/a.zip"});
            job.id = "U" + std::to_string(number);
            job.SetFlag(ABORT_ON_ERROR, false);
            job.on_conflict = policy;

            const int code = Run(job);
            Snap after = Snapshot(root);
            after.erase("a.zip");
            EXPECT_EQ(after, Expected(row.kind, outcome));
            // One item, the archive: a refused entry fails it.
            EXPECT_EQ(job.status.error_files, outcome == O::kError ? 1 : 0);
            EXPECT_EQ(job.status.decisions_waiting, outcome == O::kAsked ? 1 : 0);
            EXPECT_EQ(code, outcome == O::kAsked ? result::kStopped : result::kSuccess);
        }
    }
}

// keep-both and rename-old on a hidden name such as ".profile", whose dot
// starts the name: the free name is counted up like a name without an
// extension, for every operation that meets the conflict.
TEST_F(ConflictPolicies, HiddenNamesGetAFreeName) {
    struct Case {
        const char* what;
        JobOperation operation;
        ConflictPolicy policy;
        const char* name;
        Snap expected;  // the target folder afterwards
    };
    const Snap keptBoth = {{".profile", kOld}, {".profile - (1)", kNew}};
    const Snap renamedOld = {{".profile", kNew}, {".profile - (1)", kOld}};
    const Case cases[] = {
        {"copy", JobOperation::COPY, ConflictPolicy::kKeepBoth, ".profile", keptBoth},
        {"copy", JobOperation::COPY, ConflictPolicy::kRenameOld, ".profile", renamedOld},
        {"move", JobOperation::MOVE, ConflictPolicy::kKeepBoth, ".profile", keptBoth},
        {"move, a hidden name with an extension", JobOperation::MOVE, ConflictPolicy::kRenameOld,
         ".bashrc.d", Snap{{".bashrc.d", kNew}, {".bashrc - (1).d", kOld}}},
        {"unzip", JobOperation::DECOMPRESS, ConflictPolicy::kKeepBoth, ".profile", keptBoth},
        {"unzip", JobOperation::DECOMPRESS, ConflictPolicy::kRenameOld, ".profile", renamedOld},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::string(ConflictPolicyName(c.policy)));
        const bool unzip = c.operation == JobOperation::DECOMPRESS;
        if (unzip && !HasTool("python3")) continue;
        const std::string root = dir / ("hidden" + std::to_string(++number));
        const std::string to = unzip ? root + "/out" : root + "/to";
        CJob job;
        int64_t sourceNs = 1600000000 * kSecond;  // the existing file differs in size anyway
        if (unzip) {
            ASSERT_TRUE(MakeArchive(to + "/a.zip", c.name));
            job = MakeJob(JobOperation::DECOMPRESS, {to + "/a.zip"});
        } else {
            WriteFile(root + "/from/" + c.name, kNew);
            sourceNs = MtimeNs(root + "/from/" + c.name);
            job = MakeJob(c.operation, {root + "/from/" + c.name}, to);
        }
        MakeExisting(Kind::kSourceNewer, to + "/" + c.name, sourceNs);
        job.id = "H" + std::to_string(number);
        job.on_conflict = c.policy;

        ASSERT_EQ(Run(job), result::kSuccess);
        Snap after = Snapshot(to);
        after.erase("a.zip");
        EXPECT_EQ(after, c.expected);
        EXPECT_EQ(job.status.error_files, 0);
    }
}

TEST(ConflictPolicyNames, ParseAndDefaults) {
    for (int p = 0; p < kConflictPolicyCount; ++p) {
        const auto policy = static_cast<ConflictPolicy>(p);
        EXPECT_EQ(ParseConflictPolicy(ConflictPolicyName(policy)), policy);
        EXPECT_EQ(ItemDecision(ItemDecisionBits(policy) | kItemMatched), policy);
    }
    EXPECT_FALSE(ParseConflictPolicy("Overwrite"));
    EXPECT_FALSE(ParseConflictPolicy(""));
    EXPECT_EQ(ItemDecision(kItemMatched), ConflictPolicy::kDefault);
    EXPECT_EQ(EffectivePolicy(ConflictPolicy::kDefault, JobOperation::DECOMPRESS),
              ConflictPolicy::kSkip);
    EXPECT_EQ(EffectivePolicy(ConflictPolicy::kDefault, JobOperation::COPY),
              ConflictPolicy::kOverwriteChanged);
    EXPECT_FALSE(TakesConflictPolicy(JobOperation::DELETE));
}

// "ask" over a tree: two conflicts and two new files. The new files are
// copied, the conflicts wait; answers then go to exactly those two.
class AskFixture : public ExecutorFixture {
  protected:
    void MakeTree() {
        WriteFile(src + "/t/a.txt", "new a");
        WriteFile(src + "/t/b.txt", "new b");
        WriteFile(src + "/t/sub/c.txt", "new c");
        WriteFile(src + "/t/sub/d.txt", "new d");
        WriteFile(dst + "/t/a.txt", "edited a");
        WriteFile(dst + "/t/sub/c.txt", "edited c");
        SetMtimeNs(dst + "/t/a.txt", MtimeNs(src + "/t/a.txt") + 50 * kSecond);
        SetMtimeNs(dst + "/t/sub/c.txt", MtimeNs(src + "/t/sub/c.txt") - 50 * kSecond);
    }
    CJob AskJob(JobOperation operation) {
        CJob job = MakeJob(operation, {src + "/t"}, dst);
        job.on_conflict = ConflictPolicy::kAsk;
        return job;
    }
    CConflictDecisions Decisions(const CJob& job) {
        CConflictDecisions d(fs, CConflictDecisions::PathFor(data, job.id));
        EXPECT_TRUE(d.Load().ok());
        return d;
    }
};

TEST_F(AskFixture, SetAsideThenAnswers) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool all;  // --all keep-both, else a.txt overwrite and c.txt skip
    };
    const Case cases[] = {{"copy, all", JobOperation::COPY, true},
                          {"copy, per path", JobOperation::COPY, false},
                          {"move, per path", JobOperation::MOVE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(src);
        std::filesystem::remove_all(dst);
        MakeTree();
        CJob job = AskJob(c.operation);
        job.id = std::string("ASK") + (c.all ? "A" : "P") + std::to_string(int(c.operation));

        ASSERT_EQ(Run(job), result::kStopped);
        EXPECT_EQ(job.status.decisions_waiting, 2);
        EXPECT_EQ(job.status.files, 2);  // b and d
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_EQ(ReadFile(dst + "/t/b.txt"), "new b");
        EXPECT_EQ(ReadFile(dst + "/t/sub/d.txt"), "new d");
        EXPECT_EQ(ReadFile(dst + "/t/a.txt"), "edited a");
        EXPECT_EQ(ReadFile(dst + "/t/sub/c.txt"), "edited c");
        if (c.operation == JobOperation::MOVE) {
            // The waiting sources and their folders stay; the rest moved.
            EXPECT_EQ(Snapshot(src + "/t"),
                      (Snap{{"a.txt", "new a"}, {"sub", "d"}, {"sub/c.txt", "new c"}}));
        }
        CConflictDecisions decisions = Decisions(job);
        ASSERT_EQ(decisions.Entries().size(), 2u);
        const ConflictEntry* a = decisions.Find(dst + "/t/a.txt");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->source, src + "/t/a.txt");
        EXPECT_EQ(a->source_size, 5);
        EXPECT_EQ(a->target_size, 8);
        EXPECT_EQ(a->target_time.sec * kSecond + a->target_time.nsec, MtimeNs(dst + "/t/a.txt"));

        // A path that does not wait is refused; nothing changes.
        EXPECT_FALSE(decisions.Answer(dst + "/t/b.txt", ConflictPolicy::kOverwrite));
        EXPECT_FALSE(decisions.Answer(dst + "/t/a.txt", ConflictPolicy::kAsk));
        if (c.all) {
            EXPECT_EQ(decisions.AnswerAll(ConflictPolicy::kKeepBoth), 2);
        } else {
            // By target path and by source path.
            EXPECT_TRUE(decisions.Answer(dst + "/t/a.txt", ConflictPolicy::kOverwrite));
            EXPECT_TRUE(decisions.Answer(src + "/t/sub/c.txt", ConflictPolicy::kSkip));
        }
        ASSERT_TRUE(decisions.Save().ok());

        ASSERT_EQ(Run(job), result::kSuccess);
        EXPECT_EQ(job.status.decisions_waiting, 0);
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_FALSE(Exists(CConflictDecisions::PathFor(data, job.id)));
        if (c.all) {
            EXPECT_EQ(Snapshot(dst + "/t"), (Snap{{"a.txt", "edited a"},
                                                  {"a - (1).txt", "new a"},
                                                  {"b.txt", "new b"},
                                                  {"sub", "d"},
                                                  {"sub/c.txt", "edited c"},
                                                  {"sub/c - (1).txt", "new c"},
                                                  {"sub/d.txt", "new d"}}));
        } else {
            EXPECT_EQ(Snapshot(dst + "/t"), (Snap{{"a.txt", "new a"},
                                                  {"b.txt", "new b"},
                                                  {"sub", "d"},
                                                  {"sub/c.txt", "edited c"},
                                                  {"sub/d.txt", "new d"}}));
        }
        if (c.operation == JobOperation::MOVE) {
            // a moved; c was skipped, so it stays with its folders.
            EXPECT_EQ(Snapshot(src + "/t"), (Snap{{"sub", "d"}, {"sub/c.txt", "new c"}}));
        }
        // Running again finds nothing left to apply.
        EXPECT_EQ(Run(job), result::kSuccess);
        EXPECT_EQ(job.status.decisions_waiting, 0);
    }
}

TEST_F(AskFixture, RunCutShortWhileAnswersAreQueued) {
    // The run that puts the answers back into the queue is stopped at once:
    // its queue holds them, the decisions file does not say so yet (as after
    // a kill between the two saves). The next run applies each answer once.
    MakeTree();
    CJob job = AskJob(JobOperation::COPY);
    ASSERT_EQ(Run(job), result::kStopped);
    CConflictDecisions decisions = Decisions(job);
    EXPECT_EQ(decisions.AnswerAll(ConflictPolicy::kKeepBoth), 2);
    ASSERT_TRUE(decisions.Save().ok());

    ASSERT_EQ(Run(job, [](CJobExecutor& e) { e.RequestStop(); }), result::kStopped);
    int requeued = 0;
    for (const CFileItem& item : SavedQueue(job))
        requeued += ItemDecision(item.flags) == ConflictPolicy::kKeepBoth ? 1 : 0;
    EXPECT_EQ(requeued, 2);
    const CConflictDecisions unmarked = Decisions(job);
    for (const ConflictEntry& e : unmarked.Entries()) EXPECT_FALSE(e.queued);

    ASSERT_EQ(Run(job), result::kSuccess);
    EXPECT_EQ(Snapshot(dst + "/t"), (Snap{{"a.txt", "edited a"},
                                          {"a - (1).txt", "new a"},
                                          {"b.txt", "new b"},
                                          {"sub", "d"},
                                          {"sub/c.txt", "edited c"},
                                          {"sub/c - (1).txt", "new c"},
                                          {"sub/d.txt", "new d"}}));
    EXPECT_EQ(job.status.processed, job.status.total);
}

TEST_F(AskFixture, PartialCopyIsNotTakenForAConflict) {
    // A copy stopped inside a file leaves a partial output with a fresh
    // time. Under "newer" that output looks newer than the source; it is
    // the job's own and is finished, never kept as it is.
    bufferSize = 4096;
    kernelCopy = false;
    WritePatternFile(src + "/big.bin", 64 * 4096);
    CJob job = MakeJob(JobOperation::COPY, {src + "/big.bin"}, dst);
    job.on_conflict = ConflictPolicy::kNewer;
    fs.OnWrites(dst + "/big.bin", 3, [this] { running->RequestStop(); });
    ASSERT_EQ(Run(job), result::kStopped);
    fs.OnWrites(dst, 0, nullptr);
    ASSERT_TRUE(Exists(dst + "/big.bin"));
    SetMtimeNs(dst + "/big.bin", MtimeNs(src + "/big.bin") + 100 * kSecond);
    ASSERT_EQ(Run(job), result::kSuccess);
    EXPECT_TRUE(SameContents(src + "/big.bin", dst + "/big.bin"));
}

}  // namespace
}  // namespace kv::test
