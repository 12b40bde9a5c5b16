// CLEAN and SHRINK over real trees: bottom-up removal of empty folders up to
// the source, rules A and B of SHRINK with chains and name conflicts, the
// backup drive side, failures undone, and redoing or finishing work after a
// crash.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>

#include "support/ExecutorFixture.h"

namespace kv::test {
namespace {

using Tree = std::map<std::string, std::string>;
using CleanShrink = ExecutorFixture;

std::vector<std::string> Removed(const std::vector<std::string>& log) {
    std::vector<std::string> removed;
    for (const std::string& entry : log) {
        if (entry.rfind("rmdir ", 0) == 0) removed.push_back(entry.substr(6));
    }
    return removed;
}

TEST_F(CleanShrink, CleanRemovesATreeOfEmptyFoldersUpToTheSourceLast) {
    const std::string tree = src + "/tree";
    MakeDirs(tree + "/a/b/c");
    MakeDirs(tree + "/a/d");
    MakeDirs(tree + "/e");
    WriteFile(src + "/beside.txt", "not part of the job");
    CJob job = MakeJob(JobOperation::CLEAN, {tree});

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(Snapshot(src), (Tree{{"beside.txt", "not part of the job"}}));
    std::vector<std::string> removed = Removed(fs.Log());
    ASSERT_EQ(removed.size(), 6u);
    EXPECT_EQ(removed.back(), tree);
    // Every folder goes before the folder that holds it.
    auto at = [&](const std::string& p) {
        return std::find(removed.begin(), removed.end(), p) - removed.begin();
    };
    EXPECT_LT(at(tree + "/a/b/c"), at(tree + "/a/b"));
    EXPECT_LT(at(tree + "/a/b"), at(tree + "/a"));
    EXPECT_LT(at(tree + "/a/d"), at(tree + "/a"));
    EXPECT_EQ(job.status.deleted_folders, 6);
    EXPECT_EQ(job.status.processed, 6);
    EXPECT_EQ(job.status.total, 6);
    EXPECT_EQ(job.status.error_files, 0);
}

TEST_F(CleanShrink, CleanKeepsEveryFolderThatHoldsAnyFile) {
    const std::string tree = src + "/tree";
    WriteFile(tree + "/notes.txt", "n");
    WriteFile(tree + "/keep/.hidden", "h");
    MakeDirs(tree + "/keep/empty");
    MakeDirs(tree + "/gone/x");
    MakeDirs(tree + "/linked");
    ASSERT_EQ(::symlink("/nowhere", (tree + "/linked/dangling").c_str()), 0);
    CJob job = MakeJob(JobOperation::CLEAN, {tree});

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(Snapshot(tree), (Tree{{"notes.txt", "n"},
                                    {"keep", "d"},
                                    {"keep/.hidden", "h"},
                                    {"linked", "d"},
                                    {"linked/dangling", "l:/nowhere"}}));
    EXPECT_EQ(job.status.deleted_folders, 3);
    // Files are never queued but each one met counts as processed.
    EXPECT_EQ(job.status.processed, 3 + 6);
    EXPECT_EQ(job.status.total, 9);
    EXPECT_EQ(job.status.error_files, 0);
}

TEST_F(CleanShrink, CleanLeavesAFolderThatCannotBeRemovedWithoutAnError) {
    const std::string tree = src + "/tree";
    MakeDirs(tree + "/stuck");
    MakeDirs(tree + "/free");
    fs.Fail(FsCall::kRmdir, tree + "/stuck", EACCES);
    CJob job = MakeJob(JobOperation::CLEAN, {tree});  // stops at the first error

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(Snapshot(tree), (Tree{{"stuck", "d"}}));
    EXPECT_EQ(job.status.deleted_folders, 1);
    EXPECT_EQ(job.status.error_files, 0);
}

TEST_F(CleanShrink, MissingSourceFolderIsAnError) {
    for (JobOperation operation : {JobOperation::CLEAN, JobOperation::SHRINK}) {
        SCOPED_TRACE(OperationName(operation));
        CJob job = MakeJob(operation, {src + "/nothing-here"});
        job.id = std::string("MISSING") + std::to_string(static_cast<int>(operation));
        EXPECT_EQ(Run(job), -1);
        EXPECT_EQ(job.status.last_error, "No such file or directory " + src + "/nothing-here");
    }
}

// A run that is killed after some work but before it saved its queue leaves
// the queue of the previous save behind; the next run redoes those items.
TEST_F(CleanShrink, CleanAfterACrashFinishesWithoutFalseErrors) {
    const std::string tree = src + "/tree";
    for (int i = 0; i < 6; ++i) MakeDirs(tree + "/f" + std::to_string(i) + "/inner");
    CJob job = MakeJob(JobOperation::CLEAN, {tree});

    fs.OnRemovals(3, [&] { running->RequestStop(); });
    ASSERT_EQ(Run(job), -3);
    fs.Reset();
    fs.Fail(FsCall::kOpenWrite, data, EIO);  // the queue can no longer be saved
    fs.OnRemovals(5, [&] { running->RequestStop(); });
    Run(job);
    fs.Reset();

    ASSERT_EQ(Run(job), 0);
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(job.status.error_files, 0);
    EXPECT_EQ(job.status.last_error, "");
}

// ---------------------------------------------------------------------------
// SHRINK

TEST_F(CleanShrink, ShrinkRulesOnAChainEndingInAFile) {
    struct Case {
        const char* name;
        const char* source;  // below src
        bool ruleA, ruleB;
        Tree expected;  // the case's folder afterwards
        int deleted;
    };
    const Case cases[] = {
        // B's step lifts the file into A; A's step lifts it beside A.
        {"both rules", "A", true, true, {{"note.txt", "n"}}, 2},
        {"rule A from B", "A/B", true, true, {{"A", "d"}, {"A/note.txt", "n"}}, 1},
        {"rule A only", "A", true, false, {{"note.txt", "n"}}, 2},
        // B takes A's place and name.
        {"rule B only", "A", false, true, {{"A", "d"}, {"A/note.txt", "n"}}, 1},
        {"no rule", "A", false, false, {{"A", "d"}, {"A/B", "d"}, {"A/B/note.txt", "n"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = dir / c.name;
        WriteFile(root + "/A/B/note.txt", "n");
        CJob job = MakeJob(JobOperation::SHRINK, {root + "/" + c.source});
        job.id = c.name;
        job.SetFlag(SHRINK_FILE_FOLDERS, c.ruleA);
        job.SetFlag(SHRINK_SUBFOLDER_FOLDERS, c.ruleB);

        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(Snapshot(root), c.expected);
        EXPECT_EQ(job.status.deleted_folders, c.deleted);
        EXPECT_EQ(job.status.error_files, 0);
    }
}

TEST_F(CleanShrink, ShrinkFlattensLongChainsLevelByLevel) {
    WriteFile(src + "/top/other.txt", "o");
    WriteFile(src + "/top/a/b/c/d/deep.txt", "deep");
    MakeDirs(src + "/top/empty-is-a-folder-too");
    WriteFile(src + "/top/p/q/r/one.txt", "1");
    WriteFile(src + "/top/p/q/r/two.txt", "2");
    CJob job = MakeJob(JobOperation::SHRINK, {src + "/top"});

    ASSERT_EQ(Run(job), 0);
    // deep.txt climbs to top, which holds other things; r takes p's place
    // through two rule-B steps; the empty folder is nobody's single entry.
    EXPECT_EQ(Snapshot(src + "/top"), (Tree{{"other.txt", "o"},
                                            {"deep.txt", "deep"},
                                            {"empty-is-a-folder-too", "d"},
                                            {"p", "d"},
                                            {"p/one.txt", "1"},
                                            {"p/two.txt", "2"}}));
    EXPECT_EQ(job.status.deleted_folders, 4 + 2);
    // 4 files met, 9 folders finished.
    EXPECT_EQ(job.status.processed, 13);
    EXPECT_EQ(job.status.error_files, 0);
}

TEST_F(CleanShrink, ShrinkNameConflicts) {
    struct Case {
        const char* name;
        const char* file;  // in A, and the single file of A/B
        bool resolve;
        Tree expected;  // A afterwards
    };
    const Case cases[] = {
        {"left alone", "note.txt", false, {{"note.txt", "a"}, {"B", "d"}, {"B/note.txt", "b"}}},
        {"free name", "note.txt", true, {{"note.txt", "a"}, {"note - (1).txt", "b"}}},
        {"counted up", "note1.txt", true, {{"note1.txt", "a"}, {"note2.txt", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = dir / (std::string(c.name) + "/A");
        WriteFile(a + "/" + c.file, "a");
        WriteFile(a + "/B/" + c.file, "b");
        CJob job = MakeJob(JobOperation::SHRINK, {a});
        job.id = c.name;
        job.SetFlag(RESOLVE_CONFLICTS, c.resolve);

        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(Snapshot(a), c.expected);
        EXPECT_EQ(job.status.deleted_folders, c.resolve ? 1 : 0);
        EXPECT_EQ(job.status.error_files, 0);
    }
}

TEST_F(CleanShrink, ShrinkRuleBPutsTheChildAtItsParentsPath) {
    WriteFile(src + "/P/C/x.txt", "x");
    WriteFile(src + "/P/C/sub/y.txt", "y");
    WriteFile(src + "/P/C/sub/z.txt", "z");
    CJob job = MakeJob(JobOperation::SHRINK, {src + "/P"});

    ASSERT_EQ(Run(job), 0);
    // No temporary name is left in the grandparent.
    EXPECT_EQ(Snapshot(src), (Tree{{"P", "d"},
                                   {"P/x.txt", "x"},
                                   {"P/sub", "d"},
                                   {"P/sub/y.txt", "y"},
                                   {"P/sub/z.txt", "z"}}));
    EXPECT_EQ(job.status.deleted_folders, 1);
}

TEST_F(CleanShrink, FailedShrinkIsUndoneAndCountedAsAnError) {
    struct Case {
        const char* name;
        const char* tree;  // "one": C holds one file; "two": C holds two
        FsCall call;
        const char* failing;  // path of the failing call below the case's folder
    };
    const Case cases[] = {
        {"rule A, folder not removed", "one", FsCall::kRmdir, "/P/C"},
        {"rule A, file not moved", "one", FsCall::kRename, "/P/one"},
        {"rule B, parent not removed", "two", FsCall::kRmdir, "/P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.Reset();
        const std::string root = dir / c.name;
        WriteFile(root + "/P/C/one", "1");
        if (std::string(c.tree) == "two") WriteFile(root + "/P/C/two", "2");
        Tree before = Snapshot(root);
        fs.Fail(c.call, root + c.failing, EPERM);
        CJob job = MakeJob(JobOperation::SHRINK, {root + "/P"});
        job.id = c.name;
        job.SetFlag(ABORT_ON_ERROR, false);

        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(Snapshot(root), before);
        EXPECT_EQ(job.status.error_files, 1);
        EXPECT_EQ(job.status.deleted_folders, 0);
    }
}

TEST_F(CleanShrink, AFailedStepOfAStoppedRunNamesTheFolder) {
    WriteFile(src + "/A/B/note.txt", "n");
    fs.Fail(FsCall::kRmdir, src + "/A/B", EPERM);
    CJob job = MakeJob(JobOperation::SHRINK, {src + "/A"});  // stops at the first error

    EXPECT_EQ(Run(job), -1);
    EXPECT_EQ(job.status.last_error, "Operation not permitted " + src + "/A/B");
    EXPECT_EQ(ReadFile(src + "/A/B/note.txt"), "n");
}

TEST_F(CleanShrink, FolderLeftUnderItsTemporaryNameIsNamedInTheError) {
    WriteFile(src + "/P/C/x", "x");
    WriteFile(src + "/P/C/y", "y");
    fs.Fail(FsCall::kRename, src + "/P", EPERM);  // only the last move lands there
    CJob job = MakeJob(JobOperation::SHRINK, {src + "/P"});

    EXPECT_EQ(Run(job), -1);
    const Tree left = {
        {".kestrovane-lift-P", "d"}, {".kestrovane-lift-P/x", "x"}, {".kestrovane-lift-P/y", "y"}};
    EXPECT_EQ(Snapshot(src), left);
    EXPECT_EQ(job.status.last_error, "Operation not permitted " + src + "/.kestrovane-lift-P");

    // Once the move is possible, the next run puts the folder in place.
    fs.Reset();
    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(Snapshot(src), (Tree{{"P", "d"}, {"P/x", "x"}, {"P/y", "y"}}));
}

// A run killed in the middle of rule B leaves the lifted folder under its
// lift name; the next run puts it in place and goes on as the killed run
// would have: whether the old parent was still there (empty) or already
// removed, whether it was the selected folder or one below, in either lift
// of a chain, and whether the next run resumes the saved queue or, with the
// queue lost, walks the tree afresh (except for a selected folder that is
// gone: a fresh queue fails a missing source).
TEST_F(CleanShrink, ALiftLeftHalfwayByAKilledRunIsFinishedByTheNextRun) {
    // The child must work in this test's folder, so it is forked, not started
    // anew (a new start would make a folder of its own).
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        const char* tree;   // "P": the selected P holds only C; "G": G holds P and keep;
                            // "chain": G holds A and keep, A holds only B, B only C
        int killAfter;      // removals and renames before the kill; each lift makes three
        int deletedAfresh;  // folders a fresh walk counts as removed (a resumed run
                            // counts every lift, as an uninterrupted run does)
    };
    const Case cases[] = {
        {"selected folder, moved", "P", 1, 1},
        {"selected folder, parent removed", "P", 2, 1},
        {"below, moved", "G", 1, 1},
        {"below, parent removed", "G", 2, 1},
        {"chain, first lift moved", "chain", 1, 2},
        {"chain, first lift parent removed", "chain", 2, 2},
        {"chain, second lift moved", "chain", 4, 1},
        {"chain, second lift parent removed", "chain", 5, 1},
    };
    for (const Case& c : cases) {
        for (bool resume : {true, false}) {
            if (!resume && std::string(c.tree) == "P" && c.killAfter == 2) continue;
            const std::string name = std::string(c.name) + (resume ? "" : ", walked afresh");
            SCOPED_TRACE(name);
            const std::string tree = c.tree;
            const std::string root = dir / name;
            const std::string top = tree == "P" ? root + "/P" : root + "/G";
            const std::string lifted =
                tree == "chain" ? top + "/A/B/C" : top + (tree == "P" ? "" : "/P") + "/C";
            WriteFile(lifted + "/x.txt", "x");
            WriteFile(lifted + "/sub/y.txt", "y");
            WriteFile(lifted + "/sub/z.txt", "z");
            if (tree != "P") WriteFile(top + "/keep", "k");
            CJob job = MakeJob(JobOperation::SHRINK, {top});
            job.id = name;
            // What an uninterrupted run leaves: the contents of C where the
            // topmost folder of its single path was.
            const std::string place = tree == "P" ? "P" : tree == "G" ? "G/P" : "G/A";
            Tree expected = {{place, "d"},
                             {place + "/x.txt", "x"},
                             {place + "/sub", "d"},
                             {place + "/sub/y.txt", "y"},
                             {place + "/sub/z.txt", "z"}};
            if (tree != "P") expected.insert({{"G", "d"}, {"G/keep", "k"}});

            fs.OnRemovals(c.killAfter, [] { std::raise(SIGKILL); });
            EXPECT_EXIT(Run(job), testing::KilledBySignal(SIGKILL), "");
            fs.Reset();
            ASSERT_FALSE(Exists(lifted)) << "the child ran in this folder";
            if (!resume) {
                std::filesystem::remove(data + "/" + name + ".xml");
                std::filesystem::remove(data + "/" + name + ".journal");
            }

            ASSERT_EQ(Run(job), 0) << job.status.last_error;
            EXPECT_EQ(Snapshot(root), expected);
            EXPECT_EQ(job.status.error_files, 0);
            EXPECT_EQ(job.status.deleted_folders,
                      resume ? (tree == "chain" ? 2 : 1) : c.deletedAfresh);
        }
    }
}

// Whatever change of a SHRINK run the kill follows (a file lifted into its
// parent, the emptied folder removed, a folder moved to its lift name, the
// old parent removed, the lifted folder named), the next run resumes the
// saved queue and ends with the tree and the count of an uninterrupted run:
// the step the kill cut short is finished or accounted for, so the parents
// above it go on shrinking.
TEST_F(CleanShrink, AKillAfterAnyChangeEndsAsAnUninterruptedRun) {
    GTEST_FLAG_SET(death_test_style, "fast");
    auto makeTree = [](const std::string& top) {
        WriteFile(top + "/keep", "k");
        WriteFile(top + "/A/B/C/f.txt", "f");  // rule A, three levels up
        WriteFile(top + "/P/Q/R/x", "x");      // rule B, twice
        WriteFile(top + "/P/Q/R/y", "y");
    };
    auto changes = [&](const std::vector<std::string>& log) {
        int count = 0;
        for (const std::string& entry : log) {
            const bool change = entry.rfind("unlink ", 0) == 0 || entry.rfind("rmdir ", 0) == 0 ||
                                entry.rfind("rename ", 0) == 0;
            count += change && entry.find(data + "/") == std::string::npos;
        }
        return count;
    };
    makeTree(dir / "reference/G");
    CJob reference = MakeJob(JobOperation::SHRINK, {dir / "reference/G"});
    reference.id = "REFERENCE";
    ASSERT_EQ(Run(reference), 0) << reference.status.last_error;
    const Tree expected = Snapshot(dir / "reference");
    const int total = changes(fs.Log());
    ASSERT_EQ(expected.count("G/f.txt"), 1u);
    ASSERT_EQ(expected.count("G/P/x"), 1u);
    ASSERT_GE(total, 8);

    for (int killAfter = 1; killAfter <= total; ++killAfter) {
        SCOPED_TRACE("killed after change " + std::to_string(killAfter));
        const std::string root = dir / ("killed" + std::to_string(killAfter));
        makeTree(root + "/G");
        CJob job = MakeJob(JobOperation::SHRINK, {root + "/G"});
        job.id = "KILLED" + std::to_string(killAfter);
        fs.OnRemovals(killAfter, [] { std::raise(SIGKILL); });
        EXPECT_EXIT(Run(job), testing::KilledBySignal(SIGKILL), "");
        fs.Reset();

        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(Snapshot(root), expected);
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_EQ(job.status.deleted_folders, reference.status.deleted_folders);
    }
}

class ShrinkBackup : public CleanShrink {
  protected:
    ShrinkBackup() {
        volumeTable =
            std::make_unique<FixedVolumeTable>(std::vector<std::string>{dir / "vol", dir / "bak"});
    }
    std::string from = dir / "vol/tree", mirror = dir / "bak/tree";
};

TEST_F(ShrinkBackup, TheSameShrinkIsRepeatedOnTheBackupDrive) {
    for (const std::string& root : {from, mirror}) {
        WriteFile(root + "/A/B/note.txt", "n");
        WriteFile(root + "/P/C/x", "x");
        WriteFile(root + "/P/C/y", "y");
    }
    CJob job = MakeJob(JobOperation::SHRINK, {from + "/A", from + "/P"});
    job.backup = dir / "bak";

    ASSERT_EQ(Run(job), 0);
    Tree expected = {{"note.txt", "n"}, {"P", "d"}, {"P/x", "x"}, {"P/y", "y"}};
    EXPECT_EQ(Snapshot(from), expected);
    EXPECT_EQ(Snapshot(mirror), expected);
    EXPECT_EQ(job.status.deleted_folders, 3);  // counted once, for the source side
}

TEST_F(ShrinkBackup, BackupFailuresAreUndoneAndIgnored) {
    WriteFile(from + "/A/B/note.txt", "n");
    // The mirrored B holds one more file: it cannot be removed, so the
    // mirrored note.txt goes back into it.
    WriteFile(mirror + "/A/B/note.txt", "n");
    WriteFile(mirror + "/A/B/extra", "e");
    CJob job = MakeJob(JobOperation::SHRINK, {from + "/A"});
    job.backup = dir / "bak";

    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(Snapshot(from), (Tree{{"note.txt", "n"}}));
    EXPECT_EQ(Snapshot(mirror),
              (Tree{{"A", "d"}, {"A/B", "d"}, {"A/B/note.txt", "n"}, {"A/B/extra", "e"}}));
    EXPECT_EQ(job.status.error_files, 0);
}

TEST_F(ShrinkBackup, CleanRemovesTheMirroredEmptyFolders) {
    MakeDirs(from + "/a/b");
    MakeDirs(mirror + "/a/b");
    WriteFile(mirror + "/c/kept", "k");
    MakeDirs(from + "/c");
    CJob job = MakeJob(JobOperation::CLEAN, {from});
    job.backup = dir / "bak";

    ASSERT_EQ(Run(job), 0);
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(Snapshot(mirror), (Tree{{"c", "d"}, {"c/kept", "k"}}));
}

}  // namespace
}  // namespace kv::test
