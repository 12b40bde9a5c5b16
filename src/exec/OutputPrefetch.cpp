#include "exec/OutputPrefetch.h"

#include <string_view>

namespace kv {

namespace {

// How far ahead of the worker the thread jumps when the worker caught up
// with it: far enough that it is not overtaken again at once.
constexpr size_t kLead = 4;

}  // namespace

COutputPrefetch::~COutputPrefetch() {
    Drop();
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void COutputPrefetch::Start(const std::string& folder, std::vector<std::string> names) {
    Drop();
    if (names.empty()) return;
    if (names.size() > kMaxNames) names.resize(kMaxNames);
    auto batch = std::make_shared<Batch>();
    batch->folder = folder;
    batch->infos.resize(names.size());
    batch->states = std::make_unique<std::atomic<uint8_t>[]>(names.size());
    for (size_t i = 0; i < names.size(); ++i) batch->states[i].store(0, std::memory_order_relaxed);
    batch->names = std::move(names);
    current_ = batch;
    cursor_ = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        next_ = std::move(batch);
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
}

bool COutputPrefetch::Take(const std::string& path, FileInfo* info) {
    Batch* batch = current_.get();
    if (batch == nullptr) return false;
    // Asked for every file of the folder: the name is cut from the path in
    // place, not copied out of it.
    const std::string& folder = batch->folder;
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '/')
        return false;
    const std::string_view name = std::string_view(path).substr(folder.size() + 1);
    if (name.find('/') != std::string_view::npos) return false;
    // The names come in the order given; one the worker skipped (a file
    // that vanished, say) only moves the cursor on.
    size_t i = cursor_;
    while (i < batch->names.size() && batch->names[i] != name) ++i;
    if (i == batch->names.size()) return false;
    cursor_ = i + 1;
    batch->reached.store(i + 1, std::memory_order_release);
    if (batch->states[i].load(std::memory_order_acquire) != 1) return false;
    *info = batch->infos[i];
    return true;
}

void COutputPrefetch::Drop() {
    if (!current_) return;
    current_->dropped.store(true, std::memory_order_release);
    current_.reset();
    std::lock_guard<std::mutex> guard(lock_);
    next_.reset();
}

void COutputPrefetch::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return quit_ || next_; });
        if (quit_) return;
        std::shared_ptr<Batch> batch = std::move(next_);
        guard.unlock();
        LookUp(*batch);
        batch.reset();
        guard.lock();
    }
}

void COutputPrefetch::LookUp(Batch& batch) {
    std::unique_ptr<IFolder> folder;
    // A target folder that is not there yet holds nothing to compare with.
    if (!fs_.OpenFolder(batch.folder, &folder).ok()) return;
    for (size_t i = 0; i < batch.names.size(); ++i) {
        if (batch.dropped.load(std::memory_order_acquire)) return;
        // Behind the worker: what it asked for it looked up itself.
        const size_t reached = batch.reached.load(std::memory_order_acquire);
        if (i < reached) i = reached + kLead;
        if (i >= batch.names.size()) return;
        const bool found = folder->StatChild(batch.names[i], &batch.infos[i]).ok();
        batch.states[i].store(found ? 1 : 2, std::memory_order_release);
    }
}

}  // namespace kv
