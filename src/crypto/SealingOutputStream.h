#pragma once
// CSealingOutputStream is the writing side of the authenticated format's
// chunks: the plain bytes written to it are cut into 64 KiB chunks, each
// sealed with its index and tag and written to the underlying stream.
// Whether a chunk is the last one is only known when the writer is done, so
// a full chunk is held until more bytes arrive, and Close seals what is
// held as the last chunk (empty only when nothing was written). The header
// is written by the caller; this stream only binds it into every tag.
// Not thread-safe: one writer.

#include <cstdint>
#include <memory>

#include "crypto/GcmChunkCipher.h"
#include "crypto/SealedHeader.h"
#include "crypto/Stream.h"

namespace kv {

class CSealingOutputStream final : public CStream {
  public:
    CSealingOutputStream() = default;
    ~CSealingOutputStream() override;

    // False when the buffers or the cipher cannot be had.
    bool Attach(CStream* underlying, const Key256& contentKey,
                const uint8_t header[kSealedHeaderSize]);

    uint64_t GetLength() override { return written_; }
    uint64_t GetPosition() override { return written_; }
    bool IsAtEnd() override { return true; }
    bool Seek(int64_t, SeekOrigin, uint64_t* = nullptr) override { return false; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* buffer, uint32_t count) override;
    // Sealed chunks are pushed down; the held chunk waits for Close.
    bool Flush() override;
    bool Truncate() override { return false; }
    // Seals and writes the last chunk; false when that write fell short or
    // an earlier one did. Leaves the underlying stream open.
    bool Close() override;

  private:
    bool SealHeld(bool last);

    CStream* underlying_ = nullptr;
    CGcmChunkCipher cipher_;
    std::unique_ptr<uint8_t[]> plain_;
    std::unique_ptr<uint8_t[]> sealed_;
    uint32_t held_ = 0;
    uint64_t index_ = 0;
    uint64_t written_ = 0;
    bool failed_ = false;
};

}  // namespace kv
