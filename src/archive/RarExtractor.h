#pragma once
// CRarExtractor reads a rar archive (RAR 4 or RAR 5) through libarchive and
// hands its entries, one at a time, to a CRarExtractHandler, which decides
// where they go. libarchive cannot decrypt rar archives: an encrypted entry
// or encrypted headers end the extraction with a failure that says so,
// before anything of that entry is created. Not thread-safe: one owner
// thread.

#include <cstdint>
#include <string>

#include "archive/ArchiveResult.h"

namespace kv {

// What the extractor delivers an archive's contents to.
class CRarExtractHandler {
  public:
    virtual ~CRarExtractHandler() = default;
    // Starts an entry: a folder, or a file whose data follows through
    // WriteData. size is the declared size (negative: unknown); time is a
    // Unix time (0: none). 0 to go on, ArchiveResult::kSkipped to pass the
    // entry over, another negative code to end the extraction with it.
    virtual int CreateEntry(const std::string& name, bool folder, int64_t size, int64_t time,
                            uint32_t mode) = 0;
    // Data of the file entry being created. 0, or a negative code.
    virtual int WriteData(const char* data, size_t size) = 0;
    // Ends the file entry; complete is false when its data failed. 0, or a
    // negative code.
    virtual int CloseEntry(bool complete, int64_t time, uint32_t mode) = 0;
    // A symbolic link (hard false) or a hard link to an earlier entry (hard
    // true). 0, or a negative code.
    virtual int CreateLink(const std::string& name, const std::string& target, bool hard) = 0;
    // Non-zero to stop between entries and between blocks.
    virtual int IsCancelled() = 0;
    // Tells why the extraction ends with a failure at entry name.
    virtual void Failed(const std::string& name, const std::string& reason) = 0;
};

class CRarExtractor {
  public:
    explicit CRarExtractor(std::string archivePath) : path_(std::move(archivePath)) {}

    // Extracts every entry through handler. 0; an ArchiveResult code:
    // kCannotOpen when the archive cannot be opened, kStopped when
    // cancelled, kBadData for damaged data, kReadError for other read
    // errors, kArchiveFailed for an encrypted entry; or a handler's code.
    int Extract(CRarExtractHandler& handler, size_t blockSize);

  private:
    std::string path_;
};

}  // namespace kv
