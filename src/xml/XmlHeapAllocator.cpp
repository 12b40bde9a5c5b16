#include "xml/XmlHeapAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

// Block data starts at this alignment, which covers every alignment that
// Allocate accepts.
constexpr size_t kBlockAlign = alignof(std::max_align_t);

constexpr size_t RoundUp(size_t value, size_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace

CXMLHeapAllocator::CXMLHeapAllocator(uint32_t blockSize)
    : blockSize_(blockSize == 0 ? kDefaultBlockSize : blockSize) {}

CXMLHeapAllocator::~CXMLHeapAllocator() {
    Block* block = first_;
    while (block != nullptr) {
        Block* next = block->next;
        std::free(block);
        block = next;
    }
}

CXMLHeapAllocator::Block* CXMLHeapAllocator::NewBlock(size_t dataSize) {
    const size_t headerSize = RoundUp(sizeof(Block), kBlockAlign);
    if (dataSize > SIZE_MAX - headerSize) return nullptr;
    void* raw = std::malloc(headerSize + dataSize);
    if (raw == nullptr) return nullptr;
    Block* block = static_cast<Block*>(raw);
    block->next = nullptr;
    block->data = static_cast<char*>(raw) + headerSize;
    block->size = dataSize;
    ++blockCount_;
    reserved_ += dataSize;
    return block;
}

void* CXMLHeapAllocator::Allocate(size_t size, size_t alignment) {
    if (alignment == 0) alignment = 1;
    if (pos_ != nullptr) {
        char* aligned =
            reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(pos_), alignment));
        if (aligned <= end_ && size <= static_cast<size_t>(end_ - aligned)) {
            pos_ = aligned + size;
            return aligned;
        }
    }

    // Growth: the next block is as large as everything reserved so far,
    // between the configured block size and kMaxGrowthBlockSize.
    const size_t regular = std::clamp<size_t>(reserved_, blockSize_,
                                              std::max<size_t>(blockSize_, kMaxGrowthBlockSize));
    // Block data is aligned to kBlockAlign, so a fresh block needs no padding.
    Block* block = NewBlock(std::max(size, regular));
    if (block == nullptr) return nullptr;
    // Blocks are only ever freed all together, so the list order is free:
    // the newest goes first.
    block->next = first_;
    first_ = block;
    if (size > regular && pos_ != nullptr) {
        // An oversized request gets a block of its own; the space left in the
        // current block stays in use for the following requests.
        return block->data;
    }
    pos_ = block->data + size;
    end_ = block->data + block->size;
    return block->data;
}

char* CXMLHeapAllocator::CopyString(const char* bytes, size_t length) {
    char* copy = static_cast<char*>(Allocate(length + 1, 1));
    if (copy == nullptr) return nullptr;
    if (length != 0) std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

}  // namespace kv
