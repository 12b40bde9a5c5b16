// The scheduling rules on real jobs: one job at a time, the next one 100 ms
// after a run ends, pause starting the next, the running index across moves
// and deletes, confirmations, properties, saving and closing. Jobs copy real
// files; a gate in the file system holds a job "running" until released.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "exec/JobExecutor.h"
#include "joblist/JobScheduler.h"
#include "jobs/JobFile.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::TempDir;

class FakeTimers final : public ITimerHost {
  public:
    void StartTimer(int id, int ms, bool repeating) override { timers[id] = {ms, repeating}; }
    void StopTimer(int id) override { timers.erase(id); }
    bool Armed(int id, int ms) const {
        auto it = timers.find(id);
        return it != timers.end() && it->second.first == ms;
    }
    std::map<int, std::pair<int, bool>> timers;
};

class ScriptedPrompter final : public IJobPrompter {
  public:
    bool Confirm(std::string_view question) override {
        questions.emplace_back(question);
        bool answer = answers.empty() ? false : answers.front();
        if (!answers.empty()) answers.pop_front();
        return answer;
    }
    void Inform(std::string_view message) override { messages.emplace_back(message); }
    std::deque<bool> answers;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
};

class Scheduler : public testing::Test, public IJobListListener {
  protected:
    Scheduler() : manager(&fs, &volumes), scheduler(manager, timers, prompter, queue) {
        EXPECT_TRUE(manager.Initialize(dir / "data"));
        scheduler.SetListener(this);
        EXPECT_TRUE(scheduler.Open());
        // Writes into a gated target wait until the gate opens or the job is
        // asked to stop.
        fs.OnWrites("gated", 1, [this] {
            while (!open && !stopSeen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~Scheduler() override {
        open = true;
        scheduler.Close();
    }

    bool stopSeen() {
        CJob* job = gated.load();
        const CJobExecutor* executor = job != nullptr ? manager.ExecutorOf(*job) : nullptr;
        return executor != nullptr && executor->StopRequested();
    }
    // Marks the job at index as the one the gate holds.
    void Gate(int index) { gated = manager.At(index); }

    // A COPY job of one file; gated jobs stay running until the gate opens.
    std::unique_ptr<CJob> CopyJob(const std::string& name, bool gated,
                                  JobState state = JobState::SCHEDULED) {
        test::WritePatternFile(dir / ("src/" + name), 1 << 16, 1);
        auto job = std::make_unique<CJob>();
        job->id = manager.NewJobId();
        job->operation = JobOperation::COPY;
        job->flags = CJob::DefaultFlags(JobOperation::COPY);
        job->sources = {dir / ("src/" + name)};
        job->target = dir / (gated ? "gated" : "out");
        job->state = state;
        return job;
    }

    // Drains notifications until the job at index has ended.
    void WaitForEnd(int index) {
        for (int i = 0; i < 3000 && manager.IsRunning(*manager.At(index)); ++i)
            queue.RunOne(std::chrono::milliseconds(10));
        ASSERT_FALSE(manager.IsRunning(*manager.At(index)));
    }

    void OnJobEnded(int index, ExecResult result) override {
        ended.emplace_back(index, static_cast<int>(result));
    }

    TempDir dir;
    test::FaultyFileSystem fs;
    FixedVolumeTable volumes{{}};
    CJobManager manager;
    FakeTimers timers;
    ScriptedPrompter prompter;
    CMessageQueue queue;
    CJobScheduler scheduler;
    std::atomic<bool> open{false};
    std::atomic<CJob*> gated{nullptr};
    std::vector<std::pair<int, int>> ended;
};

// The catalogue as a second program would read it from disk now.
std::vector<std::unique_ptr<CJob>> SavedJobs(const CJobManager& manager) {
    std::vector<std::unique_ptr<CJob>> saved;
    EXPECT_EQ(CJobFile(manager.CataloguePath()).Load(&saved), 0);
    return saved;
}

// The saved record of the job at index (an empty one, and a failure, when
// the catalogue on disk has no such row).
CJob SavedJob(const CJobManager& manager, size_t index) {
    std::vector<std::unique_ptr<CJob>> saved = SavedJobs(manager);
    if (index < saved.size()) return *saved[index];
    ADD_FAILURE() << "the saved catalogue has " << saved.size() << " jobs, not " << index + 1;
    return CJob();
}

TEST_F(Scheduler, SecondJobWaitsAndStartsAfterTheFirstEnds) {
    EXPECT_TRUE(timers.Armed(CJobScheduler::kSaveTimer, 30000));
    Gate(scheduler.AddJob(CopyJob("one", true)));
    EXPECT_EQ(scheduler.RunningIndex(), 0);
    EXPECT_TRUE(manager.IsRunning(*manager.At(0)));
    scheduler.AddJob(CopyJob("two", false));
    EXPECT_FALSE(manager.IsRunning(*manager.At(1)));
    EXPECT_EQ(manager.At(1)->state, JobState::SCHEDULED);

    open = true;
    WaitForEnd(0);
    EXPECT_EQ(manager.At(0)->state, JobState::FINISHED);
    EXPECT_EQ(manager.At(0)->status.files, 1);
    EXPECT_EQ(scheduler.RunningIndex(), -1);
    EXPECT_FALSE(manager.IsRunning(*manager.At(1)));  // not before the start-next timer
    ASSERT_TRUE(timers.Armed(CJobScheduler::kStartNextTimer, 100));
    scheduler.OnTimer(CJobScheduler::kStartNextTimer);
    EXPECT_EQ(scheduler.RunningIndex(), 1);
    WaitForEnd(1);
    EXPECT_EQ(manager.At(1)->state, JobState::FINISHED);
    EXPECT_EQ(ended, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
}

TEST_F(Scheduler, PausingTheRunningJobStartsTheNextAtOnce) {
    Gate(scheduler.AddJob(CopyJob("one", true)));
    scheduler.AddJob(CopyJob("two", false, JobState::NEW));
    scheduler.AddJob(CopyJob("three", false));
    EXPECT_FALSE(scheduler.CanPause(1));  // NEW
    ASSERT_TRUE(scheduler.Pause(0));
    EXPECT_EQ(manager.At(0)->state, JobState::PAUSED);
    EXPECT_FALSE(manager.IsRunning(*manager.At(0)));
    EXPECT_EQ(scheduler.RunningIndex(), 2);  // the first SCHEDULED job in list order
    WaitForEnd(2);

    // Start on the paused job continues from its work queue, without a question.
    open = true;
    ASSERT_TRUE(scheduler.Start(0));
    EXPECT_TRUE(prompter.questions.empty());
    WaitForEnd(0);
    EXPECT_EQ(manager.At(0)->state, JobState::FINISHED);
    EXPECT_EQ(test::ReadFile(dir / "gated/one"), test::ReadFile(dir / "src/one"));
}

TEST_F(Scheduler, PausingAWaitingJobTakesItOutOfLine) {
    Gate(scheduler.AddJob(CopyJob("one", true)));
    scheduler.AddJob(CopyJob("two", false));
    ASSERT_TRUE(scheduler.Pause(1));
    EXPECT_EQ(manager.At(1)->state, JobState::PAUSED);
    open = true;
    WaitForEnd(0);
    scheduler.OnTimer(CJobScheduler::kStartNextTimer);
    EXPECT_EQ(scheduler.RunningIndex(), -1);
}

TEST_F(Scheduler, RunningIndexFollowsMovesAndDeletes) {
    scheduler.AddJob(CopyJob("a", false, JobState::NEW));
    Gate(scheduler.AddJob(CopyJob("b", true)));
    scheduler.AddJob(CopyJob("c", false, JobState::NEW));
    ASSERT_EQ(scheduler.RunningIndex(), 1);
    ASSERT_TRUE(scheduler.MoveUp(1));  // the running job moves up
    EXPECT_EQ(scheduler.RunningIndex(), 0);
    ASSERT_TRUE(scheduler.MoveDown(1));  // the job below it moves down: no effect
    EXPECT_EQ(scheduler.RunningIndex(), 0);
    ASSERT_TRUE(scheduler.MoveDown(0));  // the running job moves down
    EXPECT_EQ(scheduler.RunningIndex(), 1);
    EXPECT_FALSE(scheduler.CanDelete(1));
    prompter.answers = {true};
    ASSERT_TRUE(scheduler.Delete(0));  // a row above the running job
    EXPECT_EQ(scheduler.RunningIndex(), 0);
    EXPECT_TRUE(manager.IsRunning(*manager.At(0)));
    open = true;
    WaitForEnd(0);
    EXPECT_EQ(ended.back(), (std::pair<int, int>{0, 0}));
}

TEST_F(Scheduler, RestartAsksAndStartsFromScratch) {
    scheduler.AddJob(CopyJob("one", false));
    WaitForEnd(0);
    CJob& job = *manager.At(0);
    ASSERT_EQ(job.state, JobState::FINISHED);
    EXPECT_TRUE(test::Exists(manager.QueueFilePath(job)));

    prompter.answers = {false};
    EXPECT_FALSE(scheduler.Restart(0));
    EXPECT_EQ(prompter.questions.back(), CJobScheduler::kFinishedRestartQuestion);
    EXPECT_EQ(job.state, JobState::FINISHED);
    EXPECT_EQ(job.status.files, 1);

    prompter.answers = {true};
    ASSERT_TRUE(scheduler.Start(0));  // Start on a finished job asks the same question
    EXPECT_EQ(prompter.questions.size(), 2u);
    EXPECT_TRUE(manager.IsRunning(job));
    WaitForEnd(0);
    EXPECT_EQ(job.status.files, 1);
    EXPECT_EQ(job.status.skipped_bytes, 1 << 16);  // a fresh run found the copy identical

    job.state = JobState::ERROR;
    prompter.answers = {true};
    ASSERT_TRUE(scheduler.Restart(0));
    EXPECT_EQ(prompter.questions.back(), CJobScheduler::kRestartQuestion);
    WaitForEnd(0);
    EXPECT_EQ(job.state, JobState::FINISHED);
}

TEST_F(Scheduler, PropertiesScheduleOnlyNewOrFailedJobs) {
    scheduler.AddJob(CopyJob("paused", false, JobState::PAUSED));
    scheduler.AddJob(CopyJob("new", false, JobState::NEW));
    CJob edited = *manager.At(0);
    edited.filter = "*";
    ASSERT_TRUE(scheduler.ApplyProperties(0, edited, true));
    EXPECT_EQ(manager.At(0)->state, JobState::PAUSED);
    EXPECT_EQ(manager.At(0)->filter, "*");
    EXPECT_FALSE(manager.IsRunning(*manager.At(0)));

    ASSERT_TRUE(scheduler.ApplyProperties(1, *manager.At(1), true));
    EXPECT_EQ(manager.At(1)->state, JobState::SCHEDULED);
    EXPECT_TRUE(manager.IsRunning(*manager.At(1)));
    WaitForEnd(1);
}

TEST_F(Scheduler, DrivesOfARunningJobAreRefusedWithAMessage) {
    Gate(scheduler.AddJob(CopyJob("one", true)));
    EXPECT_FALSE(scheduler.CanChangeDrives(0));
    EXPECT_FALSE(scheduler.ChangeDrives(0, "/media/x", "", ""));
    EXPECT_EQ(prompter.messages.back(), CJobScheduler::kRunningDrivesMessage);
    open = true;
    WaitForEnd(0);
}

// New drives that would put the target inside a source are refused, with the
// message of a new job, and the job keeps its paths.
TEST_F(Scheduler, DrivesThatPutTheTargetInsideASourceAreRefused) {
    const int index = scheduler.AddJob(CopyJob("one", false, JobState::PAUSED));
    const std::string target = manager.At(index)->target;
    EXPECT_FALSE(scheduler.ChangeDrives(index, "", dir / "src/one", ""));
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{CJobScheduler::kInvalidTargetMessage}));
    EXPECT_EQ(manager.At(index)->target, target);
}

// Progress counters, which change all the time, are left to the save timer.
TEST_F(Scheduler, SaveTimerWritesTheCatalogueWhenChanged) {
    scheduler.AddJob(CopyJob("one", false, JobState::NEW));
    EXPECT_FALSE(manager.IsChanged());  // saved when it was added
    CJobStatus progress;
    progress.files = 7;
    manager.UpdateStatus(*manager.At(0), progress);
    EXPECT_TRUE(manager.IsChanged());
    EXPECT_EQ(SavedJob(manager, 0).status.files, 0);
    scheduler.OnTimer(CJobScheduler::kSaveTimer);
    EXPECT_FALSE(manager.IsChanged());
    EXPECT_EQ(SavedJob(manager, 0).status.files, 7);
}

// A job that finishes or fails is in the catalogue on disk as such the moment
// its run ends, with no tick of the save timer (the fake timers never fire):
// a process killed right after cannot show it Scheduled again and run it
// once more.
TEST_F(Scheduler, AJobThatEndsIsSavedAtOnce) {
    scheduler.AddJob(CopyJob("one", false));
    WaitForEnd(0);
    ASSERT_EQ(manager.At(0)->state, JobState::FINISHED);
    EXPECT_EQ(SavedJob(manager, 0).state, JobState::FINISHED);
    EXPECT_EQ(SavedJob(manager, 0).status.files, 1);

    // A job whose work queue cannot be read fails, and is saved failed.
    auto failing = CopyJob("two", false, JobState::NEW);
    test::WriteFile(manager.QueueFilePath(*failing), "<queue><items/></queue>");
    fs.Fail(test::FsCall::kOpenRead, failing->id + ".xml", EIO);
    scheduler.AddJob(std::move(failing));
    ASSERT_TRUE(scheduler.Start(1));
    WaitForEnd(1);
    ASSERT_EQ(manager.At(1)->state, JobState::ERROR);
    EXPECT_EQ(SavedJob(manager, 1).state, JobState::ERROR);
    EXPECT_NE(SavedJob(manager, 1).status.last_error.find("Input/output error"), std::string::npos);
}

// Every command that changes the list or a job's state for good writes the
// catalogue at once: after each one the file on disk holds exactly the list
// as it is, without a tick of the save timer.
TEST_F(Scheduler, EveryCommandSavesTheCatalogueAtOnce) {
    auto ids = [&] {
        std::vector<std::string> list;
        for (const auto& job : SavedJobs(manager))
            list.push_back(job->id + ":" + std::string(StateName(job->state)));
        return list;
    };
    auto id = [&](int index) { return manager.At(index)->id; };
    const struct {
        const char* name;
        std::function<bool()> command;
        std::function<void()> check;
    } steps[] = {
        {"add", [&] { return scheduler.AddJob(CopyJob("a", false, JobState::NEW)) == 0; },
         [&] { EXPECT_EQ(ids(), std::vector<std::string>{id(0) + ":NEW"}); }},
        {"add a running job",
         [&] {
             Gate(scheduler.AddJob(CopyJob("g", true)));
             return manager.IsRunning(*manager.At(1));
         },
         [&] {
             EXPECT_EQ(ids(), (std::vector<std::string>{id(0) + ":NEW", id(1) + ":SCHEDULED"}));
         }},
        {"start (waits its turn)", [&] { return scheduler.Start(0); },
         [&] { EXPECT_EQ(SavedJob(manager, 0).state, JobState::SCHEDULED); }},
        {"pause a waiting job", [&] { return scheduler.Pause(0); },
         [&] { EXPECT_EQ(SavedJob(manager, 0).state, JobState::PAUSED); }},
        {"move up", [&] { return scheduler.MoveUp(1); },
         [&] {
             EXPECT_EQ(ids(), (std::vector<std::string>{id(0) + ":SCHEDULED", id(1) + ":PAUSED"}));
         }},
        {"move down", [&] { return scheduler.MoveDown(0); },
         [&] {
             EXPECT_EQ(ids(), (std::vector<std::string>{id(0) + ":PAUSED", id(1) + ":SCHEDULED"}));
         }},
        {"edit",
         [&] {
             CJob edited = *manager.At(0);
             edited.filter = "*.txt";
             return scheduler.ApplyProperties(0, edited, false);
         },
         [&] { EXPECT_EQ(SavedJob(manager, 0).filter, "*.txt"); }},
        {"drives", [&] { return scheduler.ChangeDrives(0, "", "", dir / "bak"); },
         [&] { EXPECT_EQ(SavedJob(manager, 0).backup, dir / "bak"); }},
        {"pause the running job", [&] { return scheduler.Pause(1); },
         [&] { EXPECT_EQ(SavedJob(manager, 1).state, JobState::PAUSED); }},
        {"delete",
         [&] {
             prompter.answers = {true};
             return scheduler.Delete(0);
         },
         [&] { EXPECT_EQ(ids(), std::vector<std::string>{id(0) + ":PAUSED"}); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.command()) << (prompter.messages.empty() ? "" : prompter.messages.back());
        EXPECT_FALSE(manager.IsChanged());
        std::string text;
        uint64_t count = 0;
        ASSERT_TRUE(manager.CatalogueText(&text, &count));
        EXPECT_EQ(test::ReadFile(manager.CataloguePath()), text);
        step.check();
    }
}

TEST_F(Scheduler, ClosingStopsTheRunningJobAndKeepsItsState) {
    Gate(scheduler.AddJob(CopyJob("one", true)));
    scheduler.Close();
    EXPECT_FALSE(manager.IsRunning(*manager.At(0)));
    EXPECT_EQ(manager.At(0)->state, JobState::SCHEDULED);
    std::vector<std::unique_ptr<CJob>> saved;
    ASSERT_EQ(CJobFile(manager.CataloguePath()).Load(&saved), 0);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->state, JobState::SCHEDULED);
}

TEST(SchedulerChecks, NewJobChecks) {
    FixedVolumeTable volumes({"/media/backup", "/media/usb"});
    CJob copy;
    copy.operation = JobOperation::COPY;
    copy.sources = {"/home/ann/Photos"};
    copy.target = "/media/usb/copy";
    EXPECT_EQ(CJobScheduler::CheckNewJob(copy, volumes), "");
    copy.backup = "/media/usb";
    EXPECT_EQ(CJobScheduler::CheckNewJob(copy, volumes), CJobScheduler::kInvalidBackupMessage);
    copy.backup = "/";  // the sources' drive is fine for a copy: only the target changes
    EXPECT_EQ(CJobScheduler::CheckNewJob(copy, volumes), "");
    copy.backup.clear();
    for (const char* target : {"/home/ann/Photos", "/home/ann/Photos/sub"}) {
        copy.target = target;
        EXPECT_EQ(CJobScheduler::CheckNewJob(copy, volumes), CJobScheduler::kInvalidTargetMessage);
    }
    copy.target = "/home/ann/Photos2";
    EXPECT_EQ(CJobScheduler::CheckNewJob(copy, volumes), "");

    CJob remove;
    remove.operation = JobOperation::DELETE;
    remove.sources = {"/media/usb/old"};
    remove.backup = "/media/usb";
    EXPECT_EQ(CJobScheduler::CheckNewJob(remove, volumes), CJobScheduler::kInvalidBackupMessage);
    CJob archive = remove;
    archive.operation = JobOperation::COMPRESS;  // never mirrored, so never checked
    EXPECT_EQ(CJobScheduler::CheckNewJob(archive, volumes), "");
}

TEST(SchedulerChecks, NewJobsAreCheckedForPathsAndEmptyFilters) {
    const FixedVolumeTable volumes({"/", "/media/usb"});
    CJob job;
    job.operation = JobOperation::COPY;
    job.sources = {"/home/a/x"};
    job.target = "/home/a";
    job.backup = "/media/usb";
    EXPECT_NE(CJobScheduler::CheckNewJob(job, volumes).find("is the source"), std::string::npos);

    struct FilterCase {
        const char* filter;
        bool accepted;
    };
    const FilterCase filters[] = {{"", true},     {"*.txt", true}, {" *.jpg ; *.png", true},
                                  {"   ", false}, {" ; ", false},  {";", false}};
    for (const FilterCase& f : filters) {
        SCOPED_TRACE(f.filter);
        CJob filtered;
        filtered.operation = JobOperation::COPY;
        filtered.sources = {"/home/a/x"};
        filtered.target = "/media/usb/save";
        filtered.filter = f.filter;
        EXPECT_EQ(CJobScheduler::CheckNewJob(filtered, volumes).empty(), f.accepted);
    }
}

}  // namespace
}  // namespace kv
