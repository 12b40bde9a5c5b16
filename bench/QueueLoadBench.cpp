// Time to reload a large work-queue file, as a resumed job does: the file is
// written once through the real writer (CJobQueueFile::Save of N items),
// then read back with CJobQueueFile::Load and handed to a fresh executor,
// which links the items. Prints the best of several loads.
//
//   kv_bench_queue_load [--items N] [--runs R] [--per-folder K] [--dir DIR]
//
// N items (default 200000): one root folder, folders of K files each
// (default 1000), every folder's files queued in front of it, the root last.
// The file is written to DIR (created when missing; default a new folder
// under $TMPDIR) and left there so that other tools can read the same bytes;
// the caller removes it. queue_load_vs_xmllint.sh drives this program.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "exec/JobExecutor.h"
#include "jobs/FileItem.h"
#include "jobs/Job.h"
#include "jobs/JobQueueFile.h"
#include "platform/FileSystem.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr const char* kSourceRoot = "/home/user/data";
constexpr const char* kTargetRoot = "/mnt/archive/data";

// Deterministic file sizes: mostly small, now and then a large one.
int64_t FileSize(uint64_t& seed) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t r = seed >> 33;
    if (r % 50 == 0) return static_cast<int64_t>(r % (512ull << 20));  // up to 512 MiB
    return static_cast<int64_t>(r % (256ull << 10)) + 1;               // up to 256 KiB
}

// Fills the queue the way a COPY of /home/user/data to
// /mnt/archive looks after its folders were expanded: the root folder's first
// step done, each folder's files in front of the folder's final step, the
// first file half copied. Returns the number of items.
size_t FillQueue(kv::CJobQueue& queue, size_t items, size_t perFolder) {
    if (items == 0) return 0;
    int32_t nextId = 0;
    kv::CFileItem root;
    root.id = ++nextId;
    root.source = kSourceRoot;
    root.target = kTargetRoot;
    root.state = kv::QueueItemState::ITEM_PARTIAL;
    root.operation = kv::JobOperation::COPY;
    root.flags = kv::kItemMatched;

    uint64_t seed = 12345;
    int64_t totalBytes = 0;
    int64_t doneBytes = 0;
    size_t remaining = items - 1;  // the root goes last
    size_t folders = 0;
    size_t files = 0;
    char name[64];
    while (remaining > 0) {
        kv::CFileItem folder;
        folder.id = ++nextId;
        folder.parent = root.id;
        std::snprintf(name, sizeof name, "/folder_%03zu", folders);
        folder.source = std::string(kSourceRoot) + name;
        folder.target = std::string(kTargetRoot) + name;
        folder.state = kv::QueueItemState::ITEM_PARTIAL;
        folder.operation = kv::JobOperation::COPY;
        folder.sequence = static_cast<int32_t>(folders);
        folder.flags = kv::kItemMatched;
        ++folders;
        --remaining;

        const size_t count = remaining < perFolder ? remaining : perFolder;
        for (size_t i = 0; i < count; ++i) {
            kv::CFileItem file;
            file.id = ++nextId;
            file.parent = folder.id;
            std::snprintf(name, sizeof name, "/file_%06zu.bin", files);
            file.source = folder.source + name;
            file.target = folder.target + name;
            file.operation = kv::JobOperation::COPY;
            file.total = FileSize(seed);
            if (files == 0) {
                file.state = kv::QueueItemState::ITEM_PARTIAL;
                file.bytes = file.total / 2;
                doneBytes = file.bytes;
            }
            file.sequence = static_cast<int32_t>(i);
            file.flags = kv::kItemMatched;
            totalBytes += file.total;
            queue.items.push_back(std::move(file));
            ++files;
        }
        remaining -= count;
        folder.files = static_cast<int32_t>(count);
        queue.items.push_back(std::move(folder));
    }
    root.folders = static_cast<int32_t>(folders);
    queue.items.push_back(std::move(root));

    kv::CJobStatus& status = queue.status;
    status.last_file = std::string(kSourceRoot) + "/folder_000/file_000000.bin";
    status.total = static_cast<int32_t>(items);
    status.queued = static_cast<int32_t>(items);
    status.total_bytes = totalBytes;
    status.transferred_bytes = doneBytes;
    return items;
}

void Usage() {
    std::fprintf(
        stderr, "usage: kv_bench_queue_load [--items N] [--runs R] [--per-folder K] [--dir DIR]\n");
}

}  // namespace

int main(int argc, char** argv) {
    size_t items = 200000;
    size_t perFolder = 1000;
    int runs = 5;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--items" && i + 1 < argc) {
            items = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "--per-folder" && i + 1 < argc) {
            perFolder = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            Usage();
            return 2;
        }
    }
    if (runs < 1) runs = 1;
    if (perFolder < 1) perFolder = 1;
    if (items < 1) {
        std::fprintf(stderr, "--items must be at least 1\n");
        return 2;
    }

    kv::IFileSystem& fs = kv::IFileSystem::Default();
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kv-queue-load-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "cannot create a folder from %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            return 1;
        }
        dir = pattern;
    } else if (!fs.CreateDirectories(dir).ok()) {
        std::fprintf(stderr, "cannot create %s\n", dir.c_str());
        return 1;
    }

    kv::CJob job;
    job.id = "5A1E0C7B";
    job.operation = kv::JobOperation::COPY;
    job.flags = kv::CJob::DefaultFlags(kv::JobOperation::COPY);
    job.sources.push_back(kSourceRoot);
    job.target = "/mnt/archive";
    kv::CExecutorEnvironment env;
    env.dataFolder = dir;

    std::string file;
    {
        kv::CJobQueue queue;
        FillQueue(queue, items, perFolder);
        file = kv::CJobQueueFile::PathFor(dir, job.id);
        const auto start = Clock::now();
        if (!kv::CJobQueueFile(fs, file).Save(queue.status, queue.items)) {
            std::fprintf(stderr, "cannot save %s\n", file.c_str());
            return 1;
        }
        std::printf("save_ms: %.1f\n", MillisecondsSince(start));
    }

    double best = 0;
    for (int run = 0; run < runs; ++run) {
        kv::CJobExecutor reader(env, &job, nullptr);
        const auto start = Clock::now();
        kv::CJobQueue queue;
        const kv::QueueFileLoad load = kv::CJobQueueFile(fs, file).Load(&queue);
        if (load.Loaded()) reader.TakeLoadedQueue(std::move(queue));
        const double ms = MillisecondsSince(start);
        if (!load.Loaded()) {
            std::fprintf(stderr, "cannot load %s: %s\n", file.c_str(), load.error.c_str());
            return 1;
        }
        if (reader.Queue().size() != items) {
            std::fprintf(stderr, "loaded %zu items of %zu\n", reader.Queue().size(), items);
            return 1;
        }
        size_t linked = 0;
        for (const kv::CFileItem& item : reader.Queue()) linked += item.parentLink != nullptr;
        if (linked != items - 1) {
            std::fprintf(stderr, "%zu items linked to their parent, expected %zu\n", linked,
                         items - 1);
            return 1;
        }
        std::printf("load %d: %.1f ms\n", run + 1, ms);
        if (run == 0 || ms < best) best = ms;
    }

    kv::FileInfo info;
    const int64_t size = fs.Stat(file, &info).ok() ? info.size : -1;
    std::printf("file: %s\n", file.c_str());
    std::printf("bytes: %" PRId64 "\n", size);
    std::printf("items: %zu\n", items);
    std::printf("load_ms: %.1f\n", best);
    return 0;
}
