#pragma once
// CSubStream presents another stream from a start position onward (the
// payload behind an 80-byte header, for instance): positions and lengths
// are relative to where it was attached. The underlying stream is not
// owned and stays open. Not thread-safe.

#include "crypto/Stream.h"

namespace kv {

class CSubStream final : public CStream {
  public:
    // Starts the window at the underlying stream's current position.
    void Attach(CStream* underlying);
    // The same with the window limited to length bytes.
    void AttachLimited(CStream* underlying, uint64_t length);

    uint64_t GetLength() override;
    uint64_t GetPosition() override;
    bool IsAtEnd() override { return GetPosition() >= GetLength(); }
    bool Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition = nullptr) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    bool ReadByte(uint8_t* byte) override;
    bool WriteByte(uint8_t byte) override;
    bool Flush() override { return underlying_ && underlying_->Flush(); }
    bool Truncate() override { return underlying_ && underlying_->Truncate(); }
    bool Close() override;

  private:
    uint32_t Clamp(uint32_t count);

    CStream* underlying_ = nullptr;
    uint64_t base_ = 0;
    uint64_t limit_ = 0;
    bool limited_ = false;
};

}  // namespace kv
