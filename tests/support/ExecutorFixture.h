#pragma once
// Shared fixture of the executor tests: a temporary folder with "src",
// "dst" and "data" (the work-queue folder), a fault-injecting file system,
// and helpers to build a job, run it and read its saved queue.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "jobs/JobErrorLog.h"
#include "jobs/JobQueueFile.h"
#include "platform/VolumeTable.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv::test {

class ExecutorFixture : public testing::Test {
  protected:
    ExecutorFixture() : src(dir / "src"), dst(dir / "dst"), data(dir / "data"), volumes({}) {
        MakeDirs(src);
        MakeDirs(data);
        fs.Quiet(data + "/");  // saves of the queue are not steps of the job
    }

    CJob MakeJob(JobOperation operation, std::vector<std::string> sources,
                 std::string target = {}) {
        CJob job;
        job.id = "TESTJOB1";
        job.operation = operation;
        job.flags = CJob::DefaultFlags(operation);
        job.sources = std::move(sources);
        job.target = std::move(target);
        job.state = JobState::SCHEDULED;
        return job;
    }

    CExecutorEnvironment Environment() {
        CExecutorEnvironment env;
        env.dataFolder = data;
        env.fileSystem = fileSystem ? fileSystem : &fs;
        env.volumes = volumeTable ? volumeTable.get() : &volumes;
        env.transferBufferSize = bufferSize;
        env.allowKernelCopy = kernelCopy;
        env.allowRenameMoves = renameMoves;
        env.keyDerivationCost = keyDerivationCost;
        return env;
    }

    // Runs the job to its end (or stop) on this thread; the executor's
    // counters land in job.status as the job manager would copy them.
    // While it runs, running is its executor (for faults that stop it).
    // The result is the run's ExecResult as the task service carries it.
    int Run(CJob& job, const std::function<void(CJobExecutor&)>& setup = {}) {
        CJobExecutor executor(Environment(), &job, nullptr);
        running = &executor;
        if (setup) setup(executor);
        const int code = static_cast<int>(executor.Run(0));
        running = nullptr;
        job.status = executor.Status();
        return code;
    }

    // The job's saved work queue: its items in order and its counters.
    CJobQueue Saved(const CJob& job) {
        CJobQueue queue;
        const CJobQueueFile file(Environment().fileSystem ? *Environment().fileSystem : fs,
                                 CJobQueueFile::PathFor(data, job.id));
        EXPECT_TRUE(file.Load(&queue).Loaded());
        return queue;
    }
    std::vector<CFileItem> SavedQueue(const CJob& job) {
        const CJobQueue queue = Saved(job);
        return {queue.items.begin(), queue.items.end()};
    }
    CJobStatus SavedStatus(const CJob& job) { return Saved(job).status; }

    TempDir dir;
    std::string src, dst, data;
    CJobExecutor* running = nullptr;
    FaultyFileSystem fs;
    IFileSystem* fileSystem = nullptr;  // another file system for the job, when set
    FixedVolumeTable volumes;
    std::unique_ptr<FixedVolumeTable> volumeTable;
    size_t bufferSize = 0x800000;
    bool kernelCopy = true;
    bool renameMoves = true;
    // Encryption: a cheap scrypt for the keys of the files tests encrypt.
    ScryptParams keyDerivationCost{4, 8, 1};
};

// The job's error list (failures and notes) as its latest run left it in
// the work-queue folder data.
inline std::vector<JobErrorEntry> ErrorEntries(const std::string& data, const CJob& job) {
    std::vector<JobErrorEntry> entries;
    EXPECT_TRUE(CJobErrorLog(IFileSystem::Default(), CJobErrorLog::PathFor(data, job.id))
                    .Load(&entries)
                    .ok());
    return entries;
}

}  // namespace kv::test
