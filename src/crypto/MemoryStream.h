#pragma once
// CMemoryStream is a CStream over a growable buffer in memory: writes past
// the end extend it, seeks past the end are allowed and a write there fills
// the gap with zeros. Not thread-safe.

#include <string>
#include <string_view>

#include "crypto/Stream.h"

namespace kv {

class CMemoryStream final : public CStream {
  public:
    CMemoryStream() = default;
    explicit CMemoryStream(std::string_view initial) : data_(initial) {}

    const std::string& Data() const { return data_; }

    uint64_t GetLength() override { return data_.size(); }
    uint64_t GetPosition() override { return position_; }
    bool IsAtEnd() override { return position_ >= data_.size(); }
    bool Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition = nullptr) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    bool Flush() override { return true; }
    bool Truncate() override;
    bool Close() override { return true; }

    // Test hook: after this many more bytes, writes stop short.
    void LimitWrites(uint64_t bytes) { writeLimit_ = position_ + bytes; }

  private:
    std::string data_;
    uint64_t position_ = 0;
    uint64_t writeLimit_ = UINT64_MAX;
};

}  // namespace kv
