#pragma once
// CCryptoInputStream decrypts what it reads from an underlying stream (not
// owned). Like the output stream it derives the key stream from the
// underlying position alone, so reading may start after a Seek to any
// position without processing the data before it. The underlying stream
// must deliver full reads until its end, as file and memory streams do.
// Not thread-safe.

#include <cstdint>
#include <memory>

#include "crypto/AesCtr.h"
#include "crypto/Stream.h"

namespace kv {

class CCryptoInputStream final : public CStream {
  public:
    CCryptoInputStream() = default;
    ~CCryptoInputStream() override;

    // Buffers of 4096 bytes when sizeHint < 512, else sizeHint rounded down
    // to a multiple of 16. Synchronises at the underlying's current position.
    bool Attach(CStream* underlying, const AesBlock& key, const AesBlock& initialCounter,
                uint32_t sizeHint);

    uint64_t GetLength() override { return underlying_ ? underlying_->GetLength() : 0; }
    uint64_t GetPosition() override;
    bool IsAtEnd() override;
    // A relative seek that stays inside the decrypted buffer only moves the
    // read position; any other seek moves the underlying stream and starts
    // over from the new position.
    bool Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition = nullptr) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    bool ReadByte(uint8_t* byte) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    bool WriteByte(uint8_t) override { return false; }
    bool Flush() override { return false; }
    bool Truncate() override { return false; }
    bool Close() override;

    // Bytes read from the underlying stream so far.
    uint64_t TotalRead() const { return totalRead_; }

  private:
    bool Refill();
    // Decrypts the r bytes just read into the work buffer after head_.
    bool Decrypt(uint32_t r);
    bool Synchronise(uint64_t position);

    CStream* underlying_ = nullptr;
    uint64_t base_ = 0;
    uint32_t consumer_ = 0;
    uint32_t validStart_ = 0;
    uint32_t validEnd_ = 0;
    std::unique_ptr<uint8_t[]> outBuffer_;
    std::unique_ptr<uint8_t[]> workBuffer_;
    uint32_t capacity_ = 0;
    uint32_t fill_ = 0;
    uint32_t head_ = 0;
    uint32_t pad_ = 0;
    AesBlock key_{};
    AesBlock initialCounter_{};
    AesBlock counter_{};
    CAesCtr engine_;
    uint64_t totalRead_ = 0;
};

}  // namespace kv
