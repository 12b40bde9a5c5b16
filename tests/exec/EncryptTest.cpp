// ENCRYPT and DECRYPT jobs over real trees: round trip with counters, a
// second ENCRYPT skipping everything, links left alone, FIFOs never opened,
// the backup drive getting identical encrypted files, identifier scoping,
// a wrong password, a job without its password and files with other hard
// links; both formats in one tree, one key derivation per run and per salt,
// and a check that writes nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>

#include "crypto/CryptoStreamHelper.h"
#include "crypto/SealedHeader.h"
#include "support/ExecutorFixture.h"
#include "support/Shell.h"

namespace kv::test {
namespace {

using EncryptJobs = ExecutorFixture;

// The authenticated format's magic, or the older one's.
bool StartsWithMagic(const std::string& path, const AesBlock& magic = kSealedMagic) {
    return ReadFile(path).substr(0, 16) ==
           std::string(reinterpret_cast<const char*>(magic.data()), 16);
}

CJob CryptoJob(EncryptJobs& fixture, JobOperation operation, std::vector<std::string> sources,
               const char* id, const char* password = "secret", const char* identifier = "") {
    CJob job;
    job.id = id;
    job.operation = operation;
    job.flags = CJob::DefaultFlags(operation);
    job.sources = std::move(sources);
    job.password = password;
    job.identifier = identifier;
    job.state = JobState::SCHEDULED;
    return job;
}

TEST_F(EncryptJobs, RoundTripOverATreeWithCountersAndASecondRunThatSkips) {
    const std::string tree = src + "/tree";
    WriteFile(tree + "/a.txt", "alpha");
    WritePatternFile(tree + "/sub/b.bin", 100000, 4);
    WriteFile(tree + "/sub/empty", "");
    ASSERT_EQ(::symlink("a.txt", (tree + "/link").c_str()), 0);
    const auto original = Snapshot(tree);

    CJob encrypt = CryptoJob(*this, JobOperation::ENCRYPT, {tree}, "ENC1");
    ASSERT_EQ(Run(encrypt), 0) << encrypt.status.last_error;
    EXPECT_EQ(encrypt.status.files, 3);
    EXPECT_EQ(encrypt.status.error_files, 0);
    EXPECT_EQ(encrypt.status.total, 6);
    EXPECT_EQ(encrypt.status.processed, 6);
    EXPECT_EQ(encrypt.status.transferred_bytes, 100005);
    EXPECT_EQ(encrypt.status.skipped_bytes, 5) << "the link's own size";
    for (const char* name : {"/a.txt", "/sub/b.bin", "/sub/empty"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(StartsWithMagic(tree + name));
        EXPECT_EQ(ReadFile(tree + name).size(),
                  CSealedHeader::SealedSize(original.at(std::string(name).substr(1)).size()));
    }
    EXPECT_EQ(Snapshot(tree).at("link"), "l:a.txt");
    EXPECT_EQ(ReadFile(tree + "/sub/empty").size(), 88u + 16);
    const int64_t encryptedSize = 109 + (100000 + 88 + 2 * 16) + 104;
    const auto encrypted = Snapshot(tree);

    CJob again = CryptoJob(*this, JobOperation::ENCRYPT, {tree}, "ENC2");
    ASSERT_EQ(Run(again), 0);
    EXPECT_EQ(Snapshot(tree), encrypted);
    EXPECT_EQ(again.status.files, 0);
    EXPECT_EQ(again.status.processed, 6);
    EXPECT_EQ(again.status.transferred_bytes, 0);
    EXPECT_EQ(again.status.skipped_bytes, encryptedSize + 5);

    CJob decrypt = CryptoJob(*this, JobOperation::DECRYPT, {tree}, "DEC1");
    ASSERT_EQ(Run(decrypt), 0) << decrypt.status.last_error;
    EXPECT_EQ(Snapshot(tree), original);
    EXPECT_EQ(decrypt.status.files, 3);
    EXPECT_EQ(decrypt.status.transferred_bytes, encryptedSize);
}

TEST_F(EncryptJobs, StopInTheMiddleOfALargeFileLeavesItUntouchedAndResumes) {
    WritePatternFile(src + "/big.bin", 8 << 20, 11);
    const std::string original = ReadFile(src + "/big.bin");
    CJob encrypt = CryptoJob(*this, JobOperation::ENCRYPT, {src + "/big.bin"}, "ENCSTOP");
    // The only writes into the folder go to the temporary file beside the original.
    fs.OnWrites(src, 3, [&] { running->RequestStop(); });

    ASSERT_EQ(Run(encrypt), -3);
    EXPECT_EQ(ReadFile(src + "/big.bin"), original);
    EXPECT_EQ(Snapshot(src).size(), 1u) << "no temporary file is left behind";
    EXPECT_EQ(encrypt.status.transferred_bytes, 0);

    fs.Reset();
    ASSERT_EQ(Run(encrypt), 0) << encrypt.status.last_error;
    EXPECT_TRUE(StartsWithMagic(src + "/big.bin"));
    EXPECT_EQ(encrypt.status.files, 1);
    CJob decrypt = CryptoJob(*this, JobOperation::DECRYPT, {src + "/big.bin"}, "DECSTOP");
    ASSERT_EQ(Run(decrypt), 0) << decrypt.status.last_error;
    EXPECT_TRUE(ReadFile(src + "/big.bin") == original);
}

TEST_F(EncryptJobs, FifoFailsWithoutBeingOpenedAndTheRestIsDone) {
    WriteFile(src + "/plain", "text");
    ASSERT_EQ(::mkfifo((src + "/pipe").c_str(), 0600), 0);
    CJob job = CryptoJob(*this, JobOperation::ENCRYPT, {src + "/pipe", src + "/plain"}, "FIFO");
    job.SetFlag(ABORT_ON_ERROR, false);
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(job.status.error_files, 1);
    EXPECT_EQ(job.status.files, 1);
    EXPECT_TRUE(StartsWithMagic(src + "/plain"));
}

TEST_F(EncryptJobs, WrongPasswordFailsTheItemAndLeavesTheFile) {
    WriteFile(src + "/f", "contents");
    CJob encrypt = CryptoJob(*this, JobOperation::ENCRYPT, {src + "/f"}, "WP1", "right");
    ASSERT_EQ(Run(encrypt), 0);
    const std::string encrypted = ReadFile(src + "/f");
    CJob decrypt = CryptoJob(*this, JobOperation::DECRYPT, {src + "/f"}, "WP2", "wrong");
    EXPECT_EQ(Run(decrypt), -1);
    EXPECT_EQ(ReadFile(src + "/f"), encrypted);
    EXPECT_EQ(decrypt.status.last_error, "Wrong password " + src + "/f");
    EXPECT_EQ(decrypt.status.transferred_bytes, 0);
}

TEST_F(EncryptJobs, DecryptTouchesOnlyFilesOfItsIdentifier) {
    WriteFile(src + "/a", "for A");
    WriteFile(src + "/b", "for B");
    CJob a = CryptoJob(*this, JobOperation::ENCRYPT, {src + "/a"}, "IDA", "pw", "A");
    CJob b = CryptoJob(*this, JobOperation::ENCRYPT, {src + "/b"}, "IDB", "pw", "B");
    ASSERT_EQ(Run(a), 0);
    ASSERT_EQ(Run(b), 0);
    CJob decrypt = CryptoJob(*this, JobOperation::DECRYPT, {src}, "IDD", "pw", "B");
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_TRUE(StartsWithMagic(src + "/a"));
    EXPECT_EQ(ReadFile(src + "/b"), "for B");
    EXPECT_EQ(decrypt.status.files, 1);
}

// A job whose password was lost (one the job list could not keep reads back
// empty) must not encrypt under the key of no password, nor write plain
// archives for an encrypting COMPRESS: the run fails before any item, with
// its reason, whether or not it aborts on errors, and keeps its queue.
TEST_F(EncryptJobs, AJobWithoutItsPasswordFailsBeforeTouchingAnything) {
    WriteFile(src + "/tree/a.txt", "alpha");
    WriteFile(src + "/tree/sub/b.txt", "bravo");
    CJob encryptSub = CryptoJob(*this, JobOperation::ENCRYPT, {src + "/tree/sub"}, "PREP0");
    ASSERT_EQ(Run(encryptSub), 0);
    const auto before = Snapshot(src);
    struct Case {
        JobOperation operation;
        uint32_t flags;
        const char* error;
    };
    const Case cases[] = {
        {JobOperation::ENCRYPT, 0, "The job has no password, so no file is encrypted"},
        {JobOperation::DECRYPT, 0, "The job has no password, so no file is decrypted"},
        {JobOperation::COMPRESS, ARCHIVE_ENCRYPT,
         "The job has no password for its encrypted archives"},
    };
    int n = 0;
    for (const Case& c : cases)
        for (bool abort : {true, false}) {
            SCOPED_TRACE(std::string(OperationName(c.operation)) + (abort ? "" : ", no abort"));
            CJob job = CryptoJob(*this, c.operation, {src + "/tree"}, "", "");
            job.id = "PREP" + std::to_string(++n);
            job.flags |= c.flags;
            job.SetFlag(ABORT_ON_ERROR, abort);
            EXPECT_EQ(Run(job), -1);
            EXPECT_EQ(job.status.last_error.rfind(c.error, 0), 0u) << job.status.last_error;
            EXPECT_EQ(job.status.files, 0);
            EXPECT_EQ(job.status.error_files, 0);
            EXPECT_EQ(Snapshot(src), before);
            EXPECT_EQ(SavedQueue(job).size(), 1u) << "the queue waits for the next start";
        }
}

// A file with a second name would keep its old contents under that name:
// ENCRYPT would leave the plain text readable there. It is refused.
TEST_F(EncryptJobs, AFileWithOtherHardLinksIsRefusedWithItsReason) {
    WriteFile(src + "/tree/linked", "secret");
    WriteFile(src + "/tree/single", "plain");
    ASSERT_EQ(::link((src + "/tree/linked").c_str(), (dir / "elsewhere").c_str()), 0);
    CJob job = CryptoJob(*this, JobOperation::ENCRYPT, {src + "/tree/single", src + "/tree/linked"},
                         "LINK1");
    ASSERT_EQ(Run(job), -1);
    EXPECT_EQ(job.status.files, 1);
    EXPECT_EQ(job.status.last_error,
              src + "/tree/linked has other hard links that would keep the plain text");
    EXPECT_EQ(ReadFile(src + "/tree/linked"), "secret");
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "secret");
    EXPECT_TRUE(StartsWithMagic(src + "/tree/single"));
}

// An editor saves a newer version over the file (a new file renamed over
// the path), or appends to it, while it is being rewritten, or just before
// the new file takes its place. The newer version is kept as it is, no
// temporary file is left, and the item fails saying what happened.
TEST_F(EncryptJobs, AFileChangedWhileItIsRewrittenIsKept) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool atTheSwap;  // the change comes just before the replacement, else while reading
        bool append;     // appended to, else saved over
    };
    const Case cases[] = {
        {"encrypt, saved over while read", JobOperation::ENCRYPT, false, false},
        {"encrypt, appended while read", JobOperation::ENCRYPT, false, true},
        {"encrypt, saved over at the swap", JobOperation::ENCRYPT, true, false},
        {"decrypt, saved over while read", JobOperation::DECRYPT, false, false},
        {"decrypt, saved over at the swap", JobOperation::DECRYPT, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = src + "/set" + std::to_string(++n);
        const std::string file = folder + "/doc.bin";
        WritePatternFile(file, 3 << 20, 12);
        if (c.operation == JobOperation::DECRYPT) {
            CJob prepare = CryptoJob(*this, JobOperation::ENCRYPT, {file}, "PREPARE");
            prepare.id += std::to_string(n);
            ASSERT_EQ(Run(prepare), 0) << prepare.status.last_error;
        }
        std::string expected = ReadFile(file);
        auto change = [&] {
            if (c.append) {
                ASSERT_EQ(Shell("printf more >> " + Quote(file)), 0);
                expected += "more";
            } else {
                expected = "the editor's newer version";
                WriteFile(dir / "saved", expected);
                ASSERT_EQ(::rename((dir / "saved").c_str(), file.c_str()), 0);
            }
        };
        if (c.atTheSwap)
            fs.Before(FsCall::kExchange, file, change);
        else
            fs.OnWrites(folder, 2, [&] {
                change();
                fs.OnWrites(folder, 0, nullptr);
            });
        CJob job = CryptoJob(*this, c.operation, {file}, "CHANGED");
        job.id += std::to_string(n);

        EXPECT_EQ(Run(job), -1);
        EXPECT_EQ(job.status.last_error, file +
                                             (c.operation == JobOperation::ENCRYPT
                                                  ? " changed while it was being encrypted"
                                                  : " changed while it was being decrypted") +
                                             "; it was kept");
        EXPECT_TRUE(ReadFile(file) == expected);
        EXPECT_EQ(Snapshot(folder).size(), 1u) << "no temporary file is left behind";
        fs.Reset();
    }
}

// Where a folder cannot hold unnamed files (FAT), the new file is written
// under a hidden staging name from the start. A run killed while writing it
// leaves it behind; the step redone by the next run removes it, so no plain
// text (after a killed DECRYPT) stays beside the file.
TEST_F(EncryptJobs, AKilledRunsStagingFileIsGoneAfterTheNextRun) {
    for (JobOperation operation : {JobOperation::ENCRYPT, JobOperation::DECRYPT}) {
        SCOPED_TRACE(OperationName(operation));
        const std::string folder = src + "/" + std::string(OperationName(operation));
        const std::string file = folder + "/big.bin";
        WritePatternFile(file, 4 << 20, 13);
        const std::string plain = ReadFile(file);
        if (operation == JobOperation::DECRYPT) {
            CJob prepare = CryptoJob(*this, JobOperation::ENCRYPT, {file}, "KILLPREP");
            ASSERT_EQ(Run(prepare), 0) << prepare.status.last_error;
        }
        fs.Fail(FsCall::kCreateUnnamed, folder, EOPNOTSUPP);
        CJob job = CryptoJob(*this, operation, {file}, "KILLED");
        job.id += std::string(OperationName(operation));
        EXPECT_EXIT(
            {
                fs.OnWrites(folder, 3, [] { ::raise(SIGKILL); });
                Run(job);
                ::_exit(0);
            },
            testing::KilledBySignal(SIGKILL), "");
        bool leftover = false;
        for (const auto& [name, contents] : Snapshot(folder))
            leftover = leftover || name.rfind(".kestrovane-", 0) == 0;
        EXPECT_TRUE(leftover) << "the killed run was writing its staging file";

        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(Snapshot(folder).size(), 1u) << "the staging file is gone";
        EXPECT_EQ(StartsWithMagic(file), operation == JobOperation::ENCRYPT);
        if (operation == JobOperation::DECRYPT) {
            EXPECT_TRUE(ReadFile(file) == plain);
        }
        fs.Reset();
    }
}

class EncryptBackup : public EncryptJobs {
  protected:
    EncryptBackup() {
        volumeTable =
            std::make_unique<FixedVolumeTable>(std::vector<std::string>{dir / "vol", dir / "bak"});
    }
};

// The older format gives the backup copy the original's per-file values, so
// identical plain files give identical encrypted files. The authenticated
// format gives it a nonce of its own: with the same nonce, a backup copy
// whose contents differ would reuse the GCM key stream.
TEST_F(EncryptBackup, BackupCopyIsEncryptedAndDecryptedAlongside) {
    for (bool older : {true, false}) {
        SCOPED_TRACE(older ? "format 1" : "format 2");
        const std::string from = dir / "vol/data";
        const std::string mirror = dir / "bak/data";
        WritePatternFile(from + "/big", 300000, 8);
        WritePatternFile(mirror + "/big", 300000, 8);
        WriteFile(from + "/only-here", "no backup copy");
        CJob job = CryptoJob(*this, JobOperation::ENCRYPT, {from}, older ? "BAK1" : "BAK3");
        job.SetFlag(ENCRYPT_FORMAT_1, older);
        job.backup = dir / "bak";
        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_TRUE(StartsWithMagic(from + "/big", older ? kCryptoMagic : kSealedMagic));
        EXPECT_TRUE(StartsWithMagic(mirror + "/big", older ? kCryptoMagic : kSealedMagic));
        if (older)
            EXPECT_EQ(ReadFile(from + "/big"), ReadFile(mirror + "/big"));
        else
            EXPECT_NE(ReadFile(from + "/big").substr(56, 16),
                      ReadFile(mirror + "/big").substr(56, 16));
        EXPECT_FALSE(Exists(mirror + "/only-here"));
        EXPECT_EQ(job.status.transferred_bytes, 300000 + 14) << "each source byte counted once";

        CJob decrypt = CryptoJob(*this, JobOperation::DECRYPT, {from}, older ? "BAK2" : "BAK4");
        decrypt.backup = dir / "bak";
        ASSERT_EQ(Run(decrypt), 0) << decrypt.status.last_error;
        EXPECT_EQ(ReadFile(from + "/only-here"), "no backup copy");
        EXPECT_EQ(ReadFile(mirror + "/big"), ReadFile(from + "/big"));
        EXPECT_FALSE(StartsWithMagic(mirror + "/big", kCryptoMagic));
        EXPECT_FALSE(StartsWithMagic(mirror + "/big", kSealedMagic));
        std::filesystem::remove_all(dir / "vol");
        std::filesystem::remove_all(dir / "bak");
    }
}

// A check of the main file and its backup copy: the damaged backup copy is
// listed, and nothing on either drive changes.
TEST_F(EncryptBackup, ACheckReadsTheBackupCopyToo) {
    const std::string from = dir / "vol/data";
    const std::string mirror = dir / "bak/data";
    WritePatternFile(from + "/f", 90000, 2);
    WritePatternFile(mirror + "/f", 90000, 2);
    CJob job = CryptoJob(*this, JobOperation::ENCRYPT, {from}, "BCHK1");
    job.backup = dir / "bak";
    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    std::string copy = ReadFile(mirror + "/f");
    copy[200] ^= 1;
    WriteFile(mirror + "/f", copy);
    const auto before = Snapshot(dir / "vol");
    const auto backupBefore = Snapshot(dir / "bak");
    CJob check = CryptoJob(*this, JobOperation::DECRYPT, {from}, "BCHK2");
    check.flags |= CHECK_ONLY;
    check.SetFlag(ABORT_ON_ERROR, false);
    check.backup = dir / "bak";
    Run(check);
    EXPECT_EQ(check.status.last_error, mirror + "/f: damaged or altered (authentication failed)");
    EXPECT_EQ(Snapshot(dir / "vol"), before);
    EXPECT_EQ(Snapshot(dir / "bak"), backupBefore);
}

// One DECRYPT over a tree written by two ENCRYPT runs in the authenticated
// format and one in the older format: each file is read in its own format,
// and the key is derived once per salt (the older format has none).
TEST_F(EncryptJobs, ATreeOfBothFormatsAndOneDerivationPerSalt) {
    const std::string tree = src + "/tree";
    for (int i = 0; i < 5; ++i) WritePatternFile(tree + "/a/" + std::to_string(i), 1000 * i, i);
    for (int i = 0; i < 3; ++i) WritePatternFile(tree + "/b/" + std::to_string(i), 70000 + i, i);
    WriteFile(tree + "/old/one", "older format one");
    WriteFile(tree + "/old/two", "older format two");
    const auto original = Snapshot(tree);

    uint64_t before = ScryptRunCount();
    CJob a = CryptoJob(*this, JobOperation::ENCRYPT, {tree + "/a"}, "MIXA");
    ASSERT_EQ(Run(a), 0) << a.status.last_error;
    EXPECT_EQ(ScryptRunCount() - before, 1u) << "one derivation for five files";
    CJob b = CryptoJob(*this, JobOperation::ENCRYPT, {tree + "/b"}, "MIXB");
    ASSERT_EQ(Run(b), 0) << b.status.last_error;
    CJob old = CryptoJob(*this, JobOperation::ENCRYPT, {tree + "/old"}, "MIXO");
    old.flags |= ENCRYPT_FORMAT_1;
    before = ScryptRunCount();
    ASSERT_EQ(Run(old), 0) << old.status.last_error;
    EXPECT_EQ(ScryptRunCount() - before, 0u);
    EXPECT_TRUE(StartsWithMagic(tree + "/old/one", kCryptoMagic));
    EXPECT_EQ(ReadFile(tree + "/old/two").size(), 16u + 80);
    EXPECT_TRUE(StartsWithMagic(tree + "/b/2"));

    before = ScryptRunCount();
    CJob decrypt = CryptoJob(*this, JobOperation::DECRYPT, {tree}, "MIXD");
    ASSERT_EQ(Run(decrypt), 0) << decrypt.status.last_error;
    EXPECT_EQ(ScryptRunCount() - before, 2u) << "one derivation per salt";
    EXPECT_EQ(decrypt.status.files, 10);
    EXPECT_EQ(Snapshot(tree), original);
}

// A CHECK_ONLY DECRYPT reads and authenticates every file, lists the
// damaged ones and a wrong password, and changes nothing: same bytes, same
// inodes, same times, no temporary file.
TEST_F(EncryptJobs, ACheckListsTheDamagedFilesAndWritesNothing) {
    const std::string tree = src + "/tree";
    WritePatternFile(tree + "/good", 200000, 1);
    WritePatternFile(tree + "/sub/cut", 200000, 2);
    WritePatternFile(tree + "/sub/flipped", 5000, 3);
    CJob encrypt = CryptoJob(*this, JobOperation::ENCRYPT, {tree}, "CHK1");
    ASSERT_EQ(Run(encrypt), 0) << encrypt.status.last_error;
    WriteFile(tree + "/older", "older format");
    CJob older = CryptoJob(*this, JobOperation::ENCRYPT, {tree + "/older"}, "CHK2", "other");
    older.flags |= ENCRYPT_FORMAT_1;
    ASSERT_EQ(Run(older), 0) << older.status.last_error;
    std::string cut = ReadFile(tree + "/sub/cut");
    cut.resize(88 + 65552);
    WriteFile(tree + "/sub/cut", cut);
    std::string flipped = ReadFile(tree + "/sub/flipped");
    flipped[1000] ^= 0x80;
    WriteFile(tree + "/sub/flipped", flipped);
    struct stat st {};
    std::map<std::string, std::pair<ino_t, int64_t>> identity;
    for (const char* name : {"/good", "/sub/cut", "/sub/flipped", "/older"}) {
        SetMtimeNs(tree + name, 1'300'000'000'000'000'007);
        ASSERT_EQ(::stat((tree + name).c_str(), &st), 0);
        identity[name] = {st.st_ino, MtimeNs(tree + name)};
    }
    const auto before = Snapshot(tree);

    CJob check = CryptoJob(*this, JobOperation::DECRYPT, {tree}, "CHK3");
    check.flags |= CHECK_ONLY;
    check.SetFlag(ABORT_ON_ERROR, false);
    Run(check);
    EXPECT_EQ(check.status.files, 1);
    EXPECT_EQ(check.status.error_files, 3);
    std::vector<std::string> messages;
    for (const JobErrorEntry& e : ErrorEntries(data, check)) messages.push_back(e.message);
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            tree + "/sub/cut: damaged or altered (authentication failed)",
                            tree + "/sub/flipped: damaged or altered (authentication failed)",
                            "Wrong password " + tree + "/older",
                        }));
    EXPECT_EQ(Snapshot(tree), before);
    for (const auto& [name, id] : identity) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::stat((tree + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, id.first);
        EXPECT_EQ(MtimeNs(tree + name), id.second);
    }
}

}  // namespace
}  // namespace kv::test
