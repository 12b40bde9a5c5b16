#pragma once
// The rename preview: every "old path -> new name" that a RENAME job would
// produce, and every item that would fail with its error text, in processing
// order, computed by running the job's own executor over a file system that
// only pretends to rename. Numbering, skipping, refused names and conflict
// resolution therefore match the real run exactly, against the current folder
// contents plus the names already given. Nothing on disk changes and no
// work-queue file is written. Thread-safe: each call uses its own executor.

#include <cstddef>
#include <string>
#include <vector>

#include "exec/ExecResult.h"
#include "exec/PlanCancel.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"
#include "platform/VolumeTable.h"

namespace kv {

struct RenamePreviewEntry {
    std::string oldPath;
    std::string newName;     // empty when the item would fail or be skipped
    std::string error;       // the run's error text for a failing or skipped item, else empty
    std::string wantedName;  // the name the templates give; differs from newName when a
                             // conflict was resolved with a free numbered name
    bool skipped = false;    // the item keeps its name: the new name is taken and
                             // conflicts are not resolved
    // The item has no date taken, which <$taken> or the order by date taken
    // asked for: its modification time stood in.
    bool noDateTaken = false;
};

// Stops a running preview from another thread (a newer preview has made it
// useless).
using CRenamePreviewCancel = CPlanCancel;

struct RenamePreviewOptions {
    // Stop the run once this many entries are listed; 0 lists them all.
    size_t maxEntries = 0;
    // List the items that keep their name because the new one is taken.
    bool includeSkipped = false;
    // When set, Cancel on it stops the run.
    CRenamePreviewCancel* cancel = nullptr;
};

// Fills entries; returns the run's result (kSuccess, or the result a failed
// item would end the run with; kStopped when stopped by maxEntries or
// cancel). The job's backup drive is left out of a preview.
ExecResult PreviewRename(const CJob& job, IFileSystem& fs, const IVolumeTable& volumes,
                         std::vector<RenamePreviewEntry>* entries,
                         const RenamePreviewOptions& options = {});

}  // namespace kv
