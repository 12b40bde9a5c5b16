// Hostile archives against what the file system resolves: links that lead
// out through other links, names and link targets with NUL bytes, folders
// that are links already, and hard links to files the extraction did not
// write. Zip archives are made byte by byte here (no zip tool writes such
// entries); rar entries are handed to the rar handler directly, in the order
// the rar reader would. Beside each extraction folder lies an "outside"
// folder whose contents and times must stay as they were.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exec/ExtractTarget.h"
#include "exec/RarJobHandler.h"
#include "support/ExecutorFixture.h"

namespace kv::test {
namespace {

using namespace std::string_literals;

// 2001-02-03 04:05:06 as an MS-DOS date and time.
constexpr uint32_t kDosTime =
    ((2001 - 1980) << 25) | (2 << 21) | (3 << 16) | (4 << 11) | (5 << 5) | (6 / 2);

uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A zip archive of stored entries made by Unix, written byte by byte so that
// names and link targets can hold anything. Entries are given as
// "name=contents" (a file), "name->target" (a symbolic link) or "name/" (a
// folder); every entry has the time kDosTime and a UTF-8 name.
std::string HandMadeZip(const std::vector<std::string>& entries) {
    std::string local, central;
    for (const std::string& entry : entries) {
        std::string name, data;
        uint32_t mode;
        if (size_t arrow = entry.find("->"); arrow != std::string::npos) {
            name = entry.substr(0, arrow);
            data = entry.substr(arrow + 2);
            mode = 0120777;
        } else if (size_t equals = entry.find('='); equals != std::string::npos) {
            name = entry.substr(0, equals);
            data = entry.substr(equals + 1);
            mode = 0100644;
        } else {
            name = entry;
            mode = 040755;
        }
        const uint32_t offset = static_cast<uint32_t>(local.size());
        const uint32_t crc = Crc32(data);
        std::string common;  // from "version needed" to the extra length
        Put16(common, 20);
        Put16(common, 1u << 11);  // UTF-8 name
        Put16(common, 0);         // stored
        Put32(common, kDosTime);
        Put32(common, crc);
        Put32(common, static_cast<uint32_t>(data.size()));
        Put32(common, static_cast<uint32_t>(data.size()));
        Put16(common, static_cast<uint32_t>(name.size()));
        Put16(common, 0);
        Put32(local, 0x04034b50);
        local += common + name + data;
        Put32(central, 0x02014b50);
        Put16(central, (3u << 8) | 20);  // made by Unix
        central += common;
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, mode << 16);
        Put32(central, offset);
        central += name;
    }
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<uint32_t>(entries.size()));
    Put16(end, static_cast<uint32_t>(entries.size()));
    Put32(end, static_cast<uint32_t>(central.size()));
    Put32(end, static_cast<uint32_t>(local.size()));
    Put16(end, 0);
    return local + central + end;
}

// Contents (as Snapshot gives them) and modification times of everything
// below root, root itself included as "".
std::map<std::string, std::string> State(const std::string& root) {
    std::map<std::string, std::string> state = Snapshot(root);
    for (auto& [relative, value] : state)
        value += " @" + std::to_string(MtimeNs(root + "/" + relative));
    state[""] = "@" + std::to_string(MtimeNs(root));
    return state;
}

// Replaces "$OUT" in text by the outside folder's path.
std::string WithOutside(std::string text, const std::string& outside) {
    for (size_t at; (at = text.find("$OUT")) != std::string::npos;) text.replace(at, 4, outside);
    return text;
}

class ExtractTarget : public ExecutorFixture {
  protected:
    ExtractTarget() : outside(dir / "outside"), work(dir / "work") {
        WriteFile(outside + "/keep", "untouched");
        WriteFile(outside + "/sub/inner", "untouched too");
        MakeDirs(work);
        // Old times, so that any time set on them shows.
        SetMtimeNs(outside + "/sub", 1000000000);
        SetMtimeNs(outside, 1000000000);
    }

    // A fresh folder for one case with what was there before: links given
    // as name -> target ("$OUT" standing for the outside folder), files as
    // name -> "file:" + contents.
    std::string CaseFolder(const std::vector<std::pair<std::string, std::string>>& existing) {
        const std::string folder = work + "/case" + std::to_string(cases_++);
        MakeDirs(folder);
        for (const auto& [name, target] : existing) {
            if (target.rfind("file:", 0) == 0) {
                WriteFile(folder + "/" + name, target.substr(5));
            } else {
                std::filesystem::create_symlink(WithOutside(target, outside), folder + "/" + name);
            }
        }
        return folder;
    }

    std::string outside, work;

  private:
    int cases_ = 0;
};

// Every hostile entry is refused and names itself in the error; the other
// entries of the archive are still extracted; nothing outside the folder,
// nor the folder above it, changes.
TEST_F(ExtractTarget, HostileZipEntriesAreRefusedAndTheRestIsExtracted) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> existing;
        std::vector<std::string> entries;
        std::string refused;  // the entry the error names
        // Paths below the folder: contents as Snapshot gives them, or "-"
        // for a path that must not exist.
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"link to the parent, then a file through it",
         {},
         {"a->..", "a/b=data", "ok.txt=fine"},
         "a",
         {{"a", "d"}, {"a/b", "data"}, {"ok.txt", "fine"}}},
        {"link to an absolute folder, then a file through it",
         {},
         {"l->$OUT", "l/f=data", "ok.txt=fine"},
         "l",
         {{"l", "d"}, {"l/f", "data"}, {"ok.txt", "fine"}}},
        {"link through a link made before",
         {},
         {"sub/deeper/", "y->sub/deeper", "x->y/../..", "ok.txt=fine"},
         "x",
         {{"y", "l:sub/deeper"}, {"x", "-"}, {"ok.txt", "fine"}}},
        {"link through a link that looks harmless as text",
         {},
         {"y->.", "x->y/..", "ok.txt=fine"},
         "x",
         {{"y", "l:."}, {"x", "-"}, {"ok.txt", "fine"}}},
        {"link made at a name an earlier link passes through",
         {},
         {"x->y/..", "y->.", "ok.txt=fine"},
         "y",
         {{"x", "l:y/.."}, {"y", "-"}, {"ok.txt", "fine"}}},
        {"link through a link that was there before",
         {{"old", "$OUT/sub"}},
         {"x->old/..", "ok.txt=fine"},
         "x",
         {{"x", "-"}, {"ok.txt", "fine"}}},
        {"link to a link that was there before and leads out",
         {{"old", "$OUT/sub"}},
         {"x->old", "ok.txt=fine"},
         "x",
         {{"x", "-"}, {"ok.txt", "fine"}}},
        {"NUL byte in a file name",
         {},
         {"d\0/../../f=bad"s, "ok.txt=fine"},
         "d\\0/../../f",
         {{"d", "-"}, {"f", "-"}, {"ok.txt", "fine"}}},
        {"NUL byte in a folder name (its time would go to the folder above)",
         {},
         {"..\0/"s, "\0/"s, "ok.txt=fine"},
         "..\\0/",
         {{"ok.txt", "fine"}}},
        {"NUL byte in a link target",
         {},
         {"x->..\0/y/.."s, "ok.txt=fine"},
         "x",
         {{"x", "-"}, {"ok.txt", "fine"}}},
        {"folder entries through a folder that is a link",
         {{"old", "$OUT/sub"}},
         {"old/", "old/inner/", "old/new=bad", "ok.txt=fine"},
         "old/",
         {{"old", "l:" + outside + "/sub"}, {"ok.txt", "fine"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = CaseFolder(c.existing);
        std::vector<std::string> entries;
        for (const std::string& e : c.entries) entries.push_back(WithOutside(e, outside));
        WriteFile(folder + "/evil.zip", HandMadeZip(entries));
        SetMtimeNs(work, 2000000000);
        const auto outsideBefore = State(outside);
        const int64_t workBefore = MtimeNs(work);
        CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
        job.id = "Z" + std::to_string(&c - cases);

        EXPECT_EQ(Run(job), -16);
        EXPECT_NE(job.status.last_error.find("evil.zip: " + c.refused + ": refused"),
                  std::string::npos)
            << job.status.last_error;
        EXPECT_EQ(State(outside), outsideBefore);
        EXPECT_EQ(MtimeNs(work), workBefore);
        const auto found = Snapshot(folder);
        for (const auto& [path, expected] : c.expected) {
            SCOPED_TRACE(path);
            auto it = found.find(path);
            if (expected == "-") {
                EXPECT_TRUE(it == found.end());
            } else {
                ASSERT_TRUE(it != found.end());
                EXPECT_EQ(it->second, expected);
            }
        }
        for (const auto& [path, value] : found)
            EXPECT_EQ(path.find(".kestrovane-"), std::string::npos) << path;
    }
}

// With a root folder per archive, a link of the root folder's name that was
// there before is not followed: the archive fails as a whole.
TEST_F(ExtractTarget, ARootFolderThatIsALinkIsNotFollowed) {
    const std::string folder = CaseFolder({{"evil", "$OUT"}});
    WriteFile(folder + "/evil.zip", HandMadeZip({"f=bad", "keep=overwritten", "d/"}));
    const auto before = State(outside);
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
    job.SetFlag(EXTRACT_ROOT_FOLDER, true);

    EXPECT_EQ(Run(job), -16);
    EXPECT_NE(job.status.last_error.find("is a symbolic link"), std::string::npos)
        << job.status.last_error;
    EXPECT_EQ(State(outside), before);
}

// Where a folder cannot hold unnamed files (FAT), an entry is written under
// a hidden staging name from the start. A run killed while writing it
// leaves it behind (plain text, for an encrypted archive); the extraction
// redone by the next run replaces it, so nothing is left beside the files.
TEST_F(ExtractTarget, AKilledExtractionsStagingFileIsGoneAfterTheNextRun) {
    const std::string folder = CaseFolder({});
    const std::string contents(4 << 20, 'x');
    WriteFile(folder + "/a.zip", HandMadeZip({"big=" + contents}));
    fs.Fail(FsCall::kCreateUnnamed, folder, EOPNOTSUPP);
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
    EXPECT_EXIT(
        {
            fs.OnWrites(folder, 3, [] { ::raise(SIGKILL); });
            Run(job);
            ::_exit(0);
        },
        testing::KilledBySignal(SIGKILL), "");
    auto staged = [&] {
        int count = 0;
        for (const auto& [name, data] : Snapshot(folder))
            count += name.rfind(".kestrovane-", 0) == 0;
        return count;
    };
    EXPECT_EQ(staged(), 1) << "the killed run was writing the entry";

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(staged(), 0);
    EXPECT_TRUE(ReadFile(folder + "/big") == contents);
}

// Times go only to folders the extraction made: a folder entry for a folder
// that was there keeps the folder's own time.
TEST_F(ExtractTarget, FolderTimesAreSetOnlyOnFoldersTheExtractionMade) {
    const std::string folder = CaseFolder({});
    MakeDirs(folder + "/there");
    SetMtimeNs(folder + "/there", 3000000000);
    WriteFile(folder + "/t.zip", HandMadeZip({"there/", "made/", "made/deeper/"}));
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    struct tm local {};
    local.tm_year = 101, local.tm_mon = 1, local.tm_mday = 3;
    local.tm_hour = 4, local.tm_min = 5, local.tm_sec = 6, local.tm_isdst = -1;
    EXPECT_EQ(MtimeNs(folder + "/made/deeper"), static_cast<int64_t>(mktime(&local)) * 1000000000);
    EXPECT_EQ(MtimeNs(folder + "/there"), 3000000000);
}

// Links between the archive's own entries, relative or absolute into the
// folder, to folders, to other links, or to entries that come later, are
// made as they are and lead where they should.
TEST_F(ExtractTarget, BenignLinksInsideTheArchiveStillWork) {
    const std::string folder = CaseFolder({});
    const std::string root = folder + "/benign";
    WriteFile(folder + "/benign.zip",
              HandMadeZip({"a.txt=alpha", "sub/", "sub/same->../a.txt", "here->sub", "sub/deep/",
                           "sub/deep/up->../../a.txt", "chain->here", "dot->.",
                           "abs->" + root + "/a.txt", "early->later/b.txt", "later/b.txt=bravo"}));
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
    job.SetFlag(EXTRACT_ROOT_FOLDER, true);

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    const auto found = Snapshot(root);
    EXPECT_EQ(found.at("sub/same"), "l:../a.txt");
    EXPECT_EQ(found.at("chain"), "l:here");
    EXPECT_EQ(found.at("dot"), "l:.");
    EXPECT_EQ(found.at("abs"), "l:" + root + "/a.txt");
    // Followed by the system, they reach the extracted files.
    EXPECT_EQ(ReadFile(root + "/chain/same"), "alpha");
    EXPECT_EQ(ReadFile(root + "/here/deep/up"), "alpha");
    EXPECT_EQ(ReadFile(root + "/dot/abs"), "alpha");
    EXPECT_EQ(ReadFile(root + "/early"), "bravo");
}

// One rar entry as the rar reader hands it over.
struct RarStep {
    enum Kind { kFile, kFolder, kLink, kHardLink } kind;
    std::string name;
    std::string data;  // the file's contents, or the link's target
};

// Hands the steps to a CRarJobHandler as the rar reader would (a folder's
// result does not end the archive; a refused file's data is skipped) and
// returns the archive's result and its error text.
int RunRarSteps(CJobExecutor& executor, const std::string& folder,
                const std::vector<RarStep>& steps, std::string* error) {
    CExtractTarget target(executor, folder + "/evil.rar", folder, folder);
    CRarJobHandler handler(executor, target);
    int code = 0;
    for (const RarStep& step : steps) {
        const std::string data = step.data;
        switch (step.kind) {
            case RarStep::kFolder:
                handler.CreateEntry(step.name, true, 0, 981173106, 0755);
                continue;
            case RarStep::kFile:
                code = handler.CreateEntry(step.name, false, static_cast<int64_t>(data.size()),
                                           981173106, 0644);
                if (code == result::kSkipped) {
                    code = 0;
                    continue;
                }
                if (code == 0) code = handler.WriteData(data.data(), data.size());
                if (code == 0) code = handler.CloseEntry(true, 981173106, 0644);
                break;
            case RarStep::kLink:
            case RarStep::kHardLink:
                code = handler.CreateLink(step.name, data, step.kind == RarStep::kHardLink);
                break;
        }
        if (code < 0) break;
    }
    code = target.Finish(code);
    *error = executor.LastErrorText();
    return code;
}

TEST_F(ExtractTarget, HostileRarEntriesAreRefusedAndTheRestIsExtracted) {
    using K = RarStep;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> existing;
        std::vector<RarStep> steps;
        std::string refused;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"link to the parent, then a file through it",
         {},
         {{K::kLink, "a", ".."}, {K::kFile, "a/b", "data"}, {K::kFile, "ok.txt", "fine"}},
         "a",
         {{"a", "d"}, {"a/b", "data"}, {"ok.txt", "fine"}}},
        {"link to an absolute folder, then a file through it",
         {},
         {{K::kLink, "l", "$OUT"}, {K::kFile, "l/f", "data"}, {K::kFile, "ok.txt", "fine"}},
         "l",
         {{"l", "d"}, {"l/f", "data"}, {"ok.txt", "fine"}}},
        {"link through a link made before",
         {},
         {{K::kLink, "y", "."}, {K::kLink, "x", "y/.."}, {K::kFile, "ok.txt", "fine"}},
         "x",
         {{"y", "l:."}, {"x", "-"}, {"ok.txt", "fine"}}},
        {"NUL byte in a name",
         {},
         {{K::kFile, "d\0/../../f"s, "bad"}, {K::kFile, "ok.txt", "fine"}},
         "d\\0/../../f",
         {{"d", "-"}, {"ok.txt", "fine"}}},
        {"NUL byte in a link target",
         {},
         {{K::kLink, "x", "..\0/y/.."s}, {K::kFile, "ok.txt", "fine"}},
         "x",
         {{"x", "-"}, {"ok.txt", "fine"}}},
        {"hard link to a file outside",
         {},
         {{K::kHardLink, "h", "../outside/keep"},
          {K::kHardLink, "g", "$OUT/keep"},
          {K::kFile, "ok.txt", "fine"}},
         "h",
         {{"h", "-"}, {"g", "-"}, {"ok.txt", "fine"}}},
        {"hard link to a file or link the extraction did not write",
         {{"pre.txt", "file:there before"}, {"pre-link", "$OUT/keep"}},
         {{K::kHardLink, "h", "pre.txt"},
          {K::kHardLink, "g", "pre-link"},
          {K::kFile, "ok.txt", "fine"}},
         "h",
         {{"h", "-"}, {"g", "-"}, {"pre.txt", "there before"}, {"ok.txt", "fine"}}},
        {"hard link to a file that a link replaced",
         {},
         {{K::kFile, "f", "data"},
          {K::kLink, "f", "ok.txt"},
          {K::kHardLink, "h", "f"},
          {K::kFile, "ok.txt", "fine"}},
         "h",
         {{"f", "l:ok.txt"}, {"h", "-"}, {"ok.txt", "fine"}}},
        {"folder with a time through a folder that is a link",
         {{"old", "$OUT/sub"}},
         {{K::kFolder, "old", ""}, {K::kFolder, "old/new", ""}, {K::kFile, "ok.txt", "fine"}},
         "old",
         {{"old", "l:" + outside + "/sub"}, {"ok.txt", "fine"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = CaseFolder(c.existing);
        std::vector<RarStep> steps = c.steps;
        for (RarStep& step : steps) step.data = WithOutside(step.data, outside);
        SetMtimeNs(work, 2000000000);
        const auto outsideBefore = State(outside);
        CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
        CJobExecutor executor(Environment(), &job, nullptr);

        std::string error;
        EXPECT_EQ(RunRarSteps(executor, folder, steps, &error), -16);
        EXPECT_NE(error.find("evil.rar: " + c.refused + ": refused"), std::string::npos) << error;
        EXPECT_EQ(State(outside), outsideBefore);
        EXPECT_EQ(MtimeNs(work), 2000000000);
        const auto found = Snapshot(folder);
        for (const auto& [path, expected] : c.expected) {
            SCOPED_TRACE(path);
            auto it = found.find(path);
            if (expected == "-") {
                EXPECT_TRUE(it == found.end());
            } else {
                ASSERT_TRUE(it != found.end());
                EXPECT_EQ(it->second, expected);
            }
        }
    }
}

TEST_F(ExtractTarget, BenignRarLinksAndHardLinksStillWork) {
    using K = RarStep;
    const std::string folder = CaseFolder({});
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
    CJobExecutor executor(Environment(), &job, nullptr);
    std::string error;
    ASSERT_EQ(RunRarSteps(executor, folder,
                          {{K::kFile, "file.txt", "hello"},
                           {K::kFolder, "dir", ""},
                           {K::kFile, "dir/inner", "x"},
                           {K::kLink, "sym", "file.txt"},
                           {K::kLink, "dirlink", "dir"},
                           {K::kLink, "dir/back", "../sym"},
                           {K::kHardLink, "hard", "file.txt"},
                           {K::kHardLink, "dir/hard", "./dir/inner"}},
                          &error),
              0)
        << error;
    const auto found = Snapshot(folder);
    EXPECT_EQ(found.at("hard"), "hello");
    EXPECT_EQ(found.at("dir/hard"), "x");
    EXPECT_EQ(found.at("dir/back"), "l:../sym");
    EXPECT_EQ(ReadFile(folder + "/dirlink/back"), "hello");
}

}  // namespace
}  // namespace kv::test
