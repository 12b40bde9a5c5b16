/*
 * Implements WinZip AES for one entry. Start derives the AES key, the HMAC key and the verifier
 * with PBKDF2, then builds an AES-ECB context and an HMAC-SHA1 context in a fresh State. Encrypt
 * and Decrypt XOR data with a key stream that Refill makes by encrypting batches of little-endian
 * counter blocks, and they feed the ciphertext to the HMAC. Finish truncates that HMAC to the
 * stored MAC. Until Start succeeds, Encrypt, Decrypt and Finish return false; ParseField and
 * MakeField are static and need no State.
 */
#include "archive/ZipAes.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>

namespace kv {

namespace {

constexpr int kIterations = 1000;
// The AES-256 key length; it sizes the derived-key buffer in Start.
constexpr size_t kMaxKeySize = 32;
constexpr size_t kSha1Size = 20;
// Counter blocks encrypted per call: large enough that the call's cost
// vanishes, small enough to stay in the first-level cache.
constexpr size_t kBatchBlocks = 1024;
constexpr size_t kBlock = 16;

const EVP_CIPHER* EcbFor(size_t keySize) {
    switch (keySize) {
        case 16:
            return EVP_aes_128_ecb();
        case 24:
            return EVP_aes_192_ecb();
        case 32:
            return EVP_aes_256_ecb();
        default:
            return nullptr;
    }
}

}  // namespace

struct CZipAes::State {
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* macAlgorithm = nullptr;
    EVP_MAC_CTX* mac = nullptr;
    // Starts at 0 and is incremented before use, so the first block made is 1, as WinZip's counter
    // requires.
    uint64_t counter = 0;  // of the last block made
    std::vector<uint8_t> stream = std::vector<uint8_t>(kBatchBlocks * kBlock);
    size_t used = 0;  // key-stream bytes of the batch already used
    // Both start at 0, so the first Crypt sees used == made and calls Refill.
    size_t made = 0;  // key-stream bytes in the batch

    ~State() {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MAC_CTX_free(mac);
        EVP_MAC_free(macAlgorithm);
        // The batch holds key stream, so it is wiped along with the contexts.
        OPENSSL_cleanse(stream.data(), stream.size());
    }
};

CZipAes::CZipAes() = default;
CZipAes::~CZipAes() = default;

size_t CZipAes::SaltSize(uint8_t strength) {
    // Strength 1, 2 or 3 gives 8, 12 or 16; any other value gives 0, which callers treat as
    // invalid.
    return strength >= 1 && strength <= 3 ? 4 + 4 * static_cast<size_t>(strength) : 0;
}

bool CZipAes::ParseField(std::string_view body, ZipAesField* field, std::string* why) {
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    if (body.size() != kExtraBodySize) {
        *why = "its AES field has the wrong size";
        return false;
    }
    // Little-endian: bytes 02 00 give version 2.
    const uint16_t version = static_cast<uint16_t>(p[0] | (p[1] << 8));
    if (version != 1 && version != 2) {
        *why = "its AES field has an unknown version";
        return false;
    }
    if (p[2] != 'A' || p[3] != 'E') {
        *why = "its AES field names an unknown vendor";
        return false;
    }
    if (SaltSize(p[4]) == 0) {
        *why = "its AES field names an unknown key strength";
        return false;
    }
    field->version = version;
    field->strength = p[4];
    field->method = static_cast<uint16_t>(p[5] | (p[6] << 8));
    return true;
}

std::string CZipAes::MakeField(const ZipAesField& field) {
    // Eleven bytes: the id and the body length, each as a 16-bit little-endian value (7 then 0),
    // followed by the 7-byte body.
    const unsigned char bytes[4 + kExtraBodySize] = {
        static_cast<unsigned char>(kExtraId & 0xFF),
        static_cast<unsigned char>(kExtraId >> 8),
        static_cast<unsigned char>(kExtraBodySize),
        0,
        static_cast<unsigned char>(field.version & 0xFF),
        static_cast<unsigned char>(field.version >> 8),
        'A',
        'E',
        field.strength,
        static_cast<unsigned char>(field.method & 0xFF),
        static_cast<unsigned char>(field.method >> 8),
    };
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

bool CZipAes::Start(std::string_view password, uint8_t strength, const uint8_t* salt,
                    uint8_t verifier[kVerifierSize]) {
    // Dropped first, so a failed Start leaves no state from an earlier entry and later calls fail.
    state_.reset();
    const size_t saltSize = SaltSize(strength);
    if (saltSize == 0) return false;
    const size_t keySize = 8 + 8 * static_cast<size_t>(strength);
    // AES key, HMAC key, verifier.
    uint8_t keys[2 * kMaxKeySize + kVerifierSize];
    // For strength 3, 2*32+2 = 66 bytes: the AES key at 0, the HMAC key at 32 and the verifier at
    // 64.
    const size_t derived = 2 * keySize + kVerifierSize;
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                          static_cast<int>(saltSize), kIterations, EVP_sha1(),
                          static_cast<int>(derived), keys) != 1)
        return false;
    auto state = std::make_unique<State>();
    state->cipher = EVP_CIPHER_CTX_new();
    bool ok = state->cipher &&
              EVP_EncryptInit_ex(state->cipher, EcbFor(keySize), nullptr, keys, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(state->cipher, 0) == 1;
    if (ok) {
        state->macAlgorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        state->mac = state->macAlgorithm ? EVP_MAC_CTX_new(state->macAlgorithm) : nullptr;
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        ok = state->mac && EVP_MAC_init(state->mac, keys + keySize, keySize, params) == 1;
    }
    // Copied before the keys are wiped; it is written whenever derivation succeeded, even if the
    // context setup then failed.
    std::memcpy(verifier, keys + 2 * keySize, kVerifierSize);
    OPENSSL_cleanse(keys, sizeof keys);
    if (!ok) return false;
    state_ = std::move(state);
    return true;
}

bool CZipAes::Refill() {
    State& s = *state_;
    uint8_t* block = s.stream.data();
    // Each block holds the counter in bytes 0-7, least significant first, and zeros in bytes 8-15;
    // the first batch holds counters 1 to 1024, the next 1025 to 2048.
    for (size_t i = 0; i < kBatchBlocks; ++i, block += kBlock) {
        uint64_t n = ++s.counter;
        for (size_t b = 0; b < 8; ++b, n >>= 8) block[b] = static_cast<uint8_t>(n & 0xFF);
        std::memset(block + 8, 0, 8);
    }
    int out = 0;
    const int length = static_cast<int>(s.stream.size());
    if (EVP_EncryptUpdate(s.cipher, s.stream.data(), &out, s.stream.data(), length) != 1 ||
        out != length)
        return false;
    s.made = s.stream.size();
    s.used = 0;
    return true;
}

bool CZipAes::Crypt(uint8_t* data, size_t size) {
    State& s = *state_;
    while (size > 0) {
        if (s.used == s.made && !Refill()) return false;
        // Bounded by the key stream left in the batch, so a call that crosses a batch boundary
        // refills partway through and the stream stays continuous whatever the call sizes.
        const size_t take = std::min(size, s.made - s.used);
        const uint8_t* key = s.stream.data() + s.used;
        size_t i = 0;
        // XORs eight bytes at a time through memcpy, which needs no alignment; the remaining bytes
        // are handled one by one.
        for (; i + 8 <= take; i += 8) {
            uint64_t a;
            uint64_t b;
            std::memcpy(&a, data + i, 8);
            std::memcpy(&b, key + i, 8);
            a ^= b;
            std::memcpy(data + i, &a, 8);
        }
        for (; i < take; ++i) data[i] ^= key[i];
        s.used += take;
        data += take;
        size -= take;
    }
    return true;
}

bool CZipAes::Encrypt(uint8_t* data, size_t size) {
    if (!state_ || !Crypt(data, size)) return false;
    // The MAC covers ciphertext, so it is updated after encrypting here and before decrypting in
    // Decrypt.
    return EVP_MAC_update(state_->mac, data, size) == 1;
}

bool CZipAes::Decrypt(uint8_t* data, size_t size) {
    if (!state_ || EVP_MAC_update(state_->mac, data, size) != 1) return false;
    return Crypt(data, size);
}

bool CZipAes::Finish(uint8_t mac[kMacSize]) {
    if (!state_) return false;
    uint8_t full[kSha1Size];
    size_t length = 0;
    // HMAC-SHA1 yields 20 bytes; only the first kMacSize (10) are stored.
    if (EVP_MAC_final(state_->mac, full, &length, sizeof full) != 1 || length != kSha1Size)
        return false;
    std::memcpy(mac, full, kMacSize);
    return true;
}

}  // namespace kv
