#pragma once
// CRandomSource supplies the random bytes of initial counter blocks and
// check blocks. They come from the kernel's cryptographic random source:
// counter blocks drawn from a small generator would repeat across some tens
// of thousands of files and let two files share a key stream.
// Not thread-safe (one per crypto context); the kernel source itself is.

#include <cstddef>

namespace kv {

class CRandomSource {
  public:
    // Fills buffer[0, size) with random bytes. False when the kernel source
    // fails; the buffer is then unusable.
    bool Fill(void* buffer, size_t size);
};

}  // namespace kv
