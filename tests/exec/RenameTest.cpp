// RENAME over real trees: the three numbering modes (with a pause and resume
// in global numbering), conflicts and free names, case-only changes, folder
// renames, the backup drive, and the preview matching the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "exec/RenamePreview.h"
#include "support/ExecutorFixture.h"

namespace kv::test {
namespace {

using Rename = ExecutorFixture;

// The names of the files in folder, in listing order.
std::vector<std::string> FilesInListingOrder(const std::string& folder) {
    std::vector<DirEntry> entries;
    EXPECT_TRUE(IFileSystem::Default().ListDirectory(folder, &entries).ok());
    std::vector<std::string> names;
    for (const DirEntry& e : entries) {
        if (e.type != FileType::kDirectory) names.push_back(e.name);
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> RenamesIn(const std::vector<std::string>& log) {
    std::vector<std::pair<std::string, std::string>> renames;
    for (const std::string& entry : log) {
        if (entry.rfind("rename ", 0) != 0) continue;
        // "rename <from> <to>": paths in these tests hold no blanks.
        size_t split = entry.find(' ', 7);
        renames.emplace_back(entry.substr(7, split - 7), entry.substr(split + 1));
    }
    return renames;
}

class RenameFixture : public Rename {
protected:
    CJob RenameJob(std::vector<std::string> sources, const std::string& nameTemplate,
                   int32_t numbering) {
        CJob job = MakeJob(RENAME, std::move(sources));
        job.name_template = nameTemplate;
        job.numbering_mode = numbering;
        return job;
    }
    // Expected new names of the given files, numbered from first in their order.
    static std::map<std::string, std::string> Numbered(const std::vector<std::string>& names,
                                                       int first) {
        std::map<std::string, std::string> result;
        char text[32];
        for (const std::string& name : names) {
            std::snprintf(text, sizeof text, "File_%03d.jpg", first++);
            result[name] = text;
        }
        return result;
    }
};

TEST_F(RenameFixture, NumberingModesOverATree) {
    struct Case {
        const char* name;
        int32_t mode;
    };
    for (const Case& c : {Case{"in-folders", 0}, Case{"top", 1}, Case{"global", 2}}) {
        SCOPED_TRACE(c.name);
        std::string one = dir / (std::string(c.name) + "/one");
        std::string two = dir / (std::string(c.name) + "/two");
        for (const char* f : {"a.jpg", "b.jpg"}) WriteFile(one + "/" + f, f);
        WriteFile(one + "/sub/c.jpg", "c.jpg");
        WriteFile(two + "/d.jpg", "d.jpg");
        const std::vector<std::string> top = FilesInListingOrder(one);
        CJob job = RenameJob({one, two}, "File_<###>", c.mode);
        job.id = std::string("REN-") + c.name;

        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(job.status.files, 4);
        EXPECT_EQ(job.status.error_files, 0);
        // Every file keeps its contents under its new name.
        std::map<std::string, std::string> expected;
        for (const auto& [oldName, newName] : Numbered(top, 1)) expected[newName] = oldName;
        expected["sub"] = "d";
        const int next = c.mode == 0 ? 1 : 3;
        expected["sub/" + Numbered({"c.jpg"}, next).at("c.jpg")] = "c.jpg";
        EXPECT_EQ(Snapshot(one), expected);
        const int second = c.mode == 2 ? 4 : 1;
        EXPECT_EQ(Snapshot(two), (std::map<std::string, std::string>{
                                     {Numbered({"d.jpg"}, second).at("d.jpg"), "d.jpg"}}));
    }
}

TEST_F(RenameFixture, GlobalNumberingContinuesAfterAPause) {
    for (const char* f : {"a.jpg", "b.jpg"}) WriteFile(src + "/" + f, f);
    WriteFile(src + "/sub/c.jpg", "c.jpg");
    const std::vector<std::string> top = FilesInListingOrder(src);
    CJob job = RenameJob({src}, "File_<###>", 2);
    fs.OnRemovals(2, [&] { job.executor()->RequestStop(); });  // renames count too

    ASSERT_EQ(Run(job), -3);
    EXPECT_EQ(job.status.file_seq, 2);
    fs.Reset();
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(src + "/sub/File_003.jpg"), "c.jpg");
    EXPECT_EQ(ReadFile(src + "/File_002.jpg"), top[1]);
    EXPECT_EQ(job.status.file_seq, 3);
}

TEST_F(RenameFixture, ConflictsTakeTheFirstFreeNumberedName) {
    struct Case {
        const char* existing;
        const char* nameTemplate;
        const char* expected;
    };
    const Case cases[] = {{"report.txt", "report", "report - (1).txt"},
                          {"IMG_0012.txt", "IMG_0012", "IMG_13.txt"},
                          {"photo (3).txt", "photo (3)", "photo (4).txt"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        std::string folder = dir / ("conflict" + std::to_string(n++));
        WriteFile(folder + "/" + c.existing, "taken");
        WriteFile(folder + "/x.txt", "mine");
        CJob job = RenameJob({folder + "/x.txt"}, c.nameTemplate, 0);
        job.id = "CONF" + std::to_string(n);
        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(ReadFile(folder + "/" + c.expected), "mine");
        EXPECT_EQ(ReadFile(folder + "/" + c.existing), "taken");

        // Without conflict resolution the taken name skips the item.
        WriteFile(folder + "/y.txt", "other");
        CJob keep = RenameJob({folder + "/y.txt"}, c.nameTemplate, 0);
        keep.id = "KEEP" + std::to_string(n);
        keep.SetFlag(RESOLVE_CONFLICTS, false);
        ASSERT_EQ(Run(keep), 0);
        EXPECT_EQ(ReadFile(folder + "/y.txt"), "other");
        EXPECT_EQ(keep.status.files, 0);
        EXPECT_EQ(keep.status.processed, 1);
        EXPECT_EQ(keep.status.error_files, 0);
    }
}

TEST_F(RenameFixture, ThousandTakenCandidatesFailTheItem) {
    WriteFile(src + "/report.txt", "");
    for (int i = 1; i <= 1000; ++i) WriteFile(src + "/report - (" + std::to_string(i) + ").txt", "");
    WriteFile(src + "/mine.txt", "mine");
    CJob job = RenameJob({src + "/mine.txt"}, "report", 0);
    EXPECT_EQ(Run(job), -1);
    EXPECT_EQ(ReadFile(src + "/mine.txt"), "mine");
    EXPECT_NE(job.status.last_error.find(src + "/mine.txt"), std::string::npos);
}

TEST_F(RenameFixture, CaseOnlyChangesAreRealRenamesAndSameNamesAreSkipped) {
    WriteFile(src + "/Holiday.JPG", "h");
    WriteFile(src + "/same.jpg", "s");
    CJob job = MakeJob(RENAME, {src + "/Holiday.JPG", src + "/same.jpg"});
    job.SetFlag(CHANGE_NAME, false);
    job.SetFlag(CHANGE_EXTENSION, true);
    job.extension_template = "<@.:Lowercase>";
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(Snapshot(src), (std::map<std::string, std::string>{{"Holiday.jpg", "h"},
                                                                 {"same.jpg", "s"}}));
    EXPECT_EQ(job.status.files, 1);
    EXPECT_EQ(job.status.processed, 2);
}

TEST_F(RenameFixture, FoldersAreRenamedAfterTheirContents) {
    WriteFile(src + "/album/a.jpg", "a");
    CJob job = RenameJob({src}, "Item_<#>", 0);
    job.SetFlag(RENAME_FOLDERS, true);
    ASSERT_EQ(Run(job), 0);
    // The source folder itself keeps its name without RENAME_SOURCE_FOLDERS.
    EXPECT_EQ(Snapshot(src), (std::map<std::string, std::string>{{"Item_1", "d"},
                                                                 {"Item_1/Item_1.jpg", "a"}}));
    EXPECT_EQ(job.status.folders, 1);
    EXPECT_EQ(job.status.files, 1);
}

TEST_F(RenameFixture, BackupDriveFilesAreRenamedToo) {
    volumeTable = std::make_unique<FixedVolumeTable>(std::vector<std::string>{dir / "vol", dir / "bak"});
    WriteFile(dir / "vol/p/a.jpg", "a");
    WriteFile(dir / "bak/p/a.jpg", "backup");
    CJob job = RenameJob({dir / "vol/p"}, "New_<#>", 0);
    job.backup = dir / "bak";
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(dir / "vol/p/New_1.jpg"), "a");
    EXPECT_EQ(ReadFile(dir / "bak/p/New_1.jpg"), "backup");
}

TEST_F(RenameFixture, PreviewListsExactlyWhatTheRunDoes) {
    for (const char* f : {"a.jpg", "b.jpg", "File_002.jpg"}) WriteFile(src + "/" + f, f);
    WriteFile(src + "/sub/c.jpg", "c");
    WriteFile(src + "/sub/skip.txt", "t");
    CJob job = RenameJob({src}, "File_<###>", 2);
    job.filter = "*.jpg";
    const auto before = Snapshot(src);

    std::vector<RenamePreviewEntry> preview;
    ASSERT_EQ(PreviewRename(job, fs, volumes, &preview), 0);
    EXPECT_EQ(Snapshot(src), before);  // nothing changed
    EXPECT_FALSE(Exists(data + "/TESTJOB1.xml"));
    ASSERT_GE(preview.size(), 3u);  // File_002.jpg may keep its name, by listing order

    ASSERT_EQ(Run(job), 0);
    auto renames = RenamesIn(fs.Log());
    // Leave out the atomic saves of the work-queue file.
    renames.erase(std::remove_if(renames.begin(), renames.end(),
                                 [&](const auto& r) { return r.second.rfind(data, 0) == 0; }),
                  renames.end());
    ASSERT_EQ(renames.size(), preview.size());
    for (size_t i = 0; i < preview.size(); ++i) {
        EXPECT_EQ(preview[i].oldPath, renames[i].first);
        EXPECT_EQ(src + (renames[i].first.find("/sub/") != std::string::npos ? "/sub/" : "/") +
                      preview[i].newName,
                  renames[i].second);
    }
    EXPECT_EQ(ReadFile(src + "/sub/skip.txt"), "t");
}

}  // namespace
}  // namespace kv::test
