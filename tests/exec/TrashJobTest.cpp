// Jobs with the Trash: DELETE moves folders whole and filtered files one by
// one into the trash, synchronisation deletions and replaced files of COPY
// and MOVE go there too, and a run resumed after a kill between an info file
// and its move leaves every info file with its entry.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "exec/JobPlan.h"
#include "jobs/JobErrorLog.h"
#include "platform/Path.h"
#include "support/ExecutorFixture.h"
#include "trash/TrashCan.h"

namespace kv::test {
namespace {

// Fixture that points XDG_DATA_HOME at dir/xdg, so every job here trashes into dir/xdg/Trash (kept
// in can), and restores the caller's environment afterwards.
class TrashJob : public ExecutorFixture {
  protected:
    // can is built from dir alone, so it does not depend on the variable that is set just after.
    TrashJob() : can(dir / "xdg/Trash") {
        const char* old = ::getenv("XDG_DATA_HOME");
        if (old != nullptr) oldDataHome_ = old;
        // An unset variable is told apart from an empty one, so the destructor can tell which of
        // the two to restore.
        hadDataHome_ = old != nullptr;
        ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    }
    // The previous value is put back, or the variable is removed when there was none, so tests run
    // later see the environment they started with.
    ~TrashJob() override {
        if (hadDataHome_)
            ::setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    // Same job as MakeJob builds, with USE_TRASH switched on; the target stays empty for DELETE.
    CJob TrashJobOf(JobOperation operation, std::vector<std::string> sources,
                    std::string target = {}) {
        CJob job = MakeJob(operation, std::move(sources), std::move(target));
        job.SetFlag(USE_TRASH, true);
        return job;
    }

    // Stored name -> decoded original path, for every info file; each must
    // have its entry in files/ and every entry its info file.
    std::map<std::string, std::string> Trashed() {
        std::map<std::string, std::string> result;
        std::vector<DirEntry> infos, files;
        IFileSystem& real = IFileSystem::Default();
        real.ListDirectory(can + "/info", &infos);
        real.ListDirectory(can + "/files", &files);
        // One info file per entry in files/; a leftover on either side fails here.
        EXPECT_EQ(infos.size(), files.size());
        for (const DirEntry& e : infos) {
            const std::string text = ReadFile(can + "/info/" + e.name);
            // Skips the five characters of "Path=" to reach the encoded original path.
            const size_t start = text.find("Path=") + 5;
            // Drops the ten-character ".trashinfo" suffix, so "loose.txt.trashinfo" gives the
            // stored name "loose.txt".
            const std::string stored = e.name.substr(0, e.name.size() - 10);
            EXPECT_TRUE(Exists(can + "/files/" + stored)) << e.name;
            // The value runs up to the next newline and is decoded back to a plain path before it
            // is compared.
            result[stored] =
                CTrashCan::DecodePath(text.substr(start, text.find('\n', start) - start));
        }
        return result;
    }

    std::string can;

  private:
    std::string oldDataHome_;
    bool hadDataHome_ = false;
};

TEST_F(TrashJob, DeleteMovesAFolderWholeAndAFileIntoTheTrash) {
    WriteFile(src + "/tree/a.txt", "a");
    WriteFile(src + "/tree/sub/b.txt", "b");
    WriteFile(src + "/loose.txt", "loose");
    // Taken before the run, so the moved tree can be compared with what the source held.
    const auto tree = Snapshot(src + "/tree");
    CJob job = TrashJobOf(JobOperation::DELETE, {src + "/tree", src + "/loose.txt"});

    ASSERT_EQ(Run(job), 0);
    EXPECT_FALSE(Exists(src + "/tree"));
    EXPECT_FALSE(Exists(src + "/loose.txt"));
    EXPECT_EQ(Snapshot(can + "/files/tree"), tree);
    const std::map<std::string, std::string> expected = {{"tree", src + "/tree"},
                                                         {"loose.txt", src + "/loose.txt"}};
    EXPECT_EQ(Trashed(), expected);
    EXPECT_EQ(job.status.deleted_folders, 1);
    EXPECT_EQ(job.status.deleted_files, 1);
    // The folder counts as one item and the loose file as the other: total is 2, not the four
    // files and folders inside.
    EXPECT_EQ(job.status.total, 2);  // the folder's contents are never walked
    EXPECT_EQ(job.status.error_files, 0);
    // Nothing of the job's was destroyed on the way (the data folder holds
    // the executor's own files).
    for (const std::string& entry : fs.Log()) {
        if (entry.find(data + "/") == std::string::npos) {
            EXPECT_NE(entry.rfind("unlink ", 0), 0u) << entry;
        }
    }
}

TEST_F(TrashJob, FilteredDeleteTrashesMatchingFilesOneByOneAndMatchingFoldersWhole) {
    WriteFile(src + "/tree/keep.txt", "k");
    WriteFile(src + "/tree/old.tmp", "1");
    WriteFile(src + "/tree/sub/older.tmp", "2");
    // cache.tmp is a folder that matches the filter, and it holds a file that does not.
    WriteFile(src + "/tree/cache.tmp/inner.txt", "3");
    CJob job = TrashJobOf(JobOperation::DELETE, {src + "/tree"});
    job.filter = "*.tmp";

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(src + "/tree/keep.txt"), "k");
    // The non-matching folder stays, though the matching file inside it was taken out.
    EXPECT_TRUE(Exists(src + "/tree/sub"));
    EXPECT_FALSE(Exists(src + "/tree/old.tmp"));
    EXPECT_FALSE(Exists(src + "/tree/cache.tmp"));
    const std::map<std::string, std::string> expected = {{"old.tmp", src + "/tree/old.tmp"},
                                                         {"older.tmp", src + "/tree/sub/older.tmp"},
                                                         {"cache.tmp", src + "/tree/cache.tmp"}};
    EXPECT_EQ(Trashed(), expected);
    // The matching folder went whole, so its non-matching inner.txt went with it.
    EXPECT_EQ(ReadFile(can + "/files/cache.tmp/inner.txt"), "3");
}

// The plan of a trash DELETE tells everything that goes, though the run
// moves a folder with one rename: each file and folder inside, with its
// bytes; a filtered job counts only what its filter sends.
TEST_F(TrashJob, ThePlanCountsWhatGoesWithAFolderTrashedWhole) {
    // Sizes chosen so the byte total is easy to check: 1000 + 200 + 30, plus 5 for "loose".
    WriteFile(src + "/tree/a.txt", std::string(1000, 'a'));
    WriteFile(src + "/tree/sub/b.txt", std::string(200, 'b'));
    WriteFile(src + "/tree/sub/deeper/c.tmp", std::string(30, 'c'));
    // An empty folder still counts as a deleted entry, with no bytes.
    MakeDirs(src + "/tree/empty");
    WriteFile(src + "/loose.txt", "loose");
    struct Case {
        const char* what;
        std::string filter;
        std::vector<std::string> deleted;
        int64_t bytes;
    };
    // Unfiltered, there are eight deleted entries: the folder itself, its two subfolders and the
    // empty one, three files, and loose.txt. With "*.tmp" only c.tmp matches (loose.txt does not),
    // giving 30 bytes.
    const Case cases[] = {
        {"the whole folder",
         "",
         {src + "/tree", src + "/tree/a.txt", src + "/tree/empty", src + "/tree/sub",
          src + "/tree/sub/b.txt", src + "/tree/sub/deeper", src + "/tree/sub/deeper/c.tmp",
          src + "/loose.txt"},
         1000 + 200 + 30 + 5},
        {"a filter that sends one file", "*.tmp", {src + "/tree/sub/deeper/c.tmp"}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CJob job = TrashJobOf(JobOperation::DELETE, {src + "/tree", src + "/loose.txt"});
        job.filter = c.filter;
        JobPlan plan;
        // Planning runs against the fixture's fs and volumes without running the job.
        ASSERT_EQ(PlanJob(job, fs, volumes, &plan), ExecResult::kSuccess);
        // (The trash's own folders, made on the way, are new entries.)
        std::vector<std::string> deleted;
        for (const PlanEntry& e : plan.entries) {
            // Only deleted entries are kept; the trash folders the plan would create are of
            // another kind and are ignored.
            if (e.kind == PlanKind::kDeleted) deleted.push_back(e.path);
        }
        // The folder comes before what it holds.
        if (c.filter.empty()) {
            ASSERT_FALSE(deleted.empty());
            EXPECT_EQ(deleted.front(), src + "/tree");
        }
        // Only the first position is asserted above, so both lists are sorted before they are
        // compared.
        std::sort(deleted.begin(), deleted.end());
        std::vector<std::string> expected = c.deleted;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(deleted, expected);
        EXPECT_EQ(plan.totals.Count(PlanKind::kDeleted), static_cast<int64_t>(expected.size()));
        EXPECT_EQ(plan.totals.bytesToDelete, c.bytes);
        EXPECT_EQ(plan.totals.Count(PlanKind::kFailed), 0);
    }
    // Planning touched nothing.
    EXPECT_TRUE(Exists(src + "/tree/sub/deeper/c.tmp"));
    // Not even the trash folder was created.
    EXPECT_FALSE(Exists(can));
}

TEST_F(TrashJob, SyncDeletionsAndReplacedFilesGoToTheTrash) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool sync;
        bool renameMoves;
    };
    // A COPY with sync, and a MOVE once with renameMoves off and once with it on.
    const Case cases[] = {{"copy-sync", JobOperation::COPY, true, true},
                          {"move-copying", JobOperation::MOVE, false, false},
                          {"move-renaming", JobOperation::MOVE, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folders, but all of them share one trash, so its entries pile up
        // across cases.
        const std::string from = dir / (std::string(c.name) + "/tree");
        const std::string to = dir / (std::string(c.name) + "/out");
        WriteFile(from + "/same.txt", "new");
        WriteFile(to + "/tree/same.txt", "old contents");
        // The target is set 5 s (5,000,000,000 ns) older than the source, so the newer source
        // replaces it.
        SetMtimeNs(to + "/tree/same.txt", MtimeNs(from + "/same.txt") - 5000000000);
        WriteFile(to + "/tree/stale.txt", "stale");
        WriteFile(to + "/tree/stale-dir/x", "x");
        renameMoves = c.renameMoves;
        CJob job = TrashJobOf(c.operation, {from}, to);
        // A distinct id per case keeps each job's saved state apart.
        job.id = std::string("TRASH-") + c.name;
        job.sync = c.sync;

        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(ReadFile(to + "/tree/same.txt"), "new");
        std::map<std::string, std::string> trashed = Trashed();
        bool found = false;
        // The stored name can differ from "same.txt" once an earlier case took that name, so the
        // entry is found by its original path and its old contents.
        for (const auto& [name, original] : trashed) {
            if (original == to + "/tree/same.txt" &&
                ReadFile(can + "/files/" + name) == "old contents")
                found = true;
        }
        EXPECT_TRUE(found);
        // Only sync removes target entries the source lacks; the MOVE cases leave stale.txt and
        // stale-dir where they are.
        if (c.sync) {
            EXPECT_FALSE(Exists(to + "/tree/stale.txt"));
            EXPECT_FALSE(Exists(to + "/tree/stale-dir"));
            bool stale = false, staleDir = false;
            for (const auto& [name, original] : trashed) {
                stale = stale || original == to + "/tree/stale.txt";
                // The stale folder must arrive whole, its file x inside.
                staleDir = staleDir || (original == to + "/tree/stale-dir" &&
                                        ReadFile(can + "/files/" + name + "/x") == "x");
            }
            EXPECT_TRUE(stale);
            EXPECT_TRUE(staleDir);
        }
        // Resets the fake file system before the next case.
        fs.Reset();
    }
}

TEST_F(TrashJob, WithoutTheTrashNothingReachesIt) {
    WriteFile(src + "/a.txt", "new");
    WriteFile(dst + "/a.txt", "old");
    // Five seconds older, so the COPY overwrites the target instead of skipping it.
    SetMtimeNs(dst + "/a.txt", MtimeNs(src + "/a.txt") - 5000000000);
    WriteFile(src + "/gone/b.txt", "b");
    CJob copy = MakeJob(JobOperation::COPY, {src + "/a.txt"}, dst);
    ASSERT_EQ(Run(copy), 0);
    CJob del = MakeJob(JobOperation::DELETE, {src + "/gone"});
    // A different id from the COPY job run before it.
    del.id = "TESTJOB2";
    ASSERT_EQ(Run(del), 0);
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "new");
    EXPECT_FALSE(Exists(src + "/gone"));
    // Neither the overwrite nor the delete created the trash folder.
    EXPECT_FALSE(Exists(dir / "xdg/Trash"));
}

TEST_F(TrashJob, BackupCopiesGoToTheTrashBeforeTheSource) {
    // Two volumes, so dir/bak can serve as the job's backup drive.
    volumeTable =
        std::make_unique<FixedVolumeTable>(std::vector<std::string>{dir / "vol", dir / "bak"});
    WriteFile(dir / "vol/data/tree/f.txt", "f");
    WriteFile(dir / "bak/data/tree/f.txt", "f");
    WriteFile(dir / "vol/data/one.txt", "1");
    WriteFile(dir / "bak/data/one.txt", "1");
    CJob job = TrashJobOf(JobOperation::DELETE, {dir / "vol/data/tree", dir / "vol/data/one.txt"});
    // With a backup set, the copies under bak/ that match the sources are deleted as well.
    job.backup = dir / "bak";

    ASSERT_EQ(Run(job), 0);
    for (const char* gone :
         {"vol/data/tree", "bak/data/tree", "vol/data/one.txt", "bak/data/one.txt"})
        EXPECT_FALSE(Exists(dir / gone)) << gone;
    std::vector<std::string> originals;
    // Stored names are not asserted; the sorted original paths must cover both drives.
    for (const auto& [name, original] : Trashed()) originals.push_back(original);
    std::sort(originals.begin(), originals.end());
    const std::vector<std::string> expected = {dir / "bak/data/one.txt", dir / "bak/data/tree",
                                               dir / "vol/data/one.txt", dir / "vol/data/tree"};
    EXPECT_EQ(originals, expected);
}

TEST_F(TrashJob, AFailingTrashKeepsTheFileAndNamesIt) {
    WriteFile(src + "/tree/a.txt", "a");
    WriteFile(src + "/b.txt", "b");
    // The trash cannot take anything: its files/ folder refuses renames.
    fs.Fail(FsCall::kRename, can + "/files/", EACCES);
    CJob job = TrashJobOf(JobOperation::DELETE, {src + "/tree", src + "/b.txt"});
    // The run goes on after the first failure, so both items are tried.
    job.SetFlag(ABORT_ON_ERROR, false);

    Run(job);
    EXPECT_EQ(ReadFile(src + "/tree/a.txt"), "a");
    EXPECT_EQ(ReadFile(src + "/b.txt"), "b");
    // The folder counts as one failed item, like the file.
    EXPECT_EQ(job.status.error_files, 2);
    EXPECT_EQ(job.status.deleted_files + job.status.deleted_folders, 0);
    // Each failed item is named with the reason.
    std::vector<JobErrorEntry> errors;
    // The error log is read from the data folder under this job's id; entries come in source
    // order.
    ASSERT_TRUE(CJobErrorLog(fs, CJobErrorLog::PathFor(data, job.id)).Load(&errors).ok());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].path, src + "/tree");
    EXPECT_EQ(errors[1].path, src + "/b.txt");
    EXPECT_NE(errors[1].message.find("Permission denied"), std::string::npos) << errors[1].message;
    // No info file is left without its entry.
    fs.Reset();
    // An empty map means no info file remained after the failed moves.
    EXPECT_TRUE(Trashed().empty());
}

TEST_F(TrashJob, AResumedRunDropsTheInfoFileAKillLeftAndTrashesUnderTheSameName) {
    for (int i = 0; i < 4; ++i) WriteFile(src + "/f" + std::to_string(i), "data");
    CJob job =
        TrashJobOf(JobOperation::DELETE, {src + "/f0", src + "/f1", src + "/f2", src + "/f3"});
    // Paused after the first item (two renames: its info file, then the file).
    fs.OnRemovals(2, [&] { running->RequestStop(); });
    // A stopped run returns -3 here.
    ASSERT_EQ(Run(job), -3);
    ASSERT_EQ(Trashed().size(), 1u);
    // What a kill between the next info file and its move leaves behind.
    WriteFile(can + "/info/f1.trashinfo",
              "[Trash Info]\nPath=" + CTrashCan::EncodePath(src + "/f1") +
                  "\nDeletionDate=2024-01-01T00:00:00\n");
    // A stray file in info/ with no entry in files/; if it stayed, Trashed would fail its count
    // check.
    WriteFile(can + "/info/.kestrovane-trashinfo-AbCdEf", "[Trash Info]\n");

    fs.Reset();
    // The resume works through f1 to f3.
    ASSERT_EQ(Run(job), 0);
    // f1 keeps its own name instead of a numbered one, so the stale info file was dropped and its
    // name reused.
    const std::map<std::string, std::string> expected = {
        {"f0", src + "/f0"}, {"f1", src + "/f1"}, {"f2", src + "/f2"}, {"f3", src + "/f3"}};
    EXPECT_EQ(Trashed(), expected);
    // The count covers both runs, f0 included.
    EXPECT_EQ(job.status.deleted_files, 4);
    EXPECT_EQ(job.status.error_files, 0);
}

}  // namespace
}  // namespace kv::test
