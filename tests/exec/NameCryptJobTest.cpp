// ENCRYPTNAME and DECRYPTNAME jobs over real trees: the round trip with the
// header file of the source folder, a wrong password that renames nothing,
// conflicts, renamed source folders and the backup drive.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "crypto/CryptoContext.h"
#include "crypto/NameCrypt.h"
#include "support/ExecutorFixture.h"

namespace kv::test {
namespace {

class NameJobs : public ExecutorFixture {
protected:
    NameJobs() {
        WriteFile(src + "/report.final.pdf", "report");
        WriteFile(src + "/.profile", "profile");
        WriteFile(src + "/notes.meta", "notes");
        WriteFile(src + "/sub.dir/a.txt", "a");
        WriteFile(src + "/sub.dir/deeper/b", "b");
    }

    CJob NameJob(JobOperation operation, const std::string& password, uint32_t extraFlags = 0,
                 std::vector<std::string> sources = {}) {
        CJob job = MakeJob(operation, sources.empty() ? std::vector<std::string>{src} : sources);
        job.password = password;
        job.identifier = "set";
        job.flags |= extraFlags;
        return job;
    }

    // The encrypted form of one name under "pw".
    static std::string Enc(const std::string& plain) {
        auto context = CCryptoContext::CreateWithCounter("pw", "", kNameCounterBlock);
        return *EncryptName(*context, plain);
    }
};

TEST_F(NameJobs, EncryptThenDecryptGivesTheTreeBack) {
    const std::map<std::string, std::string> original = Snapshot(src);
    CJob encrypt = NameJob(ENCRYPTNAME, "pw");
    ASSERT_EQ(Run(encrypt), 0);
    EXPECT_EQ(encrypt.status.error_files, 0);
    EXPECT_EQ(encrypt.status.files, 4);
    EXPECT_EQ(encrypt.status.folders, 2);

    const std::string sub = Enc("sub.dir");
    std::map<std::string, std::string> expected = {
        {Enc("report.final") + ".pdf", "report"},
        {Enc(".profile"), "profile"},
        {"notes.meta", "notes"},
        {sub, "d"},
        {sub + "/" + Enc("a") + ".txt", "a"},
        {sub + "/" + Enc("deeper"), "d"},
        {sub + "/" + Enc("deeper") + "/" + Enc("b"), "b"},
    };
    std::map<std::string, std::string> encrypted = Snapshot(src);
    ASSERT_EQ(encrypted.count("[X].meta"), 1u) << "the source folder keeps its name and gets a header";
    EXPECT_EQ(encrypted["[X].meta"].size(), 80u);
    encrypted.erase("[X].meta");
    EXPECT_EQ(encrypted, expected);

    // Running it again finds nothing to do.
    const std::string header = ReadFile(src + "/[X].meta");
    CJob again = NameJob(ENCRYPTNAME, "pw");
    again.id = "TESTJOB2";
    ASSERT_EQ(Run(again), 0);
    EXPECT_EQ(again.status.files, 0);
    EXPECT_EQ(again.status.error_files, 0);
    EXPECT_EQ(ReadFile(src + "/[X].meta"), header) << "the header stays as it was";

    CJob decrypt = NameJob(DECRYPTNAME, "pw");
    decrypt.id = "TESTJOB3";
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_EQ(decrypt.status.error_files, 0) << decrypt.status.last_error;
    std::map<std::string, std::string> restored = Snapshot(src);
    EXPECT_EQ(restored.erase("[X].meta"), 1u) << "the header stays after decryption";
    EXPECT_EQ(restored, original);
}

TEST_F(NameJobs, WrongPasswordRenamesNothingWhereAHeaderGoverns) {
    CJob encrypt = NameJob(ENCRYPTNAME, "pw");
    ASSERT_EQ(Run(encrypt), 0);
    const std::map<std::string, std::string> encrypted = Snapshot(src);

    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "abort on error" : "go on after errors");
        CJob decrypt = NameJob(DECRYPTNAME, "wrong");
        decrypt.id = abort ? "ABORTS" : "GOES-ON";
        decrypt.SetFlag(ABORT_ON_ERROR, abort);
        const int code = Run(decrypt);
        EXPECT_EQ(Snapshot(src), encrypted);
        if (abort) {
            EXPECT_LT(code, 0);
            EXPECT_NE(decrypt.status.last_error.find(src + "/"), std::string::npos)
                << "the error names the item: " << decrypt.status.last_error;
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(decrypt.status.error_files, 6);  // 4 files and 2 folders
        }
    }
}

TEST_F(NameJobs, WithoutHeadersThePasswordIsUsedAsItIs) {
    // Without folder renaming no header is written, so nothing can check
    // the password; the right one still brings the names back.
    const std::map<std::string, std::string> original = Snapshot(src);
    CJob encrypt = NameJob(ENCRYPTNAME, "pw");
    encrypt.SetFlag(RENAME_FOLDERS, false);
    ASSERT_EQ(Run(encrypt), 0);
    EXPECT_FALSE(Exists(src + "/[X].meta"));
    EXPECT_TRUE(Exists(src + "/sub.dir/" + Enc("a") + ".txt"));

    CJob decrypt = NameJob(DECRYPTNAME, "pw");
    decrypt.id = "TESTJOB2";
    decrypt.SetFlag(RENAME_FOLDERS, false);
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_EQ(Snapshot(src), original);
}

TEST_F(NameJobs, TakenNamesAreSkippedOrGetAFreeName) {
    for (const bool resolve : {false, true}) {
        SCOPED_TRACE(resolve ? "resolve" : "skip");
        const std::string folder = dir / (resolve ? "resolve" : "skip");
        WriteFile(folder + "/a.txt", "plain");
        WriteFile(folder + "/" + Enc("a") + ".txt", "taken");
        CJob job = NameJob(ENCRYPTNAME, "pw", resolve ? uint32_t{RESOLVE_CONFLICTS} : 0u, {folder});
        job.id = resolve ? "RESOLVES" : "SKIPS";
        job.SetFlag(RENAME_FOLDERS, false);
        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(ReadFile(folder + "/" + Enc("a") + ".txt"), "taken");
        EXPECT_EQ(Exists(folder + "/a.txt"), !resolve);
        EXPECT_EQ(Snapshot(folder).size(), 2u);
    }
}

TEST_F(NameJobs, SourceFoldersAndTheBackupDrive) {
    volumeTable = std::make_unique<FixedVolumeTable>(
        std::vector<std::string>{dir / "vol", dir / "bak"});
    WriteFile(dir / "vol/p/x.txt", "main");
    WriteFile(dir / "vol/p/inner/y.txt", "main");
    WriteFile(dir / "bak/p/x.txt", "backup");
    WriteFile(dir / "bak/p/inner/y.txt", "backup");

    CJob job = NameJob(ENCRYPTNAME, "pw", 0, {dir / "vol/p"});
    job.backup = dir / "bak";
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(dir / "vol/p/" + Enc("x") + ".txt"), "main");
    EXPECT_EQ(ReadFile(dir / "bak/p/" + Enc("x") + ".txt"), "backup");
    // Backup folders keep their names; the files in them follow.
    EXPECT_TRUE(Exists(dir / "vol/p/" + Enc("inner")));
    EXPECT_EQ(ReadFile(dir / "bak/p/inner/" + Enc("y") + ".txt"), "backup");
    EXPECT_EQ(ReadFile(dir / "bak/p/[X].meta"), ReadFile(dir / "vol/p/[X].meta"));

    // With RENAME_SOURCE_FOLDERS the selected folder is renamed as well and
    // receives no header.
    WriteFile(dir / "vol/q/z.txt", "z");
    CJob renamed = NameJob(ENCRYPTNAME, "pw", RENAME_SOURCE_FOLDERS, {dir / "vol/q"});
    renamed.id = "TESTJOB2";
    ASSERT_EQ(Run(renamed), 0);
    EXPECT_EQ(ReadFile(dir / "vol/" + Enc("q") + "/" + Enc("z") + ".txt"), "z");
    EXPECT_FALSE(Exists(dir / "vol/" + Enc("q") + "/[X].meta"));
}

TEST_F(NameJobs, AJobWithoutPasswordFails) {
    const std::map<std::string, std::string> original = Snapshot(src);
    CJob job = NameJob(ENCRYPTNAME, "");
    EXPECT_LT(Run(job), 0);
    EXPECT_EQ(Snapshot(src), original);
}

}  // namespace
}  // namespace kv::test
