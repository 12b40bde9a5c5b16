#include "crypto/OpeningInputStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv {

namespace {

constexpr uint32_t kSealedChunk = kSealedChunkSize + kSealedTagSize;

}  // namespace

COpeningInputStream::~COpeningInputStream() {
    Close();
}

bool COpeningInputStream::Attach(CStream* underlying, const Key256& contentKey,
                                 const uint8_t header[kSealedHeaderSize], uint64_t chunkBytes) {
    if (!underlying) return false;
    Close();
    // No chunk is larger than the data: a small file needs (and wipes) only
    // small buffers.
    const uint32_t sealed = static_cast<uint32_t>(std::min<uint64_t>(chunkBytes, kSealedChunk));
    plainCapacity_ = std::min(sealed, kSealedChunkSize);
    sealed_.reset(new (std::nothrow) uint8_t[sealed]);
    plain_.reset(new (std::nothrow) uint8_t[plainCapacity_]);
    if (!sealed_ || !plain_) return false;
    if (!cipher_.Init(contentKey, header, kSealedHeaderSize, false)) return false;
    underlying_ = underlying;
    remaining_ = chunkBytes;
    index_ = 0;
    delivered_ = 0;
    consumer_ = available_ = 0;
    damaged_ = readFailed_ = complete_ = false;
    return true;
}

uint32_t COpeningInputStream::NextChunkSize() const {
    return static_cast<uint32_t>(std::min<uint64_t>(remaining_, kSealedChunk));
}

bool COpeningInputStream::OpenNext(uint8_t* where, uint8_t* out, uint32_t* opened) {
    if (complete_ || damaged_ || readFailed_ || !underlying_) return false;
    // Every chunk carries a tag; less than a tag left cannot be a chunk
    // (a file cut inside a tag, or bytes after the last chunk).
    if (remaining_ < kSealedTagSize) {
        damaged_ = true;
        return false;
    }
    const uint32_t size = NextChunkSize();
    // A chunk that reaches the end of the data must open as the last one;
    // a full chunk followed by more data must open as an inner one.
    const bool last = remaining_ <= kSealedChunk;
    uint32_t got = 0;
    while (got < size) {
        const uint32_t n = underlying_->Read(where + got, size - got);
        if (n == 0) break;
        got += n;
    }
    if (got != size) {
        readFailed_ = true;
        return false;
    }
    remaining_ -= size;
    const uint32_t plainSize = size - kSealedTagSize;
    // An empty chunk is only written for an empty file.
    if ((plainSize == 0 && index_ > 0) ||
        !cipher_.Open(index_, last, where, plainSize, where + plainSize, out)) {
        damaged_ = true;
        return false;
    }
    ++index_;
    complete_ = last;
    *opened = plainSize;
    return true;
}

uint32_t COpeningInputStream::Read(void* buffer, uint32_t count) {
    uint8_t* to = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (consumer_ < available_) {
            const uint32_t take = std::min(count - done, available_ - consumer_);
            std::memcpy(to + done, plain_.get() + consumer_, take);
            consumer_ += take;
            done += take;
            continue;
        }
        // Where the caller's buffer has room for the whole sealed chunk, the
        // chunk is read and opened in place: no copy, and the caller gets
        // the plain bytes only once the tag verified (on failure they are
        // wiped and not counted).
        uint32_t opened = 0;
        if (count - done >= NextChunkSize()) {
            if (!OpenNext(to + done, to + done, &opened)) break;
            done += opened;
        } else {
            if (!OpenNext(sealed_.get(), plain_.get(), &opened)) break;
            consumer_ = 0;
            available_ = opened;
        }
    }
    delivered_ += done;
    return done;
}

bool COpeningInputStream::Close() {
    if (plain_) WipeSecret(plain_.get(), plainCapacity_);
    plain_.reset();
    sealed_.reset();
    consumer_ = available_ = 0;
    underlying_ = nullptr;
    return true;
}

}  // namespace kv
