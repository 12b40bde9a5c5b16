// COPY, MOVE and DELETE over real trees: results, counters, skipping of
// identical targets, pause and resume inside a file, synchronisation, the
// backup drive, links and special files, and redoing work after a crash.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/Path.h"
#include "support/CaseFoldingFileSystem.h"
#include "support/ExecutorFixture.h"
#include "support/FatImageMount.h"
#include "support/Shell.h"

namespace kv::test {
namespace {

using CopyMoveDelete = ExecutorFixture;

void MakeSampleTree(const std::string& root) {
    WriteFile(root + "/a.txt", "alpha");
    WriteFile(root + "/sub/b.bin", std::string(1000, 'b'));
    WriteFile(root + "/sub/deeper/c", "");
    MakeDirs(root + "/empty");
}

long IndexOf(const std::vector<std::string>& log, const std::string& entry) {
    auto it = std::find(log.begin(), log.end(), entry);
    return it == log.end() ? -1 : static_cast<long>(it - log.begin());
}

// The first entry after position `after` (-1 when there is none).
long IndexAfter(const std::vector<std::string>& log, long after, const std::string& entry) {
    if (after < 0) return -1;
    auto it = std::find(log.begin() + after + 1, log.end(), entry);
    return it == log.end() ? -1 : static_cast<long>(it - log.begin());
}

TEST_F(CopyMoveDelete, OperationsOverATree) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool renameMoves;
    };
    const Case cases[] = {{"copy", JobOperation::COPY, true},
                          {"move by copying", JobOperation::MOVE, false},
                          {"move by renaming", JobOperation::MOVE, true},
                          {"delete", JobOperation::DELETE, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = dir / c.name;
        std::string from = root + "/from/tree";
        std::string to = root + "/to";
        MakeSampleTree(from);
        std::map<std::string, std::string> original = Snapshot(from);
        renameMoves = c.renameMoves;
        CJob job = MakeJob(c.operation, {from}, c.operation == JobOperation::DELETE ? "" : to);
        job.id = std::string("JOB-") + std::to_string(static_cast<int>(c.operation)) +
                 (c.renameMoves ? "r" : "c");

        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_EQ(job.status.total, 7);
        EXPECT_EQ(job.status.total_bytes, 1005);
        EXPECT_EQ(job.status.processed, 7);
        switch (c.operation) {
            case JobOperation::COPY:
                EXPECT_EQ(Snapshot(to + "/tree"), original);
                EXPECT_EQ(Snapshot(from), original);
                EXPECT_EQ(job.status.files, 3);
                EXPECT_EQ(job.status.folders, 4);
                EXPECT_EQ(job.status.transferred_bytes, 1005);
                EXPECT_EQ(MtimeNs(to + "/tree/sub"), MtimeNs(from + "/sub"));
                break;
            case JobOperation::MOVE:
                EXPECT_EQ(Snapshot(to + "/tree"), original);
                EXPECT_FALSE(Exists(from));
                EXPECT_EQ(job.status.files, 3);
                EXPECT_EQ(job.status.folders, 4);
                EXPECT_EQ(job.status.transferred_bytes, 1005);
                break;
            default:
                EXPECT_FALSE(Exists(from));
                EXPECT_TRUE(Exists(root + "/from"));
                EXPECT_EQ(job.status.deleted_files, 3);
                EXPECT_EQ(job.status.deleted_folders, 4);
                EXPECT_EQ(job.status.skipped_bytes, 1005);
                EXPECT_EQ(job.status.transferred_bytes, 0);
                break;
        }
    }
}

TEST_F(CopyMoveDelete, IdenticalTargetIsSkippedAndAMoveOnlyDeletesTheSource) {
    for (JobOperation operation : {JobOperation::COPY, JobOperation::MOVE}) {
        SCOPED_TRACE(OperationName(operation));
        std::string from = dir / (std::string(OperationName(operation)) + "-from");
        std::string to = dir / (std::string(OperationName(operation)) + "-to");
        WriteFile(from + "/f", "source!");
        // Same size and time, other bytes: only size and time are compared.
        WriteFile(to + "/f", "target!");
        SetMtimeNs(to + "/f", MtimeNs(from + "/f"));
        renameMoves = false;
        CJob job = MakeJob(operation, {from + "/f"}, to);
        job.id = std::string("SKIP") + std::to_string(static_cast<int>(operation));

        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(ReadFile(to + "/f"), "target!");
        EXPECT_EQ(job.status.skipped_bytes, 7);
        EXPECT_EQ(job.status.transferred_bytes, 0);
        EXPECT_EQ(job.status.files, 1);
        EXPECT_EQ(Exists(from + "/f"), operation == JobOperation::COPY);
    }
}

TEST_F(CopyMoveDelete, OtherTimeOrSizeIsCopiedAgain) {
    WriteFile(src + "/f", "new contents");
    WriteFile(dst + "/f", "old");
    CJob job = MakeJob(JobOperation::COPY, {src + "/f"}, dst);
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(dst + "/f"), "new contents");
    EXPECT_EQ(MtimeNs(dst + "/f"), MtimeNs(src + "/f"));
}

// Pauses a copy of a large file after a number of blocks and resumes it.
class PauseResume : public CopyMoveDelete, public testing::WithParamInterface<bool> {};

TEST_P(PauseResume, ResumesFromTheSavedOffsetWithAByteIdenticalResult) {
    kernelCopy = GetParam();
    bufferSize = 1 << 16;
    const int64_t size = (1 << 20) + 123;
    WritePatternFile(src + "/big", size, 3);
    CJob job = MakeJob(JobOperation::COPY, {src + "/big"}, dst);
    fs.OnWrites(dst, 5, [&] { running->RequestStop(); });

    ASSERT_EQ(Run(job), -3);
    std::vector<CFileItem> queue = SavedQueue(job);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].state, QueueItemState::ITEM_PARTIAL);
    EXPECT_EQ(queue[0].bytes, 5 << 16);
    EXPECT_EQ(queue[0].total, size);
    EXPECT_EQ(job.status.transferred_bytes, 5 << 16);
    struct stat st {};
    ASSERT_EQ(::stat((dst + "/big").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5 << 16);

    fs.OnWrites(dst, 0, nullptr);
    const int writesBefore = fs.Writes();
    fs.OnWrites(dst, 1000000, [] {});
    ASSERT_EQ(Run(job), 0);
    // Only the rest was written: 16 + 1 blocks minus the 5 already there.
    EXPECT_EQ(fs.Writes() - writesBefore, 12);
    EXPECT_EQ(ReadFile(dst + "/big"), ReadFile(src + "/big"));
    EXPECT_EQ(MtimeNs(dst + "/big"), MtimeNs(src + "/big"));
    EXPECT_EQ(job.status.transferred_bytes, size);
    EXPECT_EQ(job.status.files, 1);
}

TEST_P(PauseResume, ModifiedSourceStartsAgainFromZero) {
    kernelCopy = GetParam();
    bufferSize = 1 << 16;
    WritePatternFile(src + "/big", 1 << 20, 4);
    CJob job = MakeJob(JobOperation::COPY, {src + "/big"}, dst);
    fs.OnWrites(dst, 5, [&] { running->RequestStop(); });
    ASSERT_EQ(Run(job), -3);

    WritePatternFile(src + "/big", (1 << 20) + 10, 5);
    fs.OnWrites(dst, 1000000, [] {});
    const int writesBefore = fs.Writes();
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(fs.Writes() - writesBefore, 17);
    EXPECT_EQ(ReadFile(dst + "/big"), ReadFile(src + "/big"));
}

INSTANTIATE_TEST_SUITE_P(KernelCopy, PauseResume, testing::Bool(),
                         [](const auto& info) { return info.param ? "kernel" : "buffer"; });

TEST_F(CopyMoveDelete, SourceThatShrinksDuringTheCopyFailsTheItem) {
    for (bool kernel : {false, true}) {
        SCOPED_TRACE(kernel);
        kernelCopy = kernel;
        bufferSize = 1 << 16;
        std::string file = src + "/shrinking" + (kernel ? "k" : "b");
        WritePatternFile(file, 1 << 20, 6);
        CJob job = MakeJob(JobOperation::COPY, {file}, dst);
        job.id = kernel ? "SHRINKK" : "SHRINKB";
        fs.OnWrites(dst, 2, [&] { ::truncate(file.c_str(), 3 << 16); });

        EXPECT_EQ(Run(job), -1);
        EXPECT_EQ(job.status.last_error,
                  "The file became shorter while it was being copied " + file);
        EXPECT_EQ(job.status.transferred_bytes, 0);
        fs.Reset();
    }
}

TEST_F(CopyMoveDelete, SyncDeletesExtraTargetEntriesBeforeCopying) {
    WriteFile(src + "/a.txt", "a");
    WriteFile(src + "/keep/k", "k");
    WriteFile(dst + "/src/old.txt", "old");
    WriteFile(dst + "/src/gone/x", "x");
    WriteFile(dst + "/src/A.TXT", "case differs");  // a different name on Linux
    WriteFile(dst + "/src/keep/extra", "e");
    CJob job = MakeJob(JobOperation::COPY, {src}, dst);
    job.sync = true;

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(Snapshot(dst + "/src"), Snapshot(src));
    EXPECT_EQ(job.status.deleted_files, 4);
    EXPECT_EQ(job.status.deleted_folders, 1);
    EXPECT_EQ(job.status.skipped_bytes, 0);  // deleted sizes count only for DELETE jobs
    std::vector<std::string> log = fs.Log();
    long copied = IndexOf(log, "create " + dst + "/src/a.txt");
    ASSERT_GE(copied, 0);
    EXPECT_LT(IndexOf(log, "unlink " + dst + "/src/old.txt"), copied);
    EXPECT_LT(IndexOf(log, "unlink " + dst + "/src/A.TXT"), copied);
    EXPECT_LT(IndexOf(log, "rmdir " + dst + "/src/gone"), copied);
    EXPECT_GE(IndexOf(log, "unlink " + dst + "/src/old.txt"), 0);
}

TEST_F(CopyMoveDelete, SyncWithAFilterMirrorsOnlyFoldersInScope) {
    // "docs.txt" matches the filter, so everything below it is in scope and
    // its target is mirrored; "src" does not, so only the stale files its
    // target holds that match the filter are removed.
    for (const char* name : {"docs.txt", "src"}) {
        SCOPED_TRACE(name);
        std::string from = dir / (std::string("in/") + name);
        WriteFile(from + "/a.txt", "a");
        WriteFile(dst + "/" + name + "/extra.txt", "x");
        WriteFile(dst + "/" + name + "/extra.bin", "x");
        CJob job = MakeJob(JobOperation::COPY, {from}, dst);
        job.id = std::string("SYNC-") + name;
        job.sync = true;
        job.filter = "*.txt";

        ASSERT_EQ(Run(job), 0);
        const bool inScope = std::string(name) == "docs.txt";
        // A stale matching file goes in any case; others only in scope.
        EXPECT_FALSE(Exists(dst + "/" + name + "/extra.txt"));
        EXPECT_EQ(Exists(dst + "/" + name + "/extra.bin"), !inScope);
        EXPECT_EQ(ReadFile(dst + "/" + name + "/a.txt"), "a");
        EXPECT_EQ(job.status.deleted_files, inScope ? 2 : 1);
    }
}

class BackupDrive : public CopyMoveDelete {
  protected:
    BackupDrive() {
        volumeTable =
            std::make_unique<FixedVolumeTable>(std::vector<std::string>{dir / "vol", dir / "bak"});
        from = dir / "vol/data/tree";
        to = dir / "vol/out";
        mirror = dir / "bak/out/tree";
    }
    std::string from, to, mirror;
};

TEST_F(BackupDrive, CopyWritesTargetAndBackupInOnePass) {
    MakeSampleTree(from);
    CJob job = MakeJob(JobOperation::COPY, {from}, to);
    job.backup = dir / "bak";
    bufferSize = 256;  // several blocks for b.bin

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(Snapshot(to + "/tree"), Snapshot(from));
    EXPECT_EQ(Snapshot(mirror), Snapshot(from));
    EXPECT_EQ(MtimeNs(mirror + "/sub/b.bin"), MtimeNs(from + "/sub/b.bin"));
    EXPECT_EQ(job.status.transferred_bytes, 1005);  // each source byte counted once
}

TEST_F(BackupDrive, TargetWithoutItsBackupCopyIsWrittenFresh) {
    WriteFile(from + "/f", "fresh");
    WriteFile(to + "/f", "stale");
    SetMtimeNs(to + "/f", MtimeNs(from + "/f"));  // would be skipped without a backup
    CJob job = MakeJob(JobOperation::COPY, {from + "/f"}, to);
    job.backup = dir / "bak";

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(to + "/f"), "fresh");
    EXPECT_EQ(ReadFile(dir / "bak/out/f"), "fresh");
    EXPECT_EQ(job.status.transferred_bytes, 5);
}

TEST_F(BackupDrive, PausedCopyResumesBothOutputs) {
    WritePatternFile(from + "/big", (1 << 20) + 5, 9);
    bufferSize = 1 << 16;
    CJob job = MakeJob(JobOperation::COPY, {from + "/big"}, to);
    job.backup = dir / "bak";
    fs.OnWrites(to + "/big", 4, [&] { running->RequestStop(); });
    ASSERT_EQ(Run(job), -3);
    EXPECT_EQ(SavedQueue(job)[0].bytes, 4 << 16);

    fs.Reset();
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(to + "/big"), ReadFile(from + "/big"));
    EXPECT_EQ(ReadFile(dir / "bak/out/big"), ReadFile(from + "/big"));
    EXPECT_EQ(job.status.transferred_bytes, (1 << 20) + 5);
}

TEST_F(BackupDrive, DeleteRemovesTheBackupCopiesToo) {
    MakeSampleTree(from);
    MakeSampleTree(dir / "bak/data/tree");
    WriteFile(dir / "bak/data/tree/only-on-backup", "b");
    CJob job = MakeJob(JobOperation::DELETE, {from});
    job.backup = dir / "bak";

    ASSERT_EQ(Run(job), 0);
    EXPECT_FALSE(Exists(from));
    // Mirrored files are gone; the folder holding an extra file stays.
    std::map<std::string, std::string> left = {{"only-on-backup", "b"}};
    EXPECT_EQ(Snapshot(dir / "bak/data/tree"), left);
}

TEST_F(CopyMoveDelete, LinksAreCopiedAsLinksAndSpecialFilesAreRefused) {
    WriteFile(dir / "outside/secret", "not part of the job");
    WriteFile(src + "/plain", "p");
    ASSERT_EQ(::symlink("../outside", (src + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("plain", (src + "/link-to-file").c_str()), 0);
    ASSERT_EQ(::mkfifo((src + "/pipe").c_str(), 0600), 0);
    CJob job = MakeJob(JobOperation::COPY, {src}, dst);
    job.SetFlag(ABORT_ON_ERROR, false);

    ASSERT_EQ(Run(job), 0);
    std::map<std::string, std::string> expected = {
        {"plain", "p"}, {"link-to-folder", "l:../outside"}, {"link-to-file", "l:plain"}};
    EXPECT_EQ(Snapshot(dst + "/src"), expected);
    EXPECT_EQ(job.status.error_files, 1);

    // The failure names the FIFO (a run that stops at it keeps the text).
    CJob pipe = MakeJob(JobOperation::COPY, {src + "/pipe"}, dst);
    pipe.id = "PIPEJOB1";
    EXPECT_EQ(Run(pipe), -1);
    EXPECT_NE(pipe.status.last_error.find(src + "/pipe"), std::string::npos);
    EXPECT_FALSE(Exists(dst + "/pipe"));

    // DELETE removes the links, never what they point to; the FIFO goes too.
    CJob remove = MakeJob(JobOperation::DELETE, {src});
    remove.id = "DELLINKS";
    ASSERT_EQ(Run(remove), 0);
    EXPECT_FALSE(Exists(src));
    EXPECT_EQ(ReadFile(dir / "outside/secret"), "not part of the job");
}

TEST_F(CopyMoveDelete, LinkedFolderSourceIsNotFollowedByMove) {
    WriteFile(dir / "outside/secret", "s");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (src + "/ln").c_str()), 0);
    CJob job = MakeJob(JobOperation::MOVE, {src + "/ln"}, dst);
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(Snapshot(dst),
              (std::map<std::string, std::string>{{"ln", "l:" + (dir / "outside")}}));
    EXPECT_FALSE(Exists(src + "/ln"));
    EXPECT_EQ(ReadFile(dir / "outside/secret"), "s");
}

// A copy that fails half way (a full drive) leaves nothing under the names it
// wrote to, the backup drive's included: no cut-off file that a user could
// take for the copy. The source stays, and the next run copies it whole.
TEST_F(CopyMoveDelete, ACopyThatFailsHalfWayLeavesNoPartOfItBehind) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool backup;
        const char* full;  // the drive that fills up
    };
    const Case cases[] = {{"copy", JobOperation::COPY, false, "/to/"},
                          {"move across file systems", JobOperation::MOVE, false, "/to/"},
                          {"copy, the backup drive full", JobOperation::COPY, true, "/backup/"},
                          {"copy, the target full", JobOperation::COPY, true, "/to/"}};
    renameMoves = false;
    kernelCopy = false;
    bufferSize = 65536;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = dir / ("half" + std::to_string(++n));
        const std::string from = root + "/from";
        WritePatternFile(from + "/big.bin", 400000, 3);
        WriteFile(from + "/small.txt", "small");
        const auto original = Snapshot(from);
        MakeDirs(root + "/to");
        CJob job = MakeJob(c.operation, {from + "/small.txt", from + "/big.bin"}, root + "/to");
        job.id = "HALF" + std::to_string(n);
        job.SetFlag(ABORT_ON_ERROR, false);
        volumeTable.reset();
        if (c.backup) {
            MakeDirs(root + "/backup");
            volumeTable = std::make_unique<FixedVolumeTable>(
                std::vector<std::string>{root, root + "/backup"});
            job.backup = root + "/backup";
        }
        // The small file and one block of the big one fit on the drive.
        int writes = 0;
        fs.OnWrites(c.full, 1, [&] {
            if (++writes == 2) fs.Fail(FsCall::kWrite, c.full, ENOSPC);
        });

        EXPECT_EQ(Run(job), 0);
        fs.Reset();
        EXPECT_EQ(job.status.error_files, 1);
        EXPECT_EQ(job.status.files, 1);
        const std::string bigCopy = root + "/to/big.bin";
        const std::string bigBackup = root + "/backup" + bigCopy.substr(root.size());
        EXPECT_FALSE(Exists(bigCopy));
        EXPECT_FALSE(Exists(bigBackup));
        EXPECT_EQ(ReadFile(root + "/to/small.txt"), "small");
        EXPECT_EQ(ReadFile(from + "/big.bin"), original.at("big.bin"));

        CJob again = MakeJob(c.operation, {from + "/big.bin"}, root + "/to");
        again.id = "AGAIN" + std::to_string(n);
        again.backup = job.backup;
        ASSERT_EQ(Run(again), 0) << again.status.last_error;
        EXPECT_EQ(ReadFile(bigCopy), original.at("big.bin"));
        if (c.backup) {
            EXPECT_EQ(ReadFile(bigBackup), original.at("big.bin"));
        }
    }
}

// A run that is killed after some work but before it saved its queue leaves
// the queue of the previous save behind; the next run redoes those items.
// A MOVE that copies removes its sources only once their copies are
// flushed, for a small tree at its end.
TEST_F(CopyMoveDelete, RunAfterACrashRedoesFinishedItemsWithoutFalseErrors) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool renameMoves;
    };
    const Case cases[] = {{"delete", JobOperation::DELETE, true},
                          {"move-copying", JobOperation::MOVE, false},
                          {"move-renaming", JobOperation::MOVE, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.Reset();
        renameMoves = c.renameMoves;
        std::string from = dir / (std::string(c.name) + "/tree");
        std::string to = dir / (std::string(c.name) + "/to");
        for (int i = 0; i < 6; ++i) WriteFile(from + "/f" + std::to_string(i), "data");
        WriteFile(from + "/sub/g", "g");
        std::map<std::string, std::string> original = Snapshot(from);
        CJob job = MakeJob(c.operation, {from}, c.operation == JobOperation::DELETE ? "" : to);
        job.id = std::string("CRASH-") + c.name;

        // First run: paused after two items (a MOVE that copies: when it
        // writes the last copy, its sources all still there); its queue is
        // saved.
        if (c.operation == JobOperation::MOVE && !c.renameMoves)
            fs.Before(FsCall::kOpenWrite, to + "/tree/sub/g", [&] { running->RequestStop(); });
        else
            fs.OnRemovals(2, [&] { running->RequestStop(); });
        ASSERT_EQ(Run(job), -3);

        // Second run: does more work, then is "killed": its queue saves fail.
        fs.Reset();
        fs.Fail(FsCall::kOpenWrite, data, EIO);
        fs.OnRemovals(3, [&] { running->RequestStop(); });
        Run(job);

        // Third run: finishes from the first run's queue.
        fs.Reset();
        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_EQ(job.status.last_error, "");
        EXPECT_FALSE(Exists(from));
        if (c.operation == JobOperation::MOVE) {
            EXPECT_EQ(Snapshot(to + "/tree"), original);
            EXPECT_EQ(job.status.files, 7);
        } else {
            EXPECT_EQ(job.status.deleted_files, 7);
            EXPECT_EQ(job.status.deleted_folders, 2);
        }
    }
}

TEST_F(CopyMoveDelete, ReadOnlyFileIsDeleted) {
    WriteFile(src + "/ro", "1234");
    ::chmod((src + "/ro").c_str(), 0444);
    CJob job = MakeJob(JobOperation::DELETE, {src + "/ro"});
    ASSERT_EQ(Run(job), 0);
    EXPECT_FALSE(Exists(src + "/ro"));
    EXPECT_EQ(job.status.skipped_bytes, 4);
    EXPECT_EQ(job.status.deleted_files, 1);
}

TEST_F(CopyMoveDelete, TargetFolderThatCannotBeCreatedFailsWithTheRealReason) {
    struct Case {
        int code;
        const char* text;
    };
    for (const Case& c :
         {Case{EACCES, "Permission denied"}, Case{ENAMETOOLONG, "File name too long"},
          Case{EROFS, "Read-only file system"}, Case{ENOSPC, "No space left on device"}}) {
        SCOPED_TRACE(c.text);
        fs.Reset();
        WriteFile(src + "/sub/f", "f");
        fs.Fail(FsCall::kMkdir, dst + "/src/sub", c.code);
        CJob job = MakeJob(JobOperation::COPY, {src}, dst);
        job.SetFlag(ABORT_ON_ERROR, false);
        ASSERT_EQ(Run(job), 0);
        EXPECT_GE(job.status.error_files, 1);
        EXPECT_FALSE(Exists(dst + "/src/sub"));
        CJob single = MakeJob(JobOperation::COPY, {src + "/sub/f"}, dst + "/sub/deeper");
        single.id = "TESTJOB2";
        fs.Fail(FsCall::kMkdir, dst + "/sub", c.code);
        EXPECT_EQ(Run(single), -1);
        EXPECT_EQ(single.status.last_error.rfind(c.text, 0), 0u) << single.status.last_error;
        std::remove((data + "/TESTJOB1.xml").c_str());
        std::remove((data + "/TESTJOB2.xml").c_str());
    }
}

// An output that is the source file itself (here a hard link of it) is never
// truncated or deleted: the item fails and the source keeps its contents.
TEST_F(CopyMoveDelete, OutputThatIsTheSourceItselfFailsTheItem) {
    for (JobOperation operation : {JobOperation::COPY, JobOperation::MOVE}) {
        SCOPED_TRACE(operation == JobOperation::COPY ? "copy" : "move");
        fs.Reset();
        WriteFile(src + "/f", "precious");
        MakeDirs(dst);
        ASSERT_EQ(::link((src + "/f").c_str(), (dst + "/f").c_str()), 0);
        CJob job = MakeJob(operation, {src + "/f"}, dst);
        EXPECT_EQ(Run(job), -1);
        EXPECT_EQ(job.status.last_error, dst + "/f is the source itself");
        EXPECT_EQ(ReadFile(src + "/f"), "precious");
        std::remove((dst + "/f").c_str());
        std::remove((data + "/TESTJOB1.xml").c_str());
    }
}

// A rename that is refused for lack of permission fails at once: such an
// error does not pass by itself, unlike a busy file.
TEST_F(CopyMoveDelete, PermissionErrorsOfRenamesAreFinalAtOnce) {
    WriteFile(src + "/a.txt", "a");
    fs.Fail(FsCall::kRename, src + "/b", EACCES);  // checked on the new name
    CJob job = MakeJob(JobOperation::RENAME, {src + "/a.txt"});
    job.name_template = "b";
    EXPECT_EQ(Run(job), -1);
    EXPECT_EQ(fs.Failures(), 1);
    EXPECT_EQ(job.status.last_error.rfind("Permission denied", 0), 0u) << job.status.last_error;
    EXPECT_EQ(ReadFile(src + "/a.txt"), "a");
}

// Holes of a sparse file stay holes in the target and the backup copy.
TEST_F(CopyMoveDelete, SparseFilesKeepTheirHoles) {
    volumeTable = std::make_unique<FixedVolumeTable>(std::vector<std::string>{"/", dir / "bak"});
    const std::string image = src + "/disk.img";
    WriteFile(image, "");
    const int64_t size = 64 << 20;
    {
        int fd = ::open(image.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "middle", 6, 32 << 20), 6);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    if (st.st_blocks * 512 >= size) GTEST_SKIP() << "this file system keeps no holes";
    // The kernel copies one output; the buffer writes the target and the
    // backup copy together.
    for (bool kernel : {true, false}) {
        SCOPED_TRACE(kernel ? "kernel copy" : "buffer copy with a backup drive");
        const std::string to = dst + (kernel ? "/k" : "/b");
        CJob job = MakeJob(JobOperation::COPY, {image}, to);
        job.id = kernel ? "SPARSE-K" : "SPARSE-B";
        std::vector<std::string> copies{to + "/disk.img"};
        if (!kernel) {
            job.backup = dir / "bak";
            copies.push_back(dir / "bak" + to + "/disk.img");
        }
        ASSERT_EQ(Run(job), 0);
        for (const std::string& copy : copies) {
            SCOPED_TRACE(copy);
            EXPECT_TRUE(SameContents(copy, image));
            struct stat out {};
            ASSERT_EQ(::stat(copy.c_str(), &out), 0);
            EXPECT_EQ(out.st_size, size);
            EXPECT_LT(out.st_blocks * 512, 4 << 20);
        }
        EXPECT_EQ(job.status.transferred_bytes, size);
    }
}

// Without the owner's write bit (copied from a read-only source), the copy
// of the last run must still be updated by a user who is not root.
TEST_F(CopyMoveDelete, ReadOnlyCopyIsUpdatedByTheNextRun) {
    WriteFile(src + "/ro.txt", "version 1");
    ::chmod((src + "/ro.txt").c_str(), 0444);
    for (const std::string& p : {dir.path(), src, dst, data}) MakeDirs(p), ::chmod(p.c_str(), 0777);
    auto runAsNobody = [&](const std::string& id) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
        CJob job = MakeJob(JobOperation::COPY, {src + "/ro.txt"}, dst);
        job.id = id;
        std::_Exit(Run(job) == 0 && job.status.error_files == 0 ? 0 : 4);
    };
    EXPECT_EXIT(runAsNobody("RO-1"), testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(dst + "/ro.txt"), "version 1");
    struct stat st {};
    ASSERT_EQ(::stat((dst + "/ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);  // the source's mode, as cp -a keeps it

    ::chmod((src + "/ro.txt").c_str(), 0644);
    WriteFile(src + "/ro.txt", "version 2, longer");
    ::chmod((src + "/ro.txt").c_str(), 0444);
    EXPECT_EXIT(runAsNobody("RO-2"), testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(dst + "/ro.txt"), "version 2, longer");
    ASSERT_EQ(::stat((dst + "/ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// Another program changes the source while it is copied: writes into it
// in place, appends to it, saves a new version over it (a new file renamed
// over the path, as editors save) or puts a link in its place. The copy
// would hold older or mixed contents under the old time, which a later run
// would take as done: a MOVE keeps its source, a COPY removes its copy;
// either fails the item, naming the source.
TEST_F(CopyMoveDelete, ACopyOfASourceChangedWhileReadIsNotTakenAsDone) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool kernel;
        std::function<void(const std::string&)> change;
        std::string expected;  // what the source path holds afterwards ("" for the link)
    };
    const std::string original(256 << 10, 'o');
    auto overwriteStart = [](const std::string& p) {
        ASSERT_EQ(Shell("printf XYZ | dd of=" + Quote(p) + " conv=notrunc status=none"), 0);
    };
    auto append = [](const std::string& p) { ASSERT_EQ(Shell("printf more >> " + Quote(p)), 0); };
    auto saveOver = [](const std::string& p) {
        WriteFile(p + ".new", "the editor's newer version");
        ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
    };
    auto link = [](const std::string& p) {
        ASSERT_EQ(::unlink(p.c_str()), 0);
        ASSERT_EQ(::symlink("elsewhere", p.c_str()), 0);
    };
    const std::string overwritten = "XYZ" + original.substr(3);
    const Case cases[] = {
        {"MOVE, appended", JobOperation::MOVE, false, append, original + "more"},
        {"MOVE, appended, kernel copy", JobOperation::MOVE, true, append, original + "more"},
        {"MOVE, saved over", JobOperation::MOVE, false, saveOver, "the editor's newer version"},
        {"MOVE, replaced by a link", JobOperation::MOVE, false, link, ""},
        {"COPY, written over in place", JobOperation::COPY, false, overwriteStart, overwritten},
        {"COPY, written over in place, kernel copy", JobOperation::COPY, true, overwriteStart,
         overwritten},
        {"COPY, appended", JobOperation::COPY, false, append, original + "more"},
        {"COPY, saved over", JobOperation::COPY, false, saveOver, "the editor's newer version"},
    };
    renameMoves = false;  // as across file systems
    bufferSize = 1 << 16;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kernelCopy = c.kernel;
        const std::string file = src + "/changing" + std::to_string(++n);
        const std::string target = dst + "/changing" + std::to_string(n);
        WriteFile(file, original);
        CJob job = MakeJob(c.operation, {file}, dst);
        job.id = "CHANGED" + std::to_string(n);
        fs.OnWrites(dst, 2, [&] {
            c.change(file);
            fs.OnWrites(dst, 0, nullptr);
        });

        EXPECT_EQ(Run(job), -1);
        fs.Reset();
        EXPECT_EQ(job.status.files, 0);
        if (c.operation == JobOperation::MOVE) {
            EXPECT_EQ(job.status.last_error,
                      file + " changed while it was being moved; it was kept");
        } else {
            EXPECT_EQ(job.status.last_error,
                      file + " changed while it was being copied; its copy was removed");
            EXPECT_FALSE(Exists(target));
        }
        if (c.expected.empty()) {
            EXPECT_EQ(Snapshot(src).at(path::FileName(file)), "l:elsewhere");
        } else {
            EXPECT_TRUE(ReadFile(file) == c.expected);
        }
    }
}

// The names a folder holds that a replacing copy made beside a file.
std::vector<std::string> LeftBeside(const std::string& folder) {
    std::vector<std::string> left;
    for (const auto& [name, contents] : Snapshot(folder)) {
        if (name.find(".kestrovane-") != std::string::npos) left.push_back(name);
    }
    return left;
}

// A COPY or MOVE over an older file that fails or stops half way (a full
// disk, a read error of the source, a stop) leaves the older file as it was
// and nothing beside it; the next run replaces it whole. The replacement
// takes the source's mode even over a read-only file, and a second name of
// the older file keeps the older contents.
TEST_F(CopyMoveDelete, AReplacementThatFailsLeavesTheOlderFile) {
    struct Case {
        const char* name;
        JobOperation operation;
        std::function<void(const std::string& source)> fault;
        int code;     // of the run that meets the fault
        char blamed;  // the error names the source ('s') or the target ('t')
    };
    const Case cases[] = {
        {"the disk fills", JobOperation::COPY,
         [&](const std::string&) { fs.Fail(FsCall::kWrite, dst + "/.kestrovane-", ENOSPC); }, -1,
         't'},
        {"the source cannot be read", JobOperation::COPY,
         [&](const std::string& source) { fs.Fail(FsCall::kRead, source, EIO); }, -1, 's'},
        {"a stop", JobOperation::COPY,
         [&](const std::string&) { fs.OnWrites(dst, 3, [&] { running->RequestStop(); }); }, -3,
         't'},
        {"a MOVE, the disk fills", JobOperation::MOVE,
         [&](const std::string&) { fs.Fail(FsCall::kWrite, dst + "/.kestrovane-", ENOSPC); }, -1,
         't'},
    };
    renameMoves = false;  // as across file systems
    kernelCopy = false;
    bufferSize = 1 << 16;
    const std::string older = "the older version";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "doc" + std::to_string(++n);
        const std::string source = src + "/" + name;
        const std::string target = dst + "/" + name;
        WritePatternFile(source, 300000, static_cast<uint32_t>(n));
        const std::string newer = ReadFile(source);
        WriteFile(target, older);
        SetMtimeNs(target, 1500000000000000000LL);
        ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        ASSERT_EQ(::link(target.c_str(), (dir / ("second" + std::to_string(n))).c_str()), 0);
        CJob job = MakeJob(c.operation, {source}, dst);
        job.id = "REPLACE" + std::to_string(n);

        c.fault(source);
        EXPECT_EQ(Run(job), c.code);
        fs.Reset();
        if (c.code == -1) {
            EXPECT_NE(job.status.last_error.find(c.blamed == 's' ? source : target),
                      std::string::npos)
                << job.status.last_error;
            EXPECT_EQ(job.status.last_error.find(".kestrovane-"), std::string::npos);
        }
        EXPECT_TRUE(ReadFile(target) == older);
        EXPECT_TRUE(ReadFile(source) == newer);
        EXPECT_EQ(LeftBeside(dst), std::vector<std::string>{});

        EXPECT_EQ(Run(job), 0);
        EXPECT_TRUE(ReadFile(target) == newer);
        EXPECT_EQ(Exists(source), c.operation == JobOperation::COPY);
        EXPECT_TRUE(ReadFile(dir / ("second" + std::to_string(n))) == older);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(LeftBeside(dst), std::vector<std::string>{});
    }
}

// Closing a copy can report a write-back that was lost (EIO from network
// and FUSE file systems). Such an output must not look complete to the next
// run, which would then take it for done and delete the source.
TEST_F(CopyMoveDelete, OutputWhoseCloseFailedIsNotTrustedByTheNextRun) {
    renameMoves = false;
    WritePatternFile(src + "/f", 100000, 9);
    const std::string original = ReadFile(src + "/f");
    const int64_t mtime = MtimeNs(src + "/f");
    CJob job = MakeJob(JobOperation::MOVE, {src + "/f"}, dst);
    fs.Fail(FsCall::kClose, dst + "/f", EIO);

    EXPECT_EQ(Run(job), -1);
    EXPECT_EQ(job.status.last_error, "Input/output error " + dst + "/f");
    EXPECT_EQ(ReadFile(src + "/f"), original);
    EXPECT_FALSE(Exists(dst + "/f")) << "an output that may have lost data is not left behind";

    fs.Reset();
    job.state = JobState::SCHEDULED;
    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(ReadFile(dst + "/f"), original);
    EXPECT_FALSE(Exists(src + "/f"));
    EXPECT_EQ(MtimeNs(dst + "/f"), mtime);
}

// A MOVE across file systems removes a source only once its copy is on the
// device: a power loss after the removal must find the copy. One copy is
// flushed with its folders before its source goes; several are flushed
// together, and a copy whose flush fails keeps its source while the others
// move (in a job that goes on after a failed item). A large copy is handed to
// the device while it is written and waits for its older parts to be written
// there: a lost write that only that wait reports (the copy's later flush
// succeeds) fails the copy as well. A copy that failed so is not left behind:
// with the source's size and time it would look complete to the next run,
// whose flush would no longer report the loss. A second run without the fault
// moves what the first one kept.
TEST_F(CopyMoveDelete, MoveRemovesASourceOnlyAfterItsCopyIsFlushed) {
    // Past the copy's writeback window (8 MiB steps, 32 MiB handed over
    // before it waits), and of an odd size: the last part is a short one.
    constexpr int64_t kLarge = (int64_t{40} << 20) + 4097;
    struct Case {
        const char* name;
        int files;
        int64_t size;                 // 0: small files
        std::string failing;          // part of the copies' paths whose flush fails
        std::vector<int> kept;        // the sources kept (0 for f0, ...)
        FsCall call = FsCall::kSync;  // the failing call
        bool once = false;            // as the kernel: only the first flush reports it
    };
    const Case cases[] = {
        {"one file", 1, 0, "", {}},
        {"one file whose flush fails", 1, 0, "/f0", {0}},
        {"several files, the first one's flush fails", 5, 0, "/f0", {0}},
        {"several files whose flush fails", 5, 0, "/f", {0, 1, 2, 3, 4}},
        {"large files, the middle one's flush fails", 3, kLarge, "/f1", {1}},
        {"large files, the middle one's flush fails once",
         3,
         kLarge,
         "/f1",
         {1},
         FsCall::kSync,
         true},
        {"two files, the second one's flush fails once", 2, 0, "/f1", {1}, FsCall::kSync, true},
        {"large files, a write of the middle one is lost while it is written",
         3,
         kLarge,
         "/f1",
         {1},
         FsCall::kWaitWriteback},
    };
    renameMoves = false;  // as across file systems
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string set = "/set" + std::to_string(++n);
        std::vector<std::string> sources;
        for (int i = 0; i < c.files; ++i) {
            sources.push_back(src + set + "/f" + std::to_string(i));
            WritePatternFile(sources.back(), (c.size > 0 ? c.size : 50000) + i, 20 + i);
        }
        const auto before = Snapshot(src + set);
        if (!c.failing.empty()) fs.Fail(c.call, dst + set + c.failing, EIO, c.once);
        CJob job = MakeJob(JobOperation::MOVE, sources, dst + set);
        job.id = "FLUSHED" + std::to_string(n);
        job.SetFlag(ABORT_ON_ERROR, false);  // the other copies go on

        Run(job);
        EXPECT_EQ(job.status.error_files, static_cast<int>(c.kept.size())) << job.status.last_error;
        const std::vector<std::string> log = fs.Log();
        for (int i = 0; i < c.files; ++i) {
            const std::string name = "/f" + std::to_string(i);
            SCOPED_TRACE(name);
            const bool kept = std::count(c.kept.begin(), c.kept.end(), i) != 0;
            EXPECT_EQ(Exists(src + set + name), kept);
            if (kept) {
                EXPECT_EQ(ReadFile(src + set + name), before.at(name.substr(1)));
                EXPECT_FALSE(Exists(dst + set + name)) << "a copy that may have lost data";
                continue;
            }
            EXPECT_EQ(ReadFile(dst + set + name), before.at(name.substr(1)));
            if (c.files == 1 || c.size > 0) {
                // Flushed alone: the copy, then the folder that holds its
                // name, before the source goes; the target folder's own
                // name is on the device before the first source goes.
                const long created = IndexOf(log, "create " + dst + set + name);
                const long synced = IndexAfter(log, created, "sync " + dst + set + name);
                const long folderSynced = IndexAfter(log, synced, "syncdir " + dst + set);
                const long removed = IndexOf(log, "unlink " + src + set + name);
                ASSERT_GE(created, 0);
                ASSERT_GT(synced, created);
                ASSERT_GT(folderSynced, synced);
                EXPECT_LT(folderSynced, removed);
                EXPECT_LT(IndexOf(log, "syncdir " + dst), removed);
            }
        }
        if (!c.kept.empty()) {
            EXPECT_EQ(job.status.last_error,
                      "Input/output error " + dst + set + "/f" + std::to_string(c.kept.back()));
        }
        fs.Reset();
        if (c.kept.empty()) continue;

        std::vector<std::string> left;
        for (int i : c.kept) left.push_back(src + set + "/f" + std::to_string(i));
        CJob again = MakeJob(JobOperation::MOVE, left, dst + set);
        again.id = "AGAIN" + std::to_string(n);
        Run(again);
        EXPECT_EQ(again.status.error_files, 0) << again.status.last_error;
        for (int i : c.kept) {
            const std::string name = "/f" + std::to_string(i);
            EXPECT_FALSE(Exists(src + set + name)) << name;
            EXPECT_EQ(ReadFile(dst + set + name), before.at(name.substr(1))) << name;
        }
    }
}

// The kernel's copy does not say which side failed; the error must name
// the side that did.
TEST_F(CopyMoveDelete, ReadErrorInsideTheKernelCopyNamesTheSource) {
    kernelCopy = true;
    WritePatternFile(src + "/f", 100000, 10);
    CJob job = MakeJob(JobOperation::COPY, {src + "/f"}, dst);
    fs.Fail(FsCall::kCopyRange, dst + "/f", EIO);
    fs.Fail(FsCall::kRead, src + "/f", EIO);

    EXPECT_EQ(Run(job), -1);
    EXPECT_EQ(job.status.last_error, "Input/output error " + src + "/f");
}

// On a target that folds case (FAT, exFAT, casefolded folders) two source
// names that differ only in case reach one file. The second must neither
// count as "already there" nor replace the first one's copy.
TEST_F(CopyMoveDelete, NamesThatDifferOnlyInCaseAreNotMergedOnACaseFoldingTarget) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool renameMoves;
        const char* second;  // contents of case.txt; Case.txt holds "first"
    };
    const Case cases[] = {
        {"move, same size and time", JobOperation::MOVE, false, "frist"},
        {"move, other size", JobOperation::MOVE, false, "second, longer"},
        {"move by renaming", JobOperation::MOVE, true, "second, longer"},
        {"copy, other size", JobOperation::COPY, false, "second, longer"},
    };
    CaseFoldingFileSystem folding(fs, dst);
    fileSystem = &folding;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renameMoves = c.renameMoves;
        const std::string from = src + "/set" + std::to_string(++n);
        const std::string to = dst + "/set" + std::to_string(n);
        WriteFile(from + "/Case.txt", "first");
        WriteFile(from + "/case.txt", c.second);
        SetMtimeNs(from + "/case.txt", MtimeNs(from + "/Case.txt"));
        MakeDirs(to);
        CJob job = MakeJob(c.operation, {from + "/Case.txt", from + "/case.txt"}, to);
        job.id = "CASE" + std::to_string(n);

        EXPECT_EQ(Run(job), -1);
        EXPECT_EQ(job.status.last_error, to + "/case.txt differs only in case from " + to +
                                             "/Case.txt, which the target cannot tell apart");
        EXPECT_EQ(Snapshot(to), (std::map<std::string, std::string>{{"Case.txt", "first"}}));
        EXPECT_EQ(ReadFile(from + "/case.txt"), c.second) << "the second source is kept";
        EXPECT_EQ(Exists(from + "/Case.txt"), c.operation == JobOperation::COPY);
    }
}

// The same on a real FAT32 file system (fusefat), where it is available.
TEST_F(CopyMoveDelete, MoveOntoFat32KeepsNamesThatDifferOnlyInCase) {
    const std::string mount = dir / "fat";
    FatImageMount fat(dir / "fat.img", mount);
    if (!fat.Mounted()) GTEST_SKIP() << fat.Reason();

    renameMoves = false;
    WriteFile(src + "/Case.txt", "first");
    WriteFile(src + "/case.txt", "second, longer");
    CJob job = MakeJob(JobOperation::MOVE, {src + "/Case.txt", src + "/case.txt"}, mount);
    EXPECT_EQ(Run(job), -1);
    EXPECT_EQ(job.status.last_error, mount + "/case.txt differs only in case from " + mount +
                                         "/Case.txt, which the target cannot tell apart");
    EXPECT_EQ(ReadFile(mount + "/Case.txt"), "first");
    EXPECT_EQ(ReadFile(src + "/case.txt"), "second, longer");
}

}  // namespace
}  // namespace kv::test
