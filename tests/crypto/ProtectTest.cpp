// Base64 with its lenient decoding, and password protection checked against
// DES-CBC computed independently: once on the command line (hard-coded
// vectors) and in the test through OpenSSL's EVP interface with the legacy
// provider, a different code path from the one the program uses.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/Base64.h"
#include "crypto/Protect.h"

namespace kv {
namespace {

using namespace std::string_literals;

TEST(Base64, EncodePadsToWholeGroups) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
        {"\0\0\0\0"s, "AAAAAA=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
    }
}

TEST(Base64, DecodeSkipsForeignCharactersAndStopsAtPadding) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"Zm9vYg==", "foob"},
        {"Zm9vYg", "foob"},           // padding cut off: same bytes
        {"Zm9v YmFy\r\n", "foobar"},  // blanks and line breaks are skipped
        {"Zm-9v.Ym*Fy", "foobar"},    // so is anything outside the alphabet
        {"\xc3\xa9Zm9v\xff", "foo"},  // including bytes with the top bit set
        {"Zg==Zm9v", "f"},            // decoding stops at the first "="
        {"=Zm9v", ""},
        {"Zm9v\0YmFy"s, "foo"},  // and at a NUL byte
        {"Zm9", "fo"},           // 18 bits: two whole bytes, 2 bits dropped
        {"Zg", "f"},             // 12 bits: one byte, 4 bits dropped
        {"Z", ""},               // 6 bits: no whole byte
        {"Zm9vY", "foo"},        // a lone character after whole groups adds nothing
        {"", ""},
        {"!!!!", ""},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryTailLength) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    for (size_t length : {253u, 254u, 255u, 256u}) {
        const std::string part = bytes.substr(0, length);
        const std::string text = Base64Encode(part);
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(Base64Decode(text), part);
    }
}

// DES-CBC with the legacy provider in a library context of its own, MD5 and
// Base64 from OpenSSL as well: nothing here shares code with Protect.
class ReferenceCipher {
  public:
    ReferenceCipher() {
        context_ = OSSL_LIB_CTX_new();
        legacy_ = OSSL_PROVIDER_load(context_, "legacy");
        default_ = OSSL_PROVIDER_load(context_, "default");
        if (legacy_ != nullptr && default_ != nullptr) {
            des_ = EVP_CIPHER_fetch(context_, "DES-CBC", nullptr);
            md5_ = EVP_MD_fetch(context_, "MD5", nullptr);
        }
    }
    ~ReferenceCipher() {
        EVP_MD_free(md5_);
        EVP_CIPHER_free(des_);
        if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
        if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
        OSSL_LIB_CTX_free(context_);
    }
    bool Available() const { return des_ != nullptr && md5_ != nullptr; }

    // Key from the secret's UTF-16LE bytes, given as such by the caller.
    std::string Key(const std::string& utf16le) const {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EXPECT_EQ(EVP_Digest(utf16le.data(), utf16le.size(), digest, &length, md5_, nullptr), 1);
        return std::string(reinterpret_cast<char*>(digest), 8);
    }

    // Raw ciphertext; with pad false the input must be whole blocks.
    std::string Encrypt(const std::string& key, const std::string& plain, bool pad = true) const {
        const unsigned char iv[8] = {0};
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
        EXPECT_EQ(
            EVP_EncryptInit_ex2(ctx.get(), des_, reinterpret_cast<const unsigned char*>(key.data()),
                                iv, nullptr),
            1);
        EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
        std::string out(plain.size() + 16, '\0');
        int length = 0, final = 0;
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), o, &length,
                                    reinterpret_cast<const unsigned char*>(plain.data()),
                                    static_cast<int>(plain.size())),
                  1);
        EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), o + length, &final), 1);
        out.resize(static_cast<size_t>(length + final));
        return out;
    }

    static std::string Base64(const std::string& bytes) {
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
        out.resize(static_cast<size_t>(n));
        return out;
    }

  private:
    OSSL_LIB_CTX* context_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    EVP_CIPHER* des_ = nullptr;
    EVP_MD* md5_ = nullptr;
};

// The UTF-16LE bytes of the two built-in secrets (all ASCII).
std::string AsciiUtf16le(std::string_view text) {
    std::string out;
    for (char c : text) out += std::string{c, '\0'};
    return out;
}

// Computed once on the command line, with nothing of this program involved:
//   K=$(printf '%s' "$SECRET" | iconv -f UTF-8 -t UTF-16LE | openssl md5 -binary |
//       head -c 8 | xxd -p)
//   printf "$PLAIN" |
//       openssl enc -des-cbc -K $K -iv 0000000000000000 -provider legacy -provider default -a
// K is b4b77532bc695efb for Tq4mR8zW1xNc5, 22ab022d9bf6a54c for Hv7pL2kQ9sD
// and dca2316bd891a2be for "Кл𝄞" (a surrogate pair in UTF-16).
TEST(Protect, MatchesVectorsComputedWithTheOpensslCommand) {
    struct Case {
        std::string_view secret;
        std::string plain;
        const char* text;
    };
    const Case cases[] = {
        {kJobPasswordSecret, "S3cr\xc3\xa9t pass", "LIpamEk87Rtca5qI47z0pg=="},
        {kJobPasswordSecret, "", "/NekLUfT2Zo="},
        {kJobPasswordSecret, "12345678", "GA8ey2wImQX5T2nm63lujQ=="},  // a whole block of padding
        {kSavedPasswordSecret, "S3cr\xc3\xa9t pass", "JO0o+sKdf8AD9Hq5tS7VNA=="},
        {"\xd0\x9a\xd0\xbb\xf0\x9d\x84\x9e", "Ab", "/vd+YBgwe98="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Protect(c.plain, c.secret), c.text);
        EXPECT_EQ(Unprotect(c.text, c.secret), c.plain);
    }
}

TEST(Protect, MatchesEvpDesCbcAcrossLengths) {
    ReferenceCipher reference;
    if (!reference.Available()) GTEST_SKIP() << "OpenSSL legacy provider not available";
    const std::string jobKey = reference.Key(AsciiUtf16le(kJobPasswordSecret));
    // U+00E9 and U+1D11E (a surrogate pair D834 DD1E).
    const std::string otherSecret = "\xc3\xa9\xf0\x9d\x84\x9e";
    const std::string otherKey = reference.Key("\xe9\x00\x34\xd8\x1e\xdd"s);
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
        std::string plain;
        for (size_t i = 0; i < length; ++i) plain.push_back(static_cast<char>('!' + i % 90));
        SCOPED_TRACE(length);
        const std::string expected = ReferenceCipher::Base64(reference.Encrypt(jobKey, plain));
        EXPECT_EQ(Protect(plain, kJobPasswordSecret), expected);
        EXPECT_EQ(Unprotect(expected, kJobPasswordSecret), plain);
        const std::string other = ReferenceCipher::Base64(reference.Encrypt(otherKey, plain));
        EXPECT_EQ(Protect(plain, otherSecret), other);
    }
    const std::string text = Protect("", kJobPasswordSecret).value();
    EXPECT_EQ(text.size(), 12u);
    EXPECT_EQ(Unprotect(text, kJobPasswordSecret), "");
}

TEST(Protect, UnprotectReadsLenientBase64) {
    // Padding removed, line breaks and blanks inserted: same value.
    EXPECT_EQ(Unprotect("LIpamEk8\r\n 7Rtca5qI47z0pg", kJobPasswordSecret), "S3cr\xc3\xa9t pass");
    // Anything after the first "=" is ignored.
    EXPECT_EQ(Unprotect("/NekLUfT2Zo=GA8ey2wImQX5", kJobPasswordSecret), "");
}

TEST(Protect, UnprotectRejectsWhatItCannotReadBack) {
    const struct {
        const char* name;
        std::string text;
        std::string_view secret;
    } cases[] = {
        {"empty", "", kJobPasswordSecret},
        {"no alphabet characters", "!!!! ----", kJobPasswordSecret},
        {"not whole blocks", "LIpamEk87Rtca5qI47z0", kJobPasswordSecret},  // 15 bytes
        {"wrong secret", "LIpamEk87Rtca5qI47z0pg==", kSavedPasswordSecret},
        {"plain text", "hunter2", kJobPasswordSecret},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unprotect(c.text, c.secret), std::nullopt);
    }
}

TEST(Protect, UnprotectChecksPaddingAndText) {
    ReferenceCipher reference;
    if (!reference.Available()) GTEST_SKIP() << "OpenSSL legacy provider not available";
    const std::string key = reference.Key(AsciiUtf16le(kJobPasswordSecret));
    const auto raw = [&](const std::string& blocks) {
        return ReferenceCipher::Base64(reference.Encrypt(key, blocks, false));
    };
    struct Case {
        const char* name;
        std::string blocks;  // plaintext as encrypted, padding included
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"pad 0", "abcdefg\x00"s, std::nullopt},
        {"pad above block", "abcdefg\x09", std::nullopt},
        {"uneven pad", "abcdef\x03\x02", std::nullopt},
        {"invalid UTF-8", "a\xff\xfe\x05\x05\x05\x05\x05", std::nullopt},
        {"overlong UTF-8", "\xc0\xaf\x06\x06\x06\x06\x06\x06", std::nullopt},
        {"UTF-16 surrogate as UTF-8", "\xed\xa0\x80\x05\x05\x05\x05\x05", std::nullopt},
        {"ends at NUL", "ab\0cd\x03\x03\x03"s, "ab"},
        {"full padding block", "abcdefgh\x08\x08\x08\x08\x08\x08\x08\x08", "abcdefgh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unprotect(raw(c.blocks), kJobPasswordSecret), c.result);
    }
}

TEST(Protect, RefusesTextsItCouldNotGiveBack) {
    EXPECT_EQ(Protect("a\xff", kJobPasswordSecret), std::nullopt);
    EXPECT_EQ(Protect("ab\0cd"s, kJobPasswordSecret), std::nullopt);
    EXPECT_EQ(Protect("ok", "\xff"), std::nullopt);
    EXPECT_EQ(Unprotect("/NekLUfT2Zo=", "\xff"), std::nullopt);
}

}  // namespace
}  // namespace kv
