#include "exec/RarJobHandler.h"

#include "exec/ExtractTarget.h"
#include "exec/JobExecutor.h"

namespace kv {

int CRarJobHandler::CreateEntry(const std::string& name, bool folder, int64_t size, int64_t time,
                                uint32_t mode) {
    int code = folder ? target_.MakeFolder(name, time) : target_.BeginFile(name, size);
    open_ = !folder && code == 0;
    // A refused entry or one without a name: its data is skipped and the
    // extraction goes on.
    if (code == CExtractTarget::kPassedOver) return result::kSkipped;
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
    const int code = target_.CommitFile(time, mode);
    // A file refused by its verification was recorded; the extraction goes
    // on with the next entry, and the archive fails at its end.
    return code == result::kSkipped ? 0 : code;
}

int CRarJobHandler::CreateLink(const std::string& name, const std::string& linkTarget, bool hard) {
    int code =
        hard ? target_.MakeHardLinkCopy(name, linkTarget) : target_.MakeSymlink(name, linkTarget);
    // A refused link was recorded; the extraction goes on with the next entry.
    if (code == CExtractTarget::kPassedOver || code == result::kSkipped) return 0;
    return code;
}

int CRarJobHandler::IsCancelled() {
    return executor_.StopRequested() ? 1 : 0;
}

void CRarJobHandler::Failed(const std::string& name, const std::string& reason) {
    target_.Fail(name, reason);
}

}  // namespace kv
