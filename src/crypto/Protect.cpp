#include "crypto/Protect.h"

// Single DES lives only in the low-level API (or OpenSSL 3's legacy provider,
// which is a loadable module that may be missing at run time). The low-level
// calls are deprecated but present in every OpenSSL build that still ships
// DES, and they need nothing loaded; the stored passwords must stay readable.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "crypto/Base64.h"
#include "text/Utf8.h"

namespace kv {

namespace {

constexpr size_t kBlock = 8;

// The secret as UTF-16LE code units, the bytes the key is hashed from.
std::optional<std::string> Utf16LittleEndian(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t codePoint;
        const size_t length = CUtf8::DecodeAt(text, pos, &codePoint);
        if (length == 0) return std::nullopt;
        pos += length;
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            unit(0xD800 | (codePoint >> 10));
            unit(0xDC00 | (codePoint & 0x3FF));
        } else {
            unit(codePoint);
        }
    }
    return out;
}

// A DES key schedule derived from a secret, wiped when it goes away.
class DesKey {
  public:
    bool Init(std::string_view secret) {
        const std::optional<std::string> units = Utf16LittleEndian(secret);
        if (!units) return false;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        if (EVP_Digest(units->data(), units->size(), digest, &digestLength, EVP_md5(), nullptr) !=
                1 ||
            digestLength < kBlock) {
            return false;
        }
        DES_cblock key;
        std::memcpy(key, digest, kBlock);
        // Parity bits are not part of the key and are not checked.
        DES_set_key_unchecked(&key, &schedule_);
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(digest, sizeof digest);
        return true;
    }
    ~DesKey() { OPENSSL_cleanse(&schedule_, sizeof schedule_); }

    // CBC over whole blocks in place, IV zero.
    void Cbc(std::string& data, bool encrypt) {
        DES_cblock iv = {0};
        auto* bytes = reinterpret_cast<unsigned char*>(data.data());
        DES_ncbc_encrypt(bytes, bytes, static_cast<long>(data.size()), &schedule_, &iv,
                         encrypt ? DES_ENCRYPT : DES_DECRYPT);
    }

  private:
    DES_key_schedule schedule_{};
};

}  // namespace

bool IsProtectable(std::string_view plain) {
    return CUtf8::IsValid(plain) && plain.find('\0') == std::string_view::npos;
}

std::optional<std::string> Protect(std::string_view plain, std::string_view secret) {
    if (!IsProtectable(plain)) return std::nullopt;
    DesKey key;
    if (!key.Init(secret)) return std::nullopt;
    // PKCS#5: always 1 to 8 bytes of padding, each holding the count.
    const size_t padding = kBlock - plain.size() % kBlock;
    std::string data;
    data.reserve(plain.size() + padding);
    data.assign(plain);
    data.append(padding, static_cast<char>(padding));
    key.Cbc(data, true);
    return Base64Encode(data);
}

std::optional<std::string> Unprotect(std::string_view text, std::string_view secret) {
    if (text.empty()) return std::nullopt;
    std::string data = Base64Decode(text);
    if (data.empty() || data.size() % kBlock != 0) return std::nullopt;
    DesKey key;
    if (!key.Init(secret)) return std::nullopt;
    key.Cbc(data, false);
    const size_t padding = static_cast<unsigned char>(data.back());
    bool padded = padding >= 1 && padding <= kBlock;
    for (size_t i = 0; padded && i < padding; ++i)
        padded = static_cast<unsigned char>(data[data.size() - 1 - i]) == padding;
    if (!padded) {
        OPENSSL_cleanse(data.data(), data.size());
        return std::nullopt;
    }
    data.resize(data.size() - padding);
    // The text ends at its first NUL character.
    const size_t nul = data.find('\0');
    if (nul != std::string::npos) data.resize(nul);
    if (!CUtf8::IsValid(data)) {
        OPENSSL_cleanse(data.data(), data.size());
        return std::nullopt;
    }
    return data;
}

}  // namespace kv
