/*
 * Decrypts ciphertext read from an underlying stream. Refill reads a chunk into the work buffer,
 * Decrypt runs it through the counter-mode engine into the output buffer, and Read, ReadByte and
 * in-buffer seeks hand out bytes from consumer_ up to validEnd_. Synchronise ties the counter to
 * an underlying position, so Attach and every other seek restart there. GetPosition is the
 * underlying position less the unread buffered bytes.
 */
#include "crypto/CryptoInputStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "crypto/CryptoPrimitives.h"

namespace kv {

CCryptoInputStream::~CCryptoInputStream() {
    Close();
}

bool CCryptoInputStream::Attach(CStream* underlying, const AesBlock& key,
                                const AesBlock& initialCounter, uint32_t sizeHint) {
    Close();
    if (underlying == nullptr) return false;
    if (!AllocateStreamBuffers(sizeHint, &capacity_, &outBuffer_, &workBuffer_)) return false;
    underlying_ = underlying;
    key_ = key;
    initialCounter_ = initialCounter;
    totalRead_ = 0;
    return Synchronise(underlying_->GetPosition());
}

bool CCryptoInputStream::Synchronise(uint64_t position) {
    base_ = position;
    // Position 37 gives head_ 5 and key-stream block 2; the first 5 bytes of that block are
    // placeholders for earlier positions.
    head_ = static_cast<uint32_t>(position % 16);
    pad_ = 0;
    fill_ = 0;
    consumer_ = validStart_ = validEnd_ = 0;
    counter_ = CounterAt(initialCounter_, position / 16);
    return engine_.Load(key_, counter_);
}

bool CCryptoInputStream::Refill() {
    const uint32_t r = underlying_->Read(workBuffer_.get() + head_, capacity_ - head_);
    totalRead_ += r;
    return Decrypt(r);
}

bool CCryptoInputStream::Decrypt(uint32_t r) {
    fill_ = head_ + r;
    // Zeros pad a short read to whole blocks, and validEnd_ leaves them out. The counter then
    // stands past the pad, so later reads count on only the last read being short.
    pad_ = (16 - fill_ % 16) % 16;
    std::memset(workBuffer_.get() + fill_, 0, pad_);
    fill_ += pad_;
    consumer_ = validStart_ = validEnd_ = 0;
    // True only when r is zero: nothing was read and the buffer stays empty.
    if (head_ + pad_ >= fill_) return false;
    if (engine_.Process(workBuffer_.get(), fill_, outBuffer_.get(), capacity_) != fill_)
        return false;
    counter_ = engine_.Counter();
    // Starting at head_ keeps the placeholders out of reach. Later chunks begin on a block
    // boundary, so head_ becomes 0.
    consumer_ = validStart_ = head_;
    validEnd_ = fill_ - pad_;
    head_ = 0;
    return true;
}

uint32_t CCryptoInputStream::Read(void* buffer, uint32_t count) {
    if (!underlying_) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (consumer_ >= validEnd_ && head_ == 0 && count - done >= capacity_) {
            // Whole chunks at a block boundary are decrypted straight into
            // the caller's buffer; only a short last chunk goes through ours.
            const uint32_t r = underlying_->Read(workBuffer_.get(), capacity_);
            totalRead_ += r;
            if (r == capacity_) {
                if (engine_.Process(workBuffer_.get(), capacity_, out + done, capacity_) !=
                    capacity_)
                    break;
                counter_ = engine_.Counter();
                consumer_ = validStart_ = validEnd_ = 0;
                done += capacity_;
                continue;
            }
            // A short chunk is decrypted into our buffer and copied below; an empty one ends the
            // read.
            if (!Decrypt(r)) break;
        } else if (consumer_ >= validEnd_ && !Refill()) {
            break;
        }
        const uint32_t n = std::min(count - done, validEnd_ - consumer_);
        std::memcpy(out + done, outBuffer_.get() + consumer_, n);
        consumer_ += n;
        done += n;
    }
    return done;
}

bool CCryptoInputStream::ReadByte(uint8_t* byte) {
    if (underlying_ && consumer_ < validEnd_) {
        *byte = outBuffer_[consumer_++];
        return true;
    }
    return Read(byte, 1) == 1;
}

bool CCryptoInputStream::Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition) {
    if (!underlying_) return false;
    if (origin == SeekOrigin::kCurrent) {
        const int64_t target = static_cast<int64_t>(consumer_) + offset;
        if (validEnd_ > validStart_ && target >= validStart_ && target <= validEnd_) {
            consumer_ = static_cast<uint32_t>(target);
            if (newPosition) *newPosition = GetPosition();
            return true;
        }
        // The underlying stream is ahead by the unread buffered bytes: at consumer_ 1000 and
        // validEnd_ 4096, a move of +5000 becomes +1904.
        offset -= static_cast<int64_t>(validEnd_ - consumer_);
    }
    uint64_t reached = 0;
    const bool ok = underlying_->Seek(offset, origin, &reached);
    // This runs even after a failed seek, so the cipher matches wherever the underlying stream
    // stopped.
    Synchronise(underlying_->GetPosition());
    if (newPosition) *newPosition = GetPosition();
    return ok;
}

uint64_t CCryptoInputStream::GetPosition() {
    if (!underlying_) return 0;
    return underlying_->GetPosition() - (validEnd_ - consumer_);
}

bool CCryptoInputStream::IsAtEnd() {
    if (!underlying_) return true;
    if (consumer_ < validEnd_) return false;
    return underlying_->IsAtEnd();
}

bool CCryptoInputStream::Close() {
    outBuffer_.reset();
    workBuffer_.reset();
    capacity_ = fill_ = head_ = pad_ = 0;
    consumer_ = validStart_ = validEnd_ = 0;
    underlying_ = nullptr;
    return true;
}

}  // namespace kv
