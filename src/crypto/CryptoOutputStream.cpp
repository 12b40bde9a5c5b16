/*
 * Encrypts written bytes in counter mode. Write gathers them in the work buffer after head_
 * placeholders, and EncryptChunk enciphers whole blocks into the output buffer and passes only the
 * real bytes on. Synchronise ties the counter to an underlying position, and Attach, Seek and a
 * Flush that ended inside a block call it. GetPosition adds the buffered bytes to the underlying
 * position.
 */
#include "crypto/CryptoOutputStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "crypto/CryptoPrimitives.h"

namespace kv {

CCryptoOutputStream::~CCryptoOutputStream() {
    Close();
}

bool CCryptoOutputStream::Attach(CStream* underlying, const AesBlock& key,
                                 const AesBlock& initialCounter, uint32_t sizeHint) {
    Close();
    if (underlying == nullptr) return false;
    if (!AllocateStreamBuffers(sizeHint, &capacity_, &outBuffer_, &workBuffer_)) return false;
    underlying_ = underlying;
    key_ = key;
    initialCounter_ = initialCounter;
    return Synchronise(underlying_->GetPosition());
}

bool CCryptoOutputStream::Synchronise(uint64_t position) {
    base_ = position;
    head_ = static_cast<uint32_t>(position % 16);
    pad_ = 0;
    fill_ = head_;  // the first head_ bytes of the block are placeholders
    // At position 37, head_ and fill_ are both 5, so the first data byte meets byte 5 of
    // key-stream block 2.
    counter_ = CounterAt(initialCounter_, position / 16);
    return engine_.Load(key_, counter_);
}

bool CCryptoOutputStream::EncryptChunk() {
    if (!underlying_) return false;
    pad_ = (16 - fill_ % 16) % 16;
    std::memset(workBuffer_.get() + fill_, 0, pad_);
    fill_ += pad_;
    // This holds exactly when no data byte follows the placeholders.
    if (head_ + pad_ >= fill_) {
        fill_ -= pad_;  // nothing but placeholders: keep them for the next write
        return true;
    }
    if (engine_.Process(workBuffer_.get(), fill_, outBuffer_.get(), capacity_) != fill_)
        return false;
    counter_ = engine_.Counter();
    // Only the data bytes go out, neither placeholders nor pad: 10 bytes after head_ 5 make fill_
    // 16 with pad_ 1, and n is 10.
    const uint32_t n = fill_ - pad_ - head_;
    const uint32_t written = underlying_->Write(outBuffer_.get() + head_, n);
    head_ = 0;
    fill_ = 0;
    return written == n;
}

uint32_t CCryptoOutputStream::Write(const void* buffer, uint32_t count) {
    if (!underlying_) return 0;
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    uint32_t taken = 0;
    while (taken < count) {
        // fill_ 0 means the buffer is empty and at a block boundary, since a placeholder head_
        // makes fill_ nonzero.
        if (fill_ == 0 && count - taken >= capacity_) {
            // A whole chunk at a block boundary goes from the caller's data
            // straight through the cipher, without the copy into the buffer.
            if (engine_.Process(data + taken, capacity_, outBuffer_.get(), capacity_) != capacity_)
                return taken;
            counter_ = engine_.Counter();
            if (underlying_->Write(outBuffer_.get(), capacity_) != capacity_) return taken;
            taken += capacity_;
            continue;
        }
        const uint32_t n = std::min(count - taken, capacity_ - fill_);
        std::memcpy(workBuffer_.get() + fill_, data + taken, n);
        fill_ += n;
        if (fill_ == capacity_) {
            // This chunk held the last n bytes taken; on a short write none
            // of them is counted as written.
            if (!EncryptChunk()) return taken;
        }
        taken += n;
    }
    return taken;
}

bool CCryptoOutputStream::Flush() {
    if (!underlying_) return false;
    bool ok = EncryptChunk();
    ok = underlying_->Flush() && ok;
    // A padded block left the counter past bytes not yet written. After 10 bytes written from 37,
    // resynchronising at 47 gives head_ 15 on block 2 again.
    if (pad_ != 0) ok = Synchronise(underlying_->GetPosition()) && ok;
    return ok;
}

bool CCryptoOutputStream::Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition) {
    if (!underlying_) return false;
    bool ok = EncryptChunk();
    uint64_t reached = 0;
    ok = underlying_->Seek(offset, origin, &reached) && ok;
    // This runs even after a failed seek, so the counter follows wherever the underlying stream
    // stands.
    Synchronise(underlying_->GetPosition());
    if (newPosition) *newPosition = underlying_->GetPosition();
    return ok;
}

uint64_t CCryptoOutputStream::GetPosition() {
    if (!underlying_) return 0;
    return underlying_->GetPosition() + fill_ - head_;
}

uint64_t CCryptoOutputStream::GetLength() {
    if (!underlying_) return 0;
    return std::max(GetPosition(), underlying_->GetLength());
}

bool CCryptoOutputStream::Truncate() {
    // Flush fails without an underlying stream, which keeps the second call from running.
    return Flush() && underlying_->Truncate();
}

bool CCryptoOutputStream::Close() {
    if (!underlying_) return true;
    const bool ok = EncryptChunk();
    outBuffer_.reset();
    workBuffer_.reset();
    capacity_ = fill_ = head_ = pad_ = 0;
    underlying_ = nullptr;
    return ok;
}

}  // namespace kv
