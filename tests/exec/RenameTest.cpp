// RENAME over real trees: the three numbering modes (with a pause and resume
// in global numbering), conflicts and free names, case-only changes, folder
// renames, the backup drive, new names that must be refused, sources that are
// gone, and the preview matching the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "exec/RenamePreview.h"
#include "support/ExecutorFixture.h"
#include "text/NaturalOrder.h"

namespace kv::test {
namespace {

using Rename = ExecutorFixture;

// The names of the files in folder, in the order a job takes them.
std::vector<std::string> FilesInListingOrder(const std::string& folder) {
    std::vector<DirEntry> entries;
    EXPECT_TRUE(IFileSystem::Default().ListDirectory(folder, &entries).ok());
    std::vector<std::string> names;
    for (const DirEntry& e : entries) {
        if (e.type != FileType::kDirectory) names.push_back(e.name);
    }
    std::sort(names.begin(), names.end(), NaturallyBefore);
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
        CJob job = MakeJob(JobOperation::RENAME, std::move(sources));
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

// Files made in a shuffled order are numbered in the order the user sees
// them (numbers by value, letters without regard to case), in every
// numbering mode, never in the file system's hash order.
TEST_F(RenameFixture, FilesAreNumberedInTheirNaturalOrder) {
    const std::vector<std::string> natural = {"a", "b",     "c",     "d",     "e",      "f",
                                              "g", "IMG_1", "IMG_2", "IMG_3", "IMG_10", "IMG_11"};
    std::mt19937 random(11);
    for (const int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const std::string folder = dir / ("mode" + std::to_string(mode) + "/Photos");
        std::vector<std::string> shuffled = natural;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        for (const std::string& name : shuffled) WriteFile(folder + "/" + name, name);
        CJob job = RenameJob({folder}, "Holiday_<###>", mode);
        job.id = "NATURAL" + std::to_string(mode);
        ASSERT_EQ(Run(job), 0);
        std::map<std::string, std::string> expected;
        char name[32];
        for (size_t i = 0; i < natural.size(); ++i) {
            std::snprintf(name, sizeof name, "Holiday_%03zu", i + 1);
            expected[name] = natural[i];
        }
        EXPECT_EQ(Snapshot(folder), expected);
    }
}

TEST_F(RenameFixture, GlobalNumberingContinuesAfterAPause) {
    for (const char* f : {"a.jpg", "b.jpg"}) WriteFile(src + "/" + f, f);
    WriteFile(src + "/sub/c.jpg", "c.jpg");
    const std::vector<std::string> top = FilesInListingOrder(src);
    CJob job = RenameJob({src}, "File_<###>", 2);
    fs.OnRemovals(2, [&] { running->RequestStop(); });  // renames count too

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
    for (int i = 1; i <= 1000; ++i)
        WriteFile(src + "/report - (" + std::to_string(i) + ").txt", "");
    WriteFile(src + "/mine.txt", "mine");
    CJob job = RenameJob({src + "/mine.txt"}, "report", 0);
    EXPECT_EQ(Run(job), -1);
    EXPECT_EQ(ReadFile(src + "/mine.txt"), "mine");
    EXPECT_NE(job.status.last_error.find(src + "/mine.txt"), std::string::npos);
}

TEST_F(RenameFixture, CaseOnlyChangesAreRealRenamesAndSameNamesAreSkipped) {
    WriteFile(src + "/Holiday.JPG", "h");
    WriteFile(src + "/same.jpg", "s");
    CJob job = MakeJob(JobOperation::RENAME, {src + "/Holiday.JPG", src + "/same.jpg"});
    job.SetFlag(CHANGE_NAME, false);
    job.SetFlag(CHANGE_EXTENSION, true);
    job.extension_template = "<@.:Lowercase>";
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(Snapshot(src),
              (std::map<std::string, std::string>{{"Holiday.jpg", "h"}, {"same.jpg", "s"}}));
    EXPECT_EQ(job.status.files, 1);
    EXPECT_EQ(job.status.processed, 2);
}

TEST_F(RenameFixture, FoldersAreRenamedAfterTheirContents) {
    WriteFile(src + "/album/a.jpg", "a");
    CJob job = RenameJob({src}, "Item_<#>", 0);
    job.SetFlag(RENAME_FOLDERS, true);
    ASSERT_EQ(Run(job), 0);
    // The source folder itself keeps its name without RENAME_SOURCE_FOLDERS.
    EXPECT_EQ(Snapshot(src),
              (std::map<std::string, std::string>{{"Item_1", "d"}, {"Item_1/Item_1.jpg", "a"}}));
    EXPECT_EQ(job.status.folders, 1);
    EXPECT_EQ(job.status.files, 1);
}

TEST_F(RenameFixture, BackupDriveFilesAreRenamedToo) {
    volumeTable =
        std::make_unique<FixedVolumeTable>(std::vector<std::string>{dir / "vol", dir / "bak"});
    WriteFile(dir / "vol/p/a.jpg", "a");
    WriteFile(dir / "bak/p/a.jpg", "backup");
    CJob job = RenameJob({dir / "vol/p"}, "New_<#>", 0);
    job.backup = dir / "bak";
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(ReadFile(dir / "vol/p/New_1.jpg"), "a");
    EXPECT_EQ(ReadFile(dir / "bak/p/New_1.jpg"), "backup");
}

// New names that would leave the folder, hide the file or not fit are refused:
// the item fails with a text naming the name and the path, nothing moves, and
// the preview shows the same failure instead of a rename.
TEST_F(RenameFixture, NamesThatAreNoPlainFileNamesFailTheItem) {
    struct Case {
        const char* label;
        const char* oldName;
        std::string nameTemplate;
        const char* reference;  // switched on when not empty; unmatched names kept
        std::string newName;    // the refused (or given) name; empty when it depends on the date
        const char* problem;    // nullptr: the rename goes ahead
    };
    const std::string longest(251, 'x');  // 251 + ".txt" = 255 bytes
    const Case cases[] = {
        {"into a sub-folder", "a.txt", "sub/<#>", "", "sub/1.txt", "is not a valid file name"},
        {"out of the folder", "a.txt", "../<#>", "", "../1.txt", "is not a valid file name"},
        {"date with slashes", "a.txt", "<$date:%Y/%m/%d>", "", "", "is not a valid file name"},
        {"dot", "plain", ".", "", ".", "is not a valid file name"},
        {"dot dot", "plain", "..", "", "..", "is not a valid file name"},
        {"unmatched reference", "photo.txt", "<@1>", "<#>.<*>", ".txt",
         "has no name before its extension"},
        {"empty date", "a.txt", "<$date:%Q>", "", ".txt", "has no name before its extension"},
        {"too long", "a.txt", longest + "y", "", longest + "y.txt", "is longer than 255 bytes"},
        {"longest allowed", "a.txt", longest, "", longest + ".txt", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string outer = dir / ("case" + std::to_string(n++));
        const std::string folder = outer + "/inner";
        const std::string source = folder + "/" + c.oldName;
        WriteFile(source, "mine");
        WriteFile(folder + "/sub/keep", "keep");
        const auto before = Snapshot(outer);
        CJob job = RenameJob({source}, c.nameTemplate, 0);
        job.id = "NAME" + std::to_string(n);
        if (*c.reference) {
            job.SetFlag(REFERENCE_NAME, true);
            job.SetFlag(SKIP_UNMATCHED, false);
            job.reference = c.reference;
        }

        std::vector<RenamePreviewEntry> preview;
        const ExecResult previewCode = PreviewRename(job, fs, volumes, &preview);
        ASSERT_EQ(preview.size(), 1u);
        EXPECT_EQ(preview[0].oldPath, source);
        if (c.problem == nullptr) {
            EXPECT_EQ(previewCode, ExecResult::kSuccess);
            EXPECT_EQ(preview[0].newName, c.newName);
            EXPECT_EQ(preview[0].error, "");
            ASSERT_EQ(Run(job), 0);
            EXPECT_EQ(ReadFile(folder + "/" + c.newName), "mine");
            EXPECT_EQ(job.status.files, 1);
            continue;
        }

        // With ABORT_ON_ERROR (the default) the run stops at the item and
        // keeps its text; the preview ends the same way.
        ASSERT_EQ(Run(job), -1);
        EXPECT_EQ(Snapshot(outer), before);
        const std::string& error = job.status.last_error;
        const std::string tail = std::string("\" ") + c.problem + " " + source;
        if (!c.newName.empty()) {
            EXPECT_EQ(error, "The new name \"" + c.newName + tail);
        } else {
            EXPECT_EQ(error.rfind("The new name \"", 0), 0u) << error;
            ASSERT_GE(error.size(), tail.size());
            EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
        }
        EXPECT_EQ(previewCode, ExecResult::kFailed);
        EXPECT_EQ(preview[0].newName, "");
        EXPECT_EQ(preview[0].error, error);

        // Without it the item counts as an error, never as renamed.
        CJob goOn = job;
        goOn.id = "GOON" + std::to_string(n);
        goOn.status = CJobStatus();
        goOn.SetFlag(ABORT_ON_ERROR, false);
        ASSERT_EQ(Run(goOn), 0);
        EXPECT_EQ(goOn.status.error_files, 1);
        EXPECT_EQ(goOn.status.files, 0);
        EXPECT_EQ(goOn.status.processed, 0);
        EXPECT_EQ(Snapshot(outer), before);
    }
}

// A source that is gone was renamed only when a resumed run finds it under
// the name it was to get (the run before was killed after the rename but
// before it saved its queue); everywhere else a missing source is an error.
TEST_F(RenameFixture, MissingSourcesFailUnlessAResumedRunHadRenamedThem) {
    // A fresh run: the planned name exists, but that file was never ours.
    WriteFile(src + "/fresh/File_1.txt", "taken");
    CJob fresh = RenameJob({src + "/fresh/gone.txt"}, "File_<#>", 0);
    fresh.id = "FRESH";
    ASSERT_EQ(Run(fresh), -1);
    EXPECT_EQ(fresh.status.files, 0);
    EXPECT_EQ(fresh.status.last_error, "No such file or directory " + src + "/fresh/gone.txt");
    EXPECT_EQ(Snapshot(src + "/fresh"),
              (std::map<std::string, std::string>{{"File_1.txt", "taken"}}));

    // A resumed run: pause after the first rename, then let one file be
    // renamed behind the job's back (as the killed run did) and another vanish.
    const std::string p = src + "/p";
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) WriteFile(p + "/" + f, f);
    const std::vector<std::string> order = FilesInListingOrder(p);
    CJob job = RenameJob({p}, "File_<#>", 2);
    job.SetFlag(ABORT_ON_ERROR, false);
    fs.OnRemovals(1, [&] { running->RequestStop(); });
    ASSERT_EQ(Run(job), -3);
    fs.Reset();
    ASSERT_TRUE(IFileSystem::Default().Rename(p + "/" + order[1], p + "/File_2.txt").ok());
    ASSERT_TRUE(IFileSystem::Default().RemoveFile(p + "/" + order[2]).ok());

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(Snapshot(p), (std::map<std::string, std::string>{{"File_1.txt", order[0]},
                                                               {"File_2.txt", order[1]}}));
    EXPECT_EQ(job.status.files, 2);
    EXPECT_EQ(job.status.error_files, 1);

    // The same for a folder: its contents were done, then the killed run
    // renamed the folder itself.
    WriteFile(src + "/q/album/a.jpg", "a");
    CJob folders = RenameJob({src + "/q"}, "Item_<#>", 0);
    folders.id = "FOLDERS";
    folders.SetFlag(RENAME_FOLDERS, true);
    fs.OnRemovals(1, [&] { running->RequestStop(); });
    ASSERT_EQ(Run(folders), -3);
    fs.Reset();
    ASSERT_TRUE(IFileSystem::Default().Rename(src + "/q/album", src + "/q/Item_1").ok());
    ASSERT_EQ(Run(folders), 0);
    EXPECT_EQ(Snapshot(src + "/q"),
              (std::map<std::string, std::string>{{"Item_1", "d"}, {"Item_1/Item_1.jpg", "a"}}));
    EXPECT_EQ(folders.status.folders, 1);
    EXPECT_EQ(folders.status.files, 1);
    EXPECT_EQ(folders.status.error_files, 0);
}

// The backup copy follows the original to the name it finally got, after
// conflict resolution; a backup name that is taken is never overwritten.
TEST_F(RenameFixture, BackupCopyGetsTheFinalNameOfTheOriginal) {
    volumeTable =
        std::make_unique<FixedVolumeTable>(std::vector<std::string>{dir / "vol", dir / "bak"});
    struct Case {
        const char* label;
        std::map<std::string, std::string> backupBefore;
        std::map<std::string, std::string> backupAfter;
    };
    const Case cases[] = {
        {"final name free on the backup", {{"a.jpg", "backup"}}, {{"New_2.jpg", "backup"}}},
        {"final name taken on the backup",
         {{"a.jpg", "backup"}, {"New_2.jpg", "other"}},
         {{"a.jpg", "backup"}, {"New_2.jpg", "other"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string rel = "/p" + std::to_string(n++);
        WriteFile(dir / "vol" + rel + "/a.jpg", "a");
        WriteFile(dir / "vol" + rel + "/New_1.jpg", "taken");
        for (const auto& [name, contents] : c.backupBefore)
            WriteFile(dir / "bak" + rel + "/" + name, contents);
        CJob job = RenameJob({dir / "vol" + rel + "/a.jpg"}, "New_<#>", 0);
        job.id = "BAK" + std::to_string(n);
        job.backup = dir / "bak";
        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(job.status.files, 1);
        EXPECT_EQ(Snapshot(dir / "vol" + rel),
                  (std::map<std::string, std::string>{{"New_1.jpg", "taken"}, {"New_2.jpg", "a"}}));
        EXPECT_EQ(Snapshot(dir / "bak" + rel), c.backupAfter);
    }
}

TEST_F(RenameFixture, PreviewListsExactlyWhatTheRunDoes) {
    for (const char* f : {"a.jpg", "b.jpg", "File_002.jpg"}) WriteFile(src + "/" + f, f);
    WriteFile(src + "/sub/c.jpg", "c");
    WriteFile(src + "/sub/skip.txt", "t");
    CJob job = RenameJob({src}, "File_<###>", 2);
    job.filter = "*.jpg";
    const auto before = Snapshot(src);

    std::vector<RenamePreviewEntry> preview;
    ASSERT_EQ(PreviewRename(job, fs, volumes, &preview), ExecResult::kSuccess);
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

// What the wizard's live preview marks: a name that collides with an existing
// one (resolved to a free name, or skipped without resolution), and a cap on
// the listed entries that stops the run early without touching anything.
TEST_F(RenameFixture, PreviewMarksCollisionsAndStopsAtItsCap) {
    WriteFile(src + "/report.txt", "taken");
    WriteFile(src + "/x.txt", "mine");
    const auto before = Snapshot(src);
    struct Case {
        bool resolve;
        bool includeSkipped;
        size_t listed;
    };
    for (const Case c : {Case{true, false, 1}, Case{false, false, 0}, Case{false, true, 1}}) {
        SCOPED_TRACE(testing::Message() << c.resolve << c.includeSkipped);
        CJob job = RenameJob({src + "/x.txt"}, "report", 0);
        job.SetFlag(RESOLVE_CONFLICTS, c.resolve);
        std::vector<RenamePreviewEntry> preview;
        RenamePreviewOptions options;
        options.includeSkipped = c.includeSkipped;
        ASSERT_EQ(PreviewRename(job, fs, volumes, &preview, options), ExecResult::kSuccess);
        ASSERT_EQ(preview.size(), c.listed);
        if (c.listed == 0) continue;
        EXPECT_EQ(preview[0].wantedName, "report.txt");
        EXPECT_EQ(preview[0].skipped, !c.resolve);
        if (c.resolve) {
            EXPECT_EQ(preview[0].newName, "report - (1).txt");
            EXPECT_EQ(preview[0].error, "");
        } else {
            EXPECT_EQ(preview[0].newName, "");
            EXPECT_NE(preview[0].error.find(src + "/x.txt"), std::string::npos);
        }
    }
    EXPECT_EQ(Snapshot(src), before);

    for (int i = 0; i < 6; ++i) WriteFile(src + "/many/f" + std::to_string(i) + ".jpg", "m");
    CJob job = RenameJob({src + "/many"}, "File_<#>", 0);
    std::vector<RenamePreviewEntry> preview;
    RenamePreviewOptions capped;
    capped.maxEntries = 4;
    EXPECT_EQ(PreviewRename(job, fs, volumes, &preview, capped), ExecResult::kStopped);
    EXPECT_EQ(preview.size(), 4u);
    CRenamePreviewCancel cancel;
    cancel.Cancel();
    RenamePreviewOptions cancelled;
    cancelled.cancel = &cancel;
    EXPECT_EQ(PreviewRename(job, fs, volumes, &preview, cancelled), ExecResult::kStopped);
    EXPECT_TRUE(preview.empty());
    EXPECT_FALSE(Exists(data + "/TESTJOB1.xml"));
    EXPECT_EQ(Snapshot(src + "/many").size(), 6u);
}

}  // namespace
}  // namespace kv::test
