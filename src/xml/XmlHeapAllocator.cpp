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
    : m_blockSize(blockSize == 0 ? kDefaultBlockSize : blockSize) {}

CXMLHeapAllocator::~CXMLHeapAllocator() {
    Block* block = m_first;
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
    ++m_blockCount;
    m_reserved += dataSize;
    return block;
}

void* CXMLHeapAllocator::Allocate(size_t size, size_t alignment) {
    if (alignment == 0) alignment = 1;
    if (m_pos != nullptr) {
        char* aligned =
            reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(m_pos), alignment));
        if (aligned <= m_end && size <= static_cast<size_t>(m_end - aligned)) {
            m_pos = aligned + size;
            return aligned;
        }
    }

    // Growth: the next block is as large as everything reserved so far,
    // between the configured block size and kMaxGrowthBlockSize.
    const size_t regular = std::clamp<size_t>(m_reserved, m_blockSize,
                                              std::max<size_t>(m_blockSize, kMaxGrowthBlockSize));
    // Block data is aligned to kBlockAlign, so a fresh block needs no padding.
    Block* block = NewBlock(std::max(size, regular));
    if (block == nullptr) return nullptr;
    // Blocks are only ever freed all together, so the list order is free:
    // the newest goes first.
    block->next = m_first;
    m_first = block;
    if (size > regular && m_pos != nullptr) {
        // An oversized request gets a block of its own; the space left in the
        // current block stays in use for the following requests.
        return block->data;
    }
    m_pos = block->data + size;
    m_end = block->data + block->size;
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
