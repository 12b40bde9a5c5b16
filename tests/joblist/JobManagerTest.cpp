// The job manager on a real data folder: ids, the lock, an unreadable
// catalogue, and moving a job with its saved queue onto other drives.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "exec/JobExecutor.h"
#include "joblist/JobManager.h"
#include "jobs/JobErrorLog.h"
#include "jobs/JobFile.h"
#include "jobs/JobQueueFile.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::TempDir;

std::unique_ptr<CJob> NewJob(const std::string& id, std::vector<std::string> sources) {
    auto job = std::make_unique<CJob>();
    job->id = id;
    job->sources = std::move(sources);
    return job;
}

TEST(JobManager, IdsAreEightHexDigitsAndAvoidExistingQueueFiles) {
    TempDir dir;
    CJobManager manager;
    ASSERT_TRUE(manager.Initialize(dir / "data"));
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string id = manager.NewJobId();
        ASSERT_EQ(id.size(), 8u);
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
        seen.insert(id);
        test::WriteFile(manager.DataFolder() + "/" + id + ".xml", "taken");
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(NewGuidText().size(), 36u);
}

TEST(JobManager, DataFolderIsPrivateAndLockedWhileInUse) {
    TempDir dir;
    CJobManager first;
    ASSERT_TRUE(first.Initialize(dir / "data"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    CJobManager second;
    EXPECT_FALSE(second.Initialize(dir / "data"));
    EXPECT_NE(second.Error().find(dir / "data"), std::string::npos);
    EXPECT_NE(second.Error().find("process id " + std::to_string(ProcessId())), std::string::npos);

    first.Initialize(dir / "other");  // lets go of the first folder
    EXPECT_TRUE(second.Initialize(dir / "data"));
}

TEST(JobManager, ReadOnlyOpeningShowsTheOwnersListAndWritesNothing) {
    TempDir dir;
    CJobManager owner;
    ASSERT_TRUE(owner.Initialize(dir / "data"));
    owner.Add(NewJob("AAAAAAAA", {"/a"}));
    ASSERT_TRUE(owner.SaveIfChanged());
    const auto before = test::Snapshot(dir / "data");
    const int64_t savedAt = test::MtimeNs(owner.CataloguePath());

    CJobManager reader;
    EXPECT_FALSE(reader.Initialize(dir / "data"));
    EXPECT_TRUE(reader.IsLockedByOther());
    EXPECT_EQ(reader.LockOwner(), ProcessId());
    ASSERT_TRUE(reader.OpenReadOnly(reader.DataFolder())) << reader.Error();
    EXPECT_TRUE(reader.IsReadOnly());
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.At(0)->id, "AAAAAAAA");
    reader.Add(NewJob("BBBBBBBB", {"/b"}));
    EXPECT_FALSE(reader.SaveIfChanged());
    EXPECT_EQ(test::Snapshot(dir / "data"), before);
    EXPECT_EQ(test::MtimeNs(owner.CataloguePath()), savedAt);

    // Without a catalogue the list is empty; an unreadable one is left alone.
    CJobManager empty;
    ASSERT_TRUE(empty.OpenReadOnly(dir / "nothing"));
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_FALSE(test::Exists(dir / "nothing"));
    test::WriteFile(dir / "broken/Kestrovane.xml", "<jobs><job>");
    CJobManager broken;
    EXPECT_FALSE(broken.OpenReadOnly(dir / "broken"));
    EXPECT_NE(broken.Error().find("could not be read"), std::string::npos);
    EXPECT_EQ(test::Snapshot(dir / "broken").size(), 1u);
}

TEST(JobManager, SavesOnlyWhenChangedAndReloads) {
    TempDir dir;
    {
        CJobManager manager;
        ASSERT_TRUE(manager.Initialize(dir.path()));
        EXPECT_TRUE(manager.SaveIfChanged());
        EXPECT_FALSE(test::Exists(manager.CataloguePath()));  // nothing changed yet
        manager.Add(NewJob("AAAAAAAA", {"/a"}));
        manager.Add(NewJob("BBBBBBBB", {"/b"}));
        EXPECT_TRUE(manager.MoveDown(0));
        EXPECT_FALSE(manager.MoveDown(1));
        EXPECT_FALSE(manager.MoveUp(0));
        EXPECT_TRUE(manager.SaveIfChanged());
        EXPECT_FALSE(manager.IsChanged());
    }
    CJobManager manager;
    ASSERT_TRUE(manager.Initialize(dir.path()));
    ASSERT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.At(0)->id, "BBBBBBBB");
    EXPECT_EQ(manager.Find(*manager.At(1)), 1);
    test::WriteFile(manager.QueueFilePath(*manager.At(0)), "queue");
    EXPECT_TRUE(manager.Delete(0));
    EXPECT_FALSE(test::Exists(dir / "BBBBBBBB.xml"));
    EXPECT_FALSE(manager.Delete(5));
}

// A save written elsewhere (on another thread) clears the changed mark only
// when nothing changed after its text was taken; the text is what
// SaveIfChanged would have written.
TEST(JobManager, CatalogueTextWrittenElsewhereClearsOnlyAnUnchangedMark) {
    TempDir dir;
    CJobManager manager;
    ASSERT_TRUE(manager.Initialize(dir.path()));
    manager.Add(NewJob("AAAAAAAA", {"/a"}));
    std::string text;
    uint64_t count = 0;
    ASSERT_TRUE(manager.CatalogueText(&text, &count));
    test::WriteFile(manager.CataloguePath(), text);
    manager.Pause(*manager.At(0));  // a change while the text is being written
    manager.MarkSaved(count);
    EXPECT_TRUE(manager.IsChanged());

    ASSERT_TRUE(manager.CatalogueText(&text, &count));
    manager.MarkSaved(count);
    EXPECT_FALSE(manager.IsChanged());
    ASSERT_TRUE(manager.SaveIfChanged());  // nothing left to write
    manager.MarkChanged();
    ASSERT_TRUE(manager.SaveIfChanged());
    EXPECT_EQ(test::ReadFile(manager.CataloguePath()), text);

    CJobManager reader;
    EXPECT_FALSE(reader.CatalogueText(&text, &count));  // no data folder yet
}

TEST(JobManager, UnreadableCatalogueIsSetAsideNotOverwritten) {
    TempDir dir;
    test::WriteFile(dir / "Kestrovane.xml", "<jobs><job><id>X");
    CJobManager manager;
    ASSERT_TRUE(manager.Initialize(dir.path()));
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_NE(manager.Notice().find("Kestrovane.xml.unreadable-"), std::string::npos);
    manager.Add(NewJob("CCCCCCCC", {"/c"}));
    ASSERT_TRUE(manager.SaveIfChanged());
    int kept = 0;
    for (const auto& entry : test::Snapshot(dir.path())) {
        if (entry.first.rfind("Kestrovane.xml.unreadable-", 0) == 0) {
            ++kept;
            EXPECT_EQ(entry.second, "<jobs><job><id>X");
        }
    }
    EXPECT_EQ(kept, 1);
}

// One error of the system while reading the catalogue (EIO from a failing
// disk, EACCES, a folder in its place) must not cost the job list: the
// manager fails with the path and the system's message, changes nothing in
// the data folder (nothing set aside, no leftover removed, no lock kept) and
// refuses every save, so that no empty list is written over the real one.
TEST(JobManager, CatalogueReadErrorFailsAndChangesNothing) {
    const struct {
        const char* name;
        test::FsCall call;
        int code;
    } faults[] = {
        {"EIO opening", test::FsCall::kOpenRead, EIO},
        {"EACCES opening", test::FsCall::kOpenRead, EACCES},
        {"EIO reading", test::FsCall::kRead, EIO},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const std::string data = dir / "data";
        {
            CJobManager owner;
            ASSERT_TRUE(owner.Initialize(data));
            owner.Add(NewJob("AAAAAAAA", {"/a"}));
            owner.Add(NewJob("BBBBBBBB", {"/b"}));
            ASSERT_TRUE(owner.SaveIfChanged());
        }
        // A file a killed process was writing: removed only by a manager
        // that has the list.
        test::WriteFile(data + "/.kestrovane-Kestrovane.xml", "half");
        const auto before = test::Snapshot(data);

        test::FaultyFileSystem fs;
        fs.Fail(f.call, "Kestrovane.xml", f.code);
        CJobManager manager(&fs);
        EXPECT_FALSE(manager.Initialize(data));
        EXPECT_FALSE(manager.IsLockedByOther());
        EXPECT_NE(manager.Error().find(data + "/Kestrovane.xml"), std::string::npos)
            << manager.Error();
        EXPECT_NE(manager.Error().find(Status::FromErrno(f.code).Message()), std::string::npos)
            << manager.Error();
        EXPECT_EQ(manager.Notice(), "");
        EXPECT_EQ(manager.Count(), 0);
        EXPECT_FALSE(manager.CanSave());
        manager.Add(NewJob("CCCCCCCC", {"/c"}));
        EXPECT_FALSE(manager.SaveIfChanged());
        std::string text;
        uint64_t count = 0;
        EXPECT_FALSE(manager.CatalogueText(&text, &count));
        EXPECT_EQ(test::Snapshot(data), before);

        // The lock was let go; once the disk reads again, the list is whole.
        fs.Reset();
        CJobManager again(&fs);
        ASSERT_TRUE(again.Initialize(data)) << again.Error();
        ASSERT_EQ(again.Count(), 2);
        EXPECT_EQ(again.At(1)->id, "BBBBBBBB");
        EXPECT_EQ(again.Notice(), "");
    }
}

// The same for a catalogue that is a folder: read(2) fails with EISDIR on
// the real file system. Read-only opening says why as well.
TEST(JobManager, CatalogueThatIsAFolderIsAReadErrorNotDamage) {
    TempDir dir;
    const std::string data = dir / "data";
    test::WriteFile(data + "/Kestrovane.xml/inside", "x");
    // The lock file, which taking the folder creates, aside.
    auto contents = [&] {
        auto snapshot = test::Snapshot(data);
        snapshot.erase("Kestrovane.lock");
        return snapshot;
    };
    const auto before = contents();
    CJobManager manager;
    EXPECT_FALSE(manager.Initialize(data));
    EXPECT_NE(manager.Error().find("Is a directory"), std::string::npos) << manager.Error();
    manager.Add(NewJob("CCCCCCCC", {"/c"}));
    EXPECT_FALSE(manager.SaveIfChanged());
    EXPECT_EQ(contents(), before);

    CJobManager reader;
    EXPECT_FALSE(reader.OpenReadOnly(data));
    EXPECT_NE(reader.Error().find("Is a directory"), std::string::npos) << reader.Error();
    EXPECT_NE(reader.Error().find(data + "/Kestrovane.xml"), std::string::npos);
}

// A queue file that the system fails to read moves nowhere: the drives stay,
// the file stays, and the reason is given. A run then fails with the error
// instead of taking it for "no queue" and starting from scratch.

// Saves the job's work queue with one item, as a run that was stopped would.
void SaveQueueOfOneItem(CJobManager& manager, CJob* record, const std::string& source,
                        const std::string& target) {
    CFileItem item;
    item.id = 1;
    item.source = source;
    item.target = target;
    ASSERT_TRUE(CJobQueueFile(manager.FileSystem(), manager.QueueFilePath(*record))
                    .Save(record->status, {item}));
}

TEST(JobManager, QueueFileReadErrorKeepsTheQueueAndTheDrives) {
    TempDir dir;
    FixedVolumeTable volumes({dir / "usb1", dir / "usb2"});
    test::FaultyFileSystem fs;
    CJobManager manager(&fs, &volumes);
    ASSERT_TRUE(manager.Initialize(dir / "data"));
    test::WriteFile(dir / "usb1/photos/a.jpg", "a");
    auto job = NewJob("EEEEEEEE", {dir / "usb1/photos"});
    job->operation = JobOperation::COPY;
    job->flags = CJob::DefaultFlags(JobOperation::COPY);
    job->target = dir / "usb2/copy";
    CJob* record = job.get();
    manager.Add(std::move(job));
    SaveQueueOfOneItem(manager, record, dir / "usb1/photos/a.jpg", dir / "usb2/copy/photos/a.jpg");
    const auto before = test::Snapshot(dir / "data");

    for (const char* part : {"EEEEEEEE.xml", "EEEEEEEE.journal"}) {
        SCOPED_TRACE(part);
        fs.Fail(test::FsCall::kOpenRead, part, EIO);
        std::string error;
        EXPECT_FALSE(manager.ChangeDrives(*record, dir / "usb2", dir / "usb1", "", &error));
        EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
        EXPECT_NE(error.find(part), std::string::npos) << error;
        EXPECT_EQ(record->sources, std::vector<std::string>{dir / "usb1/photos"});
        EXPECT_EQ(record->target, dir / "usb2/copy");

        CJobExecutor* executor = manager.StartExecutor(*record, nullptr);
        ASSERT_NE(executor, nullptr);
        EXPECT_EQ(executor->Run(0), ExecResult::kFailed);
        EXPECT_NE(executor->LastErrorText().find("Input/output error"), std::string::npos);
        manager.ReleaseExecutor(*record);
        EXPECT_EQ(test::Snapshot(dir / "data"), before);
        EXPECT_FALSE(test::Exists(dir / "usb2/copy"));  // nothing was run from scratch
        fs.Reset();
    }
    ASSERT_TRUE(manager.ChangeDrives(*record, dir / "usb2", dir / "usb1", ""));
    EXPECT_EQ(record->target, dir / "usb1/copy");
}

TEST(JobManager, ChangeDrivesMovesPathsAndTheSavedQueue) {
    TempDir dir;
    FixedVolumeTable volumes({dir / "usb1", dir / "usb2", dir / "bak"});
    CJobManager manager(nullptr, &volumes);
    ASSERT_TRUE(manager.Initialize(dir / "data"));
    auto job = NewJob("DDDDDDDD", {dir / "usb1/photos", dir / "usb1/music"});
    job->target = dir / "usb2/copy";
    CJob* record = job.get();
    manager.Add(std::move(job));
    SaveQueueOfOneItem(manager, record, dir / "usb1/photos/a.jpg", dir / "usb2/copy/photos/a.jpg");

    ASSERT_TRUE(manager.ChangeDrives(*record, dir / "usb2", dir / "usb1", dir / "bak"));
    EXPECT_EQ(record->sources, (std::vector<std::string>{dir / "usb2/photos", dir / "usb2/music"}));
    EXPECT_EQ(record->target, dir / "usb1/copy");
    EXPECT_EQ(record->backup, dir / "bak");
    CJobQueue saved;
    ASSERT_TRUE(
        CJobQueueFile(manager.FileSystem(), manager.QueueFilePath(*record)).Load(&saved).Loaded());
    EXPECT_EQ(saved.items.front().source, dir / "usb2/photos/a.jpg");
    EXPECT_EQ(saved.items.front().target, dir / "usb1/copy/photos/a.jpg");
}

// A synchronising COPY paused after its first deletion still has deletions
// of target entries queued. Changing drives moves them with the target,
// never onto the source's drive, where the same relative paths are files of
// the user's.
TEST(JobManager, ChangeDrivesKeepsSynchronisationDeletionsOnTheTargetSide) {
    struct Case {
        const char* name;
        bool moveSource;
        bool moveTarget;
    };
    for (const Case& c : {Case{"source drive", true, false}, Case{"target drive", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::FaultyFileSystem fs;
        fs.Quiet(dir / "data/");
        FixedVolumeTable volumes({dir / "srcA", dir / "srcB", dir / "dstA", dir / "dstB"});
        CJobManager manager(&fs, &volumes);
        ASSERT_TRUE(manager.Initialize(dir / "data"));
        // Source and target share their relative paths ("data/...").
        for (const char* drive : {"srcA", "srcB"})
            test::WriteFile(dir / (std::string(drive) + "/data/keep"), "k");
        for (const char* drive : {"srcA", "srcB"}) {
            for (const char* name : {"stale1", "stale2", "stale3"})
                test::WriteFile(dir / (std::string(drive) + "/data/" + name),
                                "the user's own file");
        }
        // Only the first source drive lacks them: they are stale in the target.
        for (const char* name : {"stale1", "stale2", "stale3"})
            std::remove((dir / "srcA/data/" + name).c_str());
        for (const char* drive : {"dstA", "dstB"}) {
            for (const char* name : {"stale1", "stale2", "stale3"})
                test::WriteFile(dir / (std::string(drive) + "/data/" + name), "stale");
        }
        auto job = NewJob("SYNCJOB1", {dir / "srcA/data"});
        job->operation = JobOperation::COPY;
        job->target = dir / "dstA";
        job->sync = true;
        CJob* record = job.get();
        manager.Add(std::move(job));

        fs.OnRemovals(1, [&] { manager.ExecutorOf(*record)->RequestStop(); });
        ASSERT_EQ(manager.StartExecutor(*record, nullptr)->Run(0), ExecResult::kStopped);
        manager.ReleaseExecutor(*record);
        fs.Reset();

        ASSERT_TRUE(manager.ChangeDrives(*record, c.moveSource ? dir / "srcB" : "",
                                         c.moveTarget ? dir / "dstB" : "", ""));
        ASSERT_EQ(manager.StartExecutor(*record, nullptr)->Run(0), ExecResult::kSuccess);
        manager.ReleaseExecutor(*record);

        for (const char* name : {"stale1", "stale2", "stale3"}) {
            SCOPED_TRACE(name);
            // Nothing on a source drive is ever deleted.
            EXPECT_EQ(test::ReadFile(dir / "srcB/data/" + name), "the user's own file");
        }
        // The deletions still queued went to the target the job now has.
        const std::string target = c.moveTarget ? "dstB" : "dstA";
        int left = 0;
        for (const char* name : {"stale1", "stale2", "stale3"})
            left += test::Exists(dir / target + "/data/" + name);
        // The one deleted before the pause was on the old target.
        EXPECT_EQ(left, c.moveTarget ? 1 : 0);
    }
}

TEST(JobManager, TheManagerRemovesTheListWithTheJobAndOnAFreshStart) {
    TempDir dir;
    CJobManager manager;
    ASSERT_TRUE(manager.Initialize(dir / "data"));
    for (const char* id : {"AAAAAAAA", "BBBBBBBB"}) {
        auto job = std::make_unique<CJob>();
        job->id = id;
        job->sources = {"/src"};
        manager.Add(std::move(job));
    }
    for (int i = 0; i < 2; ++i) {
        const std::string file = manager.ErrorFilePath(*manager.At(i));
        EXPECT_EQ(file, CJobErrorLog::PathFor(manager.DataFolder(), manager.At(i)->id));
        ASSERT_TRUE(CJobErrorLog(manager.FileSystem(), file).Append("/a", "b").ok());
    }
    const std::string first = manager.ErrorFilePath(*manager.At(0));
    const std::string second = manager.ErrorFilePath(*manager.At(1));
    manager.ResetProgress(*manager.At(0));
    EXPECT_FALSE(test::Exists(first));
    EXPECT_TRUE(test::Exists(second));
    ASSERT_TRUE(manager.Delete(1));
    EXPECT_FALSE(test::Exists(second));
}

// The record is a plain value: the manager keeps the executor of a run
// beside it, through an edit of the record, until the run is released.
TEST(JobManager, KeepsTheExecutorOfARunBesideTheRecord) {
    TempDir dir;
    FixedVolumeTable volumes({});
    CJobManager manager(nullptr, &volumes);
    ASSERT_TRUE(manager.Initialize(dir / "data"));
    manager.Add(NewJob("AAAAAAAA", {dir / "a"}));
    manager.Add(NewJob("BBBBBBBB", {dir / "b"}));
    CJob& job = *manager.At(0);
    job.status.files = 7;

    CJobExecutor* executor = manager.StartExecutor(job, nullptr);
    ASSERT_NE(executor, nullptr);
    EXPECT_EQ(&executor->Job(), &job);
    EXPECT_EQ(manager.StartExecutor(job, nullptr), nullptr);  // one run at a time
    EXPECT_TRUE(manager.IsRunning(job));
    EXPECT_FALSE(manager.IsRunning(*manager.At(1)));
    const CJob copy(job);
    EXPECT_FALSE(manager.IsRunning(copy));

    CJob edited(job);
    edited.filter = "*.txt";
    edited.status.files = 4;
    job = edited;
    EXPECT_EQ(manager.ExecutorOf(job), executor);

    // Released, the run's counters (those it started from) replace the edit's.
    manager.OnPaused(job);
    EXPECT_FALSE(manager.IsRunning(job));
    EXPECT_EQ(job.state, JobState::PAUSED);
    EXPECT_EQ(job.status.files, 7);
    EXPECT_EQ(job.filter, "*.txt");

    // Deleting a job takes its executor with it.
    ASSERT_NE(manager.StartExecutor(*manager.At(1), nullptr), nullptr);
    ASSERT_TRUE(manager.Delete(1));
    ASSERT_NE(manager.StartExecutor(job, nullptr), nullptr);
}

}  // namespace
}  // namespace kv
