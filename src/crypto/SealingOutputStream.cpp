/*
 * Gathers written bytes in plain_ and seals each 64 KiB chunk through sealed_ to the underlying
 * stream. A full chunk waits in plain_ until a later Write shows that it is not the last one.
 * Close seals whatever is held, possibly nothing, as the last chunk. Attach must precede Write,
 * and after Close Write returns zero.
 */
#include "crypto/SealingOutputStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv {

CSealingOutputStream::~CSealingOutputStream() {
    // The plain buffer is wiped here too, in case Close never ran.
    if (plain_) WipeSecret(plain_.get(), kSealedChunkSize);
}

bool CSealingOutputStream::Attach(CStream* underlying, const Key256& contentKey,
                                  const uint8_t header[kSealedHeaderSize]) {
    if (!underlying) return false;
    plain_.reset(new (std::nothrow) uint8_t[kSealedChunkSize]);
    sealed_.reset(new (std::nothrow) uint8_t[kSealedChunkSize + kSealedTagSize]);
    if (!plain_ || !sealed_) return false;
    if (!cipher_.Init(contentKey, header, kSealedHeaderSize, true)) return false;
    underlying_ = underlying;
    held_ = 0;
    index_ = 0;
    written_ = 0;
    failed_ = false;
    return true;
}

bool CSealingOutputStream::SealHeld(bool last) {
    if (!cipher_.Seal(index_, last, plain_.get(), held_, sealed_.get(), sealed_.get() + held_))
        return false;
    const uint32_t size = held_ + kSealedTagSize;
    // After a short write index_ and held_ stay as they were, and Write then marks the stream
    // failed.
    if (underlying_->Write(sealed_.get(), size) != size) return false;
    ++index_;
    held_ = 0;
    return true;
}

uint32_t CSealingOutputStream::Write(const void* buffer, uint32_t count) {
    if (!underlying_ || failed_) return 0;
    const uint8_t* from = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        // A full chunk is sealed only now that more bytes follow it: it is
        // not the last one.
        if (held_ == kSealedChunkSize && !SealHeld(false)) {
            failed_ = true;
            break;
        }
        const uint32_t take = std::min(count - done, kSealedChunkSize - held_);
        std::memcpy(plain_.get() + held_, from + done, take);
        held_ += take;
        done += take;
    }
    written_ += done;
    return done;
}

bool CSealingOutputStream::Flush() {
    // Held plain bytes are not sealed by a flush; only Close seals the last chunk.
    return underlying_ && !failed_ && underlying_->Flush();
}

bool CSealingOutputStream::Close() {
    if (!underlying_) return false;
    // Example: an empty file yields one chunk of just a tag; a file of exactly 64 KiB yields a
    // single full chunk, sealed here as the last one.
    const bool ok = !failed_ && SealHeld(true);
    WipeSecret(plain_.get(), kSealedChunkSize);
    // Without an underlying stream, later Writes return 0 and another Close returns false.
    underlying_ = nullptr;
    return ok;
}

}  // namespace kv
