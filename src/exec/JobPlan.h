#pragma once
// The plan of a COPY, MOVE or DELETE job (with or without synchronisation):
// one entry per change the run will make, in the order it makes them, with
// totals, and the space that the writes need on the target and on the
// backup drive. It is computed by running the job's own executor over a
// CDryRunFileSystem and classifying what each item step did to the file
// system, so the plan is the run: the same walk, filter, synchronisation,
// skip rule and conflict handling, against the current disk contents. A job
// whose work queue is saved in dataFolder is planned from where it stands.
// Nothing on disk changes. Thread-safe: each call uses its own executor.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exec/ExecResult.h"
#include "exec/PlanCancel.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"
#include "platform/VolumeTable.h"

namespace kv {

enum class PlanKind : char {
    kNew = '+',       // a file or folder that did not exist
    kReplaced = '~',  // an existing file written over
    kKept = '=',      // an existing file left as it is: the same size and time
    kDeleted = '-',   // removed (or moved to the Trash)
    kMoved = '>',     // moved from `from` to `path`
    kConflict = '?',  // left alone by the conflict policy: differs from the source
    kFailed = '!',    // the item would fail with `error`
};
constexpr size_t kPlanKindCount = 7;
// The index of a kind in PlanTotals::count, in the order listed above.
size_t PlanKindIndex(PlanKind kind);

struct PlanEntry {
    PlanKind kind = PlanKind::kNew;
    std::string path;
    std::string from;  // kMoved only
    int64_t size = 0;  // the file's size
    bool folder = false;
    std::string error;  // kFailed only
};

struct PlanTotals {
    std::array<int64_t, kPlanKindCount> count{};  // entries per kind (PlanKindIndex)
    int64_t files = 0;                            // file entries (not folders) of any kind
    int64_t filesToWrite = 0;                     // file entries that are new, replaced or moved
    int64_t bytesToWrite = 0;                     // data written to the target
    int64_t bytesToDelete = 0;                    // size of what is deleted
    // Growth of the target's and of the backup drive's used space: new
    // files, and replaced files that grow. Deletions are not counted as
    // freeing space: they may come after the writes, or go to a Trash.
    int64_t spaceNeeded = 0;
    int64_t backupSpaceNeeded = 0;
    int64_t Count(PlanKind kind) const { return count[PlanKindIndex(kind)]; }
};

struct JobPlan {
    std::vector<PlanEntry> entries;
    PlanTotals totals;
};

struct PlanOptions {
    // The job list's data folder, where a saved work queue is read from;
    // empty plans the job from its start.
    std::string dataFolder;
    // Keep only this many entries (the totals count them all); 0 keeps all.
    size_t maxEntries = 0;
    // When set, Cancel on it stops the run.
    CPlanCancel* cancel = nullptr;
    // As the run's environment: whether a MOVE may rename files.
    bool allowRenameMoves = true;
};

// True for the jobs a plan describes: COPY, MOVE and DELETE.
bool CanPlan(const CJob& job);

// Fills plan; returns the run's result (kSuccess, kStopped when cancelled,
// or the result a failing item ends the run with).
ExecResult PlanJob(const CJob& job, IFileSystem& fs, const IVolumeTable& volumes, JobPlan* plan,
                   const PlanOptions& options = {});

// A drive on which the plan's writes do not fit.
struct SpaceShortage {
    std::string where;  // the folder measured (the target, or its nearest existing parent)
    int64_t needed = 0;
    int64_t available = 0;
};

// Measures the free space at a path (see kv::FreeSpace in platform/System.h).
using FreeSpaceMeasure = std::function<Status(const std::string&, int64_t*, std::string*)>;

// Compares what the totals need with the free space of the target and of
// the backup drive; one shortage per drive that is too small. A drive whose
// free space cannot be measured is not reported. measure defaults to the
// system's.
std::vector<SpaceShortage> CheckSpace(const CJob& job, const PlanTotals& totals,
                                      const IVolumeTable& volumes,
                                      const FreeSpaceMeasure& measure = {});

// "Needs 4.2 GB, 1.1 GB free on /media/usb".
std::string ShortageText(const SpaceShortage& shortage);

// "1.2 MB": bytes with one decimal in B, KB, MB, GB, TB (powers of 1000).
std::string ByteSizeText(int64_t bytes);

// One line of the plan as the command line prints it: the kind, a blank,
// the path ("from -> path" for a move), a tab and the size.
std::string PlanEntryLine(const PlanEntry& entry);
// "+ 3 ~ 1 = 7 - 2 > 0 ? 0 ! 0; 4.2 MB to write, 1.0 MB to delete".
std::string PlanTotalsLine(const PlanTotals& totals);

}  // namespace kv
