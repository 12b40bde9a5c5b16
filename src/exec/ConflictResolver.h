#pragma once
// CConflictResolver takes the decisions about outputs that already exist
// for one run of a COPY, MOVE or DECOMPRESS job: what the job's policy (or
// the user's answer) makes of an existing output, and the bookkeeping of
// the conflicts set aside for the user (policy "ask") in the job's
// decisions file (CConflictDecisions).
//
// At the start of a run the answered conflicts go back into the work queue
// in front of everything else, each item carrying its answer in its flags
// (DECOMPRESS: the archive, whose entries then look their answers up); they
// are marked queued only once the queue holding them is saved, and a queued
// answer that is already in the queue is not put in again, so a kill at any
// moment neither loses an answer nor applies it twice. At the end of a run
// that went through, the queued answers are dropped.
//
// Runs on the executor's worker thread only.

#include <cstdint>
#include <list>
#include <string>

#include "jobs/ConflictDecisions.h"
#include "jobs/ConflictPolicy.h"
#include "jobs/FileItem.h"
#include "jobs/Job.h"
#include "platform/FileTypes.h"
#include "platform/Status.h"

namespace kv {

// What to do with one output.
enum class ConflictVerdict {
    kWrite,        // nothing in the way, or the policy replaces it
    kSkipSame,     // an identical output: skipped as done
    kSkip,         // a conflict the policy keeps: the existing output stays
    kKeepBoth,     // the incoming file goes to a free name
    kRenameOld,    // the existing file goes to a free name, then the write
    kAsk,          // set aside for the user
    kFolderInWay,  // a folder stands where the file goes: an item error
};

class CConflictResolver {
  public:
    CConflictResolver(IFileSystem& fs, const std::string& dataFolder, const CJob& job);

    // The verdict of policy over an output described by existing (null when
    // there is none) for an incoming file of size and time.
    static ConflictVerdict Decide(ConflictPolicy policy, const FileInfo* existing, int64_t size,
                                  FileTime time);
    // The policy for an item: its own decision (an answer) when it carries
    // one, else the job's.
    ConflictPolicy PolicyFor(const CFileItem& item) const;
    ConflictPolicy JobPolicy() const { return policy_; }

    // Records a conflict for the user's decision, durably before the item
    // leaves the queue. An error when the file cannot be written: the item
    // must then fail instead of disappearing.
    Status SetAside(const ConflictEntry& entry);
    // The answer given for the output target (DECOMPRESS entries), or
    // kDefault.
    ConflictPolicy AnswerFor(const std::string& target);
    // Whether a conflict set aside (and not yet applied) has its source
    // below folder: a MOVE keeps that folder.
    bool HoldsSourceBelow(const std::string& folder);

    // Puts the answered conflicts in front of queue (ids from *nextId); the
    // number of items added, with *archiveBytes the size of the archives
    // among them (extracted again, so counted again). Error text in *error
    // when the decisions file cannot be read.
    int Requeue(std::list<CFileItem>& queue, int32_t* nextId, int64_t* archiveBytes,
                std::string* error);
    // The queue holding the requeued items is saved: marks them queued.
    void QueueSaved();
    // The run ends; succeeded: every queued answer was applied. Returns the
    // number of conflicts still waiting.
    int EndRun(bool succeeded);

  private:
    Status Load();

    IFileSystem& fs_;
    const CJob& job_;
    ConflictPolicy policy_;
    CConflictDecisions decisions_;
    bool loaded_ = false;
    bool pendingQueued_ = false;
};

}  // namespace kv
