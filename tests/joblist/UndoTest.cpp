// Undo over real trees: the record of changes (entries that survive a
// reopen, cancelled changes, a torn tail), undo jobs for every operation
// that records its changes, entries changed by the user in between, and the
// rules of when an undo is refused.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "exec/JobExecutor.h"
#include "exec/UndoOperation.h"
#include "joblist/JobManager.h"
#include "jobs/JobErrorLog.h"
#include "jobs/UndoRecord.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::MakeDirs;
using test::Snapshot;
using test::TempDir;
using test::WriteFile;
using Tree = std::map<std::string, std::string>;

UndoEntry Moved(const std::string& from, const std::string& to, uint64_t inode) {
    UndoEntry e;
    e.oldPath = from;
    e.newPath = to;
    e.device = 7;
    e.inode = inode;
    return e;
}

TEST(UndoRecord, KeepsEntriesAcrossOpensWithoutCancelledOnesOrATornTail) {
    TempDir dir;
    IFileSystem& fs = IFileSystem::Default();
    const std::string path = dir / "J.undo";
    {
        CUndoRecord record;
        ASSERT_TRUE(record.Open(fs, path).ok());
        ASSERT_TRUE(record.Append(Moved("/a", "/b", 1)).ok());
        ASSERT_TRUE(record.Append(Moved("/c", "/d", 2)).ok());
        ASSERT_TRUE(record.CancelLast().ok());  // the rename of /c failed
    }
    // A power loss in the middle of an entry leaves part of it.
    {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        std::fwrite("\x30\x00\x00\x00\x11\x22", 1, 6, f);
        std::fclose(f);
    }
    {
        CUndoRecord record;  // a resumed run goes on after the whole entries
        ASSERT_TRUE(record.Open(fs, path).ok());
        UndoEntry folder;
        folder.kind = UndoKind::kFolderRemoved;
        folder.oldPath = "/e";
        folder.mode = 0750;
        ASSERT_TRUE(record.Append(folder).ok());
    }
    std::vector<UndoEntry> entries;
    ASSERT_TRUE(CUndoRecord::Load(fs, path, &entries).ok());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], Moved("/a", "/b", 1));
    EXPECT_EQ(entries[1].kind, UndoKind::kFolderRemoved);
    EXPECT_EQ(entries[1].mode, 0750u);

    // A file that is not a record is neither read nor written to.
    WriteFile(dir / "other.undo", "not a record at all");
    CUndoRecord foreign;
    EXPECT_EQ(foreign.Open(fs, dir / "other.undo").code(), errc::kInvalid);
    EXPECT_EQ(CUndoRecord::Load(fs, dir / "other.undo", &entries).code(), errc::kInvalid);
    EXPECT_EQ(test::ReadFile(dir / "other.undo"), "not a record at all");
}

// A job list in a temporary data folder whose jobs run on this thread.
class Undo : public testing::Test {
  protected:
    Undo() : src(dir / "src"), dst(dir / "dst") {
        MakeDirs(src);
        EXPECT_TRUE(manager.Initialize(dir / "data"));
    }

    CJob& AddJob(JobOperation operation, std::vector<std::string> sources,
                 const std::function<void(CJob&)>& options = {}) {
        auto job = std::make_unique<CJob>();
        job->id = manager.NewJobId();
        job->operation = operation;
        job->flags = CJob::DefaultFlags(operation);
        job->sources = std::move(sources);
        if (options) options(*job);
        CJob& added = *job;
        manager.Add(std::move(job));
        return added;
    }

    // Runs the job to its end as the scheduler would, and sets its state.
    void Run(CJob& job) {
        CExecutorEnvironment env = manager.ExecutorEnvironment();
        env.allowRenameMoves = renameMoves;
        CJobExecutor executor(env, &job, nullptr);
        const ExecResult code = executor.Run(0);
        job.status = executor.Status();
        job.state = code == ExecResult::kSuccess   ? JobState::FINISHED
                    : code == ExecResult::kStopped ? JobState::PAUSED
                                                   : JobState::ERROR;
    }

    CJob& UndoOf(CJob& job) {
        CJob* undo = nullptr;
        EXPECT_EQ(manager.AddUndoJob(manager.IndexOf(&job), &undo),
                  CJobManager::UndoRefusal::kNone);
        EXPECT_NE(undo, nullptr);
        return *undo;
    }

    Tree Errors(const CJob& job) {
        std::vector<JobErrorEntry> entries;
        CJobErrorLog(IFileSystem::Default(), manager.ErrorFilePath(job)).Load(&entries);
        Tree errors;
        for (const JobErrorEntry& e : entries) errors[e.path] = e.message;
        return errors;
    }

    TempDir dir;
    std::string src, dst;
    CJobManager manager;
    bool renameMoves = true;
};

TEST_F(Undo, EveryOperationThatRecordsItsChangesIsPutBack) {
    struct Case {
        const char* name;
        JobOperation operation;
        bool across;  // a MOVE that copies and removes, as across file systems
        std::function<void(CJob&)> options;
        bool namesEncrypted = false;  // the tree's names are encrypted first
    };
    auto withPassword = [](CJob& j) {
        j.password = "pw";
        j.identifier = "set";
    };
    const std::vector<Case> cases = {
        {"rename files and folders", JobOperation::RENAME, false,
         [](CJob& j) {
             j.name_template = "N<##>";
             j.flags |= RENAME_FOLDERS;
         }},
        {"encrypt names", JobOperation::ENCRYPTNAME, false, withPassword},
        {"decrypt names", JobOperation::DECRYPTNAME, false, withPassword, true},
        {"shrink", JobOperation::SHRINK, false, {}},
        {"move on one file system", JobOperation::MOVE, false, {}},
        {"move across file systems", JobOperation::MOVE, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = src + "/" + std::to_string(&c - cases.data());
        WriteFile(root + "/IMG_2.jpg", "two");
        WriteFile(root + "/IMG_10.jpg", "ten");
        WriteFile(root + "/single/only/deep.txt", "deep");  // shrinks to one file
        WriteFile(root + "/pair/a.txt", "a");
        WriteFile(root + "/pair/b.txt", "b");
        std::filesystem::permissions(root + "/single", std::filesystem::perms(0750));
        if (c.namesEncrypted) {
            CJob& encrypt = AddJob(JobOperation::ENCRYPTNAME, {root}, withPassword);
            Run(encrypt);
            ASSERT_EQ(encrypt.state, JobState::FINISHED) << encrypt.status.last_error;
        }
        const Tree before = Snapshot(root);
        const std::string target = dst + "/" + std::to_string(&c - cases.data());
        renameMoves = !c.across;
        CJob& job = AddJob(c.operation, {root}, [&](CJob& j) {
            if (c.operation == JobOperation::MOVE) j.target = target;
            if (c.options) c.options(j);
        });
        Run(job);
        ASSERT_EQ(job.state, JobState::FINISHED) << job.status.last_error;
        ASSERT_NE(Snapshot(root), before);

        CJob& undo = UndoOf(job);
        EXPECT_EQ(undo.operation, JobOperation::RENAME);
        Run(undo);
        EXPECT_EQ(undo.state, JobState::FINISHED) << undo.status.last_error;
        Tree after = Snapshot(root);
        // The name headers stay: one in every folder whose names were encrypted.
        if (!c.namesEncrypted)
            std::erase_if(after, [](const auto& e) { return e.first.ends_with("[X].meta"); });
        EXPECT_EQ(after, before);
        if (!c.namesEncrypted) {
            EXPECT_EQ(std::filesystem::status(root + "/single").permissions() &
                          std::filesystem::perms::all,
                      std::filesystem::perms(0750));
        }
        if (c.operation == JobOperation::MOVE) {
            // The folders the move made are gone again; its target stays.
            EXPECT_TRUE(Snapshot(target).empty());
        }
    }
}

TEST_F(Undo, EntriesChangedSinceTheJobAreLeftAsTheyAreAndListed) {
    constexpr int kFiles = 5000;
    for (int i = 0; i < kFiles; ++i) WriteFile(src + "/f" + std::to_string(i), "x");
    CJob& job = AddJob(JobOperation::RENAME, {src}, [](CJob& j) { j.name_template = "r<####>"; });
    Run(job);
    ASSERT_EQ(job.state, JobState::FINISHED);
    ASSERT_FALSE(test::Exists(src + "/f0"));
    // The user renames one result away, and saves a new file over another
    // (as an editor does: a new file renamed over the old one).
    const std::string away = src + "/r0001";
    const std::string replaced = src + "/r0002";
    ASSERT_EQ(std::rename(away.c_str(), (src + "/mine").c_str()), 0);
    WriteFile(dir / "new", "new");
    ASSERT_EQ(std::rename((dir / "new").c_str(), replaced.c_str()), 0);

    CJob& undo = UndoOf(job);
    Run(undo);
    EXPECT_EQ(undo.status.files, kFiles - 2);
    EXPECT_EQ(undo.status.error_files, 2);
    const Tree errors = Errors(undo);
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& path : {away, replaced}) {
        ASSERT_TRUE(errors.count(path)) << path;
        EXPECT_EQ(errors.at(path), path + CUndoOperation::kChangedText);
    }
    const Tree tree = Snapshot(src);
    EXPECT_EQ(tree.size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(tree.at("mine"), "x");
    EXPECT_EQ(tree.at("r0002"), "new");
    EXPECT_EQ(tree.at("f4999"), "x");

    // A second undo is refused; the undo job itself can be undone (a redo).
    CJob* again = nullptr;
    EXPECT_EQ(manager.AddUndoJob(manager.IndexOf(&job), &again), CJobManager::UndoRefusal::kUndone);
    EXPECT_EQ(manager.UndoRefusalOf(undo), CJobManager::UndoRefusal::kNone);
}

TEST_F(Undo, RefusedWhereThereIsNothingToPutBack) {
    WriteFile(src + "/a", "a");
    CJob& copy = AddJob(JobOperation::COPY, {src}, [&](CJob& j) { j.target = dst; });
    CJob& fresh = AddJob(JobOperation::RENAME, {src}, [](CJob& j) { j.name_template = "b"; });
    CJob& same = AddJob(JobOperation::RENAME, {src}, [](CJob& j) { j.name_template = "a"; });
    Run(copy);
    Run(same);  // every name stays as it is: nothing recorded
    CJob* undo = nullptr;
    EXPECT_EQ(manager.AddUndoJob(manager.IndexOf(&copy), &undo),
              CJobManager::UndoRefusal::kOperation);
    EXPECT_EQ(manager.AddUndoJob(manager.IndexOf(&fresh), &undo),
              CJobManager::UndoRefusal::kNoWork);
    EXPECT_EQ(manager.AddUndoJob(manager.IndexOf(&same), &undo),
              CJobManager::UndoRefusal::kNothing);
}

TEST_F(Undo, TheRecordGoesWithTheJobAndAnUnrunUndoGivesTheUndoBack) {
    WriteFile(src + "/a", "a");
    CJob& job = AddJob(JobOperation::RENAME, {src}, [](CJob& j) { j.name_template = "b"; });
    Run(job);
    const std::string record = CUndoRecord::PathFor(manager.DataFolder(), job.id);
    ASSERT_TRUE(test::Exists(record));
    CJob& undo = UndoOf(job);
    const std::string pairs = CUndoRecord::PairsPathFor(manager.DataFolder(), undo.id);
    ASSERT_TRUE(test::Exists(pairs));
    ASSERT_TRUE(job.HasFlag(UNDONE));

    // Deleting the undo job before it ran: the job can be undone again.
    ASSERT_TRUE(manager.Delete(manager.IndexOf(&undo)));
    EXPECT_FALSE(test::Exists(pairs));
    EXPECT_FALSE(job.HasFlag(UNDONE));
    ASSERT_TRUE(manager.Delete(manager.IndexOf(&job)));
    EXPECT_FALSE(test::Exists(record));
}

}  // namespace
}  // namespace kv
