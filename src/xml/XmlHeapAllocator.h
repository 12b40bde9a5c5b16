// CXMLHeapAllocator: a bump (arena) allocator. Each document keeps all of its
// nodes, names and texts in one of these, so a whole tree is released at once
// when the document goes away and building a tree costs one pointer bump per
// node instead of one malloc.
//
// Block size policy: blocks start at the configured block size (1024 bytes by
// default). Once a document grows, each new block is as large as everything
// reserved so far (so block sizes double), capped at kMaxGrowthBlockSize. A
// request larger than the next block would be gets a block of exactly its own
// size, and the block being filled stays current. A document of a few hundred
// megabytes therefore needs only a few hundred blocks, while a small one
// stays at a few kilobytes.
//
// Thread safety: not synchronised; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/XmlAllocator.h"

namespace kv {

class CXMLHeapAllocator final : public CXMLAllocator {
  public:
    static constexpr uint32_t kDefaultBlockSize = 1024;
    static constexpr size_t kMaxGrowthBlockSize = size_t{1} << 20;

    explicit CXMLHeapAllocator(uint32_t blockSize = kDefaultBlockSize);
    ~CXMLHeapAllocator() override;
    CXMLHeapAllocator(const CXMLHeapAllocator&) = delete;
    CXMLHeapAllocator& operator=(const CXMLHeapAllocator&) = delete;

    void* Allocate(size_t size, size_t alignment) override;

    // Copies `length` bytes into the arena and appends a NUL byte. Returns
    // null when memory is exhausted.
    char* CopyString(const char* bytes, size_t length);

    uint32_t BlockSize() const { return blockSize_; }
    size_t BlockCount() const { return blockCount_; }
    // Bytes of block data obtained from the system so far.
    size_t BytesReserved() const { return reserved_; }

  private:
    struct Block {
        Block* next;
        char* data;
        size_t size;
    };

    Block* NewBlock(size_t dataSize);

    uint32_t blockSize_;
    Block* first_ = nullptr;
    char* pos_ = nullptr;
    char* end_ = nullptr;
    size_t blockCount_ = 0;
    size_t reserved_ = 0;
};

}  // namespace kv
