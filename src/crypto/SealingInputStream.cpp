/*
 * Seals plain data chunk by chunk, on demand from Read. Each chunk is read whole from the
 * underlying stream and sealed in place with its index and last flag. It is then either left in
 * the caller's buffer or staged in buffer_, where consumer_ and available_ mark what is still to
 * hand out. plainRead_ and index_ advance with each sealed chunk. Attach must precede Read, and
 * Close wipes the staging buffer.
 */
#include "crypto/SealingInputStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv {

CSealingInputStream::~CSealingInputStream() {
    Close();
}

bool CSealingInputStream::Attach(CStream* underlying, const Key256& contentKey,
                                 const uint8_t header[kSealedHeaderSize], uint64_t plainSize) {
    if (!underlying) return false;
    Close();
    // No chunk is larger than the plain file and its tag: a small file needs
    // (and wipes) only a small buffer.
    capacity_ =
        static_cast<uint32_t>(std::min<uint64_t>(plainSize, kSealedChunkSize)) + kSealedTagSize;
    // Example: a plainSize of 1,000 gives a capacity of 1,016; one of 200,000 gives 65,552.
    buffer_.reset(new (std::nothrow) uint8_t[capacity_]);
    if (!buffer_) return false;
    if (!cipher_.Init(contentKey, header, kSealedHeaderSize, true)) return false;
    underlying_ = underlying;
    plainSize_ = plainSize;
    plainRead_ = 0;
    index_ = 0;
    delivered_ = 0;
    consumer_ = available_ = 0;
    complete_ = failed_ = false;
    return true;
}

uint32_t CSealingInputStream::NextSealedSize() const {
    // Example: with 200,000 plain bytes and 196,608 read, the last chunk seals to 3,392 + 16 =
    // 3,408 bytes.
    return static_cast<uint32_t>(std::min<uint64_t>(plainSize_ - plainRead_, kSealedChunkSize)) +
           kSealedTagSize;
}

bool CSealingInputStream::SealNext(uint8_t* where, uint32_t* sealed) {
    if (complete_ || failed_ || !underlying_) return false;
    const uint32_t size = NextSealedSize() - kSealedTagSize;
    uint32_t got = 0;
    while (got < size) {
        const uint32_t n = underlying_->Read(where + got, size - got);
        // A read of zero ends the loop, and the short chunk then fails the stream rather than
        // being sealed as the last one.
        if (n == 0) break;
        got += n;
    }
    plainRead_ += got;
    // The last flag comes from the declared size, so a source longer than plainSize is never read
    // past it.
    const bool last = plainRead_ == plainSize_;
    // The cipher works in place: the plain bytes become ciphertext where they lie, and the tag
    // goes just after them.
    if (got != size || !cipher_.Seal(index_, last, where, size, where, where + size)) {
        failed_ = true;
        return false;
    }
    ++index_;
    complete_ = last;
    *sealed = size + kSealedTagSize;
    return true;
}

uint32_t CSealingInputStream::Read(void* buffer, uint32_t count) {
    uint8_t* to = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (consumer_ < available_) {
            const uint32_t take = std::min(count - done, available_ - consumer_);
            std::memcpy(to + done, buffer_.get() + consumer_, take);
            consumer_ += take;
            done += take;
            continue;
        }
        // A chunk that fits in the caller's buffer is read and sealed right
        // there; only the piece that straddles the end of it is staged.
        uint32_t sealed = 0;
        if (count - done >= NextSealedSize()) {
            if (!SealNext(to + done, &sealed)) break;
            done += sealed;
        } else {
            if (!SealNext(buffer_.get(), &sealed)) break;
            consumer_ = 0;
            available_ = sealed;
        }
    }
    // delivered_ counts the sealed bytes handed out, which GetPosition reports.
    delivered_ += done;
    return done;
}

bool CSealingInputStream::Close() {
    if (buffer_) WipeSecret(buffer_.get(), capacity_);
    buffer_.reset();
    consumer_ = available_ = 0;
    underlying_ = nullptr;
    return true;
}

}  // namespace kv
