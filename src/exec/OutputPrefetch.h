#pragma once
// COutputPrefetch looks up, on a thread of its own, the entries that the
// files of one folder are about to be compared with in the target folder,
// while the job's worker looks up the sources. A COPY over a target that
// already holds most files spends its time on these two lookups per file;
// spread over two threads, the second costs the worker next to nothing.
//
// The thread never waits for the worker and the worker never waits for the
// thread: the worker tells how far it got, the thread skips ahead of it
// when it fell behind, and a lookup not yet made is made by the worker
// itself (Take answers false). What Take gives is what the entry was a
// moment ago: the caller uses it only while nothing of the run changed the
// folder since Start (it calls Drop before any change), so that only a
// change from outside in that moment goes unseen, as it would if it came
// just after a lookup by the worker.
//
// At most kMaxNames names of a folder are looked up ahead (the rest by the
// worker): a folder of a million files holds no second million entries.
//
// Thread-safety: Start, Take and Drop are called from one thread (the
// job's worker); the prefetch's thread only reads through the file system,
// whose calls it requires to be thread-safe (IFileSystem::ServesThreads).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"

namespace kv {

class COutputPrefetch {
  public:
    static constexpr size_t kMaxNames = 4096;

    explicit COutputPrefetch(IFileSystem& fs) : fs_(fs) {}
    ~COutputPrefetch();
    COutputPrefetch(const COutputPrefetch&) = delete;
    COutputPrefetch& operator=(const COutputPrefetch&) = delete;

    // Starts looking up names inside folder, in this order (the order the
    // worker will ask for them); forgets what an earlier Start gave.
    void Start(const std::string& folder, std::vector<std::string> names);
    // What the lookup of path found: true with *info when path is the
    // folder's child of a name given to Start, looked up already and found;
    // false when the worker is to look it up itself.
    bool Take(const std::string& path, FileInfo* info);
    // Forgets the folder's lookups: the run is about to change the folder.
    void Drop();

  private:
    // The lookups of one folder, shared with the thread until it lets go.
    struct Batch {
        std::string folder;
        std::vector<std::string> names;
        std::vector<FileInfo> infos;
        // Per name: 0 not yet looked up, 1 found (infos holds it), 2 not
        // found or failed. Written by the thread, after infos.
        std::unique_ptr<std::atomic<uint8_t>[]> states;
        std::atomic<size_t> reached{0};  // the worker asked for names before this
        std::atomic<bool> dropped{false};
    };

    void Run();
    void LookUp(Batch& batch);

    IFileSystem& fs_;
    std::shared_ptr<Batch> current_;  // the worker's view
    size_t cursor_ = 0;               // where the worker's next name is expected

    std::mutex lock_;
    std::condition_variable wake_;
    std::shared_ptr<Batch> next_;  // handed to the thread, guarded by lock_
    bool quit_ = false;            // guarded by lock_
    std::thread thread_;           // started with the first Start
};

}  // namespace kv
