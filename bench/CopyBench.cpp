// Runs one COPY, MOVE or DELETE job through the engine (executor on the
// task service's worker, progress drained on this thread) and prints the
// wall time. Used by the shell scripts beside it to compare with cp/mv/rm.
//
//   kv_bench_copy copy|move|delete SOURCE... [TARGET]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "platform/Path.h"
#include "tasks/MessageQueue.h"
#include "tasks/TaskService.h"

namespace {

// Adapts one CJobExecutor to the task service's callbacks; main polls done_ and reads result_ once
// the task reports it has finished.
class Host final : public kv::CTaskExecuter {
  public:
    explicit Host(kv::CJobExecutor& executor) : executor_(executor) {}
    // The whole job runs inside this call, on the pool's worker thread, and its result becomes the
    // task's result.
    int Execute(void*, int taskId) override { return static_cast<int>(executor_.Run(taskId)); }
    int Stop(void*) override {
        executor_.RequestStop();
        return 0;
    }
    int OnTaskMessage(void*, kv::CTaskMessageParameter*, const kv::CTask&) override {
        kv::CJobStatus s;
        // The progress is read and thrown away, so the timing includes the cost a front end pays
        // for each message.
        executor_.GetProgress(&s, nullptr);  // what a front end does per message
        return 0;
    }
    int OnTaskFinished(void*, int, int result) override {
        result_ = result;
        done_ = true;
        return 0;
    }
    bool done_ = false;
    int result_ = 0;

  private:
    kv::CJobExecutor& executor_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s copy|move|delete SOURCE... [TARGET]\n", argv[0]);
        return 2;
    }
    kv::CJob job;
    job.id = "BENCH000";
    std::string op = argv[1];
    // Any word other than "move" or "delete" runs a COPY.
    job.operation = op == "move"     ? kv::JobOperation::MOVE
                    : op == "delete" ? kv::JobOperation::DELETE
                                     : kv::JobOperation::COPY;
    job.flags = kv::CJob::DefaultFlags(job.operation);
    // For DELETE every argument after the operation is a source; otherwise the last one is the
    // target. Example: "copy a b t" gives argc 5, so sources are a and b and the target is t.
    int lastSource = job.operation == kv::JobOperation::DELETE ? argc : argc - 1;
    for (int i = 2; i < lastSource; ++i)
        job.sources.push_back(kv::path::StripTrailingSlashes(argv[i]));
    if (job.operation != kv::JobOperation::DELETE)
        job.target = kv::path::StripTrailingSlashes(argv[argc - 1]);

    const char* data = std::getenv("KV_BENCH_DATA");
    kv::CExecutorEnvironment env;
    env.dataFolder = data ? data : "/var/tmp/kestrovane-bench-data";
    kv::IFileSystem::Default().CreateDirectories(env.dataFolder);
    // Removes any queue file under this job id, so each run starts from an empty one.
    kv::IFileSystem::Default().RemoveFile(env.dataFolder + "/BENCH000.xml");

    // The clock starts before the pool is built, so setup and teardown count in the printed time.
    auto start = std::chrono::steady_clock::now();
    kv::CMessageQueue queue;
    kv::CTaskService service;
    const int threads[] = {1};
    if (service.CreatePools(threads, nullptr, &queue) != kv::TaskServiceResult::kOk ||
        service.Start() != kv::TaskServiceResult::kOk)
        return 1;
    auto executor = std::make_unique<kv::CJobExecutor>(env, &job, &service);
    Host host(*executor);
    if (service.Submit(&host, &job, 0) != kv::TaskServiceResult::kOk) return 1;
    while (!host.done_) queue.RunOne(std::chrono::milliseconds(200));
    // The status is copied before the executor is destroyed on the next line.
    job.status = executor->Status();
    executor.reset();
    service.Stop();
    service.Shutdown();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f ms result %d files %d folders %d errors %d bytes %lld\n", ms, host.result_,
                job.status.files, job.status.folders, job.status.error_files,
                static_cast<long long>(job.status.transferred_bytes));
    return host.result_ < 0 ? 1 : 0;
}
