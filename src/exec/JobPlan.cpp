/*
 * Plans a COPY, MOVE or DELETE job without changing anything: PlanJob runs a real CJobExecutor
 * over a CDryRunFileSystem, and the executor's item observer hands each step's result to
 * PlanBuilder. PlanBuilder takes the file-system events the dry run recorded for that step and
 * turns them into PlanEntry records and PlanTotals. The builder and the executor share the dry-run
 * file system, and events are taken at every step so that each batch belongs to one step only.
 * CheckSpace then compares the totals with the free space of the target and backup drives, and the
 * text helpers format sizes, entries and totals.
 */
#include "exec/JobPlan.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>

#include "exec/DryRunFileSystem.h"
#include "exec/JobExecutor.h"
#include "platform/Path.h"
#include "platform/System.h"

namespace kv {

// Gives each kind its slot in PlanTotals::count, in the same order as kKinds in PlanTotalsLine; a
// value outside the enum falls into the failed slot.
size_t PlanKindIndex(PlanKind kind) {
    switch (kind) {
        case PlanKind::kNew:
            return 0;
        case PlanKind::kReplaced:
            return 1;
        case PlanKind::kKept:
            return 2;
        case PlanKind::kDeleted:
            return 3;
        case PlanKind::kMoved:
            return 4;
        case PlanKind::kConflict:
            return 5;
        case PlanKind::kFailed:
            return 6;
    }
    return 6;
}

// Only these three operations are planned; PlanJob returns kFailed for any other at once.
bool CanPlan(const CJob& job) {
    return job.operation == JobOperation::COPY || job.operation == JobOperation::MOVE ||
           job.operation == JobOperation::DELETE;
}

namespace {

using Kind = DryRunEvent::Kind;

// Turns the file-system events of each item step into plan entries.
class PlanBuilder {
  public:
    PlanBuilder(const CJob& job, const IVolumeTable& volumes, CDryRunFileSystem& fs,
                IFileSystem& disk, JobPlan* plan, size_t maxEntries)
        : job_(job), volumes_(volumes), fs_(fs), disk_(disk), plan_(plan), maxEntries_(maxEntries) {
        // backupDrive_ stays empty without a backup drive, so OnBackup is then false for every
        // path.
        if (job.HasBackup()) backupDrive_ = path::StripTrailingSlashes(job.backup);
    }

    void OnItem(CJobExecutor& executor, const CFileItem& item, int code, bool wasFolder) {
        // The events are taken before any early return, so a stopped or interrupted step's events
        // cannot be counted with the next item's.
        std::vector<DryRunEvent> events = fs_.TakeEvents();
        if (code == result::kStopped || code == result::kItemInterrupted) return;
        // Space is counted before the failure check: a step that fails after writing has still
        // used the space in the dry run.
        CountSpace(events);
        // The early return above has already removed kStopped, so a negative code here is an item
        // failure, listed with the error text the executor recorded last.
        if (code < 0) {
            PlanEntry entry;
            entry.kind = PlanKind::kFailed;
            entry.path = item.source;
            entry.folder = wasFolder;
            entry.error = executor.LastErrorText();
            Add(std::move(entry));
            return;
        }
        if (wasFolder)
            OnFolder(executor, item, code, events);
        else
            OnFile(item, events);
    }

  private:
    bool OnBackup(const std::string& p) const {
        return !backupDrive_.empty() && volumes_.DriveOf(p) == backupDrive_;
    }

    void Add(PlanEntry entry) {
        PlanTotals& totals = plan_->totals;
        // Totals count every entry even after the list is full; maxEntries_ 0 means no cap. With a
        // cap of 100 and 150 entries, the totals show 150 and entries holds the first 100.
        totals.count[PlanKindIndex(entry.kind)] += 1;
        if (!entry.folder) totals.files += 1;
        if (!entry.folder && (entry.kind == PlanKind::kNew || entry.kind == PlanKind::kReplaced ||
                              entry.kind == PlanKind::kMoved))
            totals.filesToWrite += 1;
        if (entry.kind == PlanKind::kDeleted) totals.bytesToDelete += entry.size;
        if (maxEntries_ == 0 || plan_->entries.size() < maxEntries_)
            plan_->entries.push_back(std::move(entry));
    }

    void AddFolder(PlanKind kind, const std::string& p, const std::string& from = {}) {
        PlanEntry entry;
        entry.kind = kind;
        entry.path = p;
        entry.from = from;
        entry.folder = true;
        Add(std::move(entry));
    }

    // The bytes written, and how much each written file grew its drive.
    void CountSpace(const std::vector<DryRunEvent>& events) {
        for (const DryRunEvent& event : events) {
            if (event.kind != Kind::kWrite) continue;
            FileInfo now;
            // The size after the step comes from the dry run's state, and the event's byte count
            // is used when the path no longer stats. Growth is clamped at zero: a 300-byte file
            // replacing a 1000-byte one grows the drive by 0, while a new 500-byte file grows it
            // by 500.
            const int64_t size = fs_.Stat(event.path, &now).ok() ? now.size : event.bytes;
            const int64_t growth = std::max<int64_t>(0, size - (event.existed ? event.oldSize : 0));
            // Writes on the backup drive count only toward its own space need, never toward
            // bytesToWrite.
            if (OnBackup(event.path)) {
                plan_->totals.backupSpaceNeeded += growth;
            } else {
                plan_->totals.bytesToWrite += event.bytes;
                plan_->totals.spaceNeeded += growth;
            }
        }
    }

    void OnFolder(const CJobExecutor& executor, const CFileItem& item, int code,
                  const std::vector<DryRunEvent>& events) {
        const bool move = item.operation == JobOperation::MOVE;
        for (const DryRunEvent& event : events) {
            if (OnBackup(event.path)) continue;
            if (event.kind == Kind::kCreateFolder) {
                // A moved folder is told once, when its source has gone.
                if (move && event.path == item.target)
                    createdForMove_[item.target] = true;
                else
                    AddFolder(PlanKind::kNew, event.path);
            } else if (item.operation == JobOperation::DELETE &&
                       event.kind == Kind::kRemoveFolder) {
                // The entry names the item's source, whichever path the removal event carries.
                AddFolder(PlanKind::kDeleted, item.source);
            } else if (item.operation == JobOperation::DELETE && event.kind == Kind::kRename &&
                       event.from == item.source) {
                // Into the trash whole: one rename, yet everything inside
                // goes with it, and the plan says so.
                AddFolder(PlanKind::kDeleted, item.source);
                // A whole folder renamed into the trash yields one event, so its contents are read
                // from the real disk and listed as deleted.
                AddContents(executor, item.source);
            } else if (move && event.kind == Kind::kRemoveFolder && event.path == item.source) {
                createdForMove_.erase(item.target);
                AddFolder(PlanKind::kMoved, item.target, item.source);
            }
        }
        // The final step of a moved folder that stays (a filter left files
        // in it): its target is simply new.
        if (move && code == result::kItemFinished) {
            auto created = createdForMove_.find(item.target);
            if (created != createdForMove_.end()) {
                createdForMove_.erase(created);
                AddFolder(PlanKind::kNew, item.target);
            }
        }
    }

    void OnFile(const CFileItem& item, const std::vector<DryRunEvent>& events) {
        // Both pointers point into events and are only used within this call.
        const DryRunEvent* written = nullptr;
        const DryRunEvent* renamed = nullptr;
        bool sourceRemoved = false;
        int64_t removedSize = 0;
        const std::string targetFolder = path::Parent(item.target);
        for (const DryRunEvent& event : events) {
            if (OnBackup(event.path)) continue;
            if (event.kind == Kind::kCreateFolder) {
                AddFolder(PlanKind::kNew, event.path);
            } else if (event.kind == Kind::kRename && event.from == item.source) {
                renamed = &event;
            } else if (event.kind == Kind::kRemove && event.path == item.source) {
                sourceRemoved = true;
                removedSize = event.bytes;
            } else if (event.kind == Kind::kWrite && !item.target.empty()) {
                // The target itself, or a free name beside it.
                if (event.path == item.target ||
                    (path::Parent(event.path) == targetFolder &&
                     (written == nullptr || written->path != item.target)))
                    written = &event;
            }
        }
        PlanEntry entry;
        if (item.operation == JobOperation::DELETE) {
            // A DELETE step that neither removed nor renamed its source, such as a skipped one,
            // adds no entry.
            if (!sourceRemoved && renamed == nullptr) return;
            entry.kind = PlanKind::kDeleted;
            entry.path = item.source;
            entry.size = renamed ? renamed->bytes : removedSize;
            Add(std::move(entry));
            return;
        }
        FileInfo source;
        // Stats the dry run's view; after a MOVE the source may be gone, and then the size falls
        // back to the removal event's bytes below.
        const bool sourceKnown = LookUp(item.source, &source);
        entry.size = sourceKnown ? source.size : 0;
        // A rename of the source is a move whatever else was written, and the renamed byte count
        // gives its size.
        if (renamed != nullptr) {
            entry.kind = PlanKind::kMoved;
            entry.path = renamed->path;
            entry.from = item.source;
            entry.size = renamed->bytes;
        } else if (written != nullptr) {
            entry.path = written->path;
            entry.kind = written->existed ? PlanKind::kReplaced : PlanKind::kNew;
            if (sourceRemoved) {
                entry.kind = PlanKind::kMoved;
                entry.from = item.source;
            }
            if (!sourceKnown) entry.size = removedSize;
        } else {
            // Nothing written: the target was kept. The same size and time
            // is the identical copy; anything else is a conflict the policy
            // left alone.
            entry.path = item.target;
            FileInfo target;
            // Kept needs equal type, size and modification time. A target that differs in any of
            // these and was not written is a conflict the policy left alone.
            const bool same = sourceKnown && fs_.Stat(item.target, &target).ok() &&
                              target.type == source.type && target.size == source.size &&
                              target.mtime == source.mtime;
            entry.kind = same ? PlanKind::kKept : PlanKind::kConflict;
            // The source was removed though nothing was written, so the item is still listed as
            // moved, with the size the removal reported.
            if (sourceRemoved) {
                entry.kind = PlanKind::kMoved;
                entry.from = item.source;
                entry.size = removedSize;
            }
        }
        Add(std::move(entry));
    }

    // Every file and folder below folder, as it is on disk, as deleted
    // entries, each folder before what it holds. The dry run cannot list a
    // folder it renamed away, so the walk reads the disk itself; a stopped
    // plan stops it.
    void AddContents(const CJobExecutor& executor, const std::string& folder) {
        // The walk is depth first with an explicit stack, and it ends early when a stop is
        // requested.
        std::vector<std::string> stack{folder};
        std::vector<DirEntry> children;
        while (!stack.empty() && !executor.StopRequested()) {
            const std::string current = std::move(stack.back());
            stack.pop_back();
            // The root folder itself was already listed by OnFolder.
            if (current != folder) AddFolder(PlanKind::kDeleted, current);
            // A folder that cannot be listed contributes only its own entry.
            if (!disk_.ListDirectory(current, &children).ok()) continue;
            const size_t firstFolder = stack.size();
            for (const DirEntry& child : children) {
                const std::string childPath = path::Join(current, child.name);
                if (child.type == FileType::kDirectory) {
                    stack.push_back(childPath);
                    continue;
                }
                PlanEntry entry;
                entry.kind = PlanKind::kDeleted;
                entry.path = childPath;
                FileInfo info;
                if (disk_.Stat(childPath, &info).ok()) entry.size = info.size;
                Add(std::move(entry));
            }
            // The subfolders are visited in listing order.
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(firstFolder), stack.end());
        }
    }

    // The source as it was before the item (a MOVE removed it meanwhile).
    bool LookUp(const std::string& p, FileInfo* info) { return fs_.Stat(p, info).ok(); }

    const CJob& job_;
    const IVolumeTable& volumes_;
    CDryRunFileSystem& fs_;
    IFileSystem& disk_;  // the real file system under the dry run
    JobPlan* plan_;
    size_t maxEntries_;
    std::string backupDrive_;
    std::map<std::string, bool> createdForMove_;
};

}  // namespace

ExecResult PlanJob(const CJob& job, IFileSystem& fs, const IVolumeTable& volumes, JobPlan* plan,
                   const PlanOptions& options) {
    *plan = JobPlan();
    if (!CanPlan(job)) return ExecResult::kFailed;
    const std::string dataFolder =
        options.dataFolder.empty() ? std::string("/nonexistent-plan-folder") : options.dataFolder;
    CDryRunFileSystem dryRun(fs, dataFolder);
    // The observer reads running through a reference. The observer is only called during the run,
    // and by then running has been set to the executor.
    CJobExecutor* running = nullptr;
    PlanBuilder builder(job, volumes, dryRun, fs, plan, options.maxEntries);
    CExecutorEnvironment env;
    env.dataFolder = dataFolder;
    env.fileSystem = &dryRun;
    env.volumes = &volumes;
    env.transferBufferSize = 0x100000;  // nothing is read: the size only sets the steps
    env.allowKernelCopy = true;
    env.allowRenameMoves = options.allowRenameMoves;
    // Plans describe a replacement as a write to the target itself, so OnFile sees it with existed
    // set and lists it as kReplaced.
    env.replaceBeside = false;
    // Setting an observer also makes ChecksCopiesAside false, so every copy is checked within its
    // own step and the builder sees that step's full result.
    env.itemObserver = [&builder, &running](const CFileItem& item, int code, bool wasFolder) {
        builder.OnItem(*running, item, code, wasFolder);
    };
    // The executor keeps a pointer to its job, so it gets a local copy. It has no task service
    // host.
    CJob copy(job);
    CJobExecutor executor(env, &copy, nullptr);
    running = &executor;
    return RunWithCancel(executor, options.cancel);
}

std::vector<SpaceShortage> CheckSpace(const CJob& job, const PlanTotals& totals,
                                      const IVolumeTable& volumes,
                                      const FreeSpaceMeasure& measure) {
    std::vector<SpaceShortage> shortages;
    auto check = [&](const std::string& where, int64_t needed) {
        // Nothing needed or no place to measure means no check. A failed measurement is dropped
        // silently, so it never reports a shortage.
        if (needed <= 0 || where.empty()) return;
        SpaceShortage shortage;
        shortage.needed = needed;
        const Status measured = measure ? measure(where, &shortage.available, &shortage.where)
                                        : FreeSpace(where, &shortage.available, &shortage.where);
        if (!measured.ok()) return;
        if (shortage.available < needed) shortages.push_back(std::move(shortage));
    };
    // A job without a target gets no check at all.
    if (job.target.empty()) return shortages;
    check(path::StripTrailingSlashes(job.target), totals.spaceNeeded);
    // Backup space is measured at the target path carried over onto the backup drive.
    if (job.HasBackup())
        check(volumes.ReplaceDrive(path::StripTrailingSlashes(job.target), job.backup),
              totals.backupSpaceNeeded);
    return shortages;
}

std::string ByteSizeText(int64_t bytes) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    // Values below 1000 print exactly. The 999.95 threshold stops rounding from printing 1000.0:
    // 999960 bytes is 999.96 KB, which passes the threshold and prints as "1.0 MB". The scale
    // stops at PB.
    if (bytes < 1000) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 999.95 && unit + 1 < sizeof(kUnits) / sizeof(kUnits[0])) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string ShortageText(const SpaceShortage& shortage) {
    return "Needs " + ByteSizeText(shortage.needed) + ", " + ByteSizeText(shortage.available) +
           " free on " + shortage.where;
}

std::string PlanEntryLine(const PlanEntry& entry) {
    // The kind's enum value, cast to char, is the line's first character; a move then reads "from
    // -> path".
    std::string line(1, static_cast<char>(entry.kind));
    line += ' ';
    if (entry.kind == PlanKind::kMoved) line += entry.from + (entry.folder ? "/" : "") + " -> ";
    line += entry.path;
    if (entry.folder) line += '/';
    // A failed entry carries its error after a tab instead of a size. Folders carry no size.
    if (entry.kind == PlanKind::kFailed) return line + "\t" + entry.error;
    if (!entry.folder) line += "\t" + ByteSizeText(entry.size);
    return line;
}

std::string PlanTotalsLine(const PlanTotals& totals) {
    static const PlanKind kKinds[] = {PlanKind::kNew,     PlanKind::kReplaced, PlanKind::kKept,
                                      PlanKind::kDeleted, PlanKind::kMoved,    PlanKind::kConflict,
                                      PlanKind::kFailed};
    std::string line = "total";
    for (PlanKind kind : kKinds)
        line += std::string(" ") + static_cast<char>(kind) + std::to_string(totals.Count(kind));
    line += "; " + ByteSizeText(totals.bytesToWrite) + " to write, " +
            ByteSizeText(totals.bytesToDelete) + " to delete";
    return line;
}

}  // namespace kv
