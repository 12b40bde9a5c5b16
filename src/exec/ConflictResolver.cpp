/*
 * Decides what to do when a target already exists, and keeps the answers to conflicts in a
 * decisions file found from the data folder and the job id. Decide turns a policy and the existing
 * file into a verdict, and PolicyFor lets an item's own decision override the job's policy.
 * Answers are loaded lazily on first use. Requeue puts answered entries back at the front of the
 * queue, QueueSaved marks them queued once that queue is saved, and EndRun drops queued entries
 * after a successful run.
 */
#include "exec/ConflictResolver.h"

#include <unordered_set>

#include "platform/Path.h"

namespace kv {

namespace {

// True only when a is strictly later: seconds first, then nanoseconds, so equal times give false.
bool Later(const FileTime& a, const FileTime& b) {
    return a.sec != b.sec ? a.sec > b.sec : a.nsec > b.nsec;
}

}  // namespace

CConflictResolver::CConflictResolver(IFileSystem& fs, const std::string& dataFolder,
                                     const CJob& job)
    : fs_(fs),
      job_(job),
      policy_(EffectivePolicy(job.on_conflict, job.operation)),
      decisions_(fs, CConflictDecisions::PathFor(dataFolder, job.id)) {}

ConflictVerdict CConflictResolver::Decide(ConflictPolicy policy, const FileInfo* existing,
                                          int64_t size, FileTime time) {
    // No existing target means no conflict.
    if (existing == nullptr) return ConflictVerdict::kWrite;
    if (existing->IsDirectory()) {
        if (policy == ConflictPolicy::kKeepBoth) return ConflictVerdict::kKeepBoth;
        if (policy == ConflictPolicy::kAsk) return ConflictVerdict::kAsk;
        return ConflictVerdict::kFolderInWay;
    }
    // Same size and mtime on a regular file counts as the same file, so only kOverwrite rewrites
    // it.
    const bool identical =
        existing->IsRegular() && existing->size == size && existing->mtime == time;
    if (identical)
        return policy == ConflictPolicy::kOverwrite ? ConflictVerdict::kWrite
                                                    : ConflictVerdict::kSkipSame;
    switch (policy) {
        case ConflictPolicy::kSkip:
            return ConflictVerdict::kSkip;
        case ConflictPolicy::kNewer:
            // Equal times skip. Example: 100 s 5 ns against 100 s 3 ns writes; 100 s 3 ns against
            // itself skips.
            return Later(time, existing->mtime) ? ConflictVerdict::kWrite : ConflictVerdict::kSkip;
        case ConflictPolicy::kKeepBoth:
            return ConflictVerdict::kKeepBoth;
        case ConflictPolicy::kRenameOld:
            return ConflictVerdict::kRenameOld;
        case ConflictPolicy::kAsk:
            return ConflictVerdict::kAsk;
        default:
            return ConflictVerdict::kWrite;
    }
}

ConflictPolicy CConflictResolver::PolicyFor(const CFileItem& item) const {
    const ConflictPolicy own = ItemDecision(item.flags);
    // kAsk on an item marks an archive whose entries look up their answers.
    if (own != ConflictPolicy::kDefault && own != ConflictPolicy::kAsk) return own;
    return policy_;
}

Status CConflictResolver::Load() {
    // Only a successful load is cached, so a failed load is tried again on the next call.
    if (loaded_) return Status::Ok();
    Status s = decisions_.Load();
    if (s.ok()) loaded_ = true;
    return s;
}

Status CConflictResolver::SetAside(const ConflictEntry& entry) {
    Status s = Load();
    if (!s.ok()) return s;
    // Without a flush: the file has to outlive a killed process, like the
    // journal that drops the item; the end of the run flushes it.
    return decisions_.Add(entry, false);
}

ConflictPolicy CConflictResolver::AnswerFor(const std::string& target) {
    if (!Load().ok()) return ConflictPolicy::kDefault;
    const ConflictEntry* entry = decisions_.Find(target);
    return entry != nullptr ? entry->answer : ConflictPolicy::kDefault;
}

bool CConflictResolver::HoldsSourceBelow(const std::string& folder) {
    // A load failure answers true, so the caller keeps the folder rather than losing an answer
    // below it.
    if (!Load().ok()) return true;  // unknown: keep the folder
    for (const ConflictEntry& entry : decisions_.Entries()) {
        if (!entry.queued && path::IsInside(entry.source, folder)) return true;
    }
    return false;
}

int CConflictResolver::Requeue(std::list<CFileItem>& queue, int32_t* nextId, int64_t* archiveBytes,
                               std::string* error) {
    *archiveBytes = 0;
    if (!TakesConflictPolicy(job_.operation)) return 0;
    Status s = Load();
    if (!s.ok()) {
        *error = ErrorText(s, decisions_.FilePath());
        return -1;
    }
    const bool archives = job_.operation == JobOperation::DECOMPRESS;
    // What the queue holds already: answers put back by a run killed before
    // it could mark them queued.
    std::unordered_set<std::string> present;
    for (const CFileItem& item : queue) {
        if (ItemDecision(item.flags) != ConflictPolicy::kDefault)
            present.insert(archives ? item.SourcePath() : item.TargetPath());
    }
    int added = 0;
    auto front = queue.begin();
    for (const ConflictEntry& entry : decisions_.Entries()) {
        if (entry.Waiting() || entry.queued) continue;
        // Set before the duplicate check, so QueueSaved also marks entries already in the queue as
        // queued.
        pendingQueued_ = true;
        const std::string& key = archives ? entry.source : entry.target;
        if (!present.insert(key).second) continue;
        CFileItem item;
        item.id = ++*nextId;
        item.source = entry.source;
        if (!archives) item.target = entry.target;
        item.operation = job_.operation;
        item.flags =
            kItemMatched | ItemDecisionBits(archives ? ConflictPolicy::kAsk : entry.answer);
        if (archives) {
            FileInfo info;
            // An archive that cannot be stat'ed adds no bytes to the total.
            if (fs_.Stat(entry.source, &info).ok()) *archiveBytes += info.size;
        }
        // Inserting before the old front keeps the entries in file order, ahead of every item
        // already queued.
        queue.insert(front, std::move(item));
        ++added;
    }
    return added;
}

void CConflictResolver::QueueSaved() {
    if (!pendingQueued_) return;
    pendingQueued_ = false;
    for (ConflictEntry& entry : decisions_.Entries()) {
        if (!entry.Waiting()) entry.queued = true;
    }
    decisions_.Save(false);
}

int CConflictResolver::EndRun(bool succeeded) {
    if (!TakesConflictPolicy(job_.operation)) return 0;
    if (!Load().ok()) return 0;
    auto& entries = decisions_.Entries();
    if (succeeded) {
        std::erase_if(entries, [](const ConflictEntry& e) { return e.queued; });
    }
    // A successful run saves even an emptied list, so answered entries are not queued again.
    if (!entries.empty() || succeeded) decisions_.Save(true);
    return decisions_.WaitingCount();
}

}  // namespace kv
