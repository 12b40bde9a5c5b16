// Target entries looked up ahead on a thread of their own, on real files:
// every answer given is the entry as a lookup by path describes it, names
// and folders not handed over are never answered, nothing is answered
// after a drop, and a folder that is not there answers nothing. A COPY
// over a target in every state gives the same result with the lookups
// ahead as without.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "exec/OutputPrefetch.h"
#include "platform/Path.h"
#include "support/ExecutorFixture.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv::test {
namespace {

std::vector<std::string> Names(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("f" + std::to_string(i));
    return names;
}

// Asks for every name in order until the thread has answered some of them
// (it never waits for the thread, so the first rounds may find nothing);
// every answer must be what a lookup by path finds. Returns the answers.
int TakeAll(COutputPrefetch& prefetch, const std::string& folder,
            const std::vector<std::string>& names) {
    for (int round = 0; round < 200; ++round) {
        prefetch.Start(folder, names);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int answered = 0;
        for (const std::string& name : names) {
            FileInfo ahead, now;
            if (!prefetch.Take(path::Join(folder, name), &ahead)) continue;
            ++answered;
            EXPECT_TRUE(IFileSystem::Default().Stat(path::Join(folder, name), &now).ok()) << name;
            EXPECT_EQ(ahead.type, now.type) << name;
            EXPECT_EQ(ahead.size, now.size) << name;
            EXPECT_EQ(ahead.inode, now.inode) << name;
            EXPECT_EQ(ahead.mtime, now.mtime) << name;
        }
        if (answered > 0) return answered;
    }
    return 0;
}

TEST(OutputPrefetch, AnswersOnlyWhatALookupByPathFinds) {
    TempDir dir;
    const std::vector<std::string> names = Names(40);
    // Every third name is missing, one is a folder, one a link.
    for (size_t i = 0; i < names.size(); ++i) {
        if (i % 3 == 1) continue;
        WriteFile(dir / ("t/" + names[i]), std::string(i, 'x'));
    }
    ASSERT_EQ(::unlink((dir / "t/f3").c_str()), 0);
    MakeDirs(dir / "t/f3");
    ASSERT_EQ(::unlink((dir / "t/f6").c_str()), 0);
    ASSERT_EQ(::symlink("f0", (dir / "t/f6").c_str()), 0);

    COutputPrefetch prefetch(IFileSystem::Default());
    EXPECT_GT(TakeAll(prefetch, dir / "t", names), 0);

    // Not handed over: another folder, a name not in the list, the folder
    // itself, and everything after a drop.
    prefetch.Start(dir / "t", names);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FileInfo info;
    EXPECT_FALSE(prefetch.Take(dir / "other/f0", &info));
    EXPECT_FALSE(prefetch.Take(dir / "t/unknown", &info));
    EXPECT_FALSE(prefetch.Take(dir / "t", &info));
    prefetch.Drop();
    for (const std::string& name : names) EXPECT_FALSE(prefetch.Take(dir / ("t/" + name), &info));

    // A folder not there yet answers nothing.
    prefetch.Start(dir / "missing", names);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const std::string& name : names)
        EXPECT_FALSE(prefetch.Take(dir / ("missing/" + name), &info));
}

// Starts and drops in quick turns while the thread looks up: no answer
// from an earlier folder reaches a later one (the sanitizers watch the
// rest).
TEST(OutputPrefetch, StartsAndDropsWhileTheThreadLooksUp) {
    TempDir dir;
    const std::vector<std::string> names = Names(300);
    for (const std::string& name : names) {
        WriteFile(dir / ("a/" + name), "a");
        WriteFile(dir / ("b/" + name), "bb");
    }
    COutputPrefetch prefetch(IFileSystem::Default());
    for (int round = 0; round < 200; ++round) {
        const std::string folder = round % 2 ? dir / "b" : dir / "a";
        prefetch.Start(folder, names);
        for (int i = 0; i < round % 7; ++i) {
            FileInfo info;
            if (prefetch.Take(path::Join(folder, names[static_cast<size_t>(i)]), &info)) {
                EXPECT_EQ(info.size, round % 2 ? 2 : 1);
            }
        }
        if (round % 3 == 0) prefetch.Drop();
    }
}

using OutputPrefetchCopyTest = ExecutorFixture;

// A COPY over a target holding each file in another state: twins are left
// as they are and counted as skipped, everything else is written. The
// states repeat down a folder of many files, so that the thread is ahead
// of the worker for most of them (it may be behind for any: the outcome
// must not depend on it).
TEST_F(OutputPrefetchCopyTest, ACopyOverATargetInEveryStateIsExact) {
    const int64_t base = 1600000000000000000LL;
    struct Entry {
        const char* name;
        const char* source;      // contents
        const char* target;      // nullptr: missing; "/": a folder; "@": a link
        int64_t targetTimeStep;  // target time = source time + this many seconds
    };
    const Entry entries[] = {
        {"a-twin", "same", "same", 0},
        {"b-older", "new contents", "old", -100},
        {"c-same-time-other-size", "longer", "short", 0},
        {"d-missing", "fresh", nullptr, 0},
        {"e-twin", "also same", "also same", 0},
        {"f-newer-same-size", "1234", "abcd", 100},
        {"g-link", "data", "@", 0},
        {"h-twin", "x", "x", 0},
        {"i-folder", "data", "/", 0},
    };
    constexpr int kRepeats = 8;
    int64_t twinBytes = 0;
    int64_t step = 0;
    for (int r = 0; r < kRepeats; ++r) {
        for (const Entry& e : entries) {
            const std::string name = std::string(e.name) + "-" + std::to_string(r);
            const std::string from = src + "/" + name;
            const std::string to = dst + "/src/" + name;
            const int64_t time = base + ++step * 1000000000LL;
            WriteFile(from, e.source);
            SetMtimeNs(from, time);
            if (e.target == nullptr) continue;
            if (std::string(e.target) == "/") {
                MakeDirs(to + "/inside");
            } else if (std::string(e.target) == "@") {
                MakeDirs(dst + "/src");
                ASSERT_EQ(::symlink("a-twin-0", to.c_str()), 0);
            } else {
                WriteFile(to, e.target);
                SetMtimeNs(to, time + e.targetTimeStep * 1000000000LL);
                if (e.targetTimeStep == 0 && std::string(e.target) == e.source)
                    twinBytes += static_cast<int64_t>(std::string(e.source).size());
            }
        }
    }
    const auto before = Snapshot(src);
    CJob job = MakeJob(JobOperation::COPY, {src}, dst);
    job.SetFlag(ABORT_ON_ERROR, false);
    Run(job);
    EXPECT_EQ(job.status.skipped_bytes, twinBytes);
    EXPECT_EQ(job.status.error_files, kRepeats);  // the folders in the way
    auto after = Snapshot(dst + "/src");
    for (const auto& [name, contents] : before) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(after[name] == (name.rfind("i-folder", 0) == 0 ? "d" : contents));
    }
}

}  // namespace
}  // namespace kv::test
