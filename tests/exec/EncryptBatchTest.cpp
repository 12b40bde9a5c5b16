// ENCRYPT and DECRYPT jobs over small files, whose new files wait in a
// batch for a flush they share: a file changed while its new file waits is
// kept; a failed write or flush fails only its own files and loses nothing;
// a run killed at any point of a batch (before the first swap, after some
// swaps and removals) and then resumed gives the tree of an uninterrupted
// run, with no file done twice and nothing left behind; the backup drive's
// copy of a file follows its original.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>

#include "crypto/CryptoStreamHelper.h"
#include "crypto/SealedHeader.h"
#include "support/ExecutorFixture.h"
#include "support/Shell.h"

namespace kv::test {
namespace {

using EncryptBatch = ExecutorFixture;

bool Sealed(const std::string& contents) {
    return contents.substr(0, 16) ==
           std::string(reinterpret_cast<const char*>(kSealedMagic.data()), 16);
}

CJob CryptoJob(JobOperation operation, std::vector<std::string> sources, std::string id) {
    CJob job;
    job.id = std::move(id);
    job.operation = operation;
    job.flags = CJob::DefaultFlags(operation);
    job.sources = std::move(sources);
    job.password = "secret";
    job.state = JobState::SCHEDULED;
    return job;
}

// Small files of several sizes (all batched) in two folders, and one file
// large enough to be rewritten on its own between them. With more files per
// folder than a batch lets wait, parts of the batch are committed while the
// later files are written, and a batch spans both folders.
std::map<std::string, std::string> MakeTree(const std::string& root, uint32_t seed,
                                            int perFolder = 8) {
    for (int i = 0; i < perFolder; ++i) {
        WritePatternFile(root + "/x/f" + std::to_string(i), 300 + 977 * (i % 8), seed + i);
        WritePatternFile(root + "/y/g" + std::to_string(i), 5000 - 400 * (i % 8), seed + 100 + i);
    }
    WritePatternFile(root + "/big.bin", 1536 << 10, seed + 40);
    return Snapshot(root);
}

// The editor saves over, or appends to, a small file whose new file waits
// in the batch (the change comes while a later file of the same batch is
// read). The change is kept and the item fails; the other files of the
// batch, before and after it, are done, although the failure ends the run.
TEST_F(EncryptBatch, AFileChangedWhileItsNewFileWaitsIsKept) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool append;
    };
    const Case cases[] = {
        {"encrypt, saved over", JobOperation::ENCRYPT, false},
        {"encrypt, appended to", JobOperation::ENCRYPT, true},
        {"decrypt, saved over", JobOperation::DECRYPT, false},
        {"decrypt, appended to", JobOperation::DECRYPT, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = src + "/set" + std::to_string(++n);
        for (int i = 0; i < 6; ++i)
            WritePatternFile(folder + "/f" + std::to_string(i), 1000 + 100 * i, 30 + i);
        const std::string plain = Snapshot(folder).at("f4");
        if (c.operation == JobOperation::DECRYPT) {
            CJob prepare = CryptoJob(JobOperation::ENCRYPT, {folder}, "PREP" + std::to_string(n));
            ASSERT_EQ(Run(prepare), 0) << prepare.status.last_error;
        }
        const std::string changed = folder + "/f2";
        std::string expected = ReadFile(changed);
        fs.Before(FsCall::kOpenRead, folder + "/f4", [&] {
            if (c.append) {
                ASSERT_EQ(Shell("printf more >> " + Quote(changed)), 0);
                expected += "more";
            } else {
                expected = "the editor's newer version";
                WriteFile(dir / "saved", expected);
                ASSERT_EQ(::rename((dir / "saved").c_str(), changed.c_str()), 0);
            }
        });
        CJob job = CryptoJob(c.operation, {folder}, "CHANGED" + std::to_string(n));

        EXPECT_EQ(Run(job), -1);
        EXPECT_EQ(job.status.last_error, changed +
                                             (c.operation == JobOperation::ENCRYPT
                                                  ? " changed while it was being encrypted"
                                                  : " changed while it was being decrypted") +
                                             "; it was kept");
        EXPECT_EQ(job.status.error_files, 1);
        EXPECT_EQ(job.status.files, 5);
        const auto after = Snapshot(folder);
        EXPECT_EQ(after.size(), 6u) << "no temporary file is left behind";
        EXPECT_TRUE(after.at("f2") == expected);
        for (const char* name : {"f0", "f1", "f3", "f4", "f5"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(Sealed(after.at(name)), c.operation == JobOperation::ENCRYPT);
        }
        if (c.operation == JobOperation::DECRYPT) {
            EXPECT_TRUE(after.at("f4") == plain);
        }
        fs.Reset();
    }
}

// A write of one new file that fails, or a flush of the file system that
// fails (after which each file is flushed on its own): only the failing
// files fail, each with the system's reason, and keep their contents; the
// others of the same batch are done. With many files the batch is committed
// in parts, split where the worker happens to be: when the flush of the
// last part goes through a good file and works, the second file under the
// failing folder is as durable as the others and done; when its part is
// flushed through it, or file by file, it fails. Either way the counters,
// the error list and the file agree. A run after the fault finishes the
// job, and decrypting gives every file back.
TEST_F(EncryptBatch, AFailedWriteOrFlushFailsOnlyItsOwnFiles) {
    struct Case {
        const char* name;
        FsCall call;
        int goodFiles;  // between the two files of the failing folder
        int failed;     // 2: both of them; 1: the first; 0: the first, and the second may
    };
    const Case cases[] = {{"write", FsCall::kWrite, 3, 2},
                          {"flush", FsCall::kSync, 3, 2},
                          {"write, committed in parts", FsCall::kWrite, 70, 2},
                          {"flush, committed in parts", FsCall::kSync, 70, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = src + "/fault" + std::to_string(++n);
        const std::string bad = root + "/bad", good = root + "/good";
        // A failing file first: the flush of the file system goes through
        // it. The second comes after the good ones.
        const std::string last = bad + "/" + std::to_string(c.goodFiles + 1);
        std::vector<std::string> files = {bad + "/0"};
        for (int i = 1; i <= c.goodFiles; ++i) files.push_back(good + "/" + std::to_string(i));
        files.push_back(last);
        for (size_t i = 0; i < files.size(); ++i)
            WritePatternFile(files[i], 900 * (i % 5 + 1), 50 + static_cast<uint32_t>(i));
        const auto original = Snapshot(root);
        fs.Fail(c.call, bad + "/", EIO);
        CJob job = CryptoJob(JobOperation::ENCRYPT, files, "FAULT" + std::to_string(n));
        job.flags &= ~ABORT_ON_ERROR;

        EXPECT_EQ(Run(job), 0) << job.status.last_error;
        auto now = Snapshot(root);
        const std::string lastName = last.substr(root.size() + 1);
        const bool lastFailed = c.failed == 2 || (c.failed == 0 && !Sealed(now.at(lastName)));
        const int failed = lastFailed ? 2 : 1;
        EXPECT_EQ(job.status.files, static_cast<int64_t>(files.size()) - failed);
        EXPECT_EQ(job.status.error_files, failed);
        const std::vector<JobErrorEntry> errors = ErrorEntries(data, job);
        ASSERT_EQ(errors.size(), static_cast<size_t>(failed));
        for (const JobErrorEntry& error : errors) {
            EXPECT_NE(error.message.find(std::strerror(EIO)), std::string::npos) << error.message;
            EXPECT_EQ(error.path.rfind(bad, 0), 0u) << error.path;
        }
        EXPECT_EQ(now.size(), original.size()) << "no temporary file is left behind";
        for (const auto& [name, contents] : original) {
            SCOPED_TRACE(name);
            if (name.find('/') == std::string::npos) continue;  // a folder
            if (name == "bad/0" || (lastFailed && name == lastName)) {
                EXPECT_TRUE(now.at(name) == contents);
            } else {
                EXPECT_TRUE(Sealed(now.at(name)));
            }
        }

        fs.Reset();
        CJob again = CryptoJob(JobOperation::ENCRYPT, {root}, "AGAIN" + std::to_string(n));
        ASSERT_EQ(Run(again), 0) << again.status.last_error;
        EXPECT_EQ(again.status.files, failed);
        EXPECT_EQ(again.status.error_files, 0);
        CJob back = CryptoJob(JobOperation::DECRYPT, {root}, "BACK" + std::to_string(n));
        ASSERT_EQ(Run(back), 0) << back.status.last_error;
        EXPECT_TRUE(Snapshot(root) == original);
    }
}

// A run killed inside a batch: after its flush and before the first swap of
// a new file with its original, or after some swaps and removals of the
// originals. With many files per folder the kill comes while later files
// are written and parts of the batch are committed ahead of the journal,
// in the first folder, in the second one, or while the first folder's end
// waits behind its files. The next run finishes the job without an error
// and with no staging file left: after ENCRYPT every file is encrypted once
// (one DECRYPT gives the tree back), after DECRYPT the tree is the original.
TEST_F(EncryptBatch, AKillInsideABatchThenAResumeGivesTheUninterruptedTree) {
    // The child must work in this test's folder, so it is forked.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        JobOperation operation;
        int killAfter;  // swaps and removals in the tree before the kill; 0: before the first swap
        int perFolder = 8;
    };
    const Case cases[] = {
        {JobOperation::ENCRYPT, 0},      {JobOperation::ENCRYPT, 1},
        {JobOperation::ENCRYPT, 6},      {JobOperation::ENCRYPT, 19},
        {JobOperation::DECRYPT, 0},      {JobOperation::DECRYPT, 3},
        {JobOperation::DECRYPT, 16},     {JobOperation::ENCRYPT, 20, 45},
        {JobOperation::ENCRYPT, 44, 45}, {JobOperation::ENCRYPT, 70, 45},
        {JobOperation::DECRYPT, 35, 45}, {JobOperation::DECRYPT, 80, 45},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string label = std::string(OperationName(c.operation)) + ", killed after " +
                                  std::to_string(c.killAfter) + " changes, " +
                                  std::to_string(c.perFolder) + " files per folder";
        SCOPED_TRACE(label);
        const std::string root = src + "/kill" + std::to_string(++n);
        const auto original = MakeTree(root, 60 + n, c.perFolder);
        if (c.operation == JobOperation::DECRYPT) {
            CJob prepare = CryptoJob(JobOperation::ENCRYPT, {root}, "KPREP" + std::to_string(n));
            ASSERT_EQ(Run(prepare), 0) << prepare.status.last_error;
        }
        CJob job = CryptoJob(c.operation, {root}, "KILL" + std::to_string(n));
        EXPECT_EXIT(
            {
                if (c.killAfter == 0)
                    fs.Before(FsCall::kExchange, root + "/x/", [] { ::raise(SIGKILL); });
                else
                    fs.OnRemovals(c.killAfter, [] { ::raise(SIGKILL); });
                Run(job);
                ::_exit(0);
            },
            testing::KilledBySignal(SIGKILL), "");

        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(job.status.error_files, 0);
        auto now = Snapshot(root);
        ASSERT_EQ(now.size(), original.size()) << "no staging file is left behind";
        if (c.operation == JobOperation::ENCRYPT) {
            for (const auto& [name, contents] : now) {
                if (contents != "d") EXPECT_TRUE(Sealed(contents)) << name;
            }
            CJob back = CryptoJob(JobOperation::DECRYPT, {root}, "KBACK" + std::to_string(n));
            ASSERT_EQ(Run(back), 0) << back.status.last_error;
            now = Snapshot(root);
        }
        EXPECT_TRUE(now == original);
        fs.Reset();
    }
}

class EncryptBatchBackup : public EncryptBatch {
  protected:
    EncryptBatchBackup() {
        volumeTable =
            std::make_unique<FixedVolumeTable>(std::vector<std::string>{dir / "vol", dir / "bak"});
    }
};

// The backup copy's new file waits in the batch after its original's and is
// only put in place once the original was. A stop while it is written gives
// up the item's new files (both stay as they were, and the next run does
// the item); a failed write fails the item once its original is in place,
// as without the batch; an original changed meanwhile is kept and its backup
// copy left alone. The items before and after are done on both drives.
TEST_F(EncryptBatchBackup, TheBackupCopyFollowsItsOriginal) {
    struct Case {
        const char* name;
        int result;
        bool mainDone;    // the third file's original ends encrypted
        bool backupDone;  // and its backup copy
    };
    const Case cases[] = {
        {"stop while the backup copy is written", -3, false, false},
        {"the backup copy's write fails", 0, true, false},
        {"the original changes meanwhile", 0, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = dir / ("vol/set" + std::to_string(++n));
        const std::string mirror = dir / ("bak/set" + std::to_string(n));
        std::vector<std::string> sources;
        std::map<std::string, std::string> plain;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            const std::string file = std::string("/") + name + "/file";
            WritePatternFile(from + file, 2000 + 300 * n, 70 + n);
            WritePatternFile(mirror + file, 2000 + 300 * n, 70 + n);
            sources.push_back(from + file);
            plain[file] = ReadFile(from + file);
        }
        CJob job = CryptoJob(JobOperation::ENCRYPT, sources, "BATCHBAK" + std::to_string(n));
        job.backup = dir / "bak";
        job.flags &= ~ABORT_ON_ERROR;
        if (n == 1) {
            fs.OnWrites(mirror + "/c/", 1, [&] { running->RequestStop(); });
        } else if (n == 2) {
            fs.Fail(FsCall::kWrite, mirror + "/c/", EIO);
        } else {
            fs.Before(FsCall::kOpenRead, from + "/d/file", [&] {
                WriteFile(dir / "saved", "newer");
                ASSERT_EQ(::rename((dir / "saved").c_str(), (from + "/c/file").c_str()), 0);
            });
        }

        EXPECT_EQ(Run(job), c.result) << job.status.last_error;
        fs.Reset();
        if (n == 3) plain["/c/file"] = "newer";
        EXPECT_EQ(Sealed(ReadFile(from + "/c/file")), c.mainDone);
        EXPECT_EQ(Sealed(ReadFile(mirror + "/c/file")), c.backupDone);
        if (!c.mainDone) {
            EXPECT_TRUE(ReadFile(from + "/c/file") == plain["/c/file"]);
        }
        for (const char* file : {"/a/file", "/b/file"}) {
            EXPECT_TRUE(Sealed(ReadFile(from + file))) << file;
            EXPECT_TRUE(Sealed(ReadFile(mirror + file))) << file;
        }
        // After a stop the items after it wait for the next run.
        for (const char* file : {"/d/file", "/e/file"}) {
            EXPECT_EQ(Sealed(ReadFile(from + file)), n != 1) << file;
            EXPECT_EQ(Sealed(ReadFile(mirror + file)), n != 1) << file;
        }
        if (n == 1) {
            ASSERT_EQ(Run(job), 0) << job.status.last_error;
            EXPECT_EQ(job.status.files, 5);
            for (const auto& [file, contents] : plain) {
                EXPECT_TRUE(Sealed(ReadFile(from + file))) << file;
                EXPECT_TRUE(Sealed(ReadFile(mirror + file))) << file;
            }
        } else {
            EXPECT_EQ(job.status.error_files, 1);
            EXPECT_EQ(job.status.files, 4);
        }
        EXPECT_EQ(Snapshot(from + "/c").size(), 1u) << "no temporary file is left behind";
        EXPECT_EQ(Snapshot(mirror + "/c").size(), 1u) << "no temporary file is left behind";
    }
}

}  // namespace
}  // namespace kv::test
