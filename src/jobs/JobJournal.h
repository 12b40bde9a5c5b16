#pragma once
// CJobJournal records, between two saves of a job's work-queue file, what
// every step of a run changed: the item that was worked on (gone, or its new
// state), the items the step put in front of the queue (a folder's
// children), the counts of its parent folder and the run's counters. Loading
// the queue file replays the journal over it, so a killed run resumes
// exactly after the last step it finished instead of redoing everything
// since the last save, which would rename a file twice or count it twice.
//
// The journal is "<job id>.journal" beside the queue file. Its header names
// the queue file it continues (device, inode, modification time and size):
// once the queue file has been saved again the old journal no longer
// matches and is ignored. Records are appended through a shared mapping
// (IAppendLog), so a step costs a memory copy; each record carries its
// length and a checksum, and replay stops at the first record that is torn.
//
// A step whose result is not yet safe on disk (a file written into an
// archive that has no name until it is closed) must not be journaled as
// finished: between Defer and Commit records are kept in memory and are
// appended only at Commit. A kill before that loses them, so those steps
// are redone. The counters in each record are snapshots, so redone steps
// are not counted twice.
//
// Not thread-safe: used on the executor's worker thread (and by whoever
// loads a queue file while no run is going on).

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "jobs/FileItem.h"
#include "jobs/JobStatus.h"
#include "platform/FileSystem.h"

namespace kv {

class CJobJournal {
  public:
    using Queue = std::list<CFileItem>;

    CJobJournal() = default;
    ~CJobJournal();
    CJobJournal(const CJobJournal&) = delete;
    CJobJournal& operator=(const CJobJournal&) = delete;

    // "<folder>/<id>.journal" for the queue file "<folder>/<id>.xml".
    static std::string PathFor(const std::string& queueFilePath);

    // Starts an empty journal that continues the queue file as it is now.
    Status Start(IFileSystem& fs, const std::string& queueFilePath);
    bool IsOpen() const { return log_ != nullptr; }
    // Stops recording; the file stays for a later replay. Deferred records
    // are dropped.
    void Close();

    // Keeps the records of the steps from here on in memory until Commit.
    void Defer() { deferring_ = true; }
    bool Deferring() const { return deferring_; }
    // Appends the deferred records and records directly again.
    void Commit();
    // Commit for steps whose work is safe once the complete file `from`
    // (under a hidden name) is renamed to `to` (over an existing file with
    // replace). The rename is journaled with the records, ahead of them, and
    // a replay carries it out when it had not happened yet: a kill between
    // this commit and the rename neither loses those steps' work nor has
    // them done again.
    void CommitWithRename(const std::string& from, const std::string& to, bool replace);

    // Records of a job that verifies its copies also carry the verified
    // counter and the item's flags (see kItemUnverified), so that a kill
    // between copying and verifying verifies after the resume. Off by
    // default: other jobs keep the record layout older builds read.
    void SetVerifyTail(bool on) { verifyTail_ = on; }

    // A record larger than this many bytes (that of a step expanding a
    // large folder) is encoded and appended in slices of about this size,
    // byte for byte as it would be whole. Tests lower it.
    static constexpr size_t kSliceBytes = 64u << 10;
    void SetSliceBytes(size_t bytes) { sliceBytes_ = bytes; }

    // Records one finished step of the item with itemId. item is the item as
    // it is now, or null when the step removed it from the queue; [firstNew,
    // item's position) are the items the step put in front of it; parent is
    // its parent item, or null; counters and lastZipFile are the run's after
    // the step (all counters but total, which steps do not change). A failed
    // append closes the journal: the run goes on, and a kill then redoes the
    // steps since the last save.
    void RecordStep(int32_t itemId, const CFileItem* item, Queue::const_iterator firstNew,
                    Queue::const_iterator end, const CFileItem* parent, const JobCounters& counters,
                    std::string_view lastZipFile);

    // Applies the journal of the queue file (if it continues this very file)
    // to its loaded queue and counters, and finishes the journaled renames
    // whose file still has its hidden name. Items the journal adds are
    // marked as loaded. Returns the number of steps applied. A journal that
    // the system fails to read (or whose queue file it fails to look at) is
    // not taken for no journal: nothing is applied and *readError, when
    // given, holds the error (with *errorPath the path it concerns); the
    // caller must not go on from the queue file alone, which would redo the
    // journal's steps.
    static int Replay(IFileSystem& fs, const std::string& queueFilePath, Queue* queue,
                      CJobStatus* status, Status* readError = nullptr,
                      std::string* errorPath = nullptr);

  private:
    // Fills in the length and checksum at the front of record_.
    void Seal();
    // Appends the bytes of a record to the log, or to the deferred records.
    void Emit(const char* data, size_t n);

    std::unique_ptr<IAppendLog> log_;
    std::string record_;
    bool deferring_ = false;
    bool verifyTail_ = false;
    size_t sliceBytes_ = kSliceBytes;
    std::string deferred_;  // whole encoded records, in order
};

}  // namespace kv
