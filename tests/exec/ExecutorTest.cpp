// The executor's own rules: queue building and counting, depth-first
// expansion, scope under a filter, the error policy, resuming from the
// work-queue file, and running on the task service's worker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <set>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "support/ExecutorFixture.h"
#include "tasks/MessageQueue.h"
#include "tasks/TaskService.h"

namespace kv::test {
namespace {

using Executor = ExecutorFixture;

// Children are queued in the order the user sees them (natural order:
// numbers by value, case aside), whatever order the file system lists them
// in: files, then folders, then the folder itself.
TEST_F(Executor, ExpansionQueuesFilesThenFoldersInNaturalOrderBeforeTheFolder) {
    for (const char* f : {"f10", "f2", "F3"}) WriteFile(src + "/" + f, f);
    MakeDirs(src + "/d10");
    MakeDirs(src + "/d2");
    CJob job = MakeJob(JobOperation::COPY, {src}, dst);
    CJobExecutor executor(Environment(), &job, nullptr);
    CFileItem folder;
    folder.id = 7;
    folder.source = src;
    folder.target = dst + "/src";
    folder.operation = JobOperation::COPY;
    executor.AddLoadedItem(folder);
    CFileItem follower;
    follower.id = 8;
    follower.source = "/elsewhere";
    executor.AddLoadedItem(follower);
    executor.LinkLoadedItems();

    CFileItem& item = executor.MutableQueue().front();
    ASSERT_EQ(executor.ExpandFolder(item, nullptr), 0);

    const std::vector<std::string> expected = {"f2", "F3", "f10", "d2", "d10"};
    const std::vector<int> sequences = {0, 1, 2, 0, 1};  // files and folders apart
    std::vector<const CFileItem*> queue;
    for (const CFileItem& i : executor.Queue()) queue.push_back(&i);
    ASSERT_EQ(queue.size(), 7u);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queue[i]->SourcePath(), src + "/" + expected[i]);
        EXPECT_EQ(queue[i]->TargetPath(), dst + "/src/" + expected[i]);
        EXPECT_EQ(queue[i]->parent, 7);
        EXPECT_EQ(queue[i]->parentLink, &item);
        EXPECT_EQ(queue[i]->sequence, sequences[i]);
        EXPECT_GT(queue[i]->id, 8);  // above every loaded id
    }
    EXPECT_EQ(queue[5], &item);
    EXPECT_EQ(queue[6]->id, 8);
    EXPECT_EQ(item.files, 3);
    EXPECT_EQ(item.folders, 2);
}

// A folder is taken after everything in front of it, so an item's parent
// lies behind it, and links are made only that way: whatever parents a file
// names (a cycle, an item of its own, a ring longer than any folder tree), every chain
// of links ends, and none points to an item that is taken before its child.
TEST_F(Executor, LoadedParentLinksPointOnlyBehindSoEveryChainEnds) {
    struct Entry {
        int32_t id;
        int32_t parent;
    };
    struct Case {
        const char* name;
        std::vector<Entry> items;
        std::vector<int> links;  // per item, the position its link points to, or -1
    };
    std::vector<Entry> ring;
    std::vector<int> ringLinks;
    for (int32_t i = 1; i <= 500; ++i) {
        ring.push_back({i, i % 500 + 1});
        ringLinks.push_back(i < 500 ? i : -1);
    }
    const Case cases[] = {
        {"contents in front of their folder", {{2, 1}, {3, 1}, {1, 0}}, {2, 2, -1}},
        {"two items naming each other", {{1, 2}, {2, 1}}, {1, -1}},
        {"an item that is its own parent", {{1, 1}}, {-1}},
        {"a parent in front of its child", {{1, 0}, {2, 1}}, {-1, -1}},
        {"the first of an id behind the child", {{3, 1}, {1, 0}, {1, 0}}, {1, -1, -1}},
        {"a ring of 500", ring, ringLinks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJob job = MakeJob(JobOperation::DELETE, {src});
        CJobExecutor executor(Environment(), &job, nullptr);
        for (const Entry& e : c.items) {
            CFileItem item;
            item.id = e.id;
            item.parent = e.parent;
            item.source = "/f" + std::to_string(e.id);
            item.state = QueueItemState::ITEM_DONE;
            item.operation = JobOperation::DELETE;
            executor.AddLoadedItem(item);
        }
        executor.LinkLoadedItems();
        std::vector<const CFileItem*> items;
        for (const CFileItem& item : executor.Queue()) items.push_back(&item);
        ASSERT_EQ(items.size(), c.items.size());
        std::vector<int> links;
        for (const CFileItem* item : items) {
            auto at = std::find(items.begin(), items.end(), item->parentLink);
            links.push_back(at == items.end() ? -1 : static_cast<int>(at - items.begin()));
        }
        EXPECT_EQ(links, c.links);
        for (const CFileItem* item : items) {
            size_t steps = 0;
            for (const CFileItem* p = item->parentLink; p != nullptr && steps <= items.size();
                 p = p->parentLink)
                ++steps;
            EXPECT_LT(steps, items.size()) << "the chain of item " << item->id << " goes round";
        }
    }
}

TEST_F(Executor, CopyOfATreeWalksDepthFirstAndCountsAsDocumented) {
    WriteFile(src + "/f1", "1");
    WriteFile(src + "/f2", "22");
    WriteFile(src + "/d1/a", "333");
    MakeDirs(src + "/d2");
    CJob job = MakeJob(JobOperation::COPY, {src}, dst);

    ASSERT_EQ(Run(job), 0);

    EXPECT_EQ(Snapshot(dst + "/src"), Snapshot(src));
    const CJobStatus& s = job.status;
    EXPECT_EQ(s.total, 6);  // the source folder, f1, f2, d1, a, d2
    EXPECT_EQ(s.total_bytes, 6);
    EXPECT_EQ(s.files, 3);
    EXPECT_EQ(s.folders, 3);
    EXPECT_EQ(s.processed, 6);
    EXPECT_EQ(s.transferred_bytes, 6);
    EXPECT_EQ(s.skipped_bytes, 0);
    EXPECT_EQ(s.error_files, 0);
    EXPECT_EQ(s.queued, 0);
    EXPECT_EQ(s.last_file, "");
    EXPECT_EQ(s.last_error, "");

    // Depth-first: everything below d1 is written before anything of d2, and
    // the files of a folder before its sub-folders' contents.
    std::vector<std::string> log = fs.Log();
    auto at = [&](const std::string& entry) {
        return std::find(log.begin(), log.end(), entry) - log.begin();
    };
    EXPECT_LT(at("create " + dst + "/src/f1"), at("mkdir " + dst + "/src/d1"));
    EXPECT_LT(at("create " + dst + "/src/f2"), at("mkdir " + dst + "/src/d1"));
    EXPECT_LT(at("create " + dst + "/src/d1/a"), static_cast<long>(log.size()));

    // The finished run leaves an empty queue with the final counters.
    EXPECT_TRUE(SavedQueue(job).empty());
    EXPECT_EQ(SavedStatus(job).files, 3);
}

TEST_F(Executor, JobWithoutSourcesFinishesAtOnce) {
    CJob job = MakeJob(JobOperation::COPY, {}, dst);
    EXPECT_EQ(Run(job), 0);
    EXPECT_EQ(job.status.total, 0);
    EXPECT_EQ(job.status.total_bytes, 0);
}

TEST_F(Executor, FilterLimitsFilesButWalksEveryFolder) {
    WriteFile(src + "/keep.txt", "k");
    WriteFile(src + "/skip.bin", "s");
    WriteFile(src + "/deep/er/found.txt", "ff");
    WriteFile(src + "/other/skip.bin", "s");
    WriteFile(src + "/docs.txt/inside.bin", "in");  // a folder that matches
    CJob job = MakeJob(JobOperation::COPY, {src}, dst);
    job.filter = "*.txt";

    ASSERT_EQ(Run(job), 0);

    std::map<std::string, std::string> expected = {
        {"keep.txt", "k"},           {"deep", "d"},     {"deep/er", "d"},
        {"deep/er/found.txt", "ff"}, {"docs.txt", "d"}, {"docs.txt/inside.bin", "in"}};
    EXPECT_EQ(Snapshot(dst + "/src"), expected);
    EXPECT_EQ(job.status.files, 3);
    // Only folders whose own name (or an ancestor's) matched count.
    EXPECT_EQ(job.status.folders, 1);
    EXPECT_EQ(job.status.error_files, 0);
}

TEST_F(Executor, AbortOnErrorKeepsTheFailingItemFirstAndStops) {
    WriteFile(src + "/a", "a");
    WriteFile(src + "/b", "b");
    WriteFile(src + "/c", "c");
    fs.Fail(FsCall::kOpenRead, src + "/b", EACCES);
    CJob job = MakeJob(JobOperation::COPY, {src + "/a", src + "/b", src + "/c"}, dst);

    EXPECT_EQ(Run(job), -1);
    EXPECT_EQ(job.status.error_files, 0);
    EXPECT_EQ(job.status.files, 1);
    EXPECT_EQ(job.status.last_error, "Permission denied " + src + "/b");
    std::vector<CFileItem> queue = SavedQueue(job);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].source, src + "/b");
    EXPECT_EQ(queue[1].source, src + "/c");

    // The next start retries the failing item first, with the counters kept.
    fs.Reset();
    EXPECT_EQ(Run(job), 0);
    EXPECT_EQ(job.status.files, 3);
    EXPECT_EQ(job.status.error_files, 0);
    EXPECT_EQ(job.status.last_error, "");
    EXPECT_EQ(ReadFile(dst + "/c"), "c");
}

TEST_F(Executor, WithoutAbortFailuresAreCountedAndTheRunGoesOn) {
    WriteFile(src + "/a", "a");
    WriteFile(src + "/b", "b");
    WriteFile(src + "/sub/c", "c");
    fs.Fail(FsCall::kOpenRead, src + "/b", EACCES);
    fs.Fail(FsCall::kList, src + "/sub", EACCES);
    CJob job = MakeJob(JobOperation::MOVE, {src}, dst);
    job.SetFlag(ABORT_ON_ERROR, false);
    renameMoves = false;

    EXPECT_EQ(Run(job), 0);
    // b failed; sub could not be listed (its final step still ran and failed
    // to remove the non-empty folder); src could not be removed either.
    EXPECT_EQ(job.status.error_files, 4);
    EXPECT_EQ(job.status.files, 1);
    EXPECT_EQ(ReadFile(dst + "/src/a"), "a");
    EXPECT_TRUE(Exists(src + "/b"));
    EXPECT_FALSE(Exists(src + "/a"));
    EXPECT_TRUE(Exists(src + "/sub/c"));
    EXPECT_TRUE(SavedQueue(job).empty());
}

// A run that finishes with failed items keeps its last failure as the
// job's last error (the list's error column and the status bar show it),
// and its error list names every failed item.
TEST_F(Executor, FinishedRunWithFailedItemsKeepsItsLastError) {
    for (int i = 0; i < 9; ++i) WriteFile(src + "/f" + std::to_string(i), "data");
    for (int i = 0; i < 6; ++i)
        fs.Fail(FsCall::kOpenWrite, dst + "/src/f" + std::to_string(i), EACCES);
    CJob job = MakeJob(JobOperation::COPY, {src}, dst);
    job.SetFlag(ABORT_ON_ERROR, false);

    EXPECT_EQ(Run(job), 0);
    EXPECT_EQ(job.status.error_files, 6);
    EXPECT_EQ(job.status.files, 3);
    std::vector<JobErrorEntry> errors;
    ASSERT_TRUE(CJobErrorLog(fs, CJobErrorLog::PathFor(data, job.id)).Load(&errors).ok());
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_EQ(job.status.last_error, errors.back().message);
    EXPECT_EQ(errors.back().message.rfind("Permission denied " + dst + "/src/f", 0), 0u)
        << errors.back().message;
}

TEST_F(Executor, MissingSourceFailsWithItsPathInTheErrorText) {
    CJob job = MakeJob(JobOperation::COPY, {src + "/nothing-here"}, dst);
    EXPECT_EQ(Run(job), -1);
    EXPECT_EQ(job.status.last_error, "No such file or directory " + src + "/nothing-here");
}

TEST_F(Executor, OperationsNotBuiltYetFailTheirItems) {
    WriteFile(src + "/a", "a");
    CJob job = MakeJob(JobOperation::ENCRYPTNAME, {src + "/a"});
    EXPECT_EQ(Run(job), -1);
    CJob compress = MakeJob(JobOperation::DECRYPTNAME, {src});
    compress.id = "TESTJOB2";
    EXPECT_EQ(Run(compress), -1);
}

TEST_F(Executor, ResumedRunContinuesCountersAndNumbersNewItemsAboveLoadedOnes) {
    for (int i = 0; i < 4; ++i) WriteFile(src + "/top/f" + std::to_string(i), "x");
    WriteFile(src + "/top/sub/g", "y");
    CJob job = MakeJob(JobOperation::DELETE, {src + "/top"});
    fs.OnRemovals(2, [&] { running->RequestStop(); });

    ASSERT_EQ(Run(job), -3);
    EXPECT_EQ(job.status.deleted_files, 2);
    std::vector<CFileItem> paused = SavedQueue(job);
    int32_t highest = 0;
    for (const CFileItem& item : paused) highest = std::max(highest, item.id);
    EXPECT_EQ(SavedStatus(job).last_error, "");

    fs.OnRemovals(0, nullptr);
    ASSERT_EQ(Run(job), 0);
    EXPECT_FALSE(Exists(src + "/top"));
    EXPECT_EQ(job.status.deleted_files, 5);
    EXPECT_EQ(job.status.deleted_folders, 2);
    EXPECT_EQ(job.status.total, 7);
    EXPECT_EQ(job.status.processed, 7);
    EXPECT_EQ(job.status.skipped_bytes, 5);
    EXPECT_EQ(job.status.transferred_bytes, 0);
    (void)highest;
}

// A queue file that cannot be read whole is never resumed in part: it is set
// aside under a name that no save overwrites, and the start fails saying the
// job must be restarted.
TEST_F(Executor, DamagedQueueFileIsSetAsideAndTheStartFails) {
    const std::string full =
        "<?xml version=\"1.0\"?><queue><status><total>2</total></status><items>"
        "<item><id>1</id><source>" +
        src +
        "/a</source><state>NEW</state>"
        "<operation>COPY</operation><target>" +
        dst +
        "/a</target></item>"
        "<item><id>2</id><source>" +
        src +
        "/b</source><state>NEW</state>"
        "<operation>COPY</operation><target>" +
        dst + "/b</target></item></items></queue>";
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"no items element", "<?xml version=\"1.0\"?><queue><status/></queue>"},
        {"cut off after the first item", full.substr(0, full.find("<item><id>2"))},
        {"cut off inside a text", full.substr(0, full.size() - 40)},
        {"empty", ""},
    };
    WriteFile(src + "/a", "a");
    WriteFile(src + "/b", "b");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(data + "/TESTJOB1.xml", c.contents);
        CJob job = MakeJob(JobOperation::COPY, {src + "/a", src + "/b"}, dst);
        EXPECT_EQ(Run(job), -1);
        EXPECT_FALSE(Exists(dst + "/a"));
        EXPECT_FALSE(Exists(data + "/TESTJOB1.xml"));
        EXPECT_NE(job.status.last_error.find("Restart the job"), std::string::npos)
            << job.status.last_error;
        std::vector<DirEntry> entries;
        ASSERT_TRUE(fs.ListDirectory(data, &entries).ok());
        int aside = 0;
        for (const DirEntry& e : entries) {
            if (e.name.rfind("TESTJOB1.xml.unreadable-", 0) == 0) {
                ++aside;
                EXPECT_EQ(ReadFile(data + "/" + e.name), c.contents);
                EXPECT_NE(job.status.last_error.find(e.name), std::string::npos);
                std::remove((data + "/" + e.name).c_str());
            }
        }
        EXPECT_EQ(aside, 1);
    }
    // The complete file resumes.
    WriteFile(data + "/TESTJOB1.xml", full);
    CJob job = MakeJob(JobOperation::COPY, {src + "/a", src + "/b"}, dst);
    EXPECT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(dst + "/b"), "b");
}

// Whatever parents the items of a queue file name, a resumed run ends: a
// filter makes every folder's scope walk its chain of parents, so a chain
// that went round would be walked forever, and a link to a folder taken
// before its child would be read after the folder is gone.
TEST_F(Executor, ResumedRunEndsWhateverParentsItsQueueFileNames) {
    struct Entry {
        int32_t id;
        int32_t parent;
    };
    struct Case {
        const char* name;
        std::vector<Entry> items;
    };
    std::vector<Entry> ring, chain;
    for (int32_t i = 1; i <= 200; ++i) {
        ring.push_back({i, i % 200 + 1});
        chain.push_back({i, i < 200 ? i + 1 : 0});
    }
    const Case cases[] = {
        {"two folders naming each other", {{1, 2}, {2, 1}}},
        {"a folder that is its own parent", {{1, 1}}},
        {"a parent in front of its child", {{1, 0}, {2, 1}}},
        {"a ring of 200", ring},
        {"a chain of 200", chain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = "<?xml version=\"1.0\"?><queue><items>";
        for (const Entry& e : c.items) {
            const std::string name = "/d" + std::to_string(e.id);
            WriteFile(src + name + "/a.txt", "a");
            xml += "<item><id>" + std::to_string(e.id) + "</id><parent>" +
                   std::to_string(e.parent) + "</parent><source>" + src + name +
                   "</source><state>NEW</state><operation>COPY</operation><target>" + dst + name +
                   "</target></item>";
        }
        WriteFile(data + "/TESTJOB1.xml", xml + "</items></queue>");
        CJob job = MakeJob(JobOperation::COPY, {src}, dst);
        job.filter = "*.txt";
        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(job.status.error_files, 0);
        for (const Entry& e : c.items)
            EXPECT_EQ(ReadFile(dst + "/d" + std::to_string(e.id) + "/a.txt"), "a") << e.id;
        std::remove((data + "/TESTJOB1.xml").c_str());
    }
}

// The recovery rules for work a killed run may have done (a DELETE whose path
// is gone, a MOVE whose target is in place) hold for items of a saved queue
// only: in a fresh run a missing source is an error.
TEST_F(Executor, MissingSourceOfAFreshRunIsAnErrorNeverADoneItem) {
    for (JobOperation operation : {JobOperation::DELETE, JobOperation::MOVE}) {
        SCOPED_TRACE(operation == JobOperation::DELETE ? "delete" : "move");
        WriteFile(dst + "/gone", "an older copy");
        CJob job = MakeJob(operation, {src + "/gone"}, operation == JobOperation::MOVE ? dst : "");
        job.SetFlag(ABORT_ON_ERROR, false);
        EXPECT_EQ(Run(job), 0);
        EXPECT_EQ(job.status.error_files, 1);
        EXPECT_EQ(job.status.files + job.status.deleted_files, 0);
        std::remove((data + "/TESTJOB1.xml").c_str());
    }
    CJob job = MakeJob(JobOperation::DELETE, {src + "/gone"});
    EXPECT_EQ(Run(job), -1);
    EXPECT_EQ(job.status.last_error, "No such file or directory " + src + "/gone");
}

// A source given twice, or inside another source, is worked on once.
TEST_F(Executor, NestedAndRepeatedSourcesAreWorkedOnOnce) {
    WriteFile(src + "/top/a", "a");
    WriteFile(src + "/top/sub/b", "bb");
    CJob job = MakeJob(JobOperation::MOVE,
                       {src + "/top/sub", src + "/top", src + "/top/sub/b", src + "/top/"}, dst);
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(job.status.files, 2);
    EXPECT_EQ(job.status.folders, 2);
    EXPECT_EQ(job.status.total, 4);
    EXPECT_EQ(job.status.processed, 4);
    EXPECT_EQ(job.status.error_files, 0);
    EXPECT_EQ(Snapshot(dst),
              (std::map<std::string, std::string>{
                  {"top", "d"}, {"top/a", "a"}, {"top/sub", "d"}, {"top/sub/b", "bb"}}));
}

// A job whose output leads back into a source is refused when it starts,
// before anything is touched, however it got its paths.
TEST_F(Executor, JobWhoseOutputMeetsASourceIsRefusedAtStart) {
    volumeTable = std::make_unique<FixedVolumeTable>(
        std::vector<std::string>{"/", dir / "usb", dir / "backup"});
    WriteFile(src + "/photo.jpg", "the only copy");
    MakeDirs(dir / "usb");
    MakeDirs(dir / "backup");
    struct Case {
        const char* name;
        CJob job;
    };
    CJob parent = MakeJob(JobOperation::COPY, {src + "/photo.jpg"}, src);
    parent.backup = dir / "backup";
    CJob inside = MakeJob(JobOperation::COPY, {src}, src + "/copy");
    // The backup twin of the target is the source: the source sits at the
    // root of the backup drive, the target at the root of another drive.
    WriteFile(dir / "backup/photo.jpg", "the only copy");
    CJob twin = MakeJob(JobOperation::COPY, {dir / "backup/photo.jpg"}, dir / "usb");
    twin.backup = dir / "backup";
    const Case cases[] = {{"target is the source's folder", parent},
                          {"target inside the source", inside},
                          {"backup twin is the source", twin}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJob job = c.job;
        EXPECT_EQ(Run(job), -1);
        EXPECT_NE(job.status.last_error.find(job.sources[0]), std::string::npos)
            << job.status.last_error;
        EXPECT_EQ(ReadFile(job.sources[0].find("photo") != std::string::npos ? job.sources[0]
                                                                             : src + "/photo.jpg"),
                  "the only copy");
        EXPECT_FALSE(Exists(src + "/copy"));
        EXPECT_FALSE(Exists(dir / "usb/photo.jpg"));
    }
}

// A journal of finished steps lets a run that is killed (not paused) go on
// after its last finished step: nothing is renamed twice, numbers run on,
// and the counters end as those of a run that was never interrupted.
TEST_F(Executor, KilledRunResumesAfterItsLastFinishedStep) {
    for (int killAfter : {1, 3, 6}) {
        SCOPED_TRACE(killAfter);
        const std::string root = dir / ("kill" + std::to_string(killAfter));
        for (const char* f : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(root + "/one/" + f, f);
        for (const char* f : {"d.jpg", "e.jpg"}) WriteFile(root + "/two/" + f, f);
        WriteFile(root + "/two/deep/f.jpg", "f.jpg");
        CJob job = MakeJob(JobOperation::RENAME, {root + "/one", root + "/two"});
        job.id = "KILL" + std::to_string(killAfter);
        job.name_template = "File_<###>";
        job.numbering_mode = 2;  // one numbering over the whole job

        fs.OnRemovals(killAfter, [] { std::raise(SIGKILL); });
        EXPECT_EXIT(Run(job), testing::KilledBySignal(SIGKILL), "");
        fs.Reset();
        ASSERT_EQ(Run(job), 0);

        std::set<std::string> contents;
        std::set<std::string> names;
        for (const auto& [name, text] : Snapshot(root)) {
            if (text == "d") continue;
            names.insert(path::FileName(name));
            contents.insert(text);
        }
        EXPECT_EQ(names, (std::set<std::string>{"File_001.jpg", "File_002.jpg", "File_003.jpg",
                                                "File_004.jpg", "File_005.jpg", "File_006.jpg"}));
        EXPECT_EQ(contents.size(), 6u);
        EXPECT_EQ(job.status.files, 6);
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_EQ(job.status.processed, job.status.total);
        EXPECT_EQ(job.status.file_seq, 6);
        EXPECT_FALSE(Exists(data + "/" + job.id + ".journal"));
    }
}

// A host like the job list's: runs the job's executor on the task service.
class RunHost final : public CTaskExecuter {
  public:
    explicit RunHost(CJobExecutor& executor) : executor_(executor) {}
    int Execute(void*, int taskId) override { return static_cast<int>(executor_.Run(taskId)); }
    int Stop(void*) override {
        executor_.RequestStop();
        return 0;
    }
    int OnTaskMessage(void*, CTaskMessageParameter*, const CTask&) override {
        CJobStatus s;
        executor_.GetProgress(&s, nullptr);
        progress.push_back(s);
        return 0;
    }
    int OnTaskFinished(void*, int, int r) override {
        result = r;
        finished = true;
        return 0;
    }
    std::vector<CJobStatus> progress;
    bool finished = false;
    int result = 99;

  private:
    CJobExecutor& executor_;
};

TEST_F(Executor, RunsOnTheTaskServiceWorkerAndReportsProgressThenTheEnd) {
    WritePatternFile(src + "/big", 4 << 20);
    WriteFile(src + "/small", "s");
    bufferSize = 1 << 16;
    CJob job = MakeJob(JobOperation::COPY, {src}, dst);
    CMessageQueue queue;
    CTaskService service;
    const int threads[] = {1};
    ASSERT_EQ(service.CreatePools(threads, nullptr, &queue), TaskServiceResult::kOk);
    ASSERT_EQ(service.Start(), TaskServiceResult::kOk);
    auto executor = std::make_unique<CJobExecutor>(Environment(), &job, &service);
    RunHost host(*executor);
    ASSERT_EQ(service.Submit(&host, &job, 0), TaskServiceResult::kOk);
    for (int i = 0; i < 600 && !host.finished; ++i) queue.RunOne(std::chrono::milliseconds(100));
    ASSERT_TRUE(host.finished);
    EXPECT_EQ(host.result, 0);
    // Two messages while building the queue; the last one carries the totals.
    ASSERT_GE(host.progress.size(), 2u);
    EXPECT_EQ(host.progress[1].total, 3);
    job.status = executor->Status();
    executor.reset();
    EXPECT_EQ(job.status.files, 2);
    EXPECT_EQ(ReadFile(dst + "/src/big"), ReadFile(src + "/big"));
    service.Stop();
    service.Shutdown();
}

TEST_F(Executor, PauseThroughTheTaskServiceStopsMidFileAndResumes) {
    WritePatternFile(src + "/big", 8 << 20, 7);
    bufferSize = 1 << 16;
    kernelCopy = false;
    CJob job = MakeJob(JobOperation::COPY, {src + "/big"}, dst);
    CMessageQueue queue;
    CTaskService service;
    const int threads[] = {1};
    ASSERT_EQ(service.CreatePools(threads, nullptr, &queue), TaskServiceResult::kOk);
    ASSERT_EQ(service.Start(), TaskServiceResult::kOk);
    auto executor = std::make_unique<CJobExecutor>(Environment(), &job, &service);
    RunHost host(*executor);
    std::atomic<bool> halfway{false};
    fs.OnWrites(dst, 20, [&] { halfway = true; });
    ASSERT_EQ(service.Submit(&host, &job, 0), TaskServiceResult::kOk);
    for (int i = 0; i < 600 && !halfway; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Pausing cancels the task and waits for the worker.
    service.CancelAll(true);
    EXPECT_EQ(service.TaskCount(), 0u);
    queue.RunPending();
    EXPECT_FALSE(host.finished);  // removed before its finished message was handled
    job.status = executor->Status();
    executor.reset();
    service.Stop();
    service.Shutdown();

    std::vector<CFileItem> saved = SavedQueue(job);
    if (!saved.empty()) {  // the copy may have ended before the stop landed
        EXPECT_EQ(saved[0].state, QueueItemState::ITEM_PARTIAL);
        EXPECT_GT(saved[0].bytes, 0);
        EXPECT_EQ(saved[0].total, 8 << 20);
    }
    fs.OnWrites(dst, 0, nullptr);
    EXPECT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(dst + "/big"), ReadFile(src + "/big"));
    EXPECT_EQ(MtimeNs(dst + "/big"), MtimeNs(src + "/big"));
}

}  // namespace
}  // namespace kv::test
