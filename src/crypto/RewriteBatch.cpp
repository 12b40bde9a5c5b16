#include "crypto/RewriteBatch.h"

#include <algorithm>
#include <unordered_map>

#include "crypto/InPlaceRewrite.h"

namespace kv {

namespace {

// Below this many files a flush of each file costs no more than a flush of
// the whole file system, which also waits for other programs' writes.
constexpr size_t kFileSystemFlushFrom = 3;
// Install threads: the removals of the originals wait for the device, and a
// few at once keep it busy.
constexpr size_t kInstallThreads = 4;
// How far the installs may run ahead of the tickets the caller has taken
// back: a kill finds at most this many files in place whose items the
// caller has not yet journaled (their steps, redone, find them done and
// skip them).
constexpr size_t kInstallLead = 2 * kInstallThreads;

}  // namespace

CRewriteBatch::CRewriteBatch(IFileSystem& fs) : fs_(fs) {}

CRewriteBatch::~CRewriteBatch() {
    Clear();
}

size_t CRewriteBatch::Add(std::unique_ptr<CInPlaceRewrite> rewrite, int64_t bytes, size_t after) {
    StopInstalls();  // a batch being installed is finished before it grows
    rewrite->SetErrorSink(nullptr);
    Entry entry;
    entry.after = after;
    entry.device = rewrite->NewFileDevice();
    entry.rewrite = std::move(rewrite);
    entries_.push_back(std::move(entry));
    bytes_ += bytes;
    flushed_ = false;
    return entries_.size() - 1;
}

void CRewriteBatch::Flush() {
    if (flushed_) return;
    flushed_ = true;
    // By device: whether the flush of its file system worked.
    std::unordered_map<uint64_t, bool> flushed;
    size_t waiting = 0;
    // Entries installed already (a batch that grew after some installs) are
    // left alone.
    auto flushes = [](const Entry& entry) {
        return entry.rewrite && entry.code == 0 && !entry.done;
    };
    for (const Entry& entry : entries_) waiting += flushes(entry) ? 1 : 0;
    if (waiting >= kFileSystemFlushFrom) {
        for (Entry& entry : entries_) {
            if (!flushes(entry) || entry.device == 0 || flushed.count(entry.device)) continue;
            IFile* file = entry.rewrite->Temp().File();
            flushed[entry.device] = file && file->SyncFileSystem().ok();
        }
    }
    for (Entry& entry : entries_) {
        if (!flushes(entry)) continue;
        auto device = flushed.find(entry.device);
        if (device != flushed.end() && device->second) continue;
        entry.rewrite->SetErrorSink(&entry.error);
        entry.code = entry.rewrite->SyncNew();
        entry.rewrite->SetErrorSink(nullptr);
    }
}

int CRewriteBatch::Install(size_t ticket, std::string* error) {
    if (ticket >= entries_.size()) {
        if (error) *error = "Internal error: a rewrite of the batch is missing";
        return -1;
    }
    Flush();
    if (installers_.empty()) StartInstalls();
    std::unique_lock<std::mutex> lock(mutex_);
    // The tickets before this one are taken back (or given up), whatever
    // the caller skipped: the installs may go on up to this one.
    if (ticket > collected_) {
        collected_ = ticket;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return entries_[ticket].done; });
    collected_ = std::max(collected_, ticket + 1);
    changed_.notify_all();
    Entry& entry = entries_[ticket];
    if (entry.code == 0) {
        const std::string& folder = entry.rewrite->Folder();
        if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
            folders_.push_back(folder);
    } else if (error) {
        *error = entry.error;
    }
    entry.rewrite.reset();  // a new file not installed goes with it
    return entry.code;
}

void CRewriteBatch::Drop(size_t ticket) {
    StopInstalls();
    if (ticket >= entries_.size()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[ticket];
    if (entry.done) return;
    entry.rewrite.reset();
    entry.code = kDropped;
    entry.done = true;
}

void CRewriteBatch::StartInstalls() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nextInstall_ = 0;
        stopping_ = false;
    }
    const size_t threads = std::min(kInstallThreads, entries_.size());
    for (size_t i = 0; i < threads; ++i) installers_.emplace_back([this] { InstallLoop(); });
}

void CRewriteBatch::InstallLoop() {
    for (;;) {
        size_t ticket = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock,
                          [&] { return stopping_ || nextInstall_ < collected_ + kInstallLead; });
            if (stopping_ || nextInstall_ >= entries_.size()) return;
            ticket = nextInstall_++;
            Entry& entry = entries_[ticket];
            if (entry.done) continue;  // installed before the batch grew
            if (entry.after != kNoTicket) {
                // Tickets are taken in order, so the one it comes after is
                // installed or being installed.
                changed_.wait(lock, [&] { return entries_[entry.after].done; });
                if (entries_[entry.after].code != 0 && entry.code == 0) entry.code = kDropped;
            }
            if (entry.code != 0 || !entry.rewrite) {
                if (entry.code == 0) entry.code = -1;
                entry.done = true;
                changed_.notify_all();
                continue;
            }
        }
        // The entry is this thread's alone until it is marked done.
        Entry& entry = entries_[ticket];
        entry.rewrite->SetErrorSink(&entry.error);
        const int code = entry.rewrite->Install();
        entry.rewrite->SetErrorSink(nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        entry.code = code;
        entry.done = true;
        changed_.notify_all();
    }
}

void CRewriteBatch::StopInstalls() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    for (std::thread& thread : installers_) thread.join();
    installers_.clear();
}

Status CRewriteBatch::Finish(std::string* folder) {
    Status first;
    for (const std::string& path : folders_) {
        Status s = fs_.SyncDirectory(path);
        if (!s.ok() && first.ok()) {
            first = s;
            if (folder) *folder = path;
        }
    }
    Clear();
    return first;
}

void CRewriteBatch::Clear() {
    // Installs under way end; the new files not installed are dropped.
    StopInstalls();
    entries_.clear();
    collected_ = 0;
    folders_.clear();
    bytes_ = 0;
    flushed_ = false;
}

}  // namespace kv
