#pragma once
// The rename preview: every "old path -> new name" that a RENAME job would
// produce, and every item that would fail with its error text, in processing
// order, computed by running the job's own executor over a file system that
// only pretends to rename. Numbering, skipping, refused names and conflict
// resolution therefore match the real run exactly, against the current folder
// contents plus the names already given. Nothing on disk changes and no
// work-queue file is written. Thread-safe: each call uses its own executor.

#include <string>
#include <vector>

#include "jobs/Job.h"
#include "platform/FileSystem.h"
#include "platform/VolumeTable.h"

namespace kv {

struct RenamePreviewEntry {
    std::string oldPath;
    std::string newName;  // empty when the item would fail
    std::string error;    // the run's error text for a failing item, else empty
};

// Fills entries; returns the run's result code (0, or the code a failed item
// would end the run with). The job's backup drive is left out of a preview.
int PreviewRename(const CJob& job, IFileSystem& fs, const IVolumeTable& volumes,
                  std::vector<RenamePreviewEntry>* entries);

}  // namespace kv
