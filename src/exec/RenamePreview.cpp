/*
 * Lists what a RENAME job would do by running a copy of the job through its own executor over a
 * CPreviewFileSystem that wraps fs. The rename operation's outcome listener turns each reported
 * item into a RenamePreviewEntry, in processing order, and RunWithCancel returns the run's result.
 */
#include "exec/RenamePreview.h"

#include "exec/JobExecutor.h"
#include "exec/PreviewFileSystem.h"
#include "exec/RenameOperation.h"
#include "platform/Path.h"

namespace kv {

ExecResult PreviewRename(const CJob& job, IFileSystem& fs, const IVolumeTable& volumes,
                         std::vector<RenamePreviewEntry>* entries,
                         const RenamePreviewOptions& options) {
    entries->clear();
    CJob copy(job);
    copy.backup.clear();
    copy.status.Reset();
    copy.id = "preview";
    CPreviewFileSystem preview(fs);
    CExecutorEnvironment env;
    env.dataFolder = "/nonexistent-preview-folder";
    env.fileSystem = &preview;
    env.volumes = &volumes;
    env.transferBufferSize = 4096;  // a rename job copies nothing
    CJobExecutor executor(env, &copy, nullptr);
    // The run's own rename step tells what it did with each item.
    if (auto* rename =
            dynamic_cast<CRenameOperation*>(&executor.OperationFor(JobOperation::RENAME))) {
        rename->SetOutcomeListener(
            [entries, &options, &executor](const RenameItemOutcome& outcome) {
                // Only items skipped because their new name is taken reach the listener as
                // skipped; they are dropped here unless includeSkipped asks for them.
                if (outcome.skipped && !options.includeSkipped) return;
                RenamePreviewEntry entry;
                entry.oldPath = outcome.oldPath;
                entry.wantedName = outcome.wantedName;
                entry.skipped = outcome.skipped;
                entry.noDateTaken = outcome.noDateTaken;
                // An outcome without error text is a finished rename, so only then is newPath set.
                if (outcome.error.empty())
                    entry.newName = path::FileName(outcome.newPath);
                else
                    entry.error = outcome.error;
                entries->push_back(std::move(entry));
                // The limit is checked after the push, so the entry that reaches maxEntries is
                // kept before the stop is requested.
                if (options.maxEntries != 0 && entries->size() >= options.maxEntries)
                    executor.RequestStop();
            });
    }
    // A preview cancelled before it began lists nothing.
    return RunWithCancel(executor, options.cancel);
}

}  // namespace kv
