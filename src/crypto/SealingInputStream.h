#pragma once
// CSealingInputStream is the writing side of the authenticated format's
// chunks, as a stream to read from: it reads the plain file from the
// underlying stream in 64 KiB chunks, seals each with its index and tag,
// and hands out the sealed chunks one after the other. Reading (rather than
// writing) through it lets the copy's read-ahead thread read and seal while
// the other thread writes. The plain size is given up front: the chunk that
// reaches it is sealed as the last one (an empty file gives one empty
// chunk), and a file that turns out shorter is a read failure. The header
// is written by the caller; this stream binds it into every tag.
// Not thread-safe: one reader (which may be a read-ahead thread).

#include <cstdint>
#include <memory>

#include "crypto/GcmChunkCipher.h"
#include "crypto/SealedHeader.h"
#include "crypto/Stream.h"

namespace kv {

class CSealingInputStream final : public CStream {
  public:
    CSealingInputStream() = default;
    ~CSealingInputStream() override;

    // underlying stands at the first plain byte and holds plainSize more.
    // False when the buffer or the cipher cannot be had.
    bool Attach(CStream* underlying, const Key256& contentKey,
                const uint8_t header[kSealedHeaderSize], uint64_t plainSize);

    // True once every chunk, the last one included, was handed out.
    bool Complete() const { return complete_ && consumer_ == available_; }
    // True when the plain data ended early or the cipher failed.
    bool Failed() const { return failed_; }

    uint64_t GetLength() override {
        return CSealedHeader::SealedSize(plainSize_) - kSealedHeaderSize;
    }
    uint64_t GetPosition() override { return delivered_; }
    bool IsAtEnd() override { return consumer_ == available_ && (complete_ || failed_); }
    bool Seek(int64_t, SeekOrigin, uint64_t* = nullptr) override { return false; }
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    bool Flush() override { return false; }
    bool Truncate() override { return false; }
    bool Close() override;

  private:
    // Reads the next plain chunk to where and seals it in place, its tag
    // behind it; *sealed gets the sealed size. False at the end or on
    // failure.
    bool SealNext(uint8_t* where, uint32_t* sealed);
    uint32_t NextSealedSize() const;

    CStream* underlying_ = nullptr;
    CGcmChunkCipher cipher_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t capacity_ = 0;  // of buffer_
    uint64_t plainSize_ = 0;
    uint64_t plainRead_ = 0;
    uint64_t index_ = 0;
    uint64_t delivered_ = 0;
    uint32_t consumer_ = 0;
    uint32_t available_ = 0;
    bool complete_ = false;
    bool failed_ = false;
};

}  // namespace kv
