#pragma once
// CJobQueueFile reads and writes the work-queue file of one run: the run's
// counters and its queue of items, so that a paused, failed or killed job
// continues where it stopped. The file is "<job id>.xml" in the data folder,
// replaced atomically (temporary file in the same folder, synced, renamed
// over the old one, mode 0600). It works on plain data (CJobQueue), so that
// moving a job onto other drives needs no executor. A short-lived object;
// not thread-safe.

#include <list>
#include <string>

#include "jobs/FileItem.h"
#include "jobs/JobStatus.h"
#include "platform/FileSystem.h"

namespace kv {

// The contents of a work-queue file: the counters and the items in order.
struct CJobQueue {
    CJobStatus status;
    std::list<CFileItem> items;
};

// How a load ended; error says why it failed, ready to be shown.
struct QueueFileLoad {
    enum class Outcome { kLoaded, kMissing, kFailed };
    Outcome outcome = Outcome::kLoaded;
    std::string error;
    // The file was read but its journal was not: the counters the run had
    // reached are unknown, so the failed run shows none.
    bool countersLost = false;

    bool Loaded() const { return outcome == Outcome::kLoaded; }
    bool Missing() const { return outcome == Outcome::kMissing; }
};

class CJobQueueFile {
  public:
    CJobQueueFile(IFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

    // "<dataFolder>/<jobId>.xml".
    static std::string PathFor(const std::string& dataFolder, const std::string& jobId);
    const std::string& Path() const { return path_; }

    // Fills *queue (items marked as loaded, parent links unset) with the
    // file and the steps its journal recorded after it. kMissing when there
    // is no file. kFailed when the system failed to read the file or its
    // journal (nothing is changed on disk), or the file does not parse (it
    // is set aside, and the error says where); *queue is then left empty.
    QueueFileLoad Load(CJobQueue* queue) const;
    // False on failure (the previous file stays). Without durable the file
    // is not flushed to the device: it outlives a killed process, not
    // necessarily a power loss.
    bool Save(const CJobStatus& status, const std::list<CFileItem>& items,
              bool durable = true) const;

  private:
    IFileSystem& fs_;
    std::string path_;
};

}  // namespace kv
