// The AES-128 counter-mode engine on both paths against the published
// vectors and libcrypto, the counter rule, and the MD5 key derivation.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/AesCtr.h"
#include "crypto/CryptoPrimitives.h"

namespace kv {
namespace {

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

AesBlock Block(const std::string& hex) {
    AesBlock block{};
    std::vector<uint8_t> bytes = Hex(hex);
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// libcrypto's AES-128-CTR (a 128-bit counter, which agrees with the engine
// while the last four counter bytes do not wrap).
std::vector<uint8_t> OpenSslCtr(const AesBlock& key, const AesBlock& counter,
                                const std::vector<uint8_t>& input) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> out(input.size() + 16);
    int n = 0, tail = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key.data(), counter.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, input.data(), static_cast<int>(input.size())),
              1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n, &tail), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

struct PathCase {
    const char* name;
    AesPath path;
};

class AesPaths : public testing::TestWithParam<PathCase> {
  protected:
    void SetUp() override {
        if (GetParam().path == AesPath::kHardware && !CAesCtr::HardwareAvailable())
            GTEST_SKIP() << "no AES instructions on this processor";
    }
};

TEST_P(AesPaths, EncryptsTheFips197Block) {
    CAesCtr engine(GetParam().path);
    EXPECT_EQ(engine.UsesHardware(), GetParam().path == AesPath::kHardware);
    ASSERT_TRUE(engine.Load(Block("000102030405060708090a0b0c0d0e0f"), AesBlock{}));
    AesBlock out{};
    engine.EncryptBlock(Block("00112233445566778899aabbccddeeff").data(), out.data());
    EXPECT_EQ(out, Block("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST_P(AesPaths, MatchesTheCounterModeVectorsOfSp800_38a) {
    // The counter runs ...feff -> ...ff00: a carry inside the last four bytes.
    const AesBlock key = Block("2b7e151628aed2a6abf7158809cf4f3c");
    const AesBlock counter = Block("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const std::vector<uint8_t> plain =
        Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::vector<uint8_t> cipher =
        Hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
            "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee");
    // Each step divides the 64-byte plaintext evenly, so every Process call covers whole blocks
    // and a fresh engine per step shows that the call size does not change the key stream.
    for (size_t step : {16u, 32u, 64u}) {
        SCOPED_TRACE(step);
        CAesCtr engine(GetParam().path);
        ASSERT_TRUE(engine.Load(key, counter));
        std::vector<uint8_t> out(plain.size());
        for (size_t at = 0; at < plain.size(); at += step)
            ASSERT_EQ(engine.Process(plain.data() + at, step, out.data() + at, step), step);
        EXPECT_EQ(out, cipher);
        // Four blocks advance the counter from ...feff to ...ff03, so after the run the counter
        // points at the next unused block.
        EXPECT_EQ(engine.Counter(), Block("f0f1f2f3f4f5f6f7f8f9fafbfcfdff03"));
    }
}

// Each case fixes only the last four counter bytes. The other twelve come from the seeded
// generator.
TEST_P(AesPaths, LongRandomInputsMatchLibcrypto) {
    struct Case {
        const char* name;
        const char* counterTail;  // the last four counter bytes
        size_t size;
    };
    // None of these tails reaches a 32-bit wrap in the given size. For example, 0x00fffff0 plus
    // 4099 blocks is 0x01000ff3. So libcrypto's 128-bit counter gives the same stream as the
    // engine here.
    const Case cases[] = {
        {"counter from zero", "00000000", 1 << 20},
        {"carry through three bytes", "00fffff0", 16 * 4099},
        {"odd block count", "12345678", 16 * 37},
    };
    // Each draw pre-increments the seed, so the key, counter head and input use different
    // sequences in every case.
    uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> keyBytes = RandomBytes(16, ++seed);
        AesBlock key{}, counter{};
        std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
        const std::vector<uint8_t> head = RandomBytes(12, ++seed);
        std::copy(head.begin(), head.end(), counter.begin());
        const std::vector<uint8_t> tail = Hex(c.counterTail);
        std::copy(tail.begin(), tail.end(), counter.begin() + 12);
        const std::vector<uint8_t> input = RandomBytes(c.size, ++seed);

        // Uneven slices check that the counter carries across calls and
        // across the groups of blocks kept in flight.
        CAesCtr engine(GetParam().path);
        ASSERT_TRUE(engine.Load(key, counter));
        std::vector<uint8_t> out(input.size());
        // The six slices are all multiples of 16 and sum to 4512 bytes per cycle. Since every size
        // is a multiple of 16, the std::min cut at the end is still a whole number of blocks.
        const size_t slices[] = {16, 48, 128, 144, 4096, 80};
        size_t at = 0;
        for (size_t i = 0; at < input.size(); ++i) {
            const size_t n = std::min(slices[i % 6], input.size() - at);
            ASSERT_EQ(engine.Process(input.data() + at, n, out.data() + at, n), n);
            at += n;
        }
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing megabyte-long
        // vectors.
        EXPECT_TRUE(out == OpenSslCtr(key, counter, input));
    }
}

TEST_P(AesPaths, TheLastFourCounterBytesWrapWithoutCarryingIntoByteEleven) {
    const AesBlock key = Block("000102030405060708090a0b0c0d0e0f");
    CAesCtr engine(GetParam().path);
    // Three blocks use the tails fffffffe, ffffffff and 00000000. The counter left behind is
    // 00000001, and byte eleven keeps its value.
    ASSERT_TRUE(engine.Load(key, Block("a0a1a2a3a4a5a6a7a8a9aaabfffffffe")));
    // The input is all zeros, so the output is the raw key stream. Bytes 32 to 47 are the block
    // produced after the wrap.
    std::vector<uint8_t> zeros(48, 0), stream(48);
    ASSERT_EQ(engine.Process(zeros.data(), 48, stream.data(), 48), 48u);
    EXPECT_EQ(engine.Counter(), Block("a0a1a2a3a4a5a6a7a8a9aaab00000001"));

    // A second engine on the table path encrypts the wrapped counter block directly. This gives
    // the expected key-stream block without going through Process.
    CAesCtr reference(AesPath::kTable);
    ASSERT_TRUE(reference.Load(key, AesBlock{}));
    AesBlock expected{};
    reference.EncryptBlock(Block("a0a1a2a3a4a5a6a7a8a9aaab00000000").data(), expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream.begin() + 32));
}

TEST_P(AesPaths, RefusesPartialBlocksAndShortOutputWithoutMovingTheCounter) {
    CAesCtr engine(GetParam().path);
    uint8_t buffer[64] = {};
    // Process on an engine with no key loaded returns 0 rather than producing output.
    EXPECT_EQ(engine.Process(buffer, 16, buffer, 16), 0u) << "no key loaded";
    const AesBlock counter = Block("000000000000000000000000000000ff");
    ASSERT_TRUE(engine.Load(AesBlock{}, counter));
    // A Load that fails on a null key pointer leaves the earlier loaded state in place. The
    // counter check at the end depends on this.
    EXPECT_FALSE(engine.Load(nullptr, counter.data()));
    // 15 bytes is not a whole block, so the call is refused even though the output has room.
    EXPECT_EQ(engine.Process(buffer, 15, buffer, 64), 0u);
    // A 31-byte output cannot hold 32 bytes of input, so nothing is written.
    EXPECT_EQ(engine.Process(buffer, 32, buffer, 31), 0u);
    // None of the refused calls advanced the counter.
    EXPECT_EQ(engine.Counter(), counter);
}

INSTANTIATE_TEST_SUITE_P(Both, AesPaths,
                         testing::Values(PathCase{"table", AesPath::kTable},
                                         PathCase{"hardware", AesPath::kHardware}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AesCtr, BothPathsGiveTheSameKeyStream) {
    if (!CAesCtr::HardwareAvailable()) GTEST_SKIP() << "no AES instructions on this processor";
    const AesBlock key = Block("8f2e11c0a9d35b7764e2f1a0c3b4d5e6");
    // The tail 0xfffff000 plus 10007 blocks (0x2717) passes 2^32. This compares the two paths
    // across a wrap, where libcrypto's carry rule would differ from the engine's.
    const AesBlock counter = Block("0102030405060708090a0b0cfffff000");
    const std::vector<uint8_t> input = RandomBytes(16 * 10007, 99);
    std::vector<uint8_t> table(input.size()), hardware(input.size());
    CAesCtr a(AesPath::kTable), b(AesPath::kHardware);
    ASSERT_TRUE(a.Load(key, counter));
    ASSERT_TRUE(b.Load(key, counter));
    // One Process call covers all 10007 blocks, so each path runs its own grouping of blocks from
    // start to end.
    a.Process(input.data(), input.size(), table.data(), table.size());
    b.Process(input.data(), input.size(), hardware.data(), hardware.size());
    EXPECT_TRUE(table == hardware);
    // Both engines must end on the same wrapped counter, not only produce the same bytes.
    EXPECT_EQ(a.Counter(), b.Counter());
}

TEST(KeyDerivation, KeyIsTheMd5OfTheUtf8Password) {
    struct Case {
        const char* password;
        const char* key;
    };
    // Multi-byte UTF-8 passwords show that the key is the MD5 of the password's bytes exactly as
    // given.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"p\xC3\xA4ssw\xC3\xB6rd", "12841e4ba5e37d2fbfc78458c6714ade"},  // pässwörd
        {"\xE5\xAF\x86\xE7\xA0\x81\xF0\x9F\x94\x91", "3314b78151154a67f0c587e4e0be2fe4"},  // 密码🔑
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        AesBlock key{};
        ASSERT_TRUE(DeriveKey(c.password, &key));
        EXPECT_EQ(key, Block(c.key));
    }
}

TEST(KeyDerivation, IdentifierFieldKeepsAtMostFifteenBytes) {
    // IdentifierField zero-fills the 16-byte field. At most 15 identifier bytes are kept, so the
    // last byte is always zero in these cases.
    EXPECT_EQ(IdentifierField(""), AesBlock{});
    EXPECT_EQ(IdentifierField("Tax"), Block("54617800000000000000000000000000"));
    // A 19-byte identifier keeps its first 15 bytes.
    EXPECT_EQ(IdentifierField("0123456789abcdefXYZ"), Block("30313233343536373839616263646500"));
    // A cut never splits a character: the one that does not fit whole is
    // dropped, and what is left stays valid UTF-8.
    struct Case {
        std::string identifier;
        const char* field;
    };
    const Case cases[] = {
        // Eight two-byte characters: the eighth would be cut after its first byte.
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6",
         "c3a4c3b6c3bcc3a4c3b6c3bcc3a40000"},
        // Five three-byte characters fill the 15 bytes exactly.
        {"\xE6\x98\xA5\xE5\xA4\x8F\xE7\xA7\x8B\xE5\x86\xAC\xE9\x9B\xAA\xE6\x9C\x88",
         "e698a5e5a48fe7a78be586ace99baa00"},
        // A four-byte character starting at byte 13 does not fit.
        {"0123456789AB\xF0\x9F\x98\x80", "30313233343536373839414200000000"},
        {"0123456789ABC\xF0\x9F\x98\x80", "30313233343536373839414243000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(IdentifierField(c.identifier), Block(c.field));
}

TEST(KeyDerivation, CounterAtAdvancesOnlyTheLastFourBytes) {
    const AesBlock start = Block("000102030405060708090a0bfffffffe");
    // CounterAt adds its count to the last four bytes modulo 2^32. For example, fffffffe plus 3
    // wraps to 00000001 while bytes 0 to 11 stay the same.
    EXPECT_EQ(CounterAt(start, 1), Block("000102030405060708090a0bffffffff"));
    EXPECT_EQ(CounterAt(start, 3), Block("000102030405060708090a0b00000001"));
    EXPECT_EQ(CounterAt(Block("000102030405060708090a0b00000000"), 0x1234),
              Block("000102030405060708090a0b00001234"));
}

}  // namespace
}  // namespace kv
