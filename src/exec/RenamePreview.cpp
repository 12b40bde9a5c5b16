#include "exec/RenamePreview.h"

#include "exec/JobExecutor.h"
#include "exec/PreviewFileSystem.h"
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
    int code = executor.Run(0);
    for (const auto& [from, to] : preview.Renames())
        entries->push_back({from, path::FileName(to)});
    return code;
}

}  // namespace kv
