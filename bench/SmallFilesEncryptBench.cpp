// ENCRYPT and DECRYPT of many small files as real job runs, at the default
// scrypt cost: the run derives its key once (every file shares the run's
// salt and gets its own key from it through HKDF), and reading the tree
// back derives once per salt. Prints time, files and derivations per run;
// the target is one derivation per run, whatever the number of files.
// Each round also copies the tree with a COPY job (the peer: the same
// number of files written, without the flush and the replacement of each
// original an in-place rewrite needs) and prints the ratios of the round;
// the best of the rounds is printed last.
// Usage: kv_bench_small_files [FILES] [--rounds N] (default 12000 files of 1
// to 8 KiB, 3 rounds); BENCH_DIR picks the folder (default
// /var/tmp/kestrovane-bench), and --format 1 runs the older format for
// comparison.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/KeyDerivation.h"
#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"

namespace {

struct RunFigures {
    double ms = 0;
    int result = 0;
    int files = 0;
    int errors = 0;
    uint64_t derivations = 0;
};

RunFigures RunJob(kv::JobOperation operation, const std::string& tree, const std::string& data,
                  bool older, const std::string& target = {}) {
    kv::CJob job;
    job.id = operation == kv::JobOperation::ENCRYPT   ? "BENCHENC"
             : operation == kv::JobOperation::DECRYPT ? "BENCHDEC"
                                                      : "BENCHCPY";
    job.operation = operation;
    job.flags = kv::CJob::DefaultFlags(operation);
    if (older) job.flags |= kv::ENCRYPT_FORMAT_1;
    job.sources = {tree};
    job.target = target;
    job.password = "correct horse battery staple";
    job.state = kv::JobState::SCHEDULED;
    kv::CExecutorEnvironment env;
    env.dataFolder = data;
    kv::IFileSystem::Default().RemoveFile(data + "/" + job.id + ".xml");
    const uint64_t before = kv::ScryptRunCount();
    const auto start = std::chrono::steady_clock::now();
    RunFigures figures;
    {
        kv::CJobExecutor executor(env, &job, nullptr);
        figures.result = static_cast<int>(executor.Run(0));
        job.status = executor.Status();
    }
    figures.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    figures.files = job.status.files;
    figures.errors = job.status.error_files;
    figures.derivations = kv::ScryptRunCount() - before;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 12000;
    int rounds = 3;
    bool older = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc)
            older = std::strcmp(argv[++i], "1") == 0;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            count = std::atoi(argv[i]);
    }
    const char* base = std::getenv("BENCH_DIR");
    const std::string root = std::string(base ? base : "/var/tmp/kestrovane-bench") + "/small";
    const std::string tree = root + "/tree";
    const std::string data = root + "/data";
    kv::IFileSystem& fs = kv::IFileSystem::Default();
    if (std::system(("rm -rf '" + root + "'").c_str()) != 0)
        std::fprintf(stderr, "command failed\n");
    fs.CreateDirectories(data);

    // 100 folders of files between 1 and 8 KiB, contents that do not repeat.
    std::vector<char> bytes(8192);
    uint64_t total = 0;
    uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        const std::string folder = tree + "/d" + std::to_string(i % 100);
        if (i < 100) fs.CreateDirectories(folder);
        seed = seed * 1664525u + 1013904223u;
        const size_t size = 1024 + seed % 7169;
        for (size_t b = 0; b < size; ++b) bytes[b] = static_cast<char>((seed >> 8) + b * 131);
        FILE* f = std::fopen((folder + "/f" + std::to_string(i)).c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, size, f) != size) return 1;
        std::fclose(f);
        total += size;
    }
    if (std::system("sync") != 0) std::fprintf(stderr, "command failed\n");
    std::printf("%d files, %.1f MiB, format %d, scrypt N=2^%d r=%d p=%d\n", count,
                total / 1048576.0, older ? 1 : 2, kv::kDefaultScrypt.log2N, kv::kDefaultScrypt.r,
                kv::kDefaultScrypt.p);
    double best[3] = {0, 0, 0};  // copy, encrypt, decrypt
    const kv::JobOperation operations[3] = {kv::JobOperation::COPY, kv::JobOperation::ENCRYPT,
                                            kv::JobOperation::DECRYPT};
    const char* names[3] = {"copy", "encrypt", "decrypt"};
    for (int round = 0; round < rounds; ++round) {
        double ms[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const std::string target = root + "/copy";
            if (k == 0 && std::system(("rm -rf '" + target + "'").c_str()) != 0)
                std::fprintf(stderr, "command failed\n");
            if (k == 0) fs.CreateDirectories(target);
            if (std::system("sync") != 0) std::fprintf(stderr, "command failed\n");
            const RunFigures f =
                RunJob(operations[k], tree, data, older, k == 0 ? target : std::string());
            std::printf(
                "%-8s %9.1f ms  %.0f files/s  result %d files %d errors %d derivations %llu\n",
                names[k], f.ms, f.files / (f.ms / 1000.0), f.result, f.files, f.errors,
                static_cast<unsigned long long>(f.derivations));
            if (f.result < 0 || f.files != count) return 1;
            ms[k] = f.ms;
            if (round == 0 || f.ms < best[k]) best[k] = f.ms;
        }
        std::printf("round %d: encrypt %.2fx copy, decrypt %.2fx copy\n", round + 1, ms[1] / ms[0],
                    ms[2] / ms[0]);
    }
    std::printf("best of %d: copy %.1f ms, encrypt %.1f ms (%.2fx), decrypt %.1f ms (%.2fx)\n",
                rounds, best[0], best[1], best[1] / best[0], best[2], best[2] / best[0]);
    if (std::system(("rm -rf '" + root + "'").c_str()) != 0)
        std::fprintf(stderr, "command failed\n");
    return 0;
}
