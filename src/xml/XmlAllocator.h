// CXMLAllocator: the interface through which the XML layer obtains memory for
// nodes, names and texts. Memory handed out is never returned piecemeal; an
// allocator releases everything it gave out when it is destroyed.
//
// Thread safety: an allocator is not synchronised; use one from one thread at
// a time (each document owns its own).
#pragma once

#include <cstddef>

namespace kv {

class CXMLAllocator {
  public:
    virtual ~CXMLAllocator() = default;

    // Returns `size` bytes aligned to `alignment` (a power of two no larger
    // than alignof(std::max_align_t)), or null when memory is exhausted.
    virtual void* Allocate(size_t size, size_t alignment) = 0;
};

}  // namespace kv
