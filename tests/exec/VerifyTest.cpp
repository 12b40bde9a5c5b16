// Verification after copy: every file a COPY or MOVE writes (the backup
// drive's copies too) is read back and compared with its source; a copy
// that differs is made once more, and fails its item, naming that file
// alone, when it differs again. A stop or kill between copying and checking
// checks after the resume; read and flush errors are item errors.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "jobs/JobErrorLog.h"
#include "support/ExecutorFixture.h"
#include "support/Shell.h"

namespace kv::test {
namespace {

using Verify = ExecutorFixture;

constexpr char kDiffers[] = ": contents differ from the source after copying";

void MakeTree(const std::string& root) {
    WriteFile(root + "/a.txt", "alpha");
    WritePatternFile(root + "/sub/big.bin", 300000, 7);
    WriteFile(root + "/sub/c.txt", "gamma");
}

// Flips one byte in the middle of a file, keeping its size and times: what
// a write that went wrong on the way to the device leaves behind.
void FlipByte(const std::string& file) {
    const int64_t mtime = MtimeNs(file);
    std::string contents = ReadFile(file);
    ASSERT_FALSE(contents.empty());
    contents[contents.size() / 2] = static_cast<char>(contents[contents.size() / 2] ^ 1);
    WriteFile(file, contents);
    SetMtimeNs(file, mtime);
}

TEST_F(Verify, CorruptedCopyIsCopiedOnceMoreOrFailsNamingOnlyThatFile) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool verify;
        bool backup;
        int corruptions;  // writes corrupted; -1 every one
        bool succeeds;
    };
    const Case cases[] = {
        {"copy, one bad write", JobOperation::COPY, true, false, 1, true},
        {"copy, every write bad", JobOperation::COPY, true, false, -1, false},
        {"move, one bad write", JobOperation::MOVE, true, false, 1, true},
        {"move, every write bad", JobOperation::MOVE, true, false, -1, false},
        {"backup copy, every write bad", JobOperation::COPY, true, true, -1, false},
        {"backup copy, one bad write", JobOperation::COPY, true, true, 1, true},
        // Without verification the damage goes unnoticed: what the check is for.
        {"copy without verification", JobOperation::COPY, false, false, -1, true},
    };
    renameMoves = false;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = dir / ("case" + std::to_string(n));
        const std::string from = root + "/from/tree";
        const std::string to = root + "/to";
        const std::string backupDrive = root + "/backup";
        MakeTree(from);
        const auto original = Snapshot(from);
        CJob job = MakeJob(c.operation, {from}, to);
        job.id = "VERIFY" + std::to_string(n++);
        job.SetFlag(ABORT_ON_ERROR, false);
        job.SetFlag(VERIFY_COPIES, c.verify);
        volumeTable.reset();
        if (c.backup) {
            MakeDirs(backupDrive);
            volumeTable =
                std::make_unique<FixedVolumeTable>(std::vector<std::string>{root, backupDrive});
            job.backup = backupDrive;
        }
        const std::string bigTarget = to + "/tree/sub/big.bin";
        const std::string bigBackup = backupDrive + "/" + bigTarget.substr(root.size() + 1);
        const std::string corrupted = c.backup ? bigBackup : bigTarget;
        fs.CorruptWrites(corrupted, c.corruptions);

        const int code = Run(job);
        fs.Reset();

        EXPECT_EQ(code, 0);
        if (c.succeeds) {
            EXPECT_EQ(job.status.error_files, 0);
            EXPECT_TRUE(ErrorEntries(data, job).empty());
            EXPECT_EQ(job.status.verified, c.verify ? 3 : 0);
            if (c.verify) {
                EXPECT_EQ(Snapshot(to + "/tree"), original);
                if (c.backup) {
                    EXPECT_EQ(ReadFile(bigBackup), original.at("sub/big.bin"));
                }
            } else {
                EXPECT_NE(ReadFile(bigTarget), original.at("sub/big.bin"));
            }
            if (c.operation == JobOperation::MOVE) {
                EXPECT_FALSE(Exists(from + "/sub/big.bin"));
            }
            continue;
        }
        // Only the file that differs fails, with the text naming the copy
        // (a MOVE then also keeps the folders that still hold it).
        EXPECT_EQ(job.status.error_files, c.operation == JobOperation::MOVE ? 3 : 1);
        EXPECT_EQ(job.status.verified, 2);
        EXPECT_EQ(job.status.files, 2);
        const std::vector<JobErrorEntry> errors = ErrorEntries(data, job);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].path, from + "/sub/big.bin");
        EXPECT_EQ(errors[0].message, corrupted + kDiffers);
        for (size_t i = 1; i < errors.size(); ++i)
            EXPECT_EQ(errors[i].message.find("differ"), std::string::npos) << errors[i].message;
        // No copy that differs is left for a later run to take as complete.
        EXPECT_FALSE(Exists(corrupted));
        EXPECT_EQ(ReadFile(to + "/tree/a.txt"), "alpha");
        if (c.operation == JobOperation::MOVE) {
            EXPECT_EQ(ReadFile(from + "/sub/big.bin"), original.at("sub/big.bin"));
            EXPECT_FALSE(Exists(from + "/a.txt"));
        }
    }
}

// A run stopped, or killed, after a file was copied and before its copy
// was checked must check it when it resumes, not take it as done because
// its size and time match; the MOVE removes its source only then. The
// damage is made while the run is away.
TEST_F(Verify, CopyNotYetCheckedIsCheckedAfterAStopOrAKill) {
    renameMoves = false;
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "kill" : "stop");
        const std::string root = dir / (kill ? "kill" : "stop");
        const std::string source = root + "/from/big.bin";
        const std::string target = root + "/to/big.bin";
        const std::string jobData = root + "/data";
        const std::string saved = root + "/saved";
        MakeDirs(jobData);
        data = jobData;
        WritePatternFile(source, 300000, 7);
        const std::string original = ReadFile(source);
        const int64_t sourceTime = MtimeNs(source);
        CJob job = MakeJob(JobOperation::MOVE, {source}, root + "/to");
        job.SetFlag(VERIFY_COPIES, true);
        // The moment the copy is first read back.
        fs.Before(FsCall::kOpenRead, target, [&] {
            if (!kill) {
                running->RequestStop();
                return;
            }
            // What a SIGKILL now leaves behind: the queue file (the very
            // file: the journal names its inode and time) and the journal.
            std::filesystem::create_directory(saved);
            for (const auto& entry : std::filesystem::directory_iterator(jobData)) {
                const auto to = saved / entry.path().filename();
                if (entry.path().extension() == ".xml")
                    std::filesystem::create_hard_link(entry.path(), to);
                else
                    std::filesystem::copy_file(entry.path(), to);
            }
        });
        const int first = Run(job);
        if (kill) {
            EXPECT_EQ(first, 0);
            std::filesystem::remove_all(jobData);
            std::filesystem::rename(saved, jobData);
            // The killed run had not removed the source yet.
            WriteFile(source, original);
            SetMtimeNs(source, sourceTime);
        } else {
            EXPECT_EQ(first, static_cast<int>(ExecResult::kStopped));
            EXPECT_EQ(SavedQueue(job).at(0).flags & kItemUnverified, kItemUnverified);
        }
        ASSERT_EQ(ReadFile(source), original);
        FlipByte(target);

        EXPECT_EQ(Run(job), 0);
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_EQ(job.status.files, 1);
        EXPECT_EQ(job.status.verified, 1);
        EXPECT_EQ(ReadFile(target), original);
        EXPECT_FALSE(Exists(source));
    }
}

// Two kills in a row: the run resumed after the first one checks the copy
// it finds unchecked, then waits for that copy to reach the device before
// its source goes, while it journals the next files; the second kill lands
// there, or when a source goes (a link's too). Whatever the kills left,
// each file and link is counted once as moved and once as checked, and the
// tree is moved whole.
TEST_F(Verify, KillsAroundAResumedCheckCountEachCopyOnce) {
    // The killed runs must work in this test's folder, so they are forked.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        FsCall firstCall;
        const char* firstPath;
        FsCall secondCall;
        const char* secondPath;
    };
    // The first kill leaves the copies made so far marked as not yet
    // checked (a job this small settles its checks at its end).
    const Case cases[] = {
        {"one copy unchecked, kill while the third is written", FsCall::kOpenWrite, "/to/f1",
         FsCall::kOpenWrite, "/to/f2"},
        {"one copy unchecked, kill when the second one's source goes", FsCall::kOpenWrite, "/to/f1",
         FsCall::kUnlink, "/from/f1"},
        {"two copies unchecked, kill when the first one's source goes", FsCall::kOpenWrite,
         "/to/f2", FsCall::kUnlink, "/from/f0"},
        {"two copies unchecked, kill when the last one's source goes", FsCall::kOpenWrite, "/to/f2",
         FsCall::kUnlink, "/from/f3"},
        {"one copy unchecked, kill when the link's source goes", FsCall::kOpenWrite, "/to/f1",
         FsCall::kUnlink, "/from/link"},
        {"one copy unchecked, kill once the link is made", FsCall::kOpenWrite, "/to/f1",
         FsCall::kUnlink, "/from/f0"},
    };
    renameMoves = false;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = dir / ("kills" + std::to_string(++n));
        std::vector<std::string> sources;
        for (int f = 0; f < 4; ++f) {
            sources.push_back(root + "/from/f" + std::to_string(f));
            WritePatternFile(sources.back(), 40000, f + 1);
        }
        // A link is checked by its text, and counted like a file.
        sources.push_back(root + "/from/link");
        ASSERT_EQ(::symlink("f0", sources.back().c_str()), 0);
        const auto original = Snapshot(root + "/from");
        CJob job = MakeJob(JobOperation::MOVE, sources, root + "/to");
        job.id = "KILLS" + std::to_string(n);
        job.SetFlag(VERIFY_COPIES, true);
        for (const auto& [call, path] :
             {std::pair{c.firstCall, c.firstPath}, std::pair{c.secondCall, c.secondPath}}) {
            const std::string at = root + path;
            EXPECT_EXIT(
                {
                    fs.Before(call, at, [] { ::raise(SIGKILL); });
                    Run(job);
                    ::_exit(0);
                },
                testing::KilledBySignal(SIGKILL), "");
        }
        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_EQ(job.status.files, 5);
        EXPECT_EQ(job.status.verified, 5);
        EXPECT_EQ(Snapshot(root + "/to"), original);
        for (const std::string& source : sources)
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(source)))
                << source;
    }
}

// Copies are checked on a thread of their own, many at a time, while the
// run copies on: still only the copy that differs fails, and a MOVE removes
// each source (and the folders it empties) only once its copy checked out.
TEST_F(Verify, CopiesCheckedTogetherFailOnlyTheOneThatDiffers) {
    renameMoves = false;
    const std::string from = src + "/tree";
    for (int d = 1; d <= 3; ++d) {
        for (int f = 1; f <= 12; ++f)
            WritePatternFile(from + "/d" + std::to_string(d) + "/f" + std::to_string(f), 5000 + f,
                             d * 100 + f);
    }
    const auto original = Snapshot(from);
    CJob job = MakeJob(JobOperation::MOVE, {from}, dst);
    job.SetFlag(ABORT_ON_ERROR, false);
    job.SetFlag(VERIFY_COPIES, true);
    const std::string bad = dst + "/tree/d2/f7";
    fs.CorruptWrites(bad, -1);
    EXPECT_EQ(Run(job), 0);
    fs.Reset();

    // The file, and the two folders that still hold its source.
    EXPECT_EQ(job.status.error_files, 3);
    EXPECT_EQ(job.status.verified, 35);
    EXPECT_EQ(job.status.files, 35);
    const std::vector<JobErrorEntry> errors = ErrorEntries(data, job);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].path, from + "/d2/f7");
    EXPECT_EQ(errors[0].message, bad + kDiffers);
    EXPECT_FALSE(Exists(bad));
    // Only the source that failed stays, in its folders.
    EXPECT_EQ(ReadFile(from + "/d2/f7"), original.at("d2/f7"));
    EXPECT_EQ(Snapshot(from).size(), 2u);  // "d2" and "d2/f7"
    auto moved = original;
    moved.erase("d2/f7");
    EXPECT_EQ(Snapshot(dst + "/tree"), moved);
}

// A stop while several copies wait for their checks puts them back at the
// front of the queue, in their order and marked; the resumed run checks
// them (and makes again the one damaged meanwhile) instead of taking them
// as done.
TEST_F(Verify, StopPutsCopiesWaitingForTheirChecksBackMarked) {
    const std::string from = src + "/flat";
    std::vector<std::string> sources;
    for (int f = 0; f < 8; ++f) {
        sources.push_back(from + "/f" + std::to_string(f));
        WritePatternFile(sources.back(), 20000, f + 1);
    }
    const auto original = Snapshot(from);
    CJob job = MakeJob(JobOperation::COPY, sources, dst);
    job.SetFlag(VERIFY_COPIES, true);
    // The check of the first copy waits until the run has copied the fifth,
    // then the user stops.
    fs.Before(FsCall::kOpenRead, dst + "/f0", [&] {
        for (int i = 0; i < 500 && !Exists(dst + "/f4"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        running->RequestStop();
    });
    EXPECT_EQ(Run(job), static_cast<int>(ExecResult::kStopped));
    fs.Reset();
    const std::vector<CFileItem> saved = SavedQueue(job);
    ASSERT_EQ(saved.size(), sources.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(saved[i].source);
        EXPECT_EQ(saved[i].source, sources[i]);
        if (i <= 4) EXPECT_EQ(saved[i].flags & kItemUnverified, kItemUnverified);
    }
    EXPECT_EQ(job.status.verified, 0);
    FlipByte(dst + "/f2");

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(job.status.error_files, 0);
    EXPECT_EQ(job.status.verified, 8);
    EXPECT_EQ(job.status.files, 8);
    EXPECT_EQ(Snapshot(dst), original);
}

// A source written to while it is copied leaves a copy of half old, half
// new contents that a check against the bytes read would pass: a verified
// COPY does not keep it and fails the item, naming the source.
TEST_F(Verify, SourceChangedWhileCopiedIsNotKept) {
    bufferSize = 65536;  // several blocks per file
    const std::string source = src + "/log.bin";
    const std::string target = dst + "/log.bin";
    WritePatternFile(source, 300000, 3);
    CJob job = MakeJob(JobOperation::COPY, {source}, dst);
    job.SetFlag(ABORT_ON_ERROR, false);
    job.SetFlag(VERIFY_COPIES, true);
    // Its first bytes are written to once they were copied.
    bool changed = false;
    fs.Before(FsCall::kWrite, target, [&] {
        std::string contents = ReadFile(source);
        contents[0] = static_cast<char>(contents[0] ^ 1);
        WriteFile(source, contents);
        changed = true;
    });
    EXPECT_EQ(Run(job), 0);
    fs.Reset();
    ASSERT_TRUE(changed);
    EXPECT_EQ(job.status.error_files, 1);
    EXPECT_EQ(job.status.verified, 0);
    const std::vector<JobErrorEntry> errors = ErrorEntries(data, job);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message,
              source + " changed while it was being copied; its copy was removed");
    EXPECT_FALSE(Exists(target));
}

TEST_F(Verify, ReadOrFlushErrorsOfTheCheckFailTheItem) {
    struct Case {
        const char* name;
        FsCall call;
        int code;
    };
    const Case cases[] = {{"read back fails", FsCall::kRead, EIO},
                          {"flush finds the disk full", FsCall::kSync, ENOSPC},
                          {"copy cannot be opened again", FsCall::kOpenRead, EACCES}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = dir / ("err" + std::to_string(n));
        const std::string from = root + "/from";
        const std::string to = root + "/to";
        MakeTree(from);
        CJob job = MakeJob(JobOperation::MOVE,
                           {from + "/a.txt", from + "/sub/big.bin", from + "/sub/c.txt"}, to);
        job.id = "ERR" + std::to_string(n++);
        job.SetFlag(ABORT_ON_ERROR, false);
        job.SetFlag(VERIFY_COPIES, true);
        renameMoves = false;
        const std::string target = to + "/a.txt";
        fs.Fail(c.call, target, c.code);
        EXPECT_EQ(Run(job), 0);
        fs.Reset();
        EXPECT_EQ(job.status.error_files, 1);
        EXPECT_EQ(job.status.verified, 2);
        const std::vector<JobErrorEntry> errors = ErrorEntries(data, job);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].path, from + "/a.txt");
        EXPECT_EQ(errors[0].message, ErrorText(Status::FromErrno(c.code), target));
        // Never a pass: the source of a MOVE stays.
        EXPECT_EQ(ReadFile(from + "/a.txt"), "alpha");
    }
}

TEST_F(Verify, LinksAreComparedByTheirText) {
    WriteFile(src + "/file", "x");
    ASSERT_EQ(::symlink("file", (src + "/link").c_str()), 0);
    CJob job = MakeJob(JobOperation::COPY, {src}, dst);
    job.SetFlag(VERIFY_COPIES, true);
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(job.status.verified, 2);
    EXPECT_EQ(Snapshot(dst + "/src").at("link"), "l:file");
}

// DECOMPRESS reads every extracted file back before it gets its name and
// checks it against the entry's CRC-32 (zip) and the bytes written (zip and
// rar): a file damaged on its way to the disk fails its entry, naming it,
// and is never put in place; the other entries are extracted.
TEST_F(Verify, ExtractedFileThatDiffersFailsItsEntry) {
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "verified" : "not verified");
        const std::string root = dir / (verify ? "on" : "off");
        WriteFile(root + "/d/one.txt", "one");
        WritePatternFile(root + "/d/sub/two.bin", 200000, 3);
        const std::string two = ReadFile(root + "/d/sub/two.bin");
        ASSERT_EQ(Shell("cd " + Quote(root) + " && zip -qr a.zip d && rm -r d"), 0);
        CJob job = MakeJob(JobOperation::DECOMPRESS, {root + "/a.zip"});
        job.id = verify ? "UNZIPV" : "UNZIP";
        job.SetFlag(ABORT_ON_ERROR, false);
        job.SetFlag(VERIFY_COPIES, verify);
        fs.CorruptWrites(root + "/d/sub/", -1);
        EXPECT_EQ(Run(job), 0);
        fs.Reset();
        EXPECT_EQ(ReadFile(root + "/d/one.txt"), "one");
        if (!verify) {
            EXPECT_EQ(job.status.error_files, 0);
            EXPECT_NE(ReadFile(root + "/d/sub/two.bin"), two);  // unnoticed
            continue;
        }
        EXPECT_EQ(job.status.error_files, 1);
        EXPECT_EQ(job.status.verified, 1);
        EXPECT_FALSE(Exists(root + "/d/sub/two.bin"));
        const std::vector<JobErrorEntry> errors = ErrorEntries(data, job);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message,
                  root + "/a.zip: d/sub/two.bin: " + root + "/d/sub/two.bin" + kDiffers);
    }
}

TEST_F(Verify, RarEntriesAreReadBackToo) {
    const char* testData = std::getenv("KV_TESTDATA");
    ASSERT_NE(testData, nullptr);
    const std::string archive = src + "/multiple.rar";
    std::filesystem::copy_file(
        std::string(testData) + "/archives/test_read_format_rar5_multiple_files.rar", archive);
    CJob job = MakeJob(JobOperation::DECOMPRESS, {archive});
    job.SetFlag(VERIFY_COPIES, true);
    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(job.status.verified, 4);
    fs.CorruptWrites(src + "/", 1);
    CJob again = MakeJob(JobOperation::DECOMPRESS, {archive});
    again.id = "AGAIN";
    again.SetFlag(VERIFY_COPIES, true);
    again.SetFlag(ABORT_ON_ERROR, false);
    for (const char* name : {"test1.bin", "test2.bin", "test3.bin", "test4.bin"})
        std::filesystem::remove(src + "/" + name);
    EXPECT_EQ(Run(again), 0);
    EXPECT_EQ(again.status.error_files, 1);
    const std::vector<JobErrorEntry> errors = ErrorEntries(data, again);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find(src + "/test1.bin" + kDiffers), std::string::npos)
        << errors[0].message;
}

// COMPRESS reads each finished part back before it is named and checks
// every entry against its CRC-32: a damaged part never gets its name, its
// files are written again by the next run, which then verifies them.
TEST_F(Verify, ArchivePartThatDiffersIsNotNamedAndWrittenAgain) {
    const std::string s = src + "/S";
    WritePatternFile(s + "/A/big.bin", 400000, 5);
    WriteFile(s + "/A/small.txt", "small");
    CJob job = MakeJob(JobOperation::COMPRESS, {s});
    job.SetFlag(VERIFY_COPIES, true);
    fs.CorruptWrites(s + "/", -1);
    EXPECT_EQ(Run(job), static_cast<int>(ExecResult::kArchiveFailed));
    fs.Reset();
    EXPECT_FALSE(Exists(s + "/A.zip"));
    EXPECT_NE(
        job.status.last_error.find(s + "/A.zip: contents differ from the source after copying"),
        std::string::npos)
        << job.status.last_error;

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(job.status.verified, 2);
    std::string out;
    EXPECT_EQ(Shell("unzip -tq " + Quote(s + "/A.zip"), &out), 0) << out;
}

}  // namespace
}  // namespace kv::test
