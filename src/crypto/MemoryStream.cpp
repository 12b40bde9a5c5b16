/*
 * Implements CStream over a std::string, with a position that may pass the end and an optional cap
 * on writes.
 */
#include "crypto/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace kv {

bool CMemoryStream::Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition) {
    int64_t from = 0;
    if (origin == SeekOrigin::kCurrent) from = static_cast<int64_t>(position_);
    if (origin == SeekOrigin::kEnd) from = static_cast<int64_t>(data_.size());
    const int64_t target = from + offset;
    // A target past the end is allowed; only a negative one is refused.
    if (target < 0) return false;
    position_ = static_cast<uint64_t>(target);
    if (newPosition) *newPosition = position_;
    return true;
}

uint32_t CMemoryStream::Read(void* buffer, uint32_t count) {
    if (position_ >= data_.size()) return 0;
    const size_t n = std::min<uint64_t>(count, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<uint32_t>(n);
}

uint32_t CMemoryStream::Write(const void* buffer, uint32_t count) {
    // Nothing is written once the position reaches the cap.
    uint64_t allowed = writeLimit_ > position_ ? writeLimit_ - position_ : 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, allowed));
    if (n == 0) return 0;
    // The resize fills any gap with zeros: with 4 bytes held, a write of 2 at position 10 gives 12
    // bytes, with bytes 4 to 9 zero.
    if (data_.size() < position_ + n) data_.resize(position_ + n, '\0');
    std::memcpy(data_.data() + position_, buffer, n);
    position_ += n;
    return n;
}

bool CMemoryStream::Truncate() {
    // A position at or past the end leaves the data as it is.
    if (position_ < data_.size()) data_.resize(position_);
    return true;
}

}  // namespace kv
