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
#include "jobs/JobQueueFile.h"
#include "platform/VolumeTable.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv::test {

class ExecutorFixture : public testing::Test {
protected:
    ExecutorFixture()
        : src(dir / "src"), dst(dir / "dst"), data(dir / "data"), volumes({}) {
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
        job.state = SCHEDULED;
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
        return env;
    }

    // Runs the job to its end (or stop) on this thread; the executor's
    // counters land in job.status as the job manager would copy them.
    int Run(CJob& job, const std::function<void(CJobExecutor&)>& setup = {}) {
        job.AttachExecutor(std::make_unique<CJobExecutor>(Environment(), &job, nullptr));
        if (setup) setup(*job.executor());
        int code = job.executor()->Run(0);
        job.ReleaseExecutor();
        return code;
    }

    // The items of the job's saved work queue, in order.
    std::vector<CFileItem> SavedQueue(const CJob& job) {
        CJobExecutor reader(Environment(), &job, nullptr);
        CJobQueueFile file(reader);
        EXPECT_EQ(file.Load(), 0);
        return {reader.Queue().begin(), reader.Queue().end()};
    }

    CJobStatus SavedStatus(const CJob& job) {
        CJobExecutor reader(Environment(), &job, nullptr);
        CJobQueueFile file(reader);
        EXPECT_EQ(file.Load(), 0);
        return reader.StatusForLoad();
    }

    TempDir dir;
    std::string src, dst, data;
    FaultyFileSystem fs;
    IFileSystem* fileSystem = nullptr;  // another file system for the job, when set
    FixedVolumeTable volumes;
    std::unique_ptr<FixedVolumeTable> volumeTable;
    size_t bufferSize = 0x800000;
    bool kernelCopy = true;
    bool renameMoves = true;
};

}  // namespace kv::test
