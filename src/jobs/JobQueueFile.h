#pragma once
// CJobQueueFile reads and writes the work-queue file of one run: the
// executor's counters and its queue of items, so that a paused, failed or
// killed job continues where it stopped. The file is "<job id>.xml" in the
// data folder, replaced atomically (temporary file in the same folder,
// synced, renamed over the old one, mode 0600). A short-lived object used on
// the executor's thread.

namespace kv {

class CJobExecutor;

class CJobQueueFile {
public:
    explicit CJobQueueFile(CJobExecutor& executor) : executor_(executor) {}

    // 0 when loaded, -5 when there is no file, -1 for any other failure:
    // the system failed to read the file or its journal (the executor's
    // error says which and why; nothing is changed on disk), or the file
    // does not parse (it is set aside, and the error says where).
    int Load();
    // 0 when saved, -1 on failure (the previous file stays). Without durable
    // the file is not flushed to the device: it outlives a killed process,
    // not necessarily a power loss.
    int Save(bool durable = true);

private:
    CJobExecutor& executor_;
};

}  // namespace kv
