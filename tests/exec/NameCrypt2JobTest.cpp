// ENCRYPTNAME and DECRYPTNAME in the authenticated name format over real
// trees: a header of its own in every folder whose names are encrypted,
// unrelated names for names with a common beginning and for equal names in
// two folders, damaged names listed and kept, the check that renames
// nothing, wrong passwords, the two formats never mixed under one header,
// a header of an earlier run reused, and the length limit.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crypto/NameCrypt.h"
#include "exec/NameCryptOperation.h"
#include "jobs/JobErrorLog.h"
#include "support/ExecutorFixture.h"

namespace kv::test {
namespace {

using Tree = std::map<std::string, std::string>;

// Fixture for name-encryption runs. Its tree holds three files whose names share a beginning, a
// dot file, the same file name in two folders and a name with two dots two folders down: 7 files
// and 3 folders (a, b, a/deeper) under src.
class NameJobs2 : public ExecutorFixture {
  protected:
    NameJobs2() {
        WriteFile(src + "/secret_1.txt", "1");
        WriteFile(src + "/secret_2.txt", "2");
        WriteFile(src + "/secret_3.txt", "3");
        WriteFile(src + "/.profile", "profile");
        WriteFile(src + "/a/same.txt", "a");
        WriteFile(src + "/b/same.txt", "b");
        WriteFile(src + "/a/deeper/report.final.pdf", "r");
    }

    // Builds a name job over src unless sources are given. Error stopping is turned off so one bad
    // item does not end the run and every failure reaches the error log. Each job gets a new id,
    // so Errors reads only that run's log.
    CJob NameJob(JobOperation operation, const std::string& password, uint32_t extraFlags = 0,
                 std::vector<std::string> sources = {}) {
        CJob job = MakeJob(operation, sources.empty() ? std::vector<std::string>{src} : sources);
        job.password = password;
        job.identifier = "set";
        job.flags |= extraFlags;
        job.SetFlag(ABORT_ON_ERROR, false);
        job.id = "JOB" + std::to_string(++jobs_);
        return job;
    }

    // The cipher of folder's own header under password.
    std::optional<CSivNameCipher> CipherOf(const std::string& folder,
                                           const std::string& password = "pw") {
        // Only a version 2 header that carries its v2 part can be opened here. A folder with a
        // header in the older format, or with none, yields nullopt, so Sealed then fails the test
        // for that folder.
        std::optional<CryptoMeta> meta = ReadFolderHeader(IFileSystem::Default(), folder);
        if (!meta || meta->version != 2 || !meta->v2) return std::nullopt;
        bool wrong = false;
        // The wrong-password flag is not looked at; a failed open shows as an empty optional.
        // keys_ is shared by every call in one test.
        return OpenNameHeader2(*meta->v2, password, keys_, &wrong);
    }

    std::string Sealed(const std::string& folder, const std::string& plain) {
        std::optional<CSivNameCipher> cipher = CipherOf(folder);
        EXPECT_TRUE(cipher) << folder;
        // Seals under the folder's own header, so the result depends on the folder as well as on
        // plain. If the header is missing or sealing fails it returns an empty string, and the
        // expectations built from it fail.
        return cipher ? cipher->Seal(plain).value_or("") : "";
    }

    // The failed items of the job's latest run: path -> message.
    Tree Errors(const CJob& job) {
        // The log is found by the job's id under the fixture's data folder, so two jobs never read
        // each other's entries.
        std::vector<JobErrorEntry> entries;
        EXPECT_TRUE(CJobErrorLog(IFileSystem::Default(), CJobErrorLog::PathFor(data, job.id))
                        .Load(&entries)
                        .ok());
        Tree errors;
        // Keyed by path: a later entry for the same path replaces an earlier one.
        for (const JobErrorEntry& e : entries) errors[e.path] = e.message;
        return errors;
    }

    static Tree WithoutHeaders(Tree tree) {
        // Removes every "[X].meta" entry, so an encrypted or decrypted tree can be compared with a
        // snapshot taken before any header existed.
        std::erase_if(tree, [](const auto& entry) { return entry.first.ends_with("[X].meta"); });
        return tree;
    }

    CDerivedKeyCache keys_;
    int jobs_ = 0;
};

TEST_F(NameJobs2, EveryFolderGetsItsOwnHeaderAndTheTreeComesBack) {
    const Tree original = Snapshot(src);
    CJob encrypt = NameJob(JobOperation::ENCRYPTNAME, "pw");
    ASSERT_EQ(Run(encrypt), 0);
    EXPECT_EQ(encrypt.status.error_files, 0) << encrypt.status.last_error;
    // 7 files and 3 folders, as laid out by the constructor; the root itself is not counted as a
    // renamed folder.
    EXPECT_EQ(encrypt.status.files, 7);
    EXPECT_EQ(encrypt.status.folders, 3);

    // Folder names a and b have no extension, so the whole name is sealed under the root's header.
    const std::string a = src + "/" + Sealed(src, "a"), b = src + "/" + Sealed(src, "b");
    const std::string deeper = a + "/" + Sealed(a, "deeper");
    std::set<std::string> folderValues;
    for (const std::string& folder : {src, a, b, deeper}) {
        SCOPED_TRACE(folder);
        // Each of the four folders has an 88-byte header. The 16 bytes at offset 56 are collected
        // so that the count below shows they differ from header to header.
        ASSERT_EQ(ReadFile(folder + "/[X].meta").size(), 88u);
        folderValues.insert(ReadFile(folder + "/[X].meta").substr(56, 16));
    }
    EXPECT_EQ(folderValues.size(), 4u) << "a random folder value per folder";
    // The extension after the last dot stays readable and the rest is sealed: "report.final.pdf"
    // becomes Sealed("report.final") + ".pdf". ".profile" is sealed whole, with no extension split
    // off.
    const Tree expected = {
        {Sealed(src, "secret_1") + ".txt", "1"},
        {Sealed(src, "secret_2") + ".txt", "2"},
        {Sealed(src, "secret_3") + ".txt", "3"},
        {Sealed(src, ".profile"), "profile"},
        {a.substr(src.size() + 1), "d"},
        {b.substr(src.size() + 1), "d"},
        {a.substr(src.size() + 1) + "/" + Sealed(a, "same") + ".txt", "a"},
        {b.substr(src.size() + 1) + "/" + Sealed(b, "same") + ".txt", "b"},
        {deeper.substr(src.size() + 1), "d"},
        {deeper.substr(src.size() + 1) + "/" + Sealed(deeper, "report.final") + ".pdf", "r"},
    };
    EXPECT_EQ(WithoutHeaders(Snapshot(src)), expected);

    // Names with a common beginning share nothing but "[X]", and the same
    // name in two folders gives two names.
    const std::vector<std::string> secrets = {Sealed(src, "secret_1"), Sealed(src, "secret_2"),
                                              Sealed(src, "secret_3")};
    for (size_t i = 0; i < secrets.size(); ++i) {
        // Prints each plain-to-sealed mapping so it can be inspected in the test output.
        std::cout << "secret_" << i + 1 << ".txt -> " << secrets[i] << ".txt\n";
        for (size_t j = i + 1; j < secrets.size(); ++j)
            EXPECT_NE(secrets[i].substr(0, 6), secrets[j].substr(0, 6));
    }
    // The same plain name in two folders seals to two names, since each folder has its own header.
    EXPECT_NE(Sealed(a, "same"), Sealed(b, "same"));

    // A second run finds nothing to do and keeps every header.
    const Tree encrypted = Snapshot(src);
    // Every name is already sealed, so this run renames no file and leaves the tree, headers
    // included, byte for byte as it was.
    CJob again = NameJob(JobOperation::ENCRYPTNAME, "pw");
    ASSERT_EQ(Run(again), 0);
    EXPECT_EQ(again.status.files, 0);
    EXPECT_EQ(again.status.error_files, 0) << again.status.last_error;
    EXPECT_EQ(Snapshot(src), encrypted);

    CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "pw");
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_EQ(decrypt.status.error_files, 0) << decrypt.status.last_error;
    EXPECT_EQ(decrypt.status.files, 7);
    // Decryption restores the original names and contents; the headers are still present and are
    // left out of the comparison.
    EXPECT_EQ(WithoutHeaders(Snapshot(src)), original);
}

TEST_F(NameJobs2, DamagedNamesAreListedAndKeptAndTheCheckRenamesNothing) {
    CJob encrypt = NameJob(JobOperation::ENCRYPTNAME, "pw");
    ASSERT_EQ(Run(encrypt), 0);
    // One character of one name changed on disk.
    const std::string name = Sealed(src, "secret_2") + ".txt";
    std::string altered = name;
    // Replaces character 4 with 'Q', or with 'R' if it already was 'Q', so the name always changes
    // by exactly one character.
    altered[4] = altered[4] == 'Q' ? 'R' : 'Q';
    ASSERT_TRUE(IFileSystem::Default().Rename(src + "/" + name, src + "/" + altered).ok());
    const Tree encrypted = Snapshot(src);
    const Tree damaged = {{src + "/" + altered,
                           src + "/" + altered + ": damaged or altered (authentication failed)"}};

    // CHECK_ONLY: the names are verified and failures are logged, but nothing is renamed.
    CJob check = NameJob(JobOperation::DECRYPTNAME, "pw", CHECK_ONLY);
    ASSERT_EQ(Run(check), 0);
    EXPECT_EQ(Snapshot(src), encrypted) << "checking renames nothing";
    // Only the altered name fails, and its message gives the path and says authentication failed.
    EXPECT_EQ(Errors(check), damaged);
    EXPECT_EQ(check.status.error_files, 1);

    CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "pw");
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_EQ(Errors(decrypt), damaged);
    const Tree after = WithoutHeaders(Snapshot(src));
    // A real decrypt logs the same single failure, keeps the damaged name, and still restores
    // names at the top and deeper down.
    EXPECT_EQ(after.count(altered), 1u) << "the damaged name stays as it is";
    EXPECT_EQ(after.count("secret_1.txt"), 1u);
    EXPECT_EQ(after.count("a/deeper/report.final.pdf"), 1u);
}

TEST_F(NameJobs2, AWrongPasswordRenamesNothing) {
    CJob encrypt = NameJob(JobOperation::ENCRYPTNAME, "pw");
    ASSERT_EQ(Run(encrypt), 0);
    const Tree encrypted = Snapshot(src);
    const std::string header = ReadFile(src + "/[X].meta");
    const std::vector<std::string> secrets = {Sealed(src, "secret_1") + ".txt"};
    // The same password refusal is expected both from a check and from a real decrypt.
    for (const uint32_t flags : {0u, static_cast<uint32_t>(CHECK_ONLY)}) {
        SCOPED_TRACE(flags);
        CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "wrong", flags);
        ASSERT_EQ(Run(decrypt), 0);
        EXPECT_EQ(Snapshot(src), encrypted);
        // Every folder has its own header, and each item names the one
        // that refused it.
        const Tree errors = Errors(decrypt);
        // Each of the 7 files and 3 folders fails on its own, and none is renamed.
        EXPECT_EQ(errors.size(), 10u) << "7 files and 3 folders";
        for (const auto& [path, message] : errors) {
            // The parent folder is the path up to its last '/'; each message must name that
            // folder's own header.
            const std::string folder = path.substr(0, path.rfind('/'));
            EXPECT_TRUE(message.starts_with("The password does not match the header file " +
                                            folder + "/[X].meta"))
                << message;
        }
    }
    // A header cut short verifies no password, and says what it is.
    WriteFile(src + "/[X].meta", ReadFile(src + "/[X].meta").substr(0, 40));
    const Tree cut = Snapshot(src);
    CJob damaged = NameJob(JobOperation::DECRYPTNAME, "pw");
    ASSERT_EQ(Run(damaged), 0);
    // Names under it stay; the folders below have headers of their own.
    const Tree afterCut = Snapshot(src);
    for (const auto& [path, contents] : cut) {
        // Only names directly under the root, which has the cut header, must stay. Deeper paths
        // are not checked, since their folders have intact headers of their own.
        if (path.find('/') == std::string::npos) {
            EXPECT_EQ(afterCut.count(path), 1u) << path;
        }
    }
    const Tree damagedErrors = Errors(damaged);
    const std::string secret = src + "/" + secrets.front();
    ASSERT_EQ(damagedErrors.count(secret), 1u);
    EXPECT_EQ(damagedErrors.at(secret), "The header file " + src +
                                            "/[X].meta is damaged or of a kind this program "
                                            "cannot read; the names under it are left as they "
                                            "are. " +
                                            secret);
    // Puts the intact root header back for the encryption step below.
    WriteFile(src + "/[X].meta", header);

    // Nor does another password add names under these headers.
    WriteFile(src + "/later.txt", "later");
    CJob other = NameJob(JobOperation::ENCRYPTNAME, "other");
    ASSERT_EQ(Run(other), 0);
    EXPECT_TRUE(Exists(src + "/later.txt"));
    // The encrypted snapshot holds 10 items and 4 headers. Removing the headers and adding
    // later.txt gives 14 - 4 + 1 = 11, so later.txt keeps its plain name and no item is added or
    // lost.
    EXPECT_EQ(WithoutHeaders(Snapshot(src)).size(), encrypted.size() - 4 + 1);
}

TEST_F(NameJobs2, TheTwoFormatsAreNeverMixedUnderOneHeaderAndBothDecrypt) {
    struct Case {
        const char* what;
        uint32_t first, second;
        const char* text;
    };
    const Case cases[] = {
        {"older names, then the authenticated format", ENCRYPT_FORMAT_1, 0,
         "are in the older format"},
        {"authenticated names, then the older format", 0, ENCRYPT_FORMAT_1,
         "are in the authenticated format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // jobs_ goes up with each NameJob, so each case gets its own folder (mix0, then mix2).
        const std::string root = dir / ("mix" + std::to_string(jobs_));
        WriteFile(root + "/first.txt", "1");
        CJob first = NameJob(JobOperation::ENCRYPTNAME, "pw", c.first, {root});
        ASSERT_EQ(Run(first), 0);
        WriteFile(root + "/second.txt", "2");
        const Tree before = Snapshot(root);
        CJob second = NameJob(JobOperation::ENCRYPTNAME, "pw", c.second, {root});
        ASSERT_EQ(Run(second), 0);
        // The second run, in the other format, must write no header and rename nothing, not even
        // second.txt.
        EXPECT_EQ(Snapshot(root), before) << "nothing renamed, no header written";
        // The selected folder is refused at its start, naming the header.
        const Tree errors = Errors(second);
        ASSERT_EQ(errors.size(), 1u);
        // The refusal is logged once, against the selected folder itself, not against each item in
        // it.
        ASSERT_EQ(errors.count(root), 1u);
        const std::string& message = errors.at(root);
        EXPECT_NE(message.find(root + "/[X].meta"), std::string::npos) << message;
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        EXPECT_NE(message.find("decrypt its names first"), std::string::npos) << message;
    }

    // One DECRYPTNAME reads each folder in its own format.
    WriteFile(src + "/old/one.txt", "old");
    const Tree original = WithoutHeaders(Snapshot(src));
    CJob older = NameJob(JobOperation::ENCRYPTNAME, "pw", ENCRYPT_FORMAT_1, {src + "/old"});
    ASSERT_EQ(Run(older), 0);
    CJob newer = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, {src + "/a", src + "/b"});
    ASSERT_EQ(Run(newer), 0);
    EXPECT_EQ(newer.status.error_files, 0) << newer.status.last_error;
    // The older format writes an 80-byte header and the authenticated format an 88-byte one; both
    // now sit in the same tree.
    EXPECT_EQ(ReadFile(src + "/old/[X].meta").size(), 80u);
    EXPECT_EQ(ReadFile(src + "/a/[X].meta").size(), 88u);
    // One DECRYPTNAME over the whole src restores both the older-format folder and the
    // authenticated ones.
    CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "pw");
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_EQ(decrypt.status.error_files, 0) << decrypt.status.last_error;
    EXPECT_EQ(WithoutHeaders(Snapshot(src)), original);
}

// A run that finds a header of its password in a folder (an earlier run's,
// ended before it finished) keeps it: the names already under it were
// sealed with its folder value.
TEST_F(NameJobs2, AHeaderOfAnEarlierRunIsReused) {
    WriteFile(src + "/a/" + "partly.txt", "p");
    // Encrypting one file alone writes the header of its folder a, leaving the rest of a
    // unencrypted, as a stopped run would.
    CJob first = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, {src + "/a/partly.txt"});
    ASSERT_EQ(Run(first), 0);
    const std::string header = ReadFile(src + "/a/[X].meta");
    ASSERT_EQ(header.size(), 88u);
    const std::string partly = Sealed(src + "/a", "partly") + ".txt";
    ASSERT_TRUE(Exists(src + "/a/" + partly));

    CJob rest = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, {src + "/a"});
    ASSERT_EQ(Run(rest), 0);
    EXPECT_EQ(rest.status.error_files, 0) << rest.status.last_error;
    // The later run over the whole folder keeps the header byte for byte. A new folder value would
    // make partly.txt's sealed name undecryptable.
    EXPECT_EQ(ReadFile(src + "/a/[X].meta"), header);
    EXPECT_TRUE(Exists(src + "/a/" + Sealed(src + "/a", "same") + ".txt"));

    CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "pw", 0, {src + "/a"});
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_EQ(decrypt.status.error_files, 0) << decrypt.status.last_error;
    // Both the name sealed by the first run and the names sealed by the second run decrypt.
    EXPECT_TRUE(Exists(src + "/a/partly.txt"));
    EXPECT_TRUE(Exists(src + "/a/deeper/report.final.pdf"));
}

TEST_F(NameJobs2, ANameTooLongWhenSealedKeepsItsName) {
    const std::string odd = dir / "long";
    const std::string fits = std::string(170, 'f') + ".txt";  // 3 + 248 + 4 bytes sealed
    const std::string tooLong = std::string(175, 'l') + ".txt";
    WriteFile(odd + "/" + fits, "f");
    WriteFile(odd + "/" + tooLong, "l");
    CJob encrypt = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, {odd});
    // 175 characters would seal past 255 bytes; only that item fails, with the limit named in its
    // message.
    ASSERT_EQ(Run(encrypt), 0);
    EXPECT_EQ(Errors(encrypt),
              (Tree{{odd + "/" + tooLong,
                     "The encrypted name would be longer than 255 bytes, the most a file name "
                     "may have; the item keeps its name. " +
                         odd + "/" + tooLong}}));
    const std::string sealed = Sealed(odd, std::string(170, 'f')) + ".txt";
    // The 170-character stem seals to exactly 255 bytes: the longest name that fits.
    EXPECT_EQ(sealed.size(), 255u);
    EXPECT_TRUE(Exists(odd + "/" + sealed));
    EXPECT_TRUE(Exists(odd + "/" + tooLong));
}

// The copy of a file on the backup drive gets the very name the original
// got, so its folder there gets the same header: the backup decrypts alone.
TEST_F(NameJobs2, TheBackupDriveGetsTheSameHeader) {
    // Two volumes, vol and bak, so the job can map a path on vol to the same relative path on bak.
    volumeTable =
        std::make_unique<FixedVolumeTable>(std::vector<std::string>{dir / "vol", dir / "bak"});
    WriteFile(dir / "vol/p/x.txt", "main");
    WriteFile(dir / "vol/p/inner/y.txt", "main");
    WriteFile(dir / "bak/p/x.txt", "backup");
    WriteFile(dir / "bak/p/inner/y.txt", "backup");
    CJob job = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, {dir / "vol/p"});
    // Items on the backup drive at the same relative path are renamed together with the originals.
    job.backup = dir / "bak";
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(job.status.error_files, 0) << job.status.last_error;
    // Both the root and the inner folder get headers identical to those on the main drive.
    EXPECT_EQ(ReadFile(dir / "bak/p/[X].meta"), ReadFile(dir / "vol/p/[X].meta"));
    const std::string inner = Sealed(dir / "vol/p", "inner");
    EXPECT_EQ(ReadFile(dir / "bak/p/inner/[X].meta"),
              ReadFile(dir / "vol/p/" + inner + "/[X].meta"));
    // The backup file gets the original's sealed name but keeps its own contents.
    EXPECT_EQ(ReadFile(dir / "bak/p/" + Sealed(dir / "vol/p", "x") + ".txt"), "backup");

    CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "pw", 0, {dir / "bak/p"});
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_EQ(decrypt.status.error_files, 0) << decrypt.status.last_error;
    // Decrypting the backup alone, with its copied headers, gives back every plain name.
    EXPECT_EQ(WithoutHeaders(Snapshot(dir / "bak/p")),
              (Tree{{"x.txt", "backup"}, {"inner", "d"}, {"inner/y.txt", "backup"}}));
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

TEST_F(NameJobs2, TheContentCheckAuthenticatesNamesAndEncryptLeavesNameHeaders) {
    CJob names = NameJob(JobOperation::ENCRYPTNAME, "pw");
    ASSERT_EQ(Run(names), 0);
    const std::string header = ReadFile(src + "/[X].meta");
    // Encrypting contents after the names are encrypted must leave the name header unchanged.
    CJob encrypt = NameJob(JobOperation::ENCRYPT, "pw");
    ASSERT_EQ(Run(encrypt), 0);
    EXPECT_EQ(encrypt.status.error_files, 0) << encrypt.status.last_error;
    EXPECT_EQ(ReadFile(src + "/[X].meta"), header) << "a name header is never encrypted";

    // One name altered on disk, and one byte of another file's contents.
    const std::string name = Sealed(src, "secret_2") + ".txt";
    std::string altered = name;
    // Same one-character change as in the damaged-name test, so the name is sure to differ.
    altered[4] = altered[4] == 'Q' ? 'R' : 'Q';
    ASSERT_TRUE(IFileSystem::Default().Rename(src + "/" + name, src + "/" + altered).ok());
    const std::string flipped = src + "/" + Sealed(src, "secret_1") + ".txt";
    std::string contents = ReadFile(flipped);
    contents[contents.size() - 5] ^= 1;  // in the tag of its one chunk
    WriteFile(flipped, contents);
    const Tree before = Snapshot(src);

    // Even a job that stops at its first error checks everything.
    CJob check = NameJob(JobOperation::DECRYPT, "pw", CHECK_ONLY);
    // Stopping at the first error is turned on, yet the check below must still report both
    // failures.
    check.SetFlag(ABORT_ON_ERROR, true);
    // The result is not checked, since the failures may make the run report an error.
    Run(check);
    EXPECT_EQ(Snapshot(src), before) << "a check writes nothing";
    const Tree errors = Errors(check);
    // Exactly two failures: the altered name and the file whose contents were changed.
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& path : {src + "/" + altered, flipped}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(errors.count(path), 1u);
        EXPECT_NE(errors.at(path).find(path + ": damaged or altered (authentication failed)"),
                  std::string::npos)
            << errors.at(path);
    }

    // Under another password the names are not checked, and that is said.
    CJob other = NameJob(JobOperation::DECRYPT, "other", CHECK_ONLY);
    ASSERT_EQ(Run(other), 0);
    EXPECT_EQ(Snapshot(src), before);
    const Tree otherErrors = Errors(other);
    // The folder a, under the root header, gets an error entry saying its name was not checked
    // because of another password.
    ASSERT_EQ(otherErrors.count(src + "/" + Sealed(src, "a")), 1u);
    EXPECT_NE(otherErrors.at(src + "/" + Sealed(src, "a")).find("another password"),
              std::string::npos);
}

}  // namespace
}  // namespace kv::test
