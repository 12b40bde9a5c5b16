// Arena behaviour: alignment, non-overlapping allocations across blocks, and
// the block size policy that keeps large documents to few blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "xml/XmlHeapAllocator.h"

namespace kv {
namespace {

// Cycles 12 sizes against 5 alignments over 200 rounds, so each size meets each alignment. Every
// piece is filled with its own byte and all are checked again once the loop ends.
TEST(XmlHeapAllocatorTest, AllocationsAreAlignedAndDisjoint) {
    CXMLHeapAllocator arena;
    struct Piece {
        unsigned char* data;
        size_t size;
        unsigned char fill;
    };
    std::vector<Piece> pieces;
    // 1023, 1024 and 1025 sit around the default block size of 1024 checked in the next test, 5000
    // is larger than a block, and 0 checks that an empty request still returns a non-null pointer.
    const size_t sizes[] = {1, 3, 8, 17, 64, 1000, 1023, 1024, 1025, 5000, 0, 2};
    const size_t alignments[] = {1, 2, 4, 8, 16};
    for (int round = 0; round < 200; ++round) {
        const size_t size = sizes[round % std::size(sizes)];
        const size_t alignment = alignments[round % std::size(alignments)];
        auto* data = static_cast<unsigned char*>(arena.Allocate(size, alignment));
        ASSERT_NE(data, nullptr);
        // Each alignment is a power of two, so a zero remainder of the address means the pointer
        // is aligned.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % alignment, 0u);
        // With only 200 rounds the fill bytes 0 to 199 are all distinct, so an overlap with any
        // later piece changes a byte and fails the final check.
        const auto fill = static_cast<unsigned char>(round);
        std::memset(data, fill, size);
        pieces.push_back({data, size, fill});
    }
    // Later allocations overwrote nothing handed out before.
    for (const Piece& piece : pieces) {
        for (size_t i = 0; i < piece.size; ++i) ASSERT_EQ(piece.data[i], piece.fill);
    }
}

TEST(XmlHeapAllocatorTest, BlocksGrowWithTheArena) {
    CXMLHeapAllocator arena;
    EXPECT_EQ(arena.BlockSize(), 1024u);
    arena.Allocate(16, 8);
    EXPECT_EQ(arena.BlockCount(), 1u);
    EXPECT_EQ(arena.BytesReserved(), 1024u);

    // 64 MiB in node-sized pieces takes far fewer blocks than 64 Ki of 1 KiB.
    for (int i = 0; i < (64 << 20) / 64; ++i) ASSERT_NE(arena.Allocate(64, 8), nullptr);
    EXPECT_LT(arena.BlockCount(), 100u);
    // Allows at most 8 MiB reserved beyond the 64 MiB handed out.
    EXPECT_LT(arena.BytesReserved(), size_t{72} << 20);
}

// The 10000-byte request is larger than the 1024-byte block given to the constructor. The memset
// over all of it lets the sanitizers catch a block that is too small.
TEST(XmlHeapAllocatorTest, OversizedRequestKeepsCurrentBlockInUse) {
    CXMLHeapAllocator arena(1024);
    auto* first = static_cast<char*>(arena.Allocate(100, 1));
    char* big = static_cast<char*>(arena.Allocate(10000, 1));
    ASSERT_NE(big, nullptr);
    std::memset(big, 'b', 10000);
    auto* next = static_cast<char*>(arena.Allocate(100, 1));
    EXPECT_EQ(next, first + 100);  // still filling the first block
    // One block is the first; the other holds the oversized request.
    EXPECT_EQ(arena.BlockCount(), 2u);
}

TEST(XmlHeapAllocatorTest, CopyStringAddsNul) {
    CXMLHeapAllocator arena;
    // The length 7 includes the NUL at index 3. The memcmp over 8 bytes checks all seven bytes
    // plus the appended terminator.
    const char* copy = arena.CopyString("abc\0def", 7);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, "abc\0def", 8), 0);
    // A null source with length 0 still yields a non-null, NUL-terminated empty string.
    EXPECT_STREQ(arena.CopyString(nullptr, 0), "");
}

}  // namespace
}  // namespace kv
