/*
 * Tests the key-derivation functions against fixed reference outputs: scrypt against a stored hex
 * string, and HKDF-SHA256 against RFC 5869 test case 1. They also check that hostile scrypt
 * parameters are refused before any output is written, and that CDerivedKeyCache derives once per
 * password and salt. Hex and CountingSalt give readable output and one deterministic salt for
 * every test.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/KeyDerivation.h"

namespace kv {
namespace {

// Lowercase, high nibble first; byte 0x3c gives "3c".
std::string Hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

Salt128 CountingSalt() {
    Salt128 salt{};
    // Bytes 0, 1, 2, …, so every test derives with the same salt.
    for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i);
    return salt;
}

constexpr ScryptParams kCheap{10, 8, 1};

TEST(KeyDerivationTest, ScryptMatchesAnIndependentImplementation) {
    // Reference made with `openssl kdf ... SCRYPT` (N=1024, r=8, p=1).
    Key256 key{};
    ASSERT_TRUE(DeriveScryptKey("correct horse", CountingSalt(), kCheap, &key));
    EXPECT_EQ(Hex(key.data(), key.size()),
              "9df923deed5f4531c279af9f56bd37b1657bef4929e702ce2e811a93388a86a1");
}

TEST(KeyDerivationTest, HkdfMatchesTheRfcVector) {
    // RFC 5869, test case 1.
    uint8_t ikm[22];
    for (auto& b : ikm) b = 0x0b;
    uint8_t salt[13];
    for (size_t i = 0; i < sizeof salt; ++i) salt[i] = static_cast<uint8_t>(i);
    std::string info;
    for (int i = 0xf0; i <= 0xf9; ++i) info += static_cast<char>(i);
    uint8_t okm[42];
    ASSERT_TRUE(HkdfSha256(ikm, sizeof ikm, salt, sizeof salt, info, okm, sizeof okm));
    EXPECT_EQ(Hex(okm, sizeof okm),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185"
              "865");
}

TEST(KeyDerivationTest, HostileParametersAreRefusedBeforeAnyWork) {
    struct Case {
        ScryptParams params;
        bool acceptable;
    };
    // scrypt needs about 128·r·N bytes: {22,1,1} is 128·1·2^22 = 512 MiB and passes, while
    // {22,8,1} is 128·8·2^22 = 4 GiB and is refused.
    const Case cases[] = {
        {kDefaultScrypt, true}, {{1, 1, 1}, true},   {{22, 1, 1}, true},   {{0, 8, 1}, false},
        {{23, 8, 1}, false},    {{16, 0, 1}, false}, {{16, 33, 1}, false}, {{16, 8, 0}, false},
        {{16, 8, 17}, false},   {{22, 8, 1}, false},  // 4 GiB of memory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.params.log2N) << "/" << int(c.params.r) << "/" << int(c.params.p));
        EXPECT_EQ(ScryptParamsAcceptable(c.params), c.acceptable);
        if (!c.acceptable) {
            Key256 key{};
            key.fill(7);
            EXPECT_FALSE(DeriveScryptKey("pw", CountingSalt(), c.params, &key));
            EXPECT_EQ(key, Key256{});
        }
    }
}

TEST(KeyDerivationTest, CacheDerivesOncePerPasswordAndSalt) {
    CDerivedKeyCache cache;
    Salt128 other = CountingSalt();
    // Flipping one bit of the last byte gives a salt that must miss the cache.
    other[15] ^= 1;
    Key256 first{}, again{}, otherSalt{}, otherPassword{};
    ASSERT_TRUE(cache.Get("correct horse", CountingSalt(), kCheap, &first));
    ASSERT_TRUE(cache.Get("correct horse", CountingSalt(), kCheap, &again));
    EXPECT_EQ(cache.Derivations(), 1u);
    EXPECT_EQ(first, again);
    ASSERT_TRUE(cache.Get("correct horse", other, kCheap, &otherSalt));
    ASSERT_TRUE(cache.Get("correct horsf", CountingSalt(), kCheap, &otherPassword));
    EXPECT_EQ(cache.Derivations(), 3u);
    EXPECT_NE(first, otherSalt);
    EXPECT_NE(first, otherPassword);
    // After Clear the next Get derives again (count 4) and still yields the same key.
    cache.Clear();
    ASSERT_TRUE(cache.Get("correct horse", CountingSalt(), kCheap, &again));
    EXPECT_EQ(cache.Derivations(), 4u);
    EXPECT_EQ(first, again);
}

}  // namespace
}  // namespace kv
