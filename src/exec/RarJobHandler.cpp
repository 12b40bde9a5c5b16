#include "exec/RarJobHandler.h"

#include "exec/ExtractTarget.h"
#include "exec/JobExecutor.h"

namespace kv {

int CRarJobHandler::CreateEntry(const std::string& name, bool folder, int64_t size,
                                int64_t time, uint32_t mode) {
    std::string p;
    int code = target_.EntryPath(name, folder, &p);
    if (code == 1) return result::kSkipped;
    if (code < 0) return code;
    if (folder) return target_.MakeFolder(p, name, time);
    code = target_.BeginFile(p, name, size);
    open_ = code == 0;
    return code;
}

int CRarJobHandler::WriteData(const char* data, size_t size) {
    if (!open_) return result::kFailed;
    return target_.Write(data, size);
}

int CRarJobHandler::CloseEntry(bool complete, int64_t time, uint32_t mode) {
    if (!open_) return 0;
    open_ = false;
    if (!complete) {
        target_.AbortFile();
        return 0;
    }
    return target_.CommitFile(time, mode);
}

int CRarJobHandler::CreateLink(const std::string& name, const std::string& linkTarget,
                               bool hard) {
    std::string p;
    int code = target_.EntryPath(name, false, &p);
    if (code == 1) return 0;
    if (code < 0) return code;
    return hard ? target_.MakeHardLinkCopy(p, name, linkTarget)
                : target_.MakeSymlink(p, name, linkTarget);
}

int CRarJobHandler::IsCancelled() { return executor_.StopRequested() ? 1 : 0; }

void CRarJobHandler::Failed(const std::string& name, const std::string& reason) {
    target_.Fail(name, reason);
}

}  // namespace kv
