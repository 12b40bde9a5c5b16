// Job plans: the plan of a COPY, MOVE or DELETE equals what the run then
// does, on seeded random trees with filters, synchronisation and existing
// identical and different targets; the totals; the free-space check of a
// run before it writes anything.

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

#include "exec/JobPlan.h"
#include "platform/Path.h"
#include "support/ExecutorFixture.h"

namespace kv::test {
namespace {

using JobPlanTest = ExecutorFixture;

// One entry of a tree: "d" for a folder, else contents plus modification time.
struct Node {
    std::string contents;
    int64_t mtime = 0;
    bool operator==(const Node&) const = default;
};

std::map<std::string, Node> Tree(const std::string& root) {
    std::map<std::string, Node> tree;
    for (const auto& [relative, contents] : Snapshot(root)) {
        const std::string full = path::Join(root, relative);
        tree[full] = Node{contents, contents == "d" ? 0 : MtimeNs(full)};
    }
    return tree;
}

// A seeded tree of folders and files of various sizes and times; when
// target is given, some of the files also exist there: identical (same
// size and time), older with other contents, same time with another size,
// and stale files that the source lacks.
void MakeRandomTrees(uint32_t seed, const std::string& source, const std::string& target) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const char* const names[] = {"a.txt", "b.bin", "c.txt", "d.jpg", "e", "f.txt"};
    std::vector<std::string> folders{""};
    for (int i = 0; i < 4; ++i)
        folders.push_back(path::Join(folders[pick(static_cast<int>(folders.size()))],
                                     "dir" + std::to_string(i) + (i % 2 ? ".txt" : "")));
    for (const std::string& folder : folders) {
        MakeDirs(path::Join(source, folder));
        for (const char* name : names) {
            if (pick(3) == 0) continue;
            const std::string relative = path::Join(folder, name);
            const std::string file = path::Join(source, relative);
            const int64_t size = pick(4) == 0 ? 0 : pick(20000);
            WritePatternFile(file, size, random());
            SetMtimeNs(file, 1600000000000000000LL + int64_t(pick(1000)) * 1000000000LL);
            if (target.empty()) continue;
            const std::string twin = path::Join(target, relative);
            switch (pick(4)) {
                case 0:  // identical
                    WritePatternFile(twin, size, 0);
                    WriteFile(twin, ReadFile(file));
                    SetMtimeNs(twin, MtimeNs(file));
                    break;
                case 1:  // older, other contents
                    WriteFile(twin, "old " + std::to_string(pick(100)));
                    SetMtimeNs(twin, MtimeNs(file) - 5000000000LL);
                    break;
                case 2:  // same time, another size
                    WriteFile(twin, std::string(static_cast<size_t>(size) + 3, 'x'));
                    SetMtimeNs(twin, MtimeNs(file));
                    break;
                default:
                    break;
            }
        }
        if (!target.empty() && pick(2) == 0) {
            WriteFile(path::Join(target, path::Join(folder, "stale.txt")), "stale");
            WriteFile(path::Join(target, path::Join(folder, "stale.bin")), "stale too");
        }
    }
    if (!target.empty()) MakeDirs(path::Join(target, "gone.txt/inner"));
}

// Checks the plan against the trees before and after the run.
void ExpectPlanIsRun(const JobPlan& plan, const std::map<std::string, Node>& before,
                     const std::map<std::string, Node>& after) {
    std::set<std::string> added, changed, removed;
    for (const auto& [p, node] : after) {
        auto old = before.find(p);
        if (old == before.end())
            added.insert(p);
        else if (!(old->second == node))
            changed.insert(p);
    }
    for (const auto& [p, node] : before)
        if (!after.count(p)) removed.insert(p);

    std::set<std::string> plannedAdded, plannedChanged, plannedRemoved, movedOnto;
    PlanTotals counted;
    for (const PlanEntry& e : plan.entries) {
        SCOPED_TRACE(PlanEntryLine(e));
        counted.count[PlanKindIndex(e.kind)] += 1;
        switch (e.kind) {
            case PlanKind::kNew:
                plannedAdded.insert(e.path);
                break;
            case PlanKind::kReplaced:
                plannedChanged.insert(e.path);
                break;
            case PlanKind::kDeleted:
                plannedRemoved.insert(e.path);
                break;
            case PlanKind::kMoved:
                // Moved onto an existing entry: changed, or the same
                // (an identical file, a folder merged into its twin).
                if (!before.count(e.path))
                    plannedAdded.insert(e.path);
                else
                    movedOnto.insert(e.path);
                plannedRemoved.insert(e.from);
                break;
            case PlanKind::kKept:
            case PlanKind::kConflict:
                EXPECT_TRUE(after.count(e.path));
                EXPECT_FALSE(changed.count(e.path) || added.count(e.path));
                break;
            case PlanKind::kFailed:
                ADD_FAILURE() << "unexpected failure";
                break;
        }
    }
    EXPECT_EQ(plannedAdded, added);
    for (const std::string& p : movedOnto) changed.erase(p);
    EXPECT_EQ(plannedChanged, changed);
    EXPECT_EQ(plannedRemoved, removed);
    EXPECT_EQ(counted.count, plan.totals.count);
}

TEST_F(JobPlanTest, PlanEqualsTheRunOnRandomTrees) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool sync;
        const char* filter;
        bool renameMoves;
        bool existingTarget;
    };
    const Case cases[] = {
        {"copy into nothing", JobOperation::COPY, false, "", true, false},
        {"copy over targets", JobOperation::COPY, false, "", true, true},
        {"copy sync", JobOperation::COPY, true, "", true, true},
        {"copy sync filtered", JobOperation::COPY, true, "*.txt", true, true},
        {"copy filtered", JobOperation::COPY, false, "*.txt", true, true},
        {"move by renaming", JobOperation::MOVE, false, "", true, true},
        {"move by copying sync", JobOperation::MOVE, true, "", false, true},
        {"move filtered", JobOperation::MOVE, false, "*.txt", false, true},
        {"delete", JobOperation::DELETE, false, "", true, false},
        {"delete filtered", JobOperation::DELETE, false, "*.txt", true, false},
    };
    uint32_t seed = 7;
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            ++seed;
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            const std::string root = dir / (std::string(c.name) + std::to_string(round));
            const std::string source = root + "/src/tree";
            const std::string target = root + "/dst";
            const bool hasTarget = c.operation != JobOperation::DELETE;
            MakeRandomTrees(seed, source, c.existingTarget ? target + "/tree" : "");
            CJob job = MakeJob(c.operation, {source}, hasTarget ? target : "");
            job.id = "PLAN" + std::to_string(seed);
            job.sync = c.sync;
            job.filter = c.filter;
            renameMoves = c.renameMoves;

            JobPlan plan;
            PlanOptions options;
            options.allowRenameMoves = c.renameMoves;
            ASSERT_EQ(PlanJob(job, fs, volumes, &plan, options), ExecResult::kSuccess);
            // The count that lets add skip the plan never asks for less.
            if (hasTarget) {
                QueueTotals counted;
                CJobExecutor counter(Environment(), &job, nullptr);
                ASSERT_EQ(counter.CountSources(&counted), 0);
                EXPECT_GE(counted.bytes, plan.totals.spaceNeeded);
            }
            std::map<std::string, Node> before = Tree(root);
            ASSERT_EQ(Run(job), 0);
            ExpectPlanIsRun(plan, before, Tree(root));
            // The written bytes are the run's.
            EXPECT_EQ(plan.totals.bytesToWrite, c.renameMoves && c.operation == JobOperation::MOVE
                                                    ? 0
                                                    : job.status.transferred_bytes);
        }
    }
}

TEST_F(JobPlanTest, KindsBytesAndTotals) {
    const std::string source = dir / "s";
    const std::string target = dir / "t";
    WriteFile(source + "/new.txt", std::string(1500, 'n'));
    WriteFile(source + "/same.txt", "same");
    WriteFile(source + "/other.txt", std::string(2000, 'o'));
    WriteFile(target + "/s/same.txt", "same");
    SetMtimeNs(target + "/s/same.txt", MtimeNs(source + "/same.txt"));
    WriteFile(target + "/s/other.txt", "older and shorter");
    SetMtimeNs(target + "/s/other.txt", MtimeNs(source + "/other.txt") - 1000000000LL);
    WriteFile(target + "/s/stale.txt", std::string(700, 's'));
    CJob job = MakeJob(JobOperation::COPY, {source}, target);
    job.sync = true;

    JobPlan plan;
    ASSERT_EQ(PlanJob(job, fs, volumes, &plan), ExecResult::kSuccess);
    std::map<std::string, std::string> lines;
    for (const PlanEntry& e : plan.entries) lines[e.path] = PlanEntryLine(e);
    EXPECT_EQ(lines[target + "/s/new.txt"], "+ " + target + "/s/new.txt\t1.5 KB");
    EXPECT_EQ(lines[target + "/s/same.txt"], "= " + target + "/s/same.txt\t4 B");
    EXPECT_EQ(lines[target + "/s/other.txt"], "~ " + target + "/s/other.txt\t2.0 KB");
    EXPECT_EQ(lines[target + "/s/stale.txt"], "- " + target + "/s/stale.txt\t700 B");
    const PlanTotals& t = plan.totals;
    EXPECT_EQ(t.Count(PlanKind::kNew), 1);
    EXPECT_EQ(t.Count(PlanKind::kReplaced), 1);
    EXPECT_EQ(t.Count(PlanKind::kKept), 1);
    EXPECT_EQ(t.Count(PlanKind::kDeleted), 1);
    EXPECT_EQ(t.bytesToWrite, 3500);
    EXPECT_EQ(t.bytesToDelete, 700);
    // The replaced file grows by 2000 - 17 bytes.
    EXPECT_EQ(t.spaceNeeded, 1500 + 2000 - 17);
    EXPECT_EQ(PlanTotalsLine(t), "total +1 ~1 =1 -1 >0 ?0 !0; 3.5 KB to write, 700 B to delete");
    // Nothing on disk changed.
    EXPECT_FALSE(Exists(target + "/s/new.txt"));
    EXPECT_TRUE(Exists(target + "/s/stale.txt"));
}

// add --run counts the job's queue for its free-space check, and the run
// takes that count instead of walking the sources again: the count is the
// run's own, with a filter, a file and a missing source among the sources
// and a link; a run given it does the same work.
TEST_F(JobPlanTest, CountedTotalsAreTheRunsOwnAndARunTakesThem) {
    WriteFile(src + "/a.txt", std::string(100, 'a'));
    WriteFile(src + "/b.bin", std::string(2000, 'b'));
    WriteFile(src + "/sub/c.txt", std::string(30, 'c'));
    ASSERT_EQ(::symlink("a.txt", (src + "/link").c_str()), 0);
    struct Case {
        const char* name;
        JobOperation operation;
        std::vector<std::string> sources;
        std::string target;
        const char* filter;
    };
    const Case cases[] = {
        {"a folder", JobOperation::COPY, {src}, dst, ""},
        {"filtered", JobOperation::COPY, {src}, dst + "2", "*.txt"},
        {"a file and a missing source",
         JobOperation::COPY,
         {src + "/b.bin", dir / "none"},
         dst,
         ""},
        {"a move", JobOperation::MOVE, {src + "/sub"}, dst + "3", ""},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJob job = MakeJob(c.operation, c.sources, c.target);
        job.id = "COUNTED" + std::to_string(++round);
        job.filter = c.filter;
        QueueTotals counted;
        {
            CJobExecutor counter(Environment(), &job, nullptr);
            ASSERT_EQ(counter.CountSources(&counted), 0);
        }
        Run(job);  // a missing source fails its item; the totals stand
        EXPECT_EQ(counted.count, job.status.total);
        EXPECT_EQ(counted.bytes, job.status.total_bytes);
    }

    const auto before = Snapshot(src);
    CJob job = MakeJob(JobOperation::COPY, {src}, dir / "fresh");
    job.id = "COUNTED0";
    QueueTotals counted;
    {
        CJobExecutor counter(Environment(), &job, nullptr);
        ASSERT_EQ(counter.CountSources(&counted), 0);
    }
    CExecutorEnvironment env = Environment();
    env.countedTotals = counted;
    CJobExecutor executor(env, &job, nullptr);
    ASSERT_EQ(executor.Run(0), ExecResult::kSuccess);
    EXPECT_EQ(executor.Status().total, counted.count);
    EXPECT_EQ(executor.Status().total_bytes, counted.bytes);
    EXPECT_EQ(executor.Status().processed, counted.count);
    EXPECT_EQ(Snapshot(dir / "fresh/src"), before);

    // Jobs whose queue is built another way are not counted ahead.
    CJob deletion = MakeJob(JobOperation::DELETE, {src});
    CJobExecutor counter(Environment(), &deletion, nullptr);
    EXPECT_EQ(counter.CountSources(&counted), COperation::kNotHandled);
}

// The count of a tree of many folders is shared by two walkers: whatever
// folder each takes, the sums are those of one plain walk, the filter and a
// target inside the source are honoured, and a stop ends both.
TEST_F(JobPlanTest, CountOfAWideTreeEqualsAPlainWalk) {
    std::mt19937 random(7);
    int64_t files = 0, folders = 0, bytes = 0, txtFiles = 0, txtBytes = 0;
    for (int a = 0; a < 12; ++a) {
        for (int b = 0; b < 5; ++b) {
            const std::string folder = src + "/d" + std::to_string(a) + "/e" + std::to_string(b);
            MakeDirs(folder);
            for (int f = 0; f < 4; ++f) {
                const bool txt = f % 2 == 0;
                const int64_t size = static_cast<int64_t>(random() % 3000);
                WriteFile(folder + "/f" + std::to_string(f) + (txt ? ".txt" : ".bin"),
                          std::string(static_cast<size_t>(size), 'x'));
                ++files;
                bytes += size;
                txtFiles += txt ? 1 : 0;
                txtBytes += txt ? size : 0;
            }
        }
    }
    folders = 12 + 12 * 5;
    // What the run writes into is never counted, even inside the source.
    MakeDirs(src + "/d0/e0/out/deep");
    WriteFile(src + "/d0/e0/out/deep/big", std::string(50000, 'o'));

    struct Case {
        const char* name;
        const char* filter;
        int64_t count;
        int64_t bytes;
    };
    // The filter leaves out files, never folders (their contents may match).
    const Case cases[] = {
        {"everything", "", 1 + folders + files, bytes},
        {"only text", "*.txt", 1 + folders + txtFiles, txtBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 5; ++round) {
            CJob job = MakeJob(JobOperation::COPY, {src}, src + "/d0/e0/out");
            job.filter = c.filter;
            QueueTotals counted;
            CJobExecutor counter(Environment(), &job, nullptr);
            ASSERT_EQ(counter.CountSources(&counted), 0);
            EXPECT_EQ(counted.count, c.count);
            EXPECT_EQ(counted.bytes, c.bytes);
        }
    }

    CJob job = MakeJob(JobOperation::COPY, {src}, dst);
    QueueTotals counted;
    CJobExecutor counter(Environment(), &job, nullptr);
    counter.RequestStop();
    EXPECT_EQ(counter.CountSources(&counted), result::kStopped);
}

TEST_F(JobPlanTest, ByteSizeTexts) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 B"},          {999, "999 B"},        {1000, "1.0 KB"},
        {1234567, "1.2 MB"}, {999999999, "1.0 GB"}, {4200000000LL, "4.2 GB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(ByteSizeText(bytes), text) << bytes;
}

TEST_F(JobPlanTest, CancelledPlanStops) {
    WriteFile(src + "/a", "a");
    CJob job = MakeJob(JobOperation::COPY, {src}, dst);
    CPlanCancel cancel;
    cancel.Cancel();
    JobPlan plan;
    PlanOptions options;
    options.cancel = &cancel;
    EXPECT_EQ(PlanJob(job, fs, volumes, &plan, options), ExecResult::kStopped);
    EXPECT_TRUE(plan.entries.empty());
}

// A run checks the free space before it writes: too little stops it with
// both figures and nothing written; files already on the target, and a
// resumed run's done part, do not count.
TEST_F(JobPlanTest, RunChecksFreeSpaceBeforeWriting) {
    WriteFile(src + "/big.bin", std::string(50000, 'b'));
    WriteFile(src + "/small.txt", std::string(100, 's'));
    struct Case {
        const char* name;
        int64_t free;
        bool identicalBigOnTarget;
        bool fits;
    };
    const Case cases[] = {
        {"fits", 60000, false, true},
        {"too small", 40000, false, false},
        {"too small for all, but big is there", 1000, true, true},
        {"nothing free", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir / (std::string("t-") + c.name);
        std::vector<std::string> measured;
        CExecutorEnvironment env = Environment();
        env.checkFreeSpace = true;
        env.freeSpace = [&](const std::string& p, int64_t* bytes, std::string* where) {
            measured.push_back(p);
            *bytes = c.free;
            *where = "/media/test";
            return Status::Ok();
        };
        CJob checked = MakeJob(JobOperation::COPY, {src}, target);
        checked.id = std::string("SPACE") + std::to_string(c.free);
        if (c.identicalBigOnTarget) {
            WriteFile(target + "/src/big.bin", std::string(50000, 'b'));
            SetMtimeNs(target + "/src/big.bin", MtimeNs(src + "/big.bin"));
        }
        CJobExecutor executor(env, &checked, nullptr);
        const ExecResult result = executor.Run(0);
        EXPECT_FALSE(measured.empty());
        if (c.fits) {
            EXPECT_EQ(result, ExecResult::kSuccess);
            EXPECT_TRUE(Exists(target + "/src/small.txt"));
        } else {
            EXPECT_EQ(result, ExecResult::kFailed);
            EXPECT_FALSE(Exists(target + "/src/small.txt"));
            const std::string error = executor.Status().last_error;
            EXPECT_NE(error.find("free on /media/test"), std::string::npos) << error;
            EXPECT_NE(error.find("Needs "), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace kv::test
