/*
 * Presents the underlying stream as a window that starts at base_, the position it had when
 * attached, so every position and length here is relative to base_. An unlimited window reaches
 * the underlying end and grows with it. A limited window has a fixed length and clamps reads and
 * writes to what is left of it. A position of the underlying that lies before base_ is reported as
 * 0.
 */
#include "crypto/SubStream.h"

#include <algorithm>

namespace kv {

void CSubStream::Attach(CStream* underlying) {
    underlying_ = underlying;
    // With a null stream, base_ is 0 and every later call returns 0 or false until a stream is
    // attached.
    base_ = underlying ? underlying->GetPosition() : 0;
    limit_ = 0;
    limited_ = false;
}

void CSubStream::AttachLimited(CStream* underlying, uint64_t length) {
    // Attach resets limited_, so the limit has to be set after it and not before.
    Attach(underlying);
    limit_ = length;
    limited_ = true;
}

uint64_t CSubStream::GetLength() {
    if (!underlying_) return 0;
    if (limited_) return limit_;
    const uint64_t length = underlying_->GetLength();
    // An underlying stream shorter than base_ gives a length of 0 instead of wrapping around.
    return length > base_ ? length - base_ : 0;
}

uint64_t CSubStream::GetPosition() {
    if (!underlying_) return 0;
    const uint64_t position = underlying_->GetPosition();
    return position > base_ ? position - base_ : 0;
}

bool CSubStream::Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition) {
    if (!underlying_) return false;
    const int64_t length = static_cast<int64_t>(GetLength());
    int64_t target = offset;
    if (origin == SeekOrigin::kCurrent) target += static_cast<int64_t>(GetPosition());
    if (origin == SeekOrigin::kEnd) target += length;
    // The target is kept inside the window. With a length of 100, kEnd with offset 20 gives 120
    // and goes to 100, and kCurrent with -30 at position 10 goes to 0.
    target = std::clamp<int64_t>(target, 0, length);
    uint64_t reached = 0;
    if (!underlying_->Seek(static_cast<int64_t>(base_) + target, SeekOrigin::kBegin, &reached))
        return false;
    // The position reported is the one the underlying seek reached, made relative again, not the
    // clamped target.
    if (newPosition) *newPosition = reached > base_ ? reached - base_ : 0;
    return true;
}

uint32_t CSubStream::Clamp(uint32_t count) {
    if (!limited_) return count;
    const uint64_t position = GetPosition();
    if (position >= limit_) return 0;
    // With limit_ 100, position 90 and count 50, only 10 bytes pass; at or past the limit nothing
    // passes, and the underlying stream is not called.
    return static_cast<uint32_t>(std::min<uint64_t>(count, limit_ - position));
}

uint32_t CSubStream::Read(void* buffer, uint32_t count) {
    if (!underlying_) return 0;
    count = Clamp(count);
    return count == 0 ? 0 : underlying_->Read(buffer, count);
}

uint32_t CSubStream::Write(const void* buffer, uint32_t count) {
    if (!underlying_) return 0;
    count = Clamp(count);
    return count == 0 ? 0 : underlying_->Write(buffer, count);
}

bool CSubStream::ReadByte(uint8_t* byte) {
    return Read(byte, 1) == 1;
}
bool CSubStream::WriteByte(uint8_t byte) {
    return Write(&byte, 1) == 1;
}

bool CSubStream::Close() {
    // Only detaches: nothing is flushed, and the underlying stream stays open.
    underlying_ = nullptr;
    return true;
}

}  // namespace kv
