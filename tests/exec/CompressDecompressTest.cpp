// COMPRESS and DECOMPRESS over real trees: one archive per folder at the
// chosen level, numbered names and splits, archives read back by unzip and
// Python's zipfile, extraction of the shared real-world archives, entries
// that try to leave the target folder, damaged archives, and a pause or a
// kill inside an extraction.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "archive/ZipFile.h"
#include "exec/DecompressOperation.h"
#include "jobs/JobErrorLog.h"
#include "platform/Path.h"
#include "support/ExecutorFixture.h"
#include "support/Shell.h"

namespace kv::test {
namespace {

using Compress = ExecutorFixture;
using Decompress = ExecutorFixture;

// Writes and runs a Python script with the given arguments.
int Python(const std::string& folder, const std::string& script,
           const std::vector<std::string>& args, std::string* out) {
    const std::string file = folder + "/script.py";
    WriteFile(file, script);
    std::string command = "python3 " + Quote(file);
    for (const std::string& a : args) command += " " + Quote(a);
    return Shell(command, out);
}

// Lists an archive's entries with Python's zipfile, one per line, sorted,
// after checking that every entry has the UTF-8 flag (bit 11) and that the
// time of every entry equals the local modification time of the file it was
// made from (two-second steps); prints "BAD ..." lines otherwise.
constexpr char kListScript[] = R"PY(
import os, sys, time, zipfile
archive, root = sys.argv[1], sys.argv[2]
names = []
with zipfile.ZipFile(archive) as z:
    for info in z.infolist():
        names.append(info.filename)
        if not info.flag_bits & 0x800:
            print("BAD flag", info.filename)
        source = os.path.join(root, info.filename)
        t = time.localtime(os.stat(source).st_mtime)
        expected = t[:5] + (t[5] // 2 * 2,)
        if info.date_time != expected:
            print("BAD time", info.filename, info.date_time, expected)
for n in sorted(names):
    print(n)
)PY";

std::string ListArchive(const std::string& work, const std::string& archive,
                        const std::string& root) {
    std::string out;
    EXPECT_EQ(Python(work, kListScript, {archive, root}, &out), 0) << out;
    return out;
}

void WriteRandomFile(const std::string& path, size_t size, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    WriteFile(path, data);
}

// Paths below root whose name starts with the temporary-file prefix.
std::vector<std::string> TempFiles(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& [rel, _] : Snapshot(root)) {
        if (std::filesystem::path(rel).filename().string().rfind(".kestrovane-", 0) == 0)
            found.push_back(rel);
    }
    return found;
}

void MakeSampleTree(const std::string& s) {
    WriteFile(s + "/A/a1.txt", "alpha one");
    WriteFile(s + "/A/sub/a2.txt", std::string(5000, 'a'));
    MakeDirs(s + "/A/empty");
    WriteFile(s + "/A/ünï.txt", "");
    WriteFile(s + "/B/b.txt", "bravo");
    WriteFile(s + "/x", "0123456789");
}

TEST_F(Compress, OneArchivePerFolderAtLevelOneWithAndWithoutRootFolder) {
    struct Case {
        const char* name;
        bool rootFolder;
        const char* aEntries;
        const char* bEntries;
        int folders;
    };
    const Case cases[] = {
        {"with root", true, "A/\nA/a1.txt\nA/empty/\nA/sub/\nA/sub/a2.txt\nA/ünï.txt\n",
         "B/\nB/b.txt\n", 4},
        {"without root", false, "a1.txt\nempty/\nsub/\nsub/a2.txt\nünï.txt\n", "b.txt\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string s = dir / (std::string(c.name) + "/S");
        MakeSampleTree(s);
        CJob job = MakeJob(JobOperation::COMPRESS, {s});
        job.id = c.rootFolder ? "C1" : "C2";
        job.SetFlag(ARCHIVE_ROOT_FOLDER, c.rootFolder);

        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_EQ(job.status.skipped_bytes, 10);  // x lies above the archive level
        EXPECT_EQ(job.status.files, 4);
        EXPECT_EQ(job.status.folders, c.folders);
        EXPECT_EQ(job.status.transferred_bytes, 9 + 5000 + 5);
        EXPECT_EQ(job.status.last_zip_file, "");
        const std::string rootA = c.rootFolder ? s : s + "/A";
        const std::string rootB = c.rootFolder ? s : s + "/B";
        EXPECT_EQ(ListArchive(dir.path(), s + "/A.zip", rootA), c.aEntries);
        EXPECT_EQ(ListArchive(dir.path(), s + "/B.zip", rootB), c.bEntries);
        std::string out;
        EXPECT_EQ(Shell("unzip -tq " + Quote(s + "/A.zip"), &out), 0) << out;
        EXPECT_FALSE(Exists(s + "/x.zip"));
    }
}

TEST_F(Compress, LevelZeroMakesTheSelectedFolderOneArchiveBesideIt) {
    const std::string s = src + "/S";
    MakeSampleTree(s);
    CJob job = MakeJob(JobOperation::COMPRESS, {s});
    job.from_level = 0;

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(job.status.skipped_bytes, 0);
    EXPECT_EQ(ListArchive(dir.path(), src + "/S.zip", src),
              "S/\nS/A/\nS/A/a1.txt\nS/A/empty/\nS/A/sub/\nS/A/sub/a2.txt\nS/A/ünï.txt\nS/B/\nS/B/"
              "b.txt\nS/x\n");
}

TEST_F(Compress, TakenNameIsNumberedSplitPartsFollowAndExtractIntoOneRootFolder) {
    const std::string s = src + "/S";
    // Five incompressible files of 3 MiB: the size is checked once 10 MiB
    // went in, so the fifth file starts the next part.
    for (int i = 0; i < 5; ++i) WriteRandomFile(s + "/A/f" + std::to_string(i), 3 << 20, i + 1);
    WriteFile(s + "/A.zip", "an older archive");
    std::map<std::string, std::string> original = Snapshot(s + "/A");
    CJob job = MakeJob(JobOperation::COMPRESS, {s});
    job.archive_size = 1;
    job.SetFlag(ARCHIVE_ROOT_FOLDER, false);

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(ReadFile(s + "/A.zip"), "an older archive");
    ASSERT_TRUE(Exists(s + "/A-(1).zip"));
    ASSERT_TRUE(Exists(s + "/A-(2).zip"));
    EXPECT_FALSE(Exists(s + "/A-(3).zip"));
    std::string out;
    EXPECT_EQ(Shell("unzip -tq " + Quote(s + "/A-(1).zip"), &out), 0) << out;
    EXPECT_EQ(Shell("unzip -tq " + Quote(s + "/A-(2).zip"), &out), 0) << out;

    // Both parts, moved to a folder of their own, extract into one folder A.
    const std::string parts = dir / "parts";
    MakeDirs(parts);
    std::filesystem::rename(s + "/A-(1).zip", parts + "/A-(1).zip");
    std::filesystem::rename(s + "/A-(2).zip", parts + "/A-(2).zip");
    CJob extract = MakeJob(JobOperation::DECOMPRESS, {parts});
    extract.id = "X1";
    extract.SetFlag(EXTRACT_ROOT_FOLDER, true);
    ASSERT_EQ(Run(extract), 0) << extract.status.last_error;
    EXPECT_EQ(Snapshot(parts + "/A"), original);
    EXPECT_EQ(extract.status.files, 2);
}

// The traditional cipher, on request (AES entries: ZipAesJobTest.cpp).
TEST_F(Compress, EncryptedArchiveOpensWithThePasswordOnly) {
    const std::string s = src + "/S";
    MakeSampleTree(s);
    CJob job = MakeJob(JobOperation::COMPRESS, {s});
    job.password = "pässwörd";
    job.SetFlag(ZIP_TRADITIONAL_ENCRYPTION, true);

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    std::string out;
    EXPECT_EQ(Shell("unzip -tq -P " + Quote(job.password) + " " + Quote(s + "/A.zip"), &out), 0)
        << out;
    EXPECT_NE(Shell("unzip -tq -P wrong " + Quote(s + "/A.zip"), &out), 0) << out;

    struct Case {
        const char* name;
        const char* password;
        int code;
    };
    const Case cases[] = {{"right", "pässwörd", 0}, {"wrong", "wrong", -22}, {"none", "", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / c.name;
        MakeDirs(folder);
        std::filesystem::copy_file(s + "/A.zip", folder + "/A.zip");
        CJob extract = MakeJob(JobOperation::DECOMPRESS, {folder});
        extract.id = std::string("X-") + c.name;
        extract.password = c.password;
        EXPECT_EQ(Run(extract), c.code);
        if (c.code == 0) {
            EXPECT_EQ(Snapshot(folder + "/A"), Snapshot(s + "/A"));
        } else {
            EXPECT_FALSE(Exists(folder + "/A/a1.txt"));
            EXPECT_NE(extract.status.last_error.find("A.zip"), std::string::npos);
        }
        EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
    }
}

// A run that ends in the middle of a folder leaves the archive closed; the
// next run adds to it, makes it anew when it is gone, and goes on in the next
// numbered part when it cannot be read any more.
TEST_F(Compress, InterruptedRunAddsToTheArchiveOnResume) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> between;
        const char* archive;
        const char* entries;
    };
    const Case cases[] = {
        {"archive kept", [](const std::string&) {}, "A.zip",
         "f0\nf1\nsub/\nsub/deeper/\nsub/deeper/f3\nsub/f2\n"},
        {"archive removed", [](const std::string& a) { std::filesystem::remove(a); }, "A.zip",
         "sub/deeper/\nsub/deeper/f3\nsub/f2\n"},
        {"archive damaged", [](const std::string& a) { WriteFile(a, "no longer a zip"); },
         "A-(1).zip", "sub/deeper/\nsub/deeper/f3\nsub/f2\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string s = dir / ("case" + std::to_string(n) + "/S");
        // Files come before sub-folders, so f0 and f1 are in before sub/f2 fails.
        WriteFile(s + "/A/f0", std::string(100, 'a'));
        WriteFile(s + "/A/f1", std::string(100, 'b'));
        WriteFile(s + "/A/sub/f2", std::string(100, 'c'));
        WriteFile(s + "/A/sub/deeper/f3", std::string(100, 'd'));
        CJob job = MakeJob(JobOperation::COMPRESS, {s});
        job.id = "R" + std::to_string(n++);
        job.SetFlag(ARCHIVE_ROOT_FOLDER, false);
        fs.Fail(FsCall::kOpenRead, "/A/sub/f2", EACCES);

        ASSERT_LT(Run(job), 0);  // ABORT_ON_ERROR ends the run at f2
        EXPECT_EQ(job.status.last_zip_file, s + "/A.zip");
        fs.Reset();
        c.between(s + "/A.zip");
        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(ListArchive(dir.path(), s + "/" + c.archive, s + "/A"), c.entries);
        std::string out;
        EXPECT_EQ(Shell("unzip -tq " + Quote(s + "/" + c.archive), &out), 0) << out;
    }
}

// Lists the entries of every archive given, one per line, sorted; an entry
// in two parts shows twice.
constexpr char kPartsScript[] = R"PY(
import sys, zipfile
names = []
for archive in sys.argv[1:]:
    with zipfile.ZipFile(archive) as z:
        names += z.namelist()
for n in sorted(names):
    print(n)
)PY";

// The archive parts beside folder A in s, by name.
std::vector<std::string> ArchiveParts(const std::string& s) {
    std::vector<std::string> parts;
    for (const auto& entry : std::filesystem::directory_iterator(s)) {
        const std::string name = entry.path().filename().string();
        if (name == "A.zip" || name.rfind("A-(", 0) == 0) parts.push_back(entry.path().string());
    }
    std::sort(parts.begin(), parts.end());
    return parts;
}

// Runs killed with SIGKILL while a part is open, once or several times in a
// row, and resumed: every file ends in exactly one part, every part reads
// back whole, and no temporary file is left. A part is named only once it is
// closed, so a kill never leaves an unreadable archive under a part's name,
// and the files of the lost part are written again.
TEST_F(Compress, KilledRunsLeaveEveryFileInExactlyOneReadablePart) {
    // The child must work in this test's folder, so it is forked.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        std::vector<int> killAtWrite;  // one killed run for each, in order
        bool pausedFirst;              // a first run ends early with A.zip closed
    };
    // Each file of 3 MiB takes about 50 writes; the first part holds four.
    const Case cases[] = {
        {"in the first part", {20}, false},
        {"in the last file of the first part", {190}, false},
        {"in the second part", {230}, false},
        {"twice in the first part", {60, 60}, false},
        {"in each part in turn", {120, 250}, false},
        {"while adding to a paused part", {30}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string s = dir / ("kill" + std::to_string(n) + "/S");
        for (int i = 0; i < 5; ++i) WriteRandomFile(s + "/A/f" + std::to_string(i), 3 << 20, i + 1);
        WriteFile(s + "/A/sub/g", "gee");
        CJob job = MakeJob(JobOperation::COMPRESS, {s});
        job.id = "K" + std::to_string(n++);
        job.archive_size = 1;
        job.SetFlag(ARCHIVE_ROOT_FOLDER, false);

        if (c.pausedFirst) {
            fs.Fail(FsCall::kOpenRead, "/A/f2", EACCES);
            ASSERT_LT(Run(job), 0);  // ABORT_ON_ERROR ends the run at f2
            fs.Reset();
            ASSERT_TRUE(Exists(s + "/A.zip"));
        }
        for (int killAt : c.killAtWrite) {
            fs.OnWrites(s, killAt, [] { std::raise(SIGKILL); });
            EXPECT_EXIT(Run(job), testing::KilledBySignal(SIGKILL), "");
            fs.Reset();
            EXPECT_EQ(TempFiles(s), std::vector<std::string>{});
            std::string out;
            for (const std::string& part : ArchiveParts(s))
                EXPECT_EQ(Shell("unzip -tq " + Quote(part), &out), 0) << part << "\n" << out;
        }
        ASSERT_EQ(Run(job), 0) << job.status.last_error;

        const std::vector<std::string> parts = ArchiveParts(s);
        ASSERT_GE(parts.size(), 2u);
        std::string out;
        for (const std::string& part : parts)
            EXPECT_EQ(Shell("unzip -tq " + Quote(part), &out), 0) << part << "\n" << out;
        EXPECT_EQ(Python(dir.path(), kPartsScript, parts, &out), 0) << out;
        EXPECT_EQ(out, "f0\nf1\nf2\nf3\nf4\nsub/\nsub/g\n");
        EXPECT_EQ(TempFiles(s), std::vector<std::string>{});
        EXPECT_EQ(job.status.files, 6);
        EXPECT_EQ(job.status.folders, 1);
        EXPECT_EQ(job.status.error_files, 0);
    }
}

// Every entry of the archives given as "<name> <size>", one per line, sorted
// (an entry in two parts, or twice in one, shows twice), after each archive
// was read back whole with its CRCs checked.
constexpr char kEntrySizesScript[] = R"PY(
import sys, zipfile
lines = []
for archive in sys.argv[1:]:
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        if bad is not None:
            print("BAD", archive, bad)
        lines += ["%s %d" % (i.filename, i.file_size) for i in z.infolist()]
for line in sorted(lines):
    print(line)
)PY";

std::string PartEntries(const std::string& work, const std::string& s) {
    std::string out;
    const std::vector<std::string> parts = ArchiveParts(s);
    if (parts.empty()) return out;
    EXPECT_EQ(Python(work, kEntrySizesScript, parts, &out), 0) << out;
    return out;
}

// Runs action at the n-th write from now to a file whose path contains
// pathPart (the file system's own count goes on over the test).
void AtWrite(FaultyFileSystem& fs, const std::string& pathPart, int n,
             std::function<void()> action) {
    auto count = std::make_shared<int>(0);
    fs.OnWrites(pathPart, 1, [count, n, action] {
        if (++*count == n) action();
    });
}

// A part that cannot be written (the disk fills while a file goes in, or when
// the part is closed or named) is given up whole: the run ends with the
// system's reason, none of its files counts as done, and the resumed run
// writes them again (also after a kill in between), so in the end every
// file is in exactly one entry and the counters say so.
TEST_F(Compress, APartThatCannotBeWrittenIsWrittenAgainWhenTheJobResumes) {
    // A killed run must work in this test's folder, so it is forked.
    GTEST_FLAG_SET(death_test_style, "fast");
    using Fault = std::function<void(FaultyFileSystem&, const std::string&)>;
    // The disk fills after `writes` writes to the parts.
    auto fullAfter = [](int writes) -> Fault {
        return [writes](FaultyFileSystem& fs, const std::string& s) {
            AtWrite(fs, s, writes, [&fs, s] { fs.Fail(FsCall::kWrite, s, ENOSPC); });
        };
    };
    struct Case {
        const char* name;
        Fault fault;
        const char* error;  // the run's error, up to the part's name
        const char* part;   // the part given up
        int filesDone;      // files in the parts named before
        bool abortOnError;
        int killAtWrite;  // a run killed at this write comes next; 0: none
    };
    // Each file of 3 MiB takes about 50 writes; the first part holds four.
    const Case cases[] = {
        {"a write of the first part", fullAfter(60), "Cannot write to the archive ", "A.zip", 0,
         true, 0},
        {"a write of the second part", fullAfter(230), "Cannot write to the archive ", "A-(1).zip",
         4, true, 0},
        {"closing the first part, going on after errors",
         [](FaultyFileSystem& fs, const std::string&) {
             fs.Fail(FsCall::kClose, "/.kestrovane-zip-", ENOSPC);
         },
         "Cannot write to the archive ", "A.zip", 0, false, 0},
        {"naming the first part",
         [](FaultyFileSystem& fs, const std::string& s) {
             fs.Fail(FsCall::kRename, s + "/A.zip", ENOSPC);
         },
         "Cannot give the archive its name ", "A.zip", 0, true, 0},
        {"a write of the first part, then a kill in it", fullAfter(60),
         "Cannot write to the archive ", "A.zip", 0, true, 100},
        {"naming the first part, then a kill in the second",
         [](FaultyFileSystem& fs, const std::string& s) {
             fs.Fail(FsCall::kRename, s + "/A.zip", ENOSPC);
         },
         "Cannot give the archive its name ", "A.zip", 0, true, 230},
    };
    const std::string file = " 3145728\n";
    const std::string all =
        "f0" + file + "f1" + file + "f2" + file + "f3" + file + "f4" + file + "sub/ 0\nsub/g 3\n";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string s = dir / ("full" + std::to_string(n) + "/S");
        for (int i = 0; i < 5; ++i) WriteRandomFile(s + "/A/f" + std::to_string(i), 3 << 20, i + 1);
        WriteFile(s + "/A/sub/g", "gee");
        CJob job = MakeJob(JobOperation::COMPRESS, {s});
        job.id = "F" + std::to_string(n++);
        job.archive_size = 1;
        job.SetFlag(ARCHIVE_ROOT_FOLDER, false);
        job.SetFlag(ABORT_ON_ERROR, c.abortOnError);

        c.fault(fs, s);
        EXPECT_LT(Run(job), 0);
        fs.Reset();
        const std::string error = c.error + s + "/" + c.part + ": No space left on device";
        EXPECT_EQ(job.status.last_error, error);
        const std::vector<JobErrorEntry> errors = ErrorEntries(data, job);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message, error);
        EXPECT_EQ(job.status.files, c.filesDone);
        EXPECT_EQ(job.status.transferred_bytes, int64_t{c.filesDone} * (3 << 20));
        EXPECT_EQ(job.status.error_files, 0);
        std::string done;
        for (int i = 0; i < c.filesDone; ++i) done += "f" + std::to_string(i) + file;
        EXPECT_EQ(PartEntries(dir.path(), s), done);

        if (c.killAtWrite > 0) {
            AtWrite(fs, s, c.killAtWrite, [] { std::raise(SIGKILL); });
            EXPECT_EXIT(Run(job), testing::KilledBySignal(SIGKILL), "");
            fs.Reset();
        }
        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(PartEntries(dir.path(), s), all);
        EXPECT_EQ(job.status.files, 6);
        EXPECT_EQ(job.status.folders, 1);
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_EQ(job.status.processed, job.status.total);
        EXPECT_EQ(TempFiles(s), std::vector<std::string>{});
    }
}

// The entries an archive of root (without its root folder) holds, as
// kEntrySizesScript lists them.
std::string TreeEntries(const std::string& root) {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        lines.push_back(entry.is_directory() ? name + "/ 0"
                                             : name + " " + std::to_string(entry.file_size()));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// A file whose read fails leaves no entry behind, not even a cut-off one: its
// part holds the other files and reads back whole. A run that aborts on the
// error adds the file once when it resumes; one that goes on counts it as a
// failed item with its own error entry.
TEST_F(Compress, AFileWhoseReadFailsLeavesNoEntry) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> files;  // of 1 MiB: random bytes
        const char* failing;
        bool midFile;  // the read fails after the first block went in
        bool abortOnError;
        const char* entries;  // after the failed run
    };
    // Files come before sub-folders, so the order of the entries is known
    // up to the names within a folder.
    const std::vector<std::pair<std::string, int>> tree = {
        {"f0", 100}, {"f1", 100}, {"sub/f2", 1 << 20}, {"sub/deeper/f3", 100}};
    const std::vector<std::pair<std::string, int>> bigFirst = {{"f0", 1 << 20}, {"sub/f1", 100}};
    const Case cases[] = {
        {"the first entry, at its first read", bigFirst, "f0", false, true, ""},
        {"a later file, at its first read", tree, "sub/f2", false, true,
         "f0 100\nf1 100\nsub/ 0\n"},
        {"a later file, in the middle", tree, "sub/f2", true, true, "f0 100\nf1 100\nsub/ 0\n"},
        {"a later file, in the middle, going on", tree, "sub/f2", true, false,
         "f0 100\nf1 100\nsub/ 0\nsub/deeper/ 0\nsub/deeper/f3 100\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string s = dir / ("read" + std::to_string(n) + "/S");
        for (const auto& [name, size] : c.files) {
            if (size == 1 << 20)
                WriteRandomFile(s + "/A/" + name, size, 7);
            else
                WriteFile(s + "/A/" + name, std::string(size, 'x'));
        }
        CJob job = MakeJob(JobOperation::COMPRESS, {s});
        job.id = "READ" + std::to_string(n++);
        job.SetFlag(ARCHIVE_ROOT_FOLDER, false);
        job.SetFlag(ABORT_ON_ERROR, c.abortOnError);
        const std::string failing = s + "/A/" + c.failing;
        if (c.midFile) {
            // The first block's first writes to the archive come before its
            // second read.
            AtWrite(fs, s, 2, [this, failing] { fs.Fail(FsCall::kRead, failing, EIO); });
        } else {
            fs.Fail(FsCall::kRead, failing, EIO);
        }

        const int code = Run(job);
        fs.Reset();
        EXPECT_EQ(PartEntries(dir.path(), s), c.entries);
        const std::vector<JobErrorEntry> errors = ErrorEntries(data, job);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].path, failing);
        EXPECT_EQ(errors[0].message, "Input/output error " + failing);
        const int files = static_cast<int>(c.files.size());
        if (!c.abortOnError) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(job.status.files, files - 1);
            EXPECT_EQ(job.status.error_files, 1);
            continue;
        }
        EXPECT_LT(code, 0);
        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(PartEntries(dir.path(), s), TreeEntries(s + "/A"));
        EXPECT_EQ(job.status.files, files);
        EXPECT_EQ(job.status.error_files, 0);
    }
}

TEST_F(Compress, AFolderWhoseArchiveCannotBeMadeFailsOnce) {
    const std::string s = src + "/S";
    WriteFile(s + "/A/f", "x");
    WriteFile(s + "/A/g", "y");
    MakeDirs(s + "/A.zip");  // a folder holds the archive's name...
    for (int i = 1; i <= 1000; ++i)
        MakeDirs(s + "/A-(" + std::to_string(i) + ").zip");  // ...and every numbered one
    CJob job = MakeJob(JobOperation::COMPRESS, {s});
    EXPECT_LT(Run(job), 0);
    EXPECT_NE(job.status.last_error.find("A.zip"), std::string::npos) << job.status.last_error;

    CJob goOn = MakeJob(JobOperation::COMPRESS, {s});
    goOn.id = "GOON";
    goOn.SetFlag(ABORT_ON_ERROR, false);
    EXPECT_EQ(Run(goOn), 0);
    EXPECT_EQ(goOn.status.error_files, 1);
    EXPECT_EQ(goOn.status.files, 0);
}

TEST_F(Compress, LinksAndFilesAboveTheLevelAreSkipped) {
    const std::string s = src + "/S";
    WriteFile(s + "/A/real", "data");
    WriteFile(src + "/single", "file");
    std::filesystem::create_symlink("/etc/hostname", s + "/A/link");
    CJob job = MakeJob(JobOperation::COMPRESS, {src + "/single", s});
    job.SetFlag(ARCHIVE_ROOT_FOLDER, false);

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    // The selected file itself, and the link's own size.
    EXPECT_EQ(job.status.skipped_bytes,
              4 + static_cast<int64_t>(std::string("/etc/hostname").size()));
    EXPECT_EQ(job.status.skipped_bytes + job.status.transferred_bytes, job.status.total_bytes);
    EXPECT_EQ(ListArchive(dir.path(), s + "/A.zip", s + "/A"), "real\n");
}

// Only a name that is UTF-8 is flagged as UTF-8 (general purpose bit 11 of
// the first local header); other readers would reject the whole archive.
TEST_F(Compress, OnlyUtf8NamesCarryTheUtf8Flag) {
    const std::string s = src + "/S";
    WriteFile(s + "/A/gr\xc3\xbc\xc3\x9f.txt", "utf-8");
    WriteFile(s + "/B/latin\xfc.txt", "latin-1");
    CJob job = MakeJob(JobOperation::COMPRESS, {s});
    job.SetFlag(ARCHIVE_ROOT_FOLDER, false);
    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    for (const auto& [archive, utf8] : {std::pair{"A.zip", true}, std::pair{"B.zip", false}}) {
        SCOPED_TRACE(archive);
        const std::string bytes = ReadFile(s + "/" + archive);
        ASSERT_GT(bytes.size(), 8u);
        ASSERT_EQ(bytes.substr(0, 4), std::string("PK\3\4", 4));
        EXPECT_EQ((static_cast<unsigned char>(bytes[7]) & 0x08) != 0, utf8);
    }
}

// The archive of an empty folder (without its folder entry) holds no entry
// at all: it is valid and extracts to nothing, here and with `unzip`.
TEST_F(Compress, ArchiveOfAnEmptyFolderExtractsToNothing) {
    const std::string s = src + "/S";
    MakeDirs(s + "/empty");
    CJob job = MakeJob(JobOperation::COMPRESS, {s});
    job.SetFlag(ARCHIVE_ROOT_FOLDER, false);
    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    ASSERT_TRUE(Exists(s + "/empty.zip"));
    std::filesystem::remove(s + "/empty");

    CJob back = MakeJob(JobOperation::DECOMPRESS, {s + "/empty.zip"});
    back.id = "BACK";
    back.SetFlag(ARCHIVE_ROOT_FOLDER, true);
    ASSERT_EQ(Run(back), 0) << back.status.last_error;
    EXPECT_EQ(back.status.error_files, 0);
    EXPECT_EQ(Snapshot(s),
              (std::map<std::string, std::string>{{"empty.zip", ReadFile(s + "/empty.zip")}}));
}

// A wrong password fails the archive; the root folder the extraction made for
// it goes again, as it holds nothing.
TEST_F(Decompress, AFailedArchiveLeavesNoEmptyRootFolder) {
    const std::string s = src + "/S";
    MakeSampleTree(s);
    CJob job = MakeJob(JobOperation::COMPRESS, {s});
    job.password = "right";
    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    const std::string folder = dir / "out";
    MakeDirs(folder + "/kept");
    std::filesystem::copy_file(s + "/A.zip", folder + "/A.zip");
    std::filesystem::copy_file(s + "/A.zip", folder + "/kept/A.zip");
    MakeDirs(folder + "/kept/A");
    CJob extract = MakeJob(JobOperation::DECOMPRESS, {folder + "/A.zip", folder + "/kept/A.zip"});
    extract.id = "WRONG";
    extract.password = "wrong";
    extract.SetFlag(EXTRACT_ROOT_FOLDER, true);
    extract.SetFlag(ABORT_ON_ERROR, false);
    EXPECT_EQ(Run(extract), 0);
    EXPECT_EQ(extract.status.error_files, 2);
    EXPECT_FALSE(Exists(folder + "/A"));
    EXPECT_TRUE(Exists(folder + "/kept/A"));  // it was there before
}

// An error of the archive as a whole names the archive and the reason only.
TEST_F(Decompress, AnArchiveThatCannotBeOpenedIsNamedWithItsReason) {
    WriteFile(src + "/notes.zip", "plain text, not an archive");
    CJob job = MakeJob(JobOperation::DECOMPRESS, {src + "/notes.zip"});
    EXPECT_LT(Run(job), 0);
    EXPECT_EQ(job.status.last_error,
              src + "/notes.zip: cannot open the archive (not a zip archive, or damaged)");
}

TEST_F(Decompress, FolderEntriesEmptyNamesAndOtherExtensions) {
    const std::string folder = src + "/in";
    MakeDirs(folder);
    {
        CZipFile zip;
        ASSERT_EQ(zip.Open(IFileSystem::Default(), folder + "/made.ZIP", false), 0);
        // 2020-05-17 12:34:56 local time.
        const uint32_t dos =
            ((2020 - 1980) << 25) | (5 << 21) | (17 << 16) | (12 << 11) | (34 << 5) | (56 / 2);
        ASSERT_EQ(zip.AddEntry("dir/sub/", dos, 040755, true, {}, 0, 0), 0);
        ASSERT_EQ(zip.AddEntry("", 0, 0100644, false, {}, 0, 7), 0);
        ASSERT_EQ(zip.WriteEntry("ignored", 7), 0);
        ASSERT_EQ(zip.AddEntry("dir/f.txt", dos, 0100640, false, {}, 0, 4), 0);
        ASSERT_EQ(zip.WriteEntry("text", 4), 0);
        ASSERT_EQ(zip.Close(), 0);
    }
    WriteFile(folder + "/notes.txt", "not an archive");
    WriteFile(folder + "/deeper/other.tar", "not one either");
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(job.status.total, 3);  // in, deeper and made.ZIP
    EXPECT_EQ(job.status.files, 1);
    EXPECT_EQ(ReadFile(folder + "/dir/f.txt"), "text");
    struct tm local {};
    local.tm_year = 120, local.tm_mon = 4, local.tm_mday = 17;
    local.tm_hour = 12, local.tm_min = 34, local.tm_sec = 56, local.tm_isdst = -1;
    const int64_t expected = static_cast<int64_t>(mktime(&local)) * 1000000000;
    EXPECT_EQ(MtimeNs(folder + "/dir/sub"), expected);
    EXPECT_EQ(MtimeNs(folder + "/dir/f.txt"), expected);
    EXPECT_EQ(std::filesystem::status(folder + "/dir/f.txt").permissions(),
              std::filesystem::perms(0640));
}

// Each archive of the shared test data, extracted in a folder of its own.
TEST_F(Decompress, RealWorldArchivesExtractAsMade) {
    const char* testData = std::getenv("KV_TESTDATA");
    ASSERT_NE(testData, nullptr);
    struct Case {
        const char* archive;
        const char* password;
        int code;
        // Expected entries: contents, "d" for a folder, "l:<target>" for a
        // link, "#<n>" for a file of n bytes; "-" for an absent path.
        std::vector<std::pair<std::string, std::string>> entries;
        const char* errorPart;
    };
    const Case cases[] = {
        {"test_read_format_rar.rar",
         "",
         0,
         {{"test.txt", "test text document\r\n"},
          {"testdir", "d"},
          {"testdir/test.txt", "test text document\r\n"},
          {"testemptydir", "d"},
          {"testlink", "l:test.txt"}},
         ""},
        {"test_read_format_rar4_encrypted.rar",
         "password",
         -2,
         {{"a.txt", "This is from a.txt"}, {"b.txt", "-"}, {"c.txt", "-"}},
         "encrypted"},
        {"test_read_format_rar5_compressed.rar", "", 0, {{"test.bin", "#1200"}}, ""},
        {"test_read_format_rar5_multiple_files.rar",
         "",
         0,
         {{"test1.bin", "#4096"},
          {"test2.bin", "#4096"},
          {"test3.bin", "#4096"},
          {"test4.bin", "#4096"}},
         ""},
        {"test_read_format_rar5_stored.rar",
         "",
         0,
         {{"helloworld.txt", "hello libarchive test suite!\n"}},
         ""},
        {"test_read_format_rar5_symlink.rar",
         "",
         0,
         {{"file.txt", "1234\n"},
          {"symlink.txt", "l:file.txt"},
          {"dirlink", "l:dir"},
          {"dir", "d"}},
         ""},
        {"test_read_format_rar5_unicode.rar",
         "",
         0,
         {{"👋🌎.txt", "Hello, world!"},
          {"𝒮𝓎𝓂𝒷𝑜𝓁𝒾𝒸 𝐿𝒾𝓃𝓀.txt", "l:👋🌎.txt"},
          {"Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt", "Hello, world!"}},
         ""},
        {"test_read_format_zip_7075_utf8_paths.zip",
         "",
         0,
         {{"File 1.txt", "Test file"},
          {"File 2 - ö.txt", "#9"},
          {"File 3 - ä.txt", "#9"},
          {"File 4 - å.txt", "#9"}},
         ""},
        {"test_read_format_zip_filename_cp866.zip",
         "",
         0,
         {{"ÅÉêéàÆ", "#6"}, {"»α¿óÑΓ", "#6"}},
         ""},
        {"test_read_format_zip_traditional_encryption_data.zip",
         "12345678",
         0,
         {{"bar.txt", "#495"}, {"foo.txt", "#495"}},
         ""},
        {"test_read_format_zip_traditional_encryption_data.zip",
         "wrong",
         -22,
         {{"bar.txt", "-"}, {"foo.txt", "-"}},
         "wrong password"},
        {"test_read_format_zip_winzip_aes128.zip", "password", 0, {{"README", "#6818"}}, ""},
        {"test_read_format_zip_winzip_aes128.zip",
         "passwort",
         -22,
         {{"README", "-"}},
         "README: wrong password"},
        {"test_read_format_zip_zip64a.zip", "", 0, {{"-", "file0\n"}}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " with password '" + c.password + "'");
        const std::string folder = dir / ("case" + std::to_string(n));
        MakeDirs(folder);
        std::filesystem::copy_file(std::string(testData) + "/archives/" + c.archive,
                                   folder + "/" + c.archive);
        CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
        job.id = "D" + std::to_string(n++);
        job.password = c.password;
        EXPECT_EQ(Run(job), c.code) << job.status.last_error;
        const std::map<std::string, std::string> found = Snapshot(folder);
        for (const auto& [name, expected] : c.entries) {
            SCOPED_TRACE(name);
            auto it = found.find(name);
            if (expected == "-") {
                EXPECT_TRUE(it == found.end());
            } else if (it == found.end()) {
                ADD_FAILURE() << "missing";
            } else if (expected[0] == '#') {
                EXPECT_EQ(std::to_string(it->second.size()), expected.substr(1));
            } else {
                EXPECT_EQ(it->second, expected);
            }
        }
        EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
        EXPECT_NE(job.status.last_error.find(c.errorPart), std::string::npos)
            << job.status.last_error;
        if (c.code == 0) {
            EXPECT_EQ(job.status.transferred_bytes, found.at(c.archive).size());
        }
    }
}

TEST_F(Decompress, RarNamesInJapaneseAndNestedFolders) {
    const char* testData = std::getenv("KV_TESTDATA");
    ASSERT_NE(testData, nullptr);
    const std::string folder = src + "/jp";
    MakeDirs(folder);
    std::filesystem::copy_file(std::string(testData) + "/archives/test_read_format_rar_unicode.rar",
                               folder + "/u.rar");
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
    job.SetFlag(EXTRACT_ROOT_FOLDER, true);
    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    std::map<std::string, std::string> found = Snapshot(folder + "/u");
    EXPECT_EQ(found["表だよ"], "d");
    EXPECT_EQ(found["表だよ/新しいフォルダ"], "d");
    EXPECT_EQ(found["表だよ/漢字長いファイル名long-filename-in-漢字.txt"], "kanji");
    EXPECT_TRUE(found.count("表だよ/新しいフォルダ/新規テキスト ドキュメント.txt"));
    EXPECT_EQ(found["表だよ/ファイル"].rfind("l:漢字長いファイル名", 0), 0u);
}

// Writes zip archives for the tests: argv = archive, then entries given as
// "name=contents" (a file), "name->target" (a symbolic link) or "name/" (a
// folder); a "dos:" prefix marks a file entry as made on MS-DOS.
constexpr char kMakeZipScript[] = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for entry in sys.argv[2:]:
        if entry.startswith("dos:"):
            name, data = entry[4:].split("=", 1)
            info = zipfile.ZipInfo(name)
            info.create_system = 0
            z.writestr(info, data)
        elif "->" in entry:
            name, target = entry.split("->", 1)
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = (0o120777 << 16)
            z.writestr(info, target)
        elif entry.endswith("/"):
            z.writestr(zipfile.ZipInfo(entry), "")
        else:
            name, data = entry.split("=", 1)
            z.writestr(zipfile.ZipInfo(name), data)
)PY";

void MakeZip(const std::string& work, const std::string& archive,
             const std::vector<std::string>& entries) {
    std::vector<std::string> args{archive};
    args.insert(args.end(), entries.begin(), entries.end());
    std::string out;
    ASSERT_EQ(Python(work, kMakeZipScript, args, &out), 0) << out;
}

TEST_F(Decompress, EntriesThatWouldLeaveTheTargetFolderAreRefused) {
    const std::string outside = dir / "outside";
    MakeDirs(outside);
    WriteFile(outside + "/keep", "untouched");
    const std::string absolute = dir / "absolute-target";
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        const char* refusedEntry;
    };
    const Case cases[] = {
        {"parent", {"ok.txt=fine", "../evil=bad"}, "../evil"},
        {"nested parent", {"a/../../evil=bad"}, "a/../../evil"},
        {"backslashes from MS-DOS", {"dos:..\\evil=bad"}, "../evil"},
        {"absolute", {"/" + absolute.substr(1) + "=bad"}, ""},
        {"link leaving", {"up->../outside"}, "up"},
        {"absolute link", {"etc->/etc"}, "etc"},
        {"write through a link", {"ok.txt=fine", "out/keep=overwritten"}, "out/keep"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / ("case" + std::to_string(n));
        MakeDirs(folder);
        // A link already in the folder that leads outside it.
        std::filesystem::create_symlink(outside, folder + "/out");
        MakeZip(dir.path(), folder + "/evil.zip", c.entries);
        const auto before = Snapshot(dir / "outside");
        CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
        job.id = "H" + std::to_string(n++);

        EXPECT_EQ(Run(job), -16);
        EXPECT_NE(job.status.last_error.find("evil.zip: " + std::string(c.refusedEntry)),
                  std::string::npos)
            << job.status.last_error;
        EXPECT_EQ(Snapshot(dir / "outside"), before);
        EXPECT_FALSE(Exists(dir / "evil"));
        EXPECT_FALSE(Exists(absolute));
        EXPECT_FALSE(Exists(folder + "/up"));
        EXPECT_FALSE(Exists(folder + "/etc"));
    }
}

TEST_F(Decompress, LinksThatStayInsideAreCreated) {
    const std::string folder = src + "/in";
    MakeDirs(folder);
    MakeZip(dir.path(), folder + "/links.zip",
            {"a.txt=alpha", "sub/", "sub/same->../a.txt", "here->sub", "dos:win\\x.txt=dos"});
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
    job.SetFlag(EXTRACT_ROOT_FOLDER, true);

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    const auto found = Snapshot(folder + "/links");
    EXPECT_EQ(found.at("sub/same"), "l:../a.txt");
    EXPECT_EQ(found.at("here"), "l:sub");
    EXPECT_EQ(found.at("win/x.txt"), "dos");
}

// Damaged archives end their item with an error, leave no temporary file,
// and never replace an existing file by a partial one.
TEST_F(Decompress, DamagedArchivesFailTheirItemAndKeepExistingFiles) {
    const char* testData = std::getenv("KV_TESTDATA");
    ASSERT_NE(testData, nullptr);
    const std::string good = dir / "good.zip";
    std::string big;
    for (int i = 0; i < 8000; ++i) big += "line " + std::to_string(i) + "\n";
    MakeZip(dir.path(), good, {"data.txt=" + big});
    const std::string goodBytes = ReadFile(good);
    const std::string rar =
        ReadFile(std::string(testData) + "/archives/test_read_format_rar5_multiple_files.rar");

    // The declared size of data.txt, made smaller in both headers.
    std::string shrunk = goodBytes;
    const uint32_t declared = 1000;
    for (const char* signature : {"PK\x03\x04", "PK\x01\x02"}) {
        const size_t at = shrunk.find(signature);
        ASSERT_NE(at, std::string::npos);
        const size_t field = at + (signature[2] == 3 ? 22 : 24);
        for (int b = 0; b < 4; ++b)
            shrunk[field + b] = static_cast<char>((declared >> (8 * b)) & 0xFF);
    }
    // Deflate data overwritten in the middle.
    std::string corrupt = goodBytes;
    for (size_t i = 200; i < 260; ++i) corrupt[i] = static_cast<char>(i * 7);

    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
    };
    const Case cases[] = {
        {"garbage zip", "a.zip", std::string(5000, 'Z')},
        {"truncated zip", "a.zip", goodBytes.substr(0, goodBytes.size() / 2)},
        {"more data than declared", "a.zip", shrunk},
        {"corrupt deflate data", "a.zip", corrupt},
        {"garbage rar", "a.rar", "Rar!\x1a\x07\x01" + std::string(3000, '\x7f')},
        {"truncated rar", "a.rar", rar.substr(0, 300)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / ("case" + std::to_string(n));
        WriteFile(folder + "/" + c.file, c.bytes);
        WriteFile(folder + "/data.txt", "previous contents");
        WriteFile(folder + "/test1.bin", "previous contents");
        CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
        job.id = "B" + std::to_string(n++);

        EXPECT_LT(Run(job), 0);
        EXPECT_NE(job.status.last_error.find(c.file), std::string::npos) << job.status.last_error;
        EXPECT_TRUE(ReadFile(folder + "/data.txt") == "previous contents");
        EXPECT_TRUE(ReadFile(folder + "/test1.bin") == "previous contents");
        EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
    }
}

// The real file system, with a callback after the n-th block written to a
// temporary file, and one before every rename. It cannot make files without
// a name, so temporary files have a hidden name from the start.
class StopInTempFiles final : public IFileSystem {
  public:
    StopInTempFiles(int n, std::function<void()> callback,
                    IFileSystem& base = IFileSystem::Default())
        : base_(base), n_(n), callback_(std::move(callback)) {}

    std::function<void(const std::string& from)> beforeRename;
    std::function<void(const std::string& from)> afterRename;
    // Called when a temporary file's permissions are set (an archive part
    // does so once it is written whole).
    std::function<void(const std::string& path)> beforeSetMode;

    Status Stat(const std::string& p, FileInfo* i) override { return base_.Stat(p, i); }
    Status ListDirectory(const std::string& p, std::vector<DirEntry>* e) override {
        return base_.ListDirectory(p, e);
    }
    Status CreateDirectory(const std::string& p) override { return base_.CreateDirectory(p); }
    Status RemoveDirectory(const std::string& p) override { return base_.RemoveDirectory(p); }
    Status RemoveFile(const std::string& p) override { return base_.RemoveFile(p); }
    Status Rename(const std::string& f, const std::string& t) override {
        if (beforeRename) beforeRename(f);
        Status s = base_.Rename(f, t);
        if (afterRename) afterRename(f);
        return s;
    }
    Status RenameNoReplace(const std::string& f, const std::string& t) override {
        if (beforeRename) beforeRename(f);
        Status s = base_.RenameNoReplace(f, t);
        if (afterRename) afterRename(f);
        return s;
    }
    Status SetTimes(const std::string& p, const FileTime& a, const FileTime& m) override {
        return base_.SetTimes(p, a, m);
    }
    Status SetMode(const std::string& p, uint32_t m) override { return base_.SetMode(p, m); }
    Status ReadLink(const std::string& p, std::string* t) override { return base_.ReadLink(p, t); }
    Status CreateSymlink(const std::string& t, const std::string& l) override {
        return base_.CreateSymlink(t, l);
    }
    Status OpenForRead(const std::string& p, std::unique_ptr<IFile>* f) override {
        return base_.OpenForRead(p, f);
    }
    Status OpenForWrite(const std::string& p, WriteMode m, std::unique_ptr<IFile>* f) override {
        return base_.OpenForWrite(p, m, f);
    }
    Status CreateTempFile(const std::string& folder, std::string_view prefix, std::string* p,
                          std::unique_ptr<IFile>* file) override {
        Status s = base_.CreateTempFile(folder, prefix, p, file);
        if (s.ok()) *file = std::make_unique<CountingFile>(*this, std::move(*file), *p);
        return s;
    }
    Status SyncDirectory(const std::string& p) override { return base_.SyncDirectory(p); }
    Status CreateAppendLog(const std::string& p, std::unique_ptr<IAppendLog>* log) override {
        return base_.CreateAppendLog(p, log);
    }

  private:
    class CountingFile final : public IFile {
      public:
        CountingFile(StopInTempFiles& owner, std::unique_ptr<IFile> base, std::string path)
            : owner_(owner), base_(std::move(base)), path_(std::move(path)) {}
        Status Read(void* b, size_t n, size_t* got) override { return base_->Read(b, n, got); }
        Status Write(const void* b, size_t n, size_t* written) override {
            Status s = base_->Write(b, n, written);
            if (s.ok() && ++owner_.writes_ == owner_.n_ && owner_.callback_) owner_.callback_();
            return s;
        }
        Status Seek(int64_t o) override { return base_->Seek(o); }
        Status CopyFrom(IFile& src, size_t n, size_t* c) override {
            return base_->CopyFrom(src, n, c);
        }
        Status SetTimes(const FileTime& a, const FileTime& m) override {
            return base_->SetTimes(a, m);
        }
        Status SetMode(uint32_t m) override {
            if (owner_.beforeSetMode) owner_.beforeSetMode(path_);
            return base_->SetMode(m);
        }
        Status Stat(FileInfo* i) override { return base_->Stat(i); }
        Status Sync() override { return base_->Sync(); }
        Status Close() override { return base_->Close(); }

      private:
        StopInTempFiles& owner_;
        std::unique_ptr<IFile> base_;
        std::string path_;
    };

    IFileSystem& base_;
    int n_;
    std::function<void()> callback_;
    int writes_ = 0;
};

// folder/p.zip holds a.txt and a 4 MiB "big" (stored, so every block is a
// write); folder/big holds older contents the extraction must keep or replace
// whole.
void MakeArchiveOverAnOlderBig(const std::string& folder) {
    const std::string work = folder + "-gen";
    MakeDirs(work);
    WriteRandomFile(work + "/big", 4 << 20, 9);
    MakeDirs(folder);
    std::string out;
    ASSERT_EQ(Shell("cd " + Quote(work) + " && echo first > a.txt && zip -q -0 " +
                        Quote(folder + "/p.zip") + " a.txt big",
                    &out),
              0)
        << out;
    WriteFile(folder + "/big", "previous contents");
}

TEST_F(Decompress, PauseInsideAnArchiveLeavesNoPartialFileAndResumeExtractsItAgain) {
    const std::string folder = src + "/in";
    ASSERT_NO_FATAL_FAILURE(MakeArchiveOverAnOlderBig(folder));
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
    // The older big is to be replaced (by default an existing file is kept).
    job.on_conflict = ConflictPolicy::kOverwrite;
    // The file system cannot make files without a name here, so the file
    // being written has a hidden name from the start. a.txt takes one
    // write; the third stops the run inside big.
    fs.Fail(FsCall::kCreateUnnamed, folder, EOPNOTSUPP);
    fs.OnWrites(folder, 3, [&] { running->RequestStop(); });
    ASSERT_EQ(Run(job), -3);
    fs.Reset();
    EXPECT_EQ(ReadFile(folder + "/big"), "previous contents");
    EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
    EXPECT_EQ(job.status.files, 0);
    EXPECT_EQ(job.status.transferred_bytes, 0);
    std::vector<CFileItem> queue = SavedQueue(job);
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.front().source, folder + "/p.zip");

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_TRUE(SameContents(folder + "/big", folder + "-gen/big"));
    EXPECT_EQ(ReadFile(folder + "/a.txt"), "first\n");
    EXPECT_EQ(job.status.files, 1);
}

// A run killed in the middle of an entry leaves the file of that name as it
// was and no partial file beside it; the entry extracted before stays.
TEST_F(Decompress, AKilledRunLeavesNoPartialFile) {
    // The child must work in this test's folder, so it is forked, not started
    // anew (a new start would make a folder of its own).
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string folder = src + "/in";
    ASSERT_NO_FATAL_FAILURE(MakeArchiveOverAnOlderBig(folder));
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
    // a.txt takes one write; the third is inside big.
    fs.OnWrites(folder, 3, [] { std::raise(SIGKILL); });
    EXPECT_EXIT(Run(job), testing::KilledBySignal(SIGKILL), "");
    fs.Reset();
    EXPECT_EQ(ReadFile(folder + "/a.txt"), "first\n") << "the child ran in this folder";
    EXPECT_EQ(ReadFile(folder + "/big"), "previous contents");
    EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
}

// A run killed after a part was written whole but before its files were
// journaled leaves the part under its hidden name; the resumed run removes
// it and writes the part's files again. Here the file system cannot make
// files without a name, so every part is a hidden file from the start.
TEST_F(Compress, AKilledRunsHiddenPartIsRemovedAndItsFilesWrittenAgain) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string s = src + "/S";
    WriteFile(s + "/A/f0", std::string(1000, 'a'));
    WriteFile(s + "/A/sub/f1", std::string(1000, 'b'));
    WriteFile(s + "/B/g", "gee");
    CJob job = MakeJob(JobOperation::COMPRESS, {s});
    job.SetFlag(ARCHIVE_ROOT_FOLDER, false);

    StopInTempFiles killer(0, nullptr);
    killer.beforeSetMode = [](const std::string& p) {
        if (path::FileName(p).rfind(".kestrovane-zip-", 0) == 0) std::raise(SIGKILL);
    };
    CExecutorEnvironment env = Environment();
    env.fileSystem = &killer;
    {
        CJobExecutor executor(env, &job, nullptr);
        EXPECT_EXIT(executor.Run(0), testing::KilledBySignal(SIGKILL), "");
    }
    EXPECT_EQ(TempFiles(s).size(), 1u);
    EXPECT_FALSE(Exists(s + "/A.zip"));

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(TempFiles(s), std::vector<std::string>{});
    std::string out;
    EXPECT_EQ(Python(dir.path(), kPartsScript, ArchiveParts(s), &out), 0) << out;
    EXPECT_EQ(out, "f0\nsub/\nsub/f1\n");
    EXPECT_EQ(Shell("unzip -tq " + Quote(s + "/A.zip"), &out), 0) << out;
    EXPECT_EQ(Shell("unzip -tq " + Quote(s + "/B.zip"), &out), 0) << out;
    EXPECT_EQ(job.status.files, 3);
}

// A run killed right before or right after an archive part takes its name
// (a part that is full, or the last one of its folder, or a part that a
// resumed run added to): the resumed run gives a part that has no name yet
// its name, and never writes the files of a part a second time, neither into
// a next part "A-(1).zip" nor into the same part again. Here the file system
// cannot make files without a name, so every part is a hidden file until it
// is named.
TEST_F(Compress, AKillAroundNamingAPartNeitherLosesNorRepeatsItsFiles) {
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        bool split;        // files of 3 MiB in parts of 1 MiB: the first part is full
        bool pausedFirst;  // a first run ends at f2, so the killed run adds to A.zip
        bool afterRename;  // the kill comes right after the rename, else right before
    };
    const Case cases[] = {
        {"last part, before naming", false, false, false},
        {"last part, after naming", false, false, true},
        {"full part, before naming", true, false, false},
        {"full part, after naming", true, false, true},
        {"added-to part, before naming", false, true, false},
        {"added-to part, after naming", false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string s = dir / ("name" + std::to_string(n) + "/S");
        const int files = c.split ? 5 : 3;
        for (int i = 0; i < files; ++i) {
            const std::string f = s + "/A/f" + std::to_string(i);
            if (c.split)
                WriteRandomFile(f, 3 << 20, i + 1);
            else
                WriteFile(f, std::string(1000, static_cast<char>('a' + i)));
        }
        WriteFile(s + "/A/sub/g", "gee");
        CJob job = MakeJob(JobOperation::COMPRESS, {s});
        job.id = "N" + std::to_string(n++);
        job.archive_size = 1;
        job.SetFlag(ARCHIVE_ROOT_FOLDER, false);

        if (c.pausedFirst) {
            fs.Fail(FsCall::kOpenRead, "/A/f2", EACCES);
            ASSERT_LT(Run(job), 0);  // ABORT_ON_ERROR ends the run at f2
            fs.Reset();
            ASSERT_TRUE(Exists(s + "/A.zip"));
        }
        StopInTempFiles killer(0, nullptr, fs);
        auto kill = [](const std::string& from) {
            if (path::FileName(from).rfind(".kestrovane-zip-", 0) == 0) std::raise(SIGKILL);
        };
        (c.afterRename ? killer.afterRename : killer.beforeRename) = kill;
        CExecutorEnvironment env = Environment();
        env.fileSystem = &killer;
        {
            CJobExecutor executor(env, &job, nullptr);
            EXPECT_EXIT(executor.Run(0), testing::KilledBySignal(SIGKILL), "");
        }

        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(TempFiles(s), std::vector<std::string>{});
        const std::vector<std::string> parts = ArchiveParts(s);
        std::string out;
        for (const std::string& part : parts)
            EXPECT_EQ(Shell("unzip -tq " + Quote(part), &out), 0) << part << "\n" << out;
        EXPECT_EQ(Python(dir.path(), kPartsScript, parts, &out), 0) << out;
        EXPECT_EQ(out, c.split ? "f0\nf1\nf2\nf3\nf4\nsub/\nsub/g\n" : "f0\nf1\nf2\nsub/\nsub/g\n");
        if (!c.split) {
            EXPECT_EQ(parts.size(), 1u);
        }
        EXPECT_EQ(job.status.files, files + 1);
        EXPECT_EQ(job.status.folders, 1);
        EXPECT_EQ(job.status.error_files, 0);
    }
}

}  // namespace
}  // namespace kv::test
