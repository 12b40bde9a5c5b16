#include "exec/RenamePreview.h"

#include "exec/JobExecutor.h"
#include "exec/PreviewFileSystem.h"
#include "exec/RenameOperation.h"
#include "platform/Path.h"

namespace kv {

int PreviewRename(const CJob& job, IFileSystem& fs, const IVolumeTable& volumes,
                  std::vector<RenamePreviewEntry>* entries) {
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
    if (auto* rename = dynamic_cast<CRenameOperation*>(&executor.OperationFor(RENAME))) {
        rename->SetOutcomeListener([entries](const RenameItemOutcome& outcome) {
            if (outcome.error.empty())
                entries->push_back({outcome.oldPath, path::FileName(outcome.newPath), {}});
            else
                entries->push_back({outcome.oldPath, {}, outcome.error});
        });
    }
    return executor.Run(0);
}

}  // namespace kv
