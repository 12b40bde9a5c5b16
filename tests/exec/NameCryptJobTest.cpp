// ENCRYPTNAME and DECRYPTNAME jobs over real trees: the round trip with the
// header file of the source folder, odd and overlong names, a wrong password
// that renames nothing, header files that another password may not replace,
// names no header governs, conflicts, renamed source folders, the backup
// drive, and sources that are gone.

#include <errno.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "crypto/CryptoContext.h"
#include "crypto/NameCrypt.h"
#include "jobs/JobErrorLog.h"
#include "support/ExecutorFixture.h"

namespace kv::test {
namespace {

using Tree = std::map<std::string, std::string>;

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
        // The exact encrypted names these tests expect are the older
        // format's; the authenticated one has its own tests.
        job.flags |= ENCRYPT_FORMAT_1 | extraFlags;
        return job;
    }

    // The encrypted form of one name under "pw".
    static std::string Enc(const std::string& plain) {
        auto context = CCryptoContext::CreateWithCounter("pw", "", kNameCounterBlock);
        return *EncryptName(*context, plain);
    }

    // Gives folder a header of "pw", as an earlier ENCRYPTNAME run would.
    static void PutHeader(const std::string& folder) {
        auto context = CCryptoContext::CreateWithCounter("pw", "set", kNameCounterBlock);
        std::string headerPath;
        ASSERT_EQ(EnsureHeaderFile(IFileSystem::Default(), *context, folder, &headerPath),
                  HeaderOutcome::kReady);
    }

    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    // The failed items of the job's latest run: path -> message.
    Tree Errors(const CJob& job) {
        std::vector<JobErrorEntry> entries;
        EXPECT_TRUE(CJobErrorLog(IFileSystem::Default(), CJobErrorLog::PathFor(data, job.id))
                        .Load(&entries)
                        .ok());
        Tree errors;
        for (const JobErrorEntry& e : entries) errors[e.path] = e.message;
        return errors;
    }
};

TEST_F(NameJobs, EncryptThenDecryptGivesTheTreeBack) {
    const std::map<std::string, std::string> original = Snapshot(src);
    CJob encrypt = NameJob(JobOperation::ENCRYPTNAME, "pw");
    ASSERT_EQ(Run(encrypt), 0);
    EXPECT_EQ(encrypt.status.error_files, 0);
    EXPECT_EQ(encrypt.status.files, 4);
    EXPECT_EQ(encrypt.status.folders, 2);
    EXPECT_EQ(encrypt.status.processed, encrypt.status.total)
        << "the header the run writes is neither counted nor processed";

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
    ASSERT_EQ(encrypted.count("[X].meta"), 1u)
        << "the source folder keeps its name and gets a header";
    EXPECT_EQ(encrypted["[X].meta"].size(), 80u);
    encrypted.erase("[X].meta");
    EXPECT_EQ(encrypted, expected);

    // Running it again finds nothing to do.
    const std::string header = ReadFile(src + "/[X].meta");
    CJob again = NameJob(JobOperation::ENCRYPTNAME, "pw");
    again.id = "TESTJOB2";
    ASSERT_EQ(Run(again), 0);
    EXPECT_EQ(again.status.files, 0);
    EXPECT_EQ(again.status.error_files, 0);
    EXPECT_EQ(ReadFile(src + "/[X].meta"), header) << "the header stays as it was";

    CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "pw");
    decrypt.id = "TESTJOB3";
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_EQ(decrypt.status.error_files, 0) << decrypt.status.last_error;
    EXPECT_EQ(decrypt.status.processed, decrypt.status.total);
    std::map<std::string, std::string> restored = Snapshot(src);
    EXPECT_EQ(restored.erase("[X].meta"), 1u) << "the header stays after decryption";
    EXPECT_EQ(restored, original);
}

TEST_F(NameJobs, WrongPasswordRenamesNothingWhereAHeaderGoverns) {
    CJob encrypt = NameJob(JobOperation::ENCRYPTNAME, "pw");
    ASSERT_EQ(Run(encrypt), 0);
    const std::map<std::string, std::string> encrypted = Snapshot(src);

    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "abort on error" : "go on after errors");
        CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "wrong");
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

// Names whose dots a split at the last dot would lose or make undecryptable,
// names that are not UTF-8, and names near the length limit all come back
// byte for byte; a name whose encrypted form would pass 255 bytes fails with
// a text saying so and keeps its name.
TEST_F(NameJobs, EveryNameComesBackByteForByte) {
    const std::string odd = dir / "odd";
    const std::string fileLimit = std::string(186, 'm') + ".txt";  // 255 bytes encrypted
    const std::string wholeLimit(189, 'w');                        // 255 bytes encrypted
    const std::string fileTooLong = std::string(251, 'z') + ".txt";
    const std::string folderTooLong(190, 'f');
    const std::vector<std::string> files = {"a",
                                            "a.",
                                            "a..",
                                            "...",
                                            "..d",
                                            "...d",
                                            ".profile",
                                            ".tar.gz",
                                            "a.b.",
                                            "x. y",
                                            "report.final.pdf",
                                            "\xff\xfe.txt",
                                            "caf\xc3.\xa9",
                                            "line\nbreak",
                                            "[x]lower",
                                            fileLimit,
                                            wholeLimit,
                                            fileTooLong};
    const std::vector<std::string> folders = {"d.", "d..", "....", "..e", ".hidden", folderTooLong};
    for (const std::string& name : files) WriteFile(odd + "/" + name, name);
    for (const std::string& name : folders) WriteFile(odd + "/" + name + "/f.x", name);
    const Tree original = Snapshot(odd);

    CJob encrypt = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, {odd});
    encrypt.SetFlag(ABORT_ON_ERROR, false);
    ASSERT_EQ(Run(encrypt), 0);
    const std::string tooLong =
        "The encrypted name would be longer than 255 bytes, the most a file name may have; the "
        "item keeps its name. ";
    EXPECT_EQ(Errors(encrypt),
              (Tree{{odd + "/" + fileTooLong, tooLong + odd + "/" + fileTooLong},
                    {odd + "/" + folderTooLong, tooLong + odd + "/" + folderTooLong}}));
    std::vector<DirEntry> entries;
    ASSERT_TRUE(IFileSystem::Default().ListDirectory(odd, &entries).ok());
    std::set<std::string> left;
    for (const DirEntry& e : entries) {
        if (!e.name.starts_with("[X]")) left.insert(e.name);
    }
    EXPECT_EQ(left, (std::set<std::string>{fileTooLong, folderTooLong}))
        << "every other name is encrypted, none onto another's";
    EXPECT_TRUE(Exists(odd + "/[X].meta"));
    EXPECT_EQ(entries.size(), files.size() + folders.size() + 1);
    EXPECT_EQ(Enc(wholeLimit).size(), 255u);
    EXPECT_TRUE(Exists(odd + "/" + Enc(wholeLimit)));
    EXPECT_TRUE(Exists(odd + "/" + Enc(std::string(186, 'm')) + ".txt"));

    CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "pw", 0, {odd});
    decrypt.id = "TESTJOB2";
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_EQ(decrypt.status.error_files, 0) << decrypt.status.last_error;
    Tree restored = Snapshot(odd);
    EXPECT_EQ(restored.erase("[X].meta"), 1u);
    EXPECT_EQ(restored, original);
}

// Wherever names are encrypted a header goes with them, also for a selected
// file and when folders keep their names; names without one (encrypted
// elsewhere) are decrypted only when the job allows unverified names.
TEST_F(NameJobs, NamesAreDecryptedOnlyUnderAHeaderOrWhenAllowed) {
    struct Case {
        const char* label;
        std::vector<std::string> sources;
        bool renameFolders;
    };
    const Case cases[] = {
        {"a selected file", {src + "/report.final.pdf"}, true},
        {"folders keep their names", {src}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ++n;
        const Tree original = Snapshot(src);
        CJob encrypt = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, c.sources);
        encrypt.id = "ENC" + std::to_string(n);
        encrypt.SetFlag(RENAME_FOLDERS, c.renameFolders);
        ASSERT_EQ(Run(encrypt), 0);
        EXPECT_EQ(ReadFile(src + "/[X].meta").size(), 80u) << "the folder holding the names";
        EXPECT_TRUE(Exists(src + "/" + Enc("report.final") + ".pdf"));
        const Tree encrypted = Snapshot(src);

        CJob wrong = NameJob(JobOperation::DECRYPTNAME, "wrong", 0,
                             {src + "/" + Enc("report.final") + ".pdf"});
        wrong.id = "WRONG" + std::to_string(n);
        EXPECT_LT(Run(wrong), 0);
        EXPECT_EQ(Snapshot(src), encrypted);
        EXPECT_TRUE(Contains(wrong.status.last_error, src + "/[X].meta"))
            << wrong.status.last_error;

        CJob right = NameJob(JobOperation::DECRYPTNAME, "pw", 0, {src});
        right.id = "RIGHT" + std::to_string(n);
        right.SetFlag(RENAME_FOLDERS, c.renameFolders);
        ASSERT_EQ(Run(right), 0);
        EXPECT_EQ(right.status.error_files, 0) << right.status.last_error;
        Tree restored = Snapshot(src);
        restored.erase("[X].meta");
        EXPECT_EQ(restored, original);
        ASSERT_TRUE(IFileSystem::Default().RemoveFile(src + "/[X].meta").ok());
    }

    // Names encrypted elsewhere, with no header anywhere above them.
    const std::string foreign = dir / "foreign";
    WriteFile(foreign + "/" + Enc("a") + ".txt", "a");
    WriteFile(foreign + "/" + Enc("inner") + "/" + Enc("b"), "b");
    const Tree before = Snapshot(foreign);
    for (const char* password : {"wrong", "pw"}) {
        SCOPED_TRACE(password);
        CJob refused = NameJob(JobOperation::DECRYPTNAME, password, 0, {foreign});
        refused.id = std::string("REFUSED-") + password;
        refused.SetFlag(ABORT_ON_ERROR, false);
        ASSERT_EQ(Run(refused), 0);
        EXPECT_EQ(Snapshot(foreign), before) << "nothing renamed, whatever the password";
        const Tree errors = Errors(refused);
        EXPECT_EQ(errors.size(), 3u);
        for (const auto& [path, message] : errors) {
            EXPECT_EQ(message,
                      "No header file governs this folder, so the password cannot be checked; "
                      "such names are decrypted only when unverified names are allowed. " +
                          path);
        }
    }
    CJob allowed = NameJob(JobOperation::DECRYPTNAME, "pw", DECRYPT_UNVERIFIED_NAMES, {foreign});
    allowed.id = "ALLOWED";
    ASSERT_EQ(Run(allowed), 0);
    EXPECT_EQ(allowed.status.error_files, 0) << allowed.status.last_error;
    EXPECT_EQ(Snapshot(foreign), (Tree{{"a.txt", "a"}, {"inner", "d"}, {"inner/b", "b"}}));
}

// A header of one password governs names encrypted with it; a run with
// another password may neither replace it nor add names under it.
TEST_F(NameJobs, AnotherPasswordNeverEncryptsUnderAHeader) {
    const Tree original = Snapshot(src);
    CJob first = NameJob(JobOperation::ENCRYPTNAME, "pw");
    ASSERT_EQ(Run(first), 0);
    const std::string header = ReadFile(src + "/[X].meta");
    const std::string inner = src + "/" + Enc("sub.dir");
    WriteFile(src + "/later.txt", "later");
    WriteFile(inner + "/deep.txt", "deep");
    const Tree encrypted = Snapshot(src);

    struct Case {
        const char* label;
        std::vector<std::string> sources;
        uint32_t flags;
    };
    const Case cases[] = {
        {"the selected folder", {src}, 0},
        {"the selected folder, renamed too", {src}, RENAME_SOURCE_FOLDERS},
        {"a selected file", {src + "/later.txt"}, 0},
        {"a file further down", {inner + "/deep.txt"}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const bool abort : {true, false}) {
            CJob other = NameJob(JobOperation::ENCRYPTNAME, "other", c.flags, c.sources);
            other.id = "OTHER" + std::to_string(++n);
            other.SetFlag(ABORT_ON_ERROR, abort);
            const int code = Run(other);
            EXPECT_EQ(code < 0, abort);
            EXPECT_EQ(other.status.files + other.status.folders, 0);
            const Tree errors = Errors(other);
            EXPECT_FALSE(errors.empty());
            for (const auto& [path, message] : errors) {
                EXPECT_EQ(message, "The password does not match the header file " + src +
                                       "/[X].meta, which governs this folder; names under it "
                                       "are changed only with its password. " +
                                       path);
            }
            EXPECT_EQ(Snapshot(src), encrypted);
            EXPECT_FALSE(Exists(dir / "[X].meta")) << "no header beside the selected folder";
        }
    }
    EXPECT_EQ(ReadFile(src + "/[X].meta"), header);

    // The first password still opens every name, the new ones included.
    CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "pw");
    decrypt.id = "DECRYPT";
    ASSERT_EQ(Run(decrypt), 0);
    EXPECT_EQ(decrypt.status.error_files, 0) << decrypt.status.last_error;
    Tree restored = Snapshot(src);
    restored.erase("[X].meta");
    Tree expected = original;
    expected["later.txt"] = "later";
    expected["sub.dir/deep.txt"] = "deep";
    EXPECT_EQ(restored, expected);
}

// A taken name is skipped, or replaced by a numbered variant of the plain
// name that is then encrypted: every encrypted name decrypts to a real name.
TEST_F(NameJobs, TakenNamesAreSkippedOrGetAFreeVariantOfThePlainName) {
    struct Case {
        const char* label;
        JobOperation operation;
        bool resolve;
        Tree before;
        Tree after;
    };
    const std::string a = Enc("a") + ".txt";
    const Case cases[] = {
        {"encrypt, skip",
         JobOperation::ENCRYPTNAME,
         false,
         {{"a.txt", "new"}, {a, "old"}},
         {{"a.txt", "new"}, {a, "old"}}},
        // "a - (1)" is taken as a plain name: its own encryption would meet it.
        {"encrypt, resolve",
         JobOperation::ENCRYPTNAME,
         true,
         {{"a.txt", "new"}, {a, "old"}, {"a - (1).txt", "one"}},
         {{Enc("a - (2)") + ".txt", "new"}, {a, "old"}, {Enc("a - (1)") + ".txt", "one"}}},
        {"decrypt, skip",
         JobOperation::DECRYPTNAME,
         false,
         {{"a.txt", "plain"}, {a, "encrypted"}},
         {{"a.txt", "plain"}, {a, "encrypted"}}},
        // "a - (1)" is taken in encrypted form: decrypting it later would meet it.
        {"decrypt, resolve",
         JobOperation::DECRYPTNAME,
         true,
         {{"a.txt", "plain"}, {a, "encrypted"}, {Enc("a - (1)") + ".txt/f", "folder"}},
         {{"a.txt", "plain"},
          {"a - (2).txt", "encrypted"},
          {Enc("a - (1)") + ".txt", "d"},
          {Enc("a - (1)") + ".txt/f", "folder"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = dir / ("case" + std::to_string(++n));
        for (const auto& [name, contents] : c.before) WriteFile(folder + "/" + name, contents);
        if (c.operation == JobOperation::DECRYPTNAME) PutHeader(folder);
        CJob job =
            NameJob(c.operation, "pw", c.resolve ? uint32_t{RESOLVE_CONFLICTS} : 0u, {folder});
        job.id = "CASE" + std::to_string(n);
        job.SetFlag(RENAME_FOLDERS, false);
        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(job.status.error_files, 0) << job.status.last_error;
        Tree after = Snapshot(folder);
        EXPECT_EQ(after.erase("[X].meta"), 1u);
        EXPECT_EQ(after, c.after);
    }

    // What the resolving encryption gave decrypts name by name.
    CJob decrypt = NameJob(JobOperation::DECRYPTNAME, "pw", 0, {dir / "case2"});
    decrypt.id = "DECRYPT";
    ASSERT_EQ(Run(decrypt), 0);
    Tree after = Snapshot(dir / "case2");
    after.erase("[X].meta");
    EXPECT_EQ(after, (Tree{{"a.txt", "old"}, {"a - (1).txt", "one"}, {"a - (2).txt", "new"}}));
}

TEST_F(NameJobs, SourceFoldersAndTheBackupDrive) {
    volumeTable =
        std::make_unique<FixedVolumeTable>(std::vector<std::string>{dir / "vol", dir / "bak"});
    WriteFile(dir / "vol/p/x.txt", "main");
    WriteFile(dir / "vol/p/inner/y.txt", "main");
    WriteFile(dir / "bak/p/x.txt", "backup");
    WriteFile(dir / "bak/p/inner/y.txt", "backup");

    CJob job = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, {dir / "vol/p"});
    job.backup = dir / "bak";
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(dir / "vol/p/" + Enc("x") + ".txt"), "main");
    EXPECT_EQ(ReadFile(dir / "bak/p/" + Enc("x") + ".txt"), "backup");
    // Backup folders keep their names; the files in them follow.
    EXPECT_TRUE(Exists(dir / "vol/p/" + Enc("inner")));
    EXPECT_EQ(ReadFile(dir / "bak/p/inner/" + Enc("y") + ".txt"), "backup");
    EXPECT_EQ(ReadFile(dir / "bak/p/[X].meta"), ReadFile(dir / "vol/p/[X].meta"));

    // With RENAME_SOURCE_FOLDERS the selected folder is renamed as well, and
    // the header goes beside it, where its encrypted name lies.
    WriteFile(dir / "vol/q/z.txt", "z");
    CJob renamed = NameJob(JobOperation::ENCRYPTNAME, "pw", RENAME_SOURCE_FOLDERS, {dir / "vol/q"});
    renamed.id = "TESTJOB2";
    ASSERT_EQ(Run(renamed), 0);
    EXPECT_EQ(ReadFile(dir / "vol/" + Enc("q") + "/" + Enc("z") + ".txt"), "z");
    EXPECT_FALSE(Exists(dir / "vol/" + Enc("q") + "/[X].meta"));
    EXPECT_EQ(ReadFile(dir / "vol/[X].meta").size(), 80u);

    // A copy on the backup drive gets the very name the original got after
    // its conflict was resolved; a name taken there is never overwritten.
    WriteFile(dir / "vol/r/a.txt", "main");
    WriteFile(dir / "vol/r/" + Enc("a") + ".txt", "main, older");
    WriteFile(dir / "vol/r/b.txt", "main b");
    WriteFile(dir / "bak/r/a.txt", "backup");
    WriteFile(dir / "bak/r/b.txt", "backup b");
    WriteFile(dir / "bak/r/" + Enc("b") + ".txt", "backup, other");
    CJob resolving = NameJob(JobOperation::ENCRYPTNAME, "pw", RESOLVE_CONFLICTS, {dir / "vol/r"});
    resolving.id = "TESTJOB3";
    resolving.backup = dir / "bak";
    ASSERT_EQ(Run(resolving), 0);
    EXPECT_EQ(ReadFile(dir / "vol/r/" + Enc("a - (1)") + ".txt"), "main");
    EXPECT_EQ(ReadFile(dir / "bak/r/" + Enc("a - (1)") + ".txt"), "backup");
    EXPECT_EQ(ReadFile(dir / "vol/r/" + Enc("b") + ".txt"), "main b");
    EXPECT_EQ(ReadFile(dir / "bak/r/b.txt"), "backup b");
    EXPECT_EQ(ReadFile(dir / "bak/r/" + Enc("b") + ".txt"), "backup, other");
}

// A source that is gone was renamed only when a resumed run finds it under
// its planned name; everywhere else it is an error, also when it vanishes
// between its lookup and its move.
TEST_F(NameJobs, MissingSourcesFailUnlessAResumedRunHadRenamedThem) {
    // A fresh run: the planned name exists, but that file was never ours.
    const std::string fresh = src + "/fresh";
    WriteFile(fresh + "/" + Enc("gone") + ".txt", "taken");
    CJob gone = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, {fresh + "/gone.txt"});
    gone.id = "GONE";
    ASSERT_EQ(Run(gone), -1);
    EXPECT_EQ(gone.status.files, 0);
    EXPECT_EQ(gone.status.last_error, "No such file or directory " + fresh + "/gone.txt");

    const std::string vanishing = src + "/vanishing";
    WriteFile(vanishing + "/x.txt", "x");
    fs.Fail(FsCall::kRename, Enc("x"), ENOENT);
    CJob vanished = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, {vanishing});
    vanished.id = "VANISHED";
    ASSERT_EQ(Run(vanished), -1);
    fs.Reset();
    EXPECT_EQ(vanished.status.files, 0);
    EXPECT_EQ(vanished.status.last_error, "No such file or directory " + vanishing + "/x.txt");

    // A resumed run: stop after the header and the first rename, then let
    // one file be renamed behind the job's back (as the killed run did) and
    // another vanish.
    const std::string p = src + "/p";
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) WriteFile(p + "/" + f, f);
    CJob job = NameJob(JobOperation::ENCRYPTNAME, "pw", 0, {p});
    job.SetFlag(ABORT_ON_ERROR, false);
    fs.OnRemovals(2, [&] { running->RequestStop(); });
    ASSERT_EQ(Run(job), -3);
    fs.Reset();
    std::vector<std::string> plain;
    for (const auto& [name, contents] : Snapshot(p)) {
        if (!name.starts_with("[X]")) plain.push_back(name);
    }
    ASSERT_EQ(plain.size(), 2u);
    const std::string renamed = plain[0], lost = plain[1];
    const std::string renamedTo = Enc(renamed.substr(0, 1)) + ".txt";
    ASSERT_TRUE(IFileSystem::Default().Rename(p + "/" + renamed, p + "/" + renamedTo).ok());
    ASSERT_TRUE(IFileSystem::Default().RemoveFile(p + "/" + lost).ok());

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(job.status.files, 2);
    EXPECT_EQ(job.status.error_files, 1);
    EXPECT_EQ(Errors(job), (Tree{{p + "/" + lost, "No such file or directory " + p + "/" + lost}}));
    EXPECT_EQ(ReadFile(p + "/" + renamedTo), renamed);
    EXPECT_EQ(Snapshot(p).size(), 3u);
}

TEST_F(NameJobs, AJobWithoutPasswordFails) {
    const Tree original = Snapshot(src);
    CJob job = NameJob(JobOperation::ENCRYPTNAME, "");
    EXPECT_LT(Run(job), 0);
    EXPECT_EQ(Snapshot(src), original);
}

}  // namespace
}  // namespace kv::test
