// A small driver of the job engine until the command-line front end exists:
// copies folders into a target through a COPY job on the task service's
// worker and prints the progress it receives.
//
//   kestrovane-demo SOURCE... TARGET

#include <cstdio>
#include <string>
#include <vector>

#include "exec/JobExecutor.h"
#include "exec/MessageQueue.h"
#include "exec/TaskService.h"
#include "jobs/Job.h"
#include "platform/Path.h"

namespace {

// The task service calls this host: Execute runs the job's executor for the task, Stop asks it to
// stop, each task message prints the progress, and the finish records the result for main.
class DemoHost final : public kv::CTaskExecuter {
public:
    explicit DemoHost(kv::CJob& job) : job_(job) {}
    int Execute(void*, int taskId) override { return job_.executor()->Run(taskId); }
    int Stop(void*) override {
        job_.executor()->RequestStop();
        return 0;
    }
    int OnTaskMessage(void*, kv::CTaskMessageParameter*, const kv::CTask&) override {
        kv::CJobStatus s;
        // Progress adds skipped bytes to transferred ones; the leading "\r" redraws one line in
        // place.
        job_.executor()->GetProgress(&s, nullptr);
        std::printf("\r%lld / %lld bytes, %d files, %d folders  ",
                    static_cast<long long>(s.transferred_bytes + s.skipped_bytes),
                    static_cast<long long>(s.total_bytes), s.files, s.folders);
        std::fflush(stdout);
        return 0;
    }
    int OnTaskFinished(void*, int, int result) override {
        result_ = result;
        done_ = true;
        return 0;
    }
    // Read by main's wait loop once OnTaskFinished has set them.
    bool done_ = false;
    int result_ = 0;

private:
    kv::CJob& job_;
};

std::string Absolute(const std::string& p) {
    // A path starting with '/' is kept; any other path is joined to $PWD, or to "/" when PWD is
    // unset. Trailing slashes are stripped in both cases.
    if (!p.empty() && p.front() == '/') return kv::path::StripTrailingSlashes(p);
    const char* pwd = std::getenv("PWD");
    return kv::path::StripTrailingSlashes(kv::path::Join(pwd ? pwd : "/", p));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE... TARGET\n", argv[0]);
        return 2;
    }
    kv::CJob job;
    job.id = "DEMO0000";
    job.operation = kv::COPY;
    job.flags = kv::CJob::DefaultFlags(kv::COPY);
    // Every argument but the last is a source, and the last one is the target.
    for (int i = 1; i < argc - 1; ++i) job.sources.push_back(Absolute(argv[i]));
    job.target = Absolute(argv[argc - 1]);

    kv::CExecutorEnvironment env;
    env.dataFolder = job.target + "/.kestrovane-demo";
    kv::CMessageQueue queue;
    kv::CTaskService service;
    // One pool with one worker thread, reporting through queue.
    const int threads[] = {1};
    if (service.CreatePools(threads, nullptr, &queue) != 0 || service.Start() != 0) return 1;
    // The executor must be attached before Submit, since Execute and the progress handler reach it
    // through job_.executor().
    job.AttachExecutor(std::make_unique<kv::CJobExecutor>(env, &job, &service));
    DemoHost host(job);
    if (service.Submit(&host, &job, 0) != 0) return 1;
    while (!host.done_) queue.RunOne(std::chrono::milliseconds(500));
    // The executor is released before the service stops and shuts down.
    job.ReleaseExecutor();
    service.Stop();
    service.Shutdown();
    std::printf("\nresult %d: %d files, %d folders, %d errors%s%s\n", host.result_,
                job.status.files, job.status.folders, job.status.error_files,
                job.status.last_error.empty() ? "" : ", last error: ",
                job.status.last_error.c_str());
    // Exit code 1 for a negative result, as for a failed start or submit; 2 is kept for a usage
    // error.
    return host.result_ < 0 ? 1 : 0;
}
