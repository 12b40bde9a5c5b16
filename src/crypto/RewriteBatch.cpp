/*
 * Moves entries through three stages under mutex_: added by Add, handed to the commit thread by
 * Hand (raising handed_), and committed by CommitHanded (raising committed_ and setting each
 * entry's done). CommitHanded flushes a whole handed part through FlushRange before it installs
 * any entry of it, so a new file is installed only after its part's flush. Install waits on
 * changed_ for its entry's done flag. Abandon stops the commit thread's work and waits for it to
 * let go, and Clear then empties the deque and the counters.
 */
#include "crypto/RewriteBatch.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "crypto/InPlaceRewrite.h"

namespace kv {

namespace {

// Below this many files a flush of each file costs no more than a flush of
// the whole file system, which also waits for other programs' writes.
constexpr size_t kFileSystemFlushFrom = 3;

}  // namespace

CRewriteBatch::CRewriteBatch(IFileSystem& fs) : fs_(fs) {}

// Clear runs first, so the commit thread holds no entry by the time quit_ makes CommitLoop return.
CRewriteBatch::~CRewriteBatch() {
    Clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (committer_.joinable()) committer_.join();
}

size_t CRewriteBatch::Add(std::unique_ptr<CInPlaceRewrite> rewrite, int64_t bytes, size_t after) {
    // The sink stays empty until the commit thread points it at the entry's own error around
    // SyncNew and Install.
    rewrite->SetErrorSink(nullptr);
    Entry entry;
    entry.after = after;
    entry.device = rewrite->NewFileDevice();
    entry.rewrite = std::move(rewrite);
    size_t ticket = 0;
    bool ahead = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
        ticket = entries_.size() - 1;
        // Example: with handed_ at 0 and kCommitAheadFrom at 64, the independent rewrite with
        // ticket 64 hands tickets 0 to 63; ticket 64 itself stays with the caller, so a backup
        // copy added after it can still follow it.
        ahead = after == kNoTicket && ticket >= handed_ + kCommitAheadFrom;
    }
    bytes_ += bytes;
    // The rewrites before an original's go ahead once enough wait; the
    // latest original's may still get its backup copy's, or be dropped.
    if (ahead) Hand(ticket);
    return ticket;
}

void CRewriteBatch::Hand(size_t end) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Handing never moves backwards: an end at or below handed_ is ignored.
    if (end <= handed_) return;
    handed_ = end;
    if (!committer_.joinable()) {
        try {
            committer_ = std::thread([this] { CommitLoop(); });
        } catch (const std::system_error&) {
            // No thread to be had: the caller commits, and waits, itself.
            CommitHanded(lock);
            return;
        }
    }
    changed_.notify_all();
}

void CRewriteBatch::CommitLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // abandon_ keeps the thread from taking a new part until Clear resets it; quit_ wins over
        // any pending work.
        changed_.wait(lock, [&] { return quit_ || (!abandon_ && committed_ < handed_); });
        if (quit_) return;
        CommitHanded(lock);
    }
}

void CRewriteBatch::CommitHanded(std::unique_lock<std::mutex>& lock) {
    const size_t from = committed_, to = handed_;
    // committing_ lets Abandon wait until this part is let go.
    committing_ = true;
    lock.unlock();
    // A failed flush leaves a nonzero code on the entry, which the loop below then ends without
    // installing.
    FlushRange(from, to);
    lock.lock();
    size_t ticket = from;
    // The loop stops once abandon_ is set, and committed_ is left at the first entry it did not
    // reach.
    for (; ticket < to && !abandon_; ++ticket) {
        Entry& entry = entries_[ticket];
        if (entry.done) continue;  // dropped
        // A backup copy whose original failed or was dropped is dropped too; its original's ticket
        // is earlier, so that outcome is already known here.
        if (entry.after != kNoTicket && entries_[entry.after].code != 0 && entry.code == 0)
            entry.code = kDropped;
        if (entry.code != 0 || !entry.rewrite) {
            // An entry left with no rewrite and no code still ends failed, as -1.
            if (entry.code == 0) entry.code = -1;
            entry.done = true;
            changed_.notify_all();
            continue;
        }
        // The entry is this thread's alone until it is marked done.
        lock.unlock();
        entry.rewrite->SetErrorSink(&entry.error);
        entry.code = entry.rewrite->Install();
        entry.rewrite->SetErrorSink(nullptr);
        lock.lock();
        entry.done = true;
        changed_.notify_all();
    }
    committed_ = ticket;
    committing_ = false;
    changed_.notify_all();
}

void CRewriteBatch::FlushRange(size_t from, size_t to) {
    std::vector<Entry*> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = from; i < to; ++i) {
            Entry& entry = entries_[i];
            if (entry.rewrite && entry.code == 0 && !entry.done && !entry.flushed)
                waiting.push_back(&entry);
        }
    }
    // By device: whether the flush of its file system worked.
    std::unordered_map<uint64_t, bool> flushed;
    // Example: two waiting files get two SyncNew calls; three on one device get one
    // SyncFileSystem, and none of the three flushes on its own if that works.
    if (waiting.size() >= kFileSystemFlushFrom) {
        for (Entry* entry : waiting) {
            if (entry->device == 0 || flushed.count(entry->device)) continue;
            // Any waiting file on the device reaches its file system; a device of 0 is never
            // flushed whole.
            IFile* file = entry->rewrite->Temp().File();
            flushed[entry->device] = file && file->SyncFileSystem().ok();
        }
    }
    for (Entry* entry : waiting) {
        entry->flushed = true;
        auto device = flushed.find(entry->device);
        // A file skips its own flush only when its device's whole flush succeeded.
        if (device != flushed.end() && device->second) continue;
        entry->rewrite->SetErrorSink(&entry->error);
        entry->code = entry->rewrite->SyncNew();
        entry->rewrite->SetErrorSink(nullptr);
    }
}

void CRewriteBatch::Flush() {
    size_t from = 0, to = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only entries not yet handed are flushed here; the handed ones are the commit thread's,
        // and it flushes them itself.
        from = handed_;
        to = entries_.size();
    }
    FlushRange(from, to);
}

int CRewriteBatch::Install(size_t ticket, std::string* error) {
    if (ticket >= entries_.size()) {
        if (error) *error = "Internal error: a rewrite of the batch is missing";
        return -1;
    }
    // Every entry is handed before the wait, so the ticket is reached even when it was added last;
    // the commit thread, or this thread when none could be started, marks it done.
    Hand(entries_.size());
    std::unique_lock<std::mutex> lock(mutex_);
    Entry& entry = entries_[ticket];
    changed_.wait(lock, [&] { return entry.done; });
    lock.unlock();
    if (entry.code == 0) {
        const std::string& folder = entry.rewrite->Folder();
        if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
            folders_.push_back(folder);
    } else if (error) {
        *error = entry.error;
    }
    // The entry keeps its code; only the rewrite is released.
    entry.rewrite.reset();  // a new file not installed goes with it
    return entry.code;
}

void CRewriteBatch::Drop(size_t ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An entry already handed is left to the commit thread, and an out-of-range ticket is ignored.
    if (ticket >= entries_.size() || ticket < handed_) return;
    Entry& entry = entries_[ticket];
    if (entry.done) return;
    entry.rewrite.reset();
    entry.code = kDropped;
    entry.done = true;
}

Status CRewriteBatch::Finish(std::string* folder) {
    Status first;
    // Every folder is synced even after a failure; only the first failure and its path are
    // reported.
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

void CRewriteBatch::Abandon() {
    std::unique_lock<std::mutex> lock(mutex_);
    abandon_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !committing_; });
}

void CRewriteBatch::Clear() {
    // A commit under way ends after its current file; the new files not
    // installed are dropped.
    Abandon();
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Entries are swapped out under the lock and destroyed after it, so dropping their new
        // files does not hold mutex_.
        dropped.swap(entries_);
        handed_ = 0;
        committed_ = 0;
        // abandon_ is cleared so that a later hand-over is committed again.
        abandon_ = false;
    }
    dropped.clear();
    folders_.clear();
    bytes_ = 0;
}

}  // namespace kv
