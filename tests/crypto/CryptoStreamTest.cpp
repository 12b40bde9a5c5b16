// The crypto streams over memory: output written in any pieces, with
// flushes and seeks, equals the plain bytes XORed with the key stream of
// their positions; input streams read from any position; the header
// operations; CopyStream's failure reporting.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "crypto/CryptoContext.h"
#include "crypto/CryptoInputStream.h"
#include "crypto/CryptoOutputStream.h"
#include "crypto/CryptoPrimitives.h"
#include "crypto/CryptoStreamHelper.h"
#include "crypto/MemoryStream.h"
#include "crypto/SubStream.h"

namespace kv {
namespace {

// Checks the encrypting and decrypting memory streams against a reference that XORs a whole buffer
// with the key stream in one call. Any fault in block boundaries, buffering, flushes or seeks
// therefore shows up as a byte mismatch. A seeded generator gives repeatable plain data. Later
// tests cover CopyStream with and without reading ahead, the sub-stream view, and the 80-byte file
// header built from a password context, including password checks and identifier scope matching.
const AesBlock kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Every stream below is attached with this same key and counter, so its bytes can be compared
// directly with Encrypted().
const AesBlock kCounter = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                           0xA8, 0xA9, 0xAA, 0xAB, 0x00, 0x00, 0xFF, 0xF0};

// Keeps only the low byte of each Mersenne Twister draw, so the same size and seed always give the
// same data and expected output can be recomputed rather than stored.
std::string Pattern(size_t n, uint32_t seed = 3) {
    std::mt19937 generator(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(generator());
    return s;
}

// The reference: plain XOR the key stream, block 0 at byte 0.
std::string Encrypted(const std::string& plain) {
    std::string out = plain;
    // EXPECT_TRUE rather than ASSERT_TRUE because gtest fatal assertions may only be used in
    // functions returning void.
    EXPECT_TRUE(XorKeyStream(kKey, kCounter, reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

TEST(CryptoOutputStream, AnyWritePatternGivesTheKeyStreamOfEachPosition) {
    const std::string plain = Pattern(10000);
    const std::string expected = Encrypted(plain);
    struct Case {
        const char* name;
        uint32_t hint;
        size_t piece;
        bool flushEveryPiece;
    };
    // Piece sizes of 77, 23, 4099 and 1037 are not multiples of the 16-byte block, so partial
    // blocks must carry across writes; 4099 and 1037 also exceed the 512 hint.
    const Case cases[] = {{"one write", 0, 10000, false},
                          {"bytes one at a time", 0, 1, false},
                          {"odd pieces, small buffers", 512, 77, false},
                          {"odd pieces flushed each time", 0, 23, true},
                          {"large buffers", 1 << 16, 4099, false},
                          {"pieces larger than the buffers", 512, 4099, false},
                          {"unaligned pieces larger than the buffers", 512, 1037, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryStream memory;
        CCryptoOutputStream stream;
        ASSERT_TRUE(stream.Attach(&memory, kKey, kCounter, c.hint));
        for (size_t at = 0; at < plain.size(); at += c.piece) {
            // The last piece is cut short by min: with pieces of 4099 the writes are 4099, 4099,
            // then 10000 - 8198 = 1802.
            const uint32_t n = static_cast<uint32_t>(std::min(c.piece, plain.size() - at));
            ASSERT_EQ(stream.Write(plain.data() + at, n), n);
            // The position is expected to advance by each accepted piece, whether or not it has
            // been flushed yet.
            EXPECT_EQ(stream.GetPosition(), at + n);
            if (c.flushEveryPiece) {
                ASSERT_TRUE(stream.Flush());
            }
        }
        // Memory is compared only after Close, so bytes still held in the stream's buffer are
        // counted too.
        ASSERT_TRUE(stream.Close());
        EXPECT_TRUE(memory.Data() == expected);
    }
}

TEST(CryptoOutputStream, SeeksRewriteAnyRangeWithItsOwnKeyStream) {
    const std::string plain = Pattern(5000);
    CMemoryStream memory;
    CCryptoOutputStream stream;
    ASSERT_TRUE(stream.Attach(&memory, kKey, kCounter, 0));
    // Filler is written first so that every later seek lands inside existing data.
    ASSERT_EQ(stream.Write(std::string(5000, 'x').data(), 5000), 5000u);
    // Overwrite ranges that start and end inside blocks, in a jumbled order.
    const std::pair<size_t, size_t> ranges[] = {
        {4093, 907}, {0, 1}, {17, 2000}, {1, 16}, {2017, 2076}};
    // Taken together the ranges cover 0 to 4999 exactly once ({0,1}, {1,16}, {17,2000},
    // {2017,2076}, {4093,907}), so every filler byte is replaced and the result must equal a
    // straight encryption of plain.
    for (auto [start, length] : ranges) {
        uint64_t reached = 0;
        // Each start lies inside the 5000 written bytes, so the reported position must equal the
        // requested one.
        ASSERT_TRUE(stream.Seek(static_cast<int64_t>(start), SeekOrigin::kBegin, &reached));
        EXPECT_EQ(reached, start);
        ASSERT_EQ(stream.Write(plain.data() + start, static_cast<uint32_t>(length)), length);
    }
    // Overwriting inside existing data must not grow the stream.
    EXPECT_EQ(stream.GetLength(), 5000u);
    ASSERT_TRUE(stream.Close());
    EXPECT_TRUE(memory.Data() == Encrypted(plain));
}

TEST(CryptoOutputStream, AShortUnderlyingWriteIsReported) {
    CMemoryStream memory;
    // The memory stream takes at most 3000 bytes, so the 6000-byte write must report fewer bytes
    // than were asked for.
    memory.LimitWrites(3000);
    CCryptoOutputStream stream;
    ASSERT_TRUE(stream.Attach(&memory, kKey, kCounter, 0));
    const std::string plain = Pattern(6000);
    EXPECT_LT(stream.Write(plain.data(), 6000), 6000u);
    CMemoryStream source(plain);
    CMemoryStream limited;
    limited.LimitWrites(4100);
    // The same stream object is attached again to a second limited destination. The shortfall may
    // surface during the copy or when Close writes out the rest, so the test only requires that at
    // least one of the two reports it.
    ASSERT_TRUE(stream.Attach(&limited, kKey, kCounter, 0));
    bool complete = true;
    int64_t bytes = 0;
    // {} passes a default CopyControl.
    CCryptoStreamHelper::CopyStream(source, stream, &bytes, {}, &complete);
    const bool closed = stream.Close();
    EXPECT_FALSE(complete && closed);
}

// With the source read on a helper thread the copy is the same, a stop or a
// short write ends it early, and nothing hangs when the consumer gives up
// while the helper waits for a free buffer.
TEST(CopyStream, ReadingAheadCopiesTheSameAndEndsCleanly) {
    constexpr uint32_t kChunk = 4096;
    struct Case {
        const char* name;
        size_t size;
        int stopAfterChunks;  // -1: never
        uint64_t writeLimit;  // UINT64_MAX: none
        bool complete;
        uint64_t copied;
    };
    // copied counts only whole chunks written: with a limit of 2 * 4096 + 10 the third chunk
    // fails, so the count stays at 8192.
    const Case cases[] = {
        {"empty", 0, -1, UINT64_MAX, true, 0},
        {"one byte short of a chunk", kChunk - 1, -1, UINT64_MAX, true, kChunk - 1},
        {"exactly one chunk", kChunk, -1, UINT64_MAX, true, kChunk},
        {"many chunks and a tail", 40 * kChunk + 5, -1, UINT64_MAX, true, 40 * kChunk + 5},
        {"stopped after three chunks", 40 * kChunk, 3, UINT64_MAX, false, 3 * kChunk},
        {"destination full", 40 * kChunk, -1, 2 * kChunk + 10, false, 2 * kChunk},
    };
    for (const Case& c : cases) {
        for (bool readAhead : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (readAhead ? ", reading ahead" : ""));
            // Seeding with the size gives each case different data.
            const std::string plain = Pattern(c.size, static_cast<uint32_t>(c.size));
            // The source deciphers while it is read, as DecryptFile's does.
            CMemoryStream encrypted(Encrypted(plain));
            CCryptoInputStream source;
            ASSERT_TRUE(source.Attach(&encrypted, kKey, kCounter, kChunk));
            CMemoryStream destination;
            destination.LimitWrites(c.writeLimit);
            CopyControl control;
            control.chunkSize = kChunk;
            control.readAhead = readAhead;
            int polls = 0;
            if (c.stopAfterChunks >= 0)
                control.stopRequested = [&] { return polls++ == c.stopAfterChunks; };
            // complete starts as the opposite of the expected value, so the check proves
            // CopyStream actually set it.
            bool complete = !c.complete;
            int64_t bytes = 0;
            const uint64_t copied =
                CCryptoStreamHelper::CopyStream(source, destination, &bytes, control, &complete);
            EXPECT_EQ(complete, c.complete);
            EXPECT_EQ(copied, c.copied);
            EXPECT_EQ(bytes, static_cast<int64_t>(c.copied));
            // Whatever reached the destination must be a correct prefix of the plain data, even
            // when the copy ended early.
            EXPECT_TRUE(destination.Data() == plain.substr(0, destination.Data().size()));
            if (c.complete) {
                EXPECT_EQ(destination.Data().size(), plain.size());
            }
        }
    }
}

TEST(CryptoInputStream, ReadsThePlainBytesFromAnyPosition) {
    const std::string plain = Pattern(9000);
    CMemoryStream memory(Encrypted(plain));
    CCryptoInputStream stream;
    ASSERT_TRUE(stream.Attach(&memory, kKey, kCounter, 0));
    struct Step {
        int64_t offset;
        SeekOrigin origin;
        uint32_t read;
    };
    // Block starts, block middles, the last partial block, and the end.
    const Step steps[] = {{4095, SeekOrigin::kBegin, 10},
                          {0, SeekOrigin::kBegin, 4097},
                          {-3, SeekOrigin::kEnd, 100},
                          {8999, SeekOrigin::kBegin, 1},
                          {-8000, SeekOrigin::kCurrent, 33},
                          {7, SeekOrigin::kBegin, 8993},
                          {4096 * 2 + 5, SeekOrigin::kBegin, 1000}};
    // The steps run in order, so kCurrent is relative to where the previous read stopped: after 1
    // byte read at 8999 the position is 9000, and -8000 lands at 1000.
    for (const Step& s : steps) {
        uint64_t reached = 0;
        ASSERT_TRUE(stream.Seek(s.offset, s.origin, &reached));
        EXPECT_EQ(reached, stream.GetPosition());
        std::string got(s.read, '\0');
        // Reads near the end return short: 100 asked at 8997 yield 3. got is trimmed to n, and
        // substr clips the expected text in the same way.
        const uint32_t n = stream.Read(got.data(), s.read);
        got.resize(n);
        EXPECT_EQ(got, plain.substr(reached, s.read)) << "from " << reached;
        EXPECT_EQ(stream.GetPosition(), reached + n);
    }
    // The last step starts at 8197 and reaches the end of the 9000 bytes after 803 of the 1000
    // requested.
    EXPECT_TRUE(stream.IsAtEnd() || stream.GetPosition() < plain.size());
}

TEST(CryptoInputStream, ARelativeSeekInsideTheBufferDoesNotReadAgain) {
    const std::string plain = Pattern(10000);
    CMemoryStream memory(Encrypted(plain));
    CCryptoInputStream stream;
    ASSERT_TRUE(stream.Attach(&memory, kKey, kCounter, 0));
    char got[100];
    ASSERT_EQ(stream.Read(got, 100), 100u);
    // The test uses TotalRead as the measure of reads from memory; it must not change while seeks
    // stay within the first 2150 bytes already fetched.
    const uint64_t readSoFar = stream.TotalRead();
    ASSERT_TRUE(stream.Seek(2000, SeekOrigin::kCurrent));
    ASSERT_EQ(stream.Read(got, 50), 50u);
    EXPECT_EQ(std::string(got, 50), plain.substr(2100, 50));
    // After the 50-byte read the position is 2150, so -2150 returns exactly to byte 0.
    ASSERT_TRUE(stream.Seek(-2150, SeekOrigin::kCurrent));
    uint8_t byte = 0;
    ASSERT_TRUE(stream.ReadByte(&byte));
    EXPECT_EQ(byte, static_cast<uint8_t>(plain[0]));
    EXPECT_EQ(stream.TotalRead(), readSoFar);
    // Beyond the buffer the stream reads again, from the right place.
    ASSERT_TRUE(stream.Seek(5000, SeekOrigin::kCurrent));
    ASSERT_EQ(stream.Read(got, 10), 10u);
    // ReadByte left the position at 1, so +5000 lands at 5001.
    EXPECT_EQ(std::string(got, 10), plain.substr(5001, 10));
    EXPECT_GT(stream.TotalRead(), readSoFar);
}

TEST(SubStream, PresentsTheRestOfAStreamFromWhereItWasAttached) {
    CMemoryStream memory("headerPAYLOAD");
    // Attaching at offset 6 makes the 7 bytes "PAYLOAD" the whole sub-stream.
    ASSERT_TRUE(memory.Seek(6, SeekOrigin::kBegin));
    CSubStream sub;
    sub.Attach(&memory);
    EXPECT_EQ(sub.GetLength(), 7u);
    EXPECT_EQ(sub.GetPosition(), 0u);
    uint64_t reached = 0;
    // Seeks past either end succeed but clamp: -100 stops at 0 and 100 stops at the length 7.
    ASSERT_TRUE(sub.Seek(-100, SeekOrigin::kCurrent, &reached));
    EXPECT_EQ(reached, 0u);
    ASSERT_TRUE(sub.Seek(100, SeekOrigin::kBegin, &reached));
    EXPECT_EQ(reached, 7u);
    // -4 from the end is position 3, so an 8-byte read returns 4 bytes; got was zeroed, which
    // leaves a terminator for EXPECT_STREQ.
    ASSERT_TRUE(sub.Seek(-4, SeekOrigin::kEnd, &reached));
    char got[8] = {};
    EXPECT_EQ(sub.Read(got, 8), 4u);
    EXPECT_STREQ(got, "LOAD");
    EXPECT_TRUE(sub.IsAtEnd());
}

class HeaderTest : public testing::Test {
  protected:
    std::unique_ptr<CCryptoContext> Context(const char* password, const char* identifier) {
        return CCryptoContext::CreateForFiles(password, identifier);
    }
};

TEST_F(HeaderTest, HeaderLayoutAndPasswordCheck) {
    auto context = Context("secret", "Tax");
    ASSERT_TRUE(context);
    // A fresh context must have its last four counter bytes all zero.
    EXPECT_EQ(context->InitialCounter()[12] | context->InitialCounter()[13] |
                  context->InitialCounter()[14] | context->InitialCounter()[15],
              0);
    CMemoryStream memory;
    ASSERT_TRUE(CCryptoStreamHelper::WriteHeader(*context, memory));
    const std::string& header = memory.Data();
    // The header is five 16-byte fields: magic, zero-padded identifier, initial counter, check
    // block XORed with the key stream, and the MD5 of the plain check block.
    ASSERT_EQ(header.size(), 80u);
    EXPECT_EQ(header.substr(0, 16),
              std::string(reinterpret_cast<const char*>(kCryptoMagic.data()), 16));
    EXPECT_EQ(header.substr(16, 16), std::string("Tax") + std::string(13, '\0'));
    EXPECT_EQ(header.substr(32, 16),
              std::string(reinterpret_cast<const char*>(context->InitialCounter().data()), 16));
    AesBlock check{};
    std::memcpy(check.data(), header.data() + 48, 16);
    // Deciphering bytes 48 to 63 with the context's key and counter must give back its check
    // block.
    ASSERT_TRUE(XorKeyStream(context->Key(), context->InitialCounter(), check.data(), 16));
    EXPECT_EQ(check, context->CheckBlock());
    AesBlock digest{};
    ASSERT_TRUE(Md5(check.data(), 16, &digest));
    EXPECT_EQ(header.substr(64), std::string(reinterpret_cast<const char*>(digest.data()), 16));

    const auto* bytes = reinterpret_cast<const uint8_t*>(header.data());
    EXPECT_TRUE(CCryptoStreamHelper::VerifyPassword(context->Key(), bytes));
    // A password that differs only in letter case must fail the check.
    EXPECT_FALSE(CCryptoStreamHelper::VerifyPassword(Context("Secret", "Tax")->Key(), bytes));
}

TEST_F(HeaderTest, RenewedKeysDifferAndScopeFollowsTheIdentifier) {
    auto context = Context("pw", "0123456789abcdefgh");
    const AesBlock counter = context->InitialCounter(), check = context->CheckBlock();
    // Renewal must replace both the counter and the check block.
    ASSERT_TRUE(CCryptoStreamHelper::RenewFileKeys(*context));
    EXPECT_NE(context->InitialCounter(), counter);
    EXPECT_NE(context->CheckBlock(), check);

    CMemoryStream memory;
    ASSERT_TRUE(CCryptoStreamHelper::WriteHeader(*context, memory));
    // Bytes after the header must not affect MatchesScope.
    memory.Write("payload", 7);
    struct Case {
        const char* identifier;
        bool matches;
    };
    // These cases expect at most the first 15 identifier bytes to be compared, and an empty
    // identifier to match any header.
    const Case cases[] = {{"", true},
                          {"0123456789abcde", true},  // the same first 15 bytes
                          {"0123456789abcdeZZZ", true},
                          {"0123456789abcd", false},
                          {"other", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        ASSERT_TRUE(memory.Seek(0, SeekOrigin::kBegin));
        EXPECT_EQ(CCryptoStreamHelper::MatchesScope(*Context("x", c.identifier), memory),
                  c.matches);
        // MatchesScope must leave the stream where it found it, so callers can read the header
        // afterwards.
        EXPECT_EQ(memory.GetPosition(), 0u);
    }
    EXPECT_TRUE(CCryptoStreamHelper::IsEncryptedStream(memory));
    // Only the first 15 magic bytes: too short to be taken as encrypted, and too short to match
    // even an empty scope.
    CMemoryStream shortStream(std::string(reinterpret_cast<const char*>(kCryptoMagic.data()), 15));
    EXPECT_FALSE(CCryptoStreamHelper::IsEncryptedStream(shortStream));
    EXPECT_FALSE(CCryptoStreamHelper::MatchesScope(*Context("x", ""), shortStream));
}

}  // namespace
}  // namespace kv
