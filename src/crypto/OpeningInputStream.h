#pragma once
// COpeningInputStream is the reading side of the authenticated format's
// chunks: it reads the chunks that follow the header from the underlying
// stream, opens each with its index and tag, and hands on a chunk's plain
// bytes only after its tag verified. Which chunk is the last follows from
// the size of the chunk data, so a file cut at a chunk boundary, or one
// with bytes appended, fails like a flipped byte. After a failure reads
// return 0 and Damaged() is true; a read error of the underlying stream
// also ends the data but is not damage (ReadFailed()).
// Not thread-safe: one reader (which may be a read-ahead thread).

#include <cstdint>
#include <memory>

#include "crypto/GcmChunkCipher.h"
#include "crypto/SealedHeader.h"
#include "crypto/Stream.h"

namespace kv {

class COpeningInputStream final : public CStream {
  public:
    COpeningInputStream() = default;
    ~COpeningInputStream() override;

    // underlying stands at the first chunk; chunkBytes is the size of all
    // chunk data (the file size less the header). False when the buffers or
    // the cipher cannot be had.
    bool Attach(CStream* underlying, const Key256& contentKey,
                const uint8_t header[kSealedHeaderSize], uint64_t chunkBytes);

    // True once a chunk failed to open (or the chunk data cannot be a valid
    // sequence of chunks); nothing of that chunk or later ones was read.
    bool Damaged() const { return damaged_; }
    // The index of the chunk that failed.
    uint64_t FailedChunk() const { return index_; }
    bool ReadFailed() const { return readFailed_; }
    // True when every chunk was opened, the last one included.
    bool Complete() const { return complete_; }

    uint64_t GetLength() override { return 0; }
    uint64_t GetPosition() override { return delivered_; }
    bool IsAtEnd() override { return consumer_ == available_ && (complete_ || damaged_); }
    bool Seek(int64_t, SeekOrigin, uint64_t* = nullptr) override { return false; }
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    bool Flush() override { return false; }
    bool Truncate() override { return false; }
    bool Close() override;

  private:
    // The sealed size of the next chunk (0 when no data is left).
    uint32_t NextChunkSize() const;
    // Reads the next chunk to where and opens it to out (which may be
    // where); *opened gets its plain size. False at the end, on damage or
    // on a read failure.
    bool OpenNext(uint8_t* where, uint8_t* out, uint32_t* opened);

    CStream* underlying_ = nullptr;
    CGcmChunkCipher cipher_;
    std::unique_ptr<uint8_t[]> sealed_;
    std::unique_ptr<uint8_t[]> plain_;
    uint32_t plainCapacity_ = 0;  // of plain_
    uint64_t remaining_ = 0;      // chunk bytes not yet read from the underlying stream
    uint64_t index_ = 0;          // the next chunk to open
    uint64_t delivered_ = 0;
    uint32_t consumer_ = 0;
    uint32_t available_ = 0;
    bool damaged_ = false;
    bool readFailed_ = false;
    bool complete_ = false;
};

}  // namespace kv
