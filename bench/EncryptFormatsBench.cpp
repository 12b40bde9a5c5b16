// ENCRYPT and DECRYPT of one large file as job runs in the authenticated
// format and in the older one, side by side: the rounds alternate the
// formats, and each figure is the best of the rounds. Every decryption is
// compared with the original. Target: the authenticated format within 1.1x
// of the older one.
// Usage: kv_bench_encrypt_formats [SIZE_MB] [ROUNDS] (default 1024 and 3);
// BENCH_DIR picks the folder (default /var/tmp/kestrovane-bench; a folder
// on /dev/shm leaves the disk out).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"

namespace {

double RunJob(kv::JobOperation operation, const std::string& file, const std::string& data,
              bool older, int* result, double* processor) {
    kv::CJob job;
    job.id = "BENCHFMT";
    job.operation = operation;
    job.flags = kv::CJob::DefaultFlags(operation);
    if (older) job.flags |= kv::ENCRYPT_FORMAT_1;
    job.sources = {file};
    job.password = "correct horse battery staple";
    job.state = kv::JobState::SCHEDULED;
    kv::CExecutorEnvironment env;
    env.dataFolder = data;
    kv::IFileSystem::Default().RemoveFile(data + "/" + job.id + ".xml");
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t processorStart = std::clock();
    kv::CJobExecutor executor(env, &job, nullptr);
    *result = static_cast<int>(executor.Run(0));
    if (executor.Status().files != 1) *result = -1;
    // Processor time of all threads: on a busy machine the wall time also
    // counts the waits for a processor.
    *processor = static_cast<double>(std::clock() - processorStart) / CLOCKS_PER_SEC;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool SameFile(const std::string& a, const std::string& b) {
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const long sizeMb = argc > 1 ? std::atol(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const char* base = std::getenv("BENCH_DIR");
    const std::string root = std::string(base ? base : "/var/tmp/kestrovane-bench") + "/formats";
    const std::string data = root + "/data";
    const std::string original = root + "/original.bin";
    const std::string file = root + "/file.bin";
    kv::IFileSystem::Default().CreateDirectories(data);
    const std::string make = "head -c " + std::to_string(sizeMb) + "M /dev/urandom > '" + original +
                             "' && cp '" + original + "' '" + file + "' && sync";
    if (std::system(make.c_str()) != 0) return 1;

    double best[2][2] = {{1e9, 1e9}, {1e9, 1e9}};  // [older][decrypt]
    double cpu[2][2] = {{1e9, 1e9}, {1e9, 1e9}};
    for (int round = 0; round < rounds; ++round)
        for (int pass = 0; pass < 2; ++pass) {
            const bool older = (round + pass) % 2 == 1;
            int result = 0;
            double cpuEncrypt = 0, cpuDecrypt = 0;
            const double encrypt =
                RunJob(kv::JobOperation::ENCRYPT, file, data, older, &result, &cpuEncrypt);
            if (result < 0) return 1;
            const double decrypt =
                RunJob(kv::JobOperation::DECRYPT, file, data, older, &result, &cpuDecrypt);
            if (result < 0 || !SameFile(file, original)) {
                std::fprintf(stderr, "decryption did not give the original back\n");
                return 1;
            }
            best[older][0] = std::min(best[older][0], encrypt);
            best[older][1] = std::min(best[older][1], decrypt);
            cpu[older][0] = std::min(cpu[older][0], cpuEncrypt);
            cpu[older][1] = std::min(cpu[older][1], cpuDecrypt);
        }
    std::printf("%ld MiB, best of %d\n", sizeMb, rounds);
    const char* names[2] = {"encrypt", "decrypt"};
    for (int d = 0; d < 2; ++d)
        std::printf(
            "%s  format 2 %6.2f s (processor %.2f s)  format 1 %6.2f s (processor %.2f s)  "
            "ratio %.2f (processor %.2f)\n",
            names[d], best[0][d], cpu[0][d], best[1][d], cpu[1][d], best[0][d] / best[1][d],
            cpu[0][d] / cpu[1][d]);
    return std::system(("rm -rf '" + root + "'").c_str()) == 0 ? 0 : 1;
}
