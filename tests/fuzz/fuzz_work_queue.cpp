// A job's work-queue file and its journal as a run loads them to resume.
// Input: the queue file, then "\n--journal--\n", then the journal. The
// journal gets the header that names the queue file just written, so that
// its records are replayed; with the first journal byte odd, the rest is cut
// into records (a length byte, then that many bytes) that get their length
// and checksum from the target, so that the record decoder sees well-framed
// but arbitrary records. Loading never fails badly; the parent links it
// makes always end; and whatever loaded plausibly saves and loads back the
// same. No item of the queue is ever run.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "jobs/JobJournal.h"
#include "jobs/JobQueueFile.h"
#include "platform/FileSystem.h"
#include "platform/VolumeTable.h"

namespace {

// The journal's file header and record checksum, as the journal writes them.
void PutU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

std::string JournalHeader(const kv::FileInfo& queueFile) {
    std::string out("KVJOURN1", 8);
    PutU64(out, queueFile.device);
    PutU64(out, queueFile.inode);
    PutU64(out, static_cast<uint64_t>(queueFile.mtime.sec));
    PutU64(out, static_cast<uint64_t>(queueFile.mtime.nsec));
    PutU64(out, static_cast<uint64_t>(queueFile.size));
    return out;
}

uint32_t Checksum(const char* p, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    while (n > 0) {
        h = (h ^ static_cast<unsigned char>(*p++)) * 0x100000001B3ull;
        --n;
    }
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

std::string FramedRecords(std::string_view rest) {
    std::string out;
    while (!rest.empty()) {
        size_t length = static_cast<unsigned char>(rest[0]);
        rest.remove_prefix(1);
        if (length > rest.size()) length = rest.size();
        if (length == 0) continue;
        const uint32_t sum = Checksum(rest.data(), length);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(length >> (8 * i)));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(sum >> (8 * i)));
        out.append(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    return out;
}

bool Plausible(const kv::CFileItem& item) {
    auto fine = [](const std::string& text) { return text.find('\0') == std::string::npos; };
    // Values a run never journals (the records are checksummed, so only a
    // framed input brings them) cannot be saved by name.
    return !item.source.empty() && fine(item.source) && fine(item.target) &&
           item.state >= kv::QueueItemState::ITEM_NEW &&
           item.state <= kv::QueueItemState::ITEM_DONE &&
           item.operation >= kv::JobOperation::COPY &&
           item.operation <= kv::JobOperation::DECRYPTNAME;
}

void CheckSame(const kv::CFileItem& a, const kv::CFileItem& b) {
    const bool same = a.id == b.id && a.parent == b.parent && a.source == b.source &&
                      a.target == b.target && a.state == b.state && a.operation == b.operation &&
                      a.bytes == b.bytes && a.total == b.total && a.files == b.files &&
                      a.folders == b.folders && a.sequence == b.sequence && a.flags == b.flags;
    kv::fuzz::Check(same, "an item did not survive a save of the queue", a.source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> fields =
        kv::fuzz::SplitFields(kv::fuzz::AsText(data, size), "\n--journal--\n", 2);

    kv::fuzz::FuzzTempDir dir;
    kv::CJob job;
    job.id = "FUZZQ";
    job.operation = kv::JobOperation::COPY;
    job.sources = {dir / "nothing"};
    kv::FixedVolumeTable volumes({});
    kv::CExecutorEnvironment env;
    env.dataFolder = dir.path();
    env.volumes = &volumes;

    kv::CJobExecutor executor(env, &job, nullptr);
    const std::string queuePath = executor.QueueFilePath();
    kv::fuzz::WriteWholeFile(queuePath, fields[0]);
    if (!fields[1].empty()) {
        kv::FileInfo info;
        kv::fuzz::Check(kv::IFileSystem::Default().Stat(queuePath, &info).ok(), "no queue file");
        std::string journal = JournalHeader(info);
        std::string_view body = fields[1];
        if (static_cast<unsigned char>(body[0]) & 1) {
            journal += FramedRecords(body.substr(1));
        } else {
            journal.append(body.substr(1));
        }
        kv::fuzz::WriteWholeFile(kv::CJobJournal::PathFor(queuePath), journal);
    }

    const kv::CJobQueueFile file(kv::IFileSystem::Default(), queuePath);
    kv::CJobQueue queue;
    if (!file.Load(&queue).Loaded()) return 0;
    // The executor links the loaded items as a resumed run does.
    for (const kv::CFileItem& item : queue.items) executor.AddLoadedItem(item);
    executor.LinkLoadedItems();
    bool plausible = true;
    for (const kv::CFileItem& item : executor.Queue()) {
        item.Depth();  // must end
        plausible = plausible && Plausible(item);
    }
    if (!plausible) return 0;

    const std::vector<kv::CFileItem> loaded(queue.items.begin(), queue.items.end());
    kv::fuzz::Check(file.Save(queue.status, queue.items, false),
                    "the loaded queue could not be saved");
    kv::CJobQueue again;
    kv::fuzz::Check(file.Load(&again).Loaded(), "the saved queue could not be loaded");
    kv::fuzz::Check(again.items.size() == loaded.size(), "items were lost in a save");
    size_t i = 0;
    for (const kv::CFileItem& item : again.items) CheckSame(loaded[i++], item);
    kv::fuzz::Check(again.status == queue.status, "counters did not survive a save");
    return 0;
}
