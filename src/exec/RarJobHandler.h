#pragma once
// CRarJobHandler puts the entries of a rar archive that a CRarExtractor
// delivers below the archive's target folder, through a CExtractTarget (so
// names are checked, files are written under a temporary name, and links
// never lead outside). A refused entry is passed over (its data skipped)
// and the extraction goes on; the target tells the archive's result at the
// end. Runs on the executor's worker thread only.

#include <string>

#include "archive/RarExtractor.h"

namespace kv {

class CExtractTarget;
class CJobExecutor;

class CRarJobHandler final : public CRarExtractHandler {
  public:
    CRarJobHandler(CJobExecutor& executor, CExtractTarget& target)
        : executor_(executor), target_(target) {}

    int CreateEntry(const std::string& name, bool folder, int64_t size, int64_t time,
                    uint32_t mode) override;
    int WriteData(const char* data, size_t size) override;
    int CloseEntry(bool complete, int64_t time, uint32_t mode) override;
    int CreateLink(const std::string& name, const std::string& target, bool hard) override;
    int IsCancelled() override;
    void Failed(const std::string& name, const std::string& reason) override;

  private:
    CJobExecutor& executor_;
    CExtractTarget& target_;
    bool open_ = false;
};

}  // namespace kv
