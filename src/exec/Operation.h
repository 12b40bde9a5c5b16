#pragma once
// COperation is the per-operation part of a job run: what the executor does
// at a folder's first step, at its final step and for a file item. The
// executor dispatches on each item's own operation through one COperation
// per operation (see OperationRegistry), so operations are added without
// touching the executor. Operations run on the executor's worker thread only.

#include <climits>
#include <string_view>

#include "jobs/FileItem.h"
#include "platform/FileTypes.h"

namespace kv {

class CJob;
class CJobExecutor;

// How a folder's expansion treats an in-scope file of an operation.
enum class FileQueueing {
    kQueue,           // queue an item for it
    kCountProcessed,  // do not queue it; count it as processed at once
    kIgnore,          // do not queue it and do not count it
};

class COperation {
  public:
    // Returned by OnMissingSource when the operation has no special rule.
    static constexpr int kNotHandled = INT_MIN;

    virtual ~COperation() = default;

    // Once per run, before the main loop. A negative result (with the error
    // recorded) ends the run before any item is touched.
    virtual int Prepare(CJobExecutor& executor) { return 0; }
    // A fresh run's queue: kNotHandled lets the executor build it from the
    // job's sources; an operation whose work comes from elsewhere (an undo
    // works from recorded changes) appends its items itself
    // (CJobExecutor::AppendNewItem, SetQueueTotals) and returns 0, or a
    // negative code with the error recorded.
    virtual int BuildQueue(CJobExecutor& executor) { return kNotHandled; }
    // Once per run after the main loop (also after a stop).
    virtual void Finish(CJobExecutor& executor) {}

    // Copies checked on a thread of their own while the run goes on: a
    // file step that returns result::kItemAwaitsCheck leaves its item
    // waiting, and the executor settles the waiting items in the order of
    // their steps, before the queue is saved, before a folder's final step
    // (unless FolderEndWaitsForFiles) and at the end. SettleAwaiting finishes the oldest one: 0, a
    // negative code with the error recorded, or kItemInterrupted when a stop came first.
    // DropAwaiting forgets them all at a stop: they stay marked for the resumed run to check.
    virtual int SettleAwaiting(CJobExecutor& executor, CFileItem& item) { return -1; }
    virtual void DropAwaiting() {}
    // True when the waiting items are to be settled now, all of them (a
    // batch of rewritten files that shares one flush is full).
    virtual bool AwaitingFull() const { return false; }
    // True when the waiting items are settled before a run ends early (a
    // stop, or a failure that ends the run) instead of being dropped: their
    // work is complete and only waits for a shared flush.
    virtual bool SettlesBeforeStop() const { return false; }
    // True when a folder's final step may wait behind its waiting files
    // instead of settling them first: it does nothing they depend on, so
    // the files of several folders can share a batch. The step then runs,
    // and is journaled, when the items before it are settled.
    virtual bool FolderEndWaitsForFiles() const { return false; }

    // Called for every folder item in state NEW before the scope test.
    virtual int OnFolderEnter(CJobExecutor& executor, CFileItem& item) { return 0; }
    // First step of an in-scope folder in state NEW: 0 to go on with the
    // expansion, 1 when the step has expanded the folder itself,
    // kFolderFinished when it dealt with the whole folder in one go (the
    // item leaves the queue, nothing below it is queued), negative on
    // failure.
    virtual int FolderFirstStep(CJobExecutor& executor, CFileItem& item) { return -1; }
    static constexpr int kFolderFinished = 2;
    // Step of a folder in state NEW that is out of the filter's scope (files
    // below it may still match): 0 to go on with the plain expansion, 1 when
    // the step has expanded the folder itself, negative on failure.
    virtual int OutOfScopeFolderStep(CJobExecutor& executor, CFileItem& item) { return 0; }
    // Final step of an in-scope folder in state DONE: 0 or -4 removes the
    // item, a negative code fails it.
    virtual int FolderFinalStep(CJobExecutor& executor, CFileItem& item) { return -1; }
    // The step of a file item. source is the item's lstat result, or null when
    // the source could not be described. Returns a result code of the executor.
    virtual int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) {
        return -1;
    }
    // The item's source no longer exists. An operation that can tell that its
    // work on the item was already done (an interrupted run being redone)
    // returns the item's result; kNotHandled leaves the item to the usual steps.
    virtual int OnMissingSource(CJobExecutor& executor, CFileItem& item) { return kNotHandled; }

    // Whether files of this name are part of the job at all (counted and queued).
    virtual bool TakesFile(std::string_view name) const { return true; }
    // What folder expansion does with an in-scope file it takes.
    virtual FileQueueing QueueingOfFiles(const CJob& job) const { return FileQueueing::kQueue; }
};

}  // namespace kv
