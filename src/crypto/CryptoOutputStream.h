#pragma once
// CCryptoOutputStream encrypts what is written to it and passes the
// ciphertext to an underlying stream (not owned). The key stream follows
// from the underlying position alone: position p uses key-stream block
// p / 16, byte p mod 16, so writing may start, or continue after Seek or
// Flush, at any position. Data is gathered in a buffer and encrypted in
// whole blocks; a partial last block is written without padding.
// Not thread-safe.

#include <cstdint>
#include <memory>

#include "crypto/AesCtr.h"
#include "crypto/Stream.h"

namespace kv {

class CCryptoOutputStream final : public CStream {
  public:
    CCryptoOutputStream() = default;
    ~CCryptoOutputStream() override;

    // Buffers of 4096 bytes when sizeHint < 512, else sizeHint rounded down
    // to a multiple of 16. Synchronises at the underlying's current position.
    // False when an argument is missing or the buffers cannot be allocated.
    bool Attach(CStream* underlying, const AesBlock& key, const AesBlock& initialCounter,
                uint32_t sizeHint);

    uint64_t GetLength() override;
    uint64_t GetPosition() override;
    bool IsAtEnd() override { return GetPosition() >= GetLength(); }
    // Writes out what is buffered, seeks the underlying stream and continues
    // with the counter of the new position.
    bool Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition = nullptr) override;
    uint32_t Read(void*, uint32_t) override { return 0; }
    bool ReadByte(uint8_t*) override { return false; }
    uint32_t Write(const void* buffer, uint32_t count) override;
    // Writes out what is buffered (a partial block included) and flushes
    // the underlying stream; later writes continue at the right counter.
    bool Flush() override;
    bool Truncate() override;
    // Writes out what is buffered and releases the buffers; the underlying
    // stream stays open. False when the final write fell short.
    bool Close() override;

  private:
    bool EncryptChunk();
    bool Synchronise(uint64_t position);

    CStream* underlying_ = nullptr;
    uint64_t base_ = 0;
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
};

}  // namespace kv
