/*
 * Writes and reads the 88-byte header at fixed offsets and derives each file's keys. Parse checks
 * in order: the magic, the fixed settings, then the scrypt cost, copying the fields before the
 * cost check. FileKeys splits one 48-byte HKDF output into the content key and the key check.
 */
#include "crypto/SealedHeader.h"

#include <openssl/crypto.h>

#include <cstring>

namespace kv {

namespace {

constexpr uint8_t kKdfScrypt = 1;
constexpr uint8_t kCipherAes256Gcm = 1;
constexpr uint8_t kChunkLog2 = 16;
// The HKDF info string: every file's content key and key check depend on it.
constexpr char kFileKeyInfo[] = "Kestrovane v2 file";

}  // namespace

void CSealedHeader::Serialize(uint8_t out[kSealedHeaderSize]) const {
    std::memcpy(out, kSealedMagic.data(), 16);
    std::memcpy(out + 16, identifier.data(), 16);
    out[32] = kKdfScrypt;
    out[33] = cost.log2N;
    out[34] = cost.r;
    out[35] = cost.p;
    out[36] = kCipherAes256Gcm;
    out[37] = kChunkLog2;
    // The reserved bytes are written as zero, and Parse refuses a header where they are not.
    out[38] = out[39] = 0;
    std::memcpy(out + 40, salt.data(), 16);
    std::memcpy(out + 56, nonce.data(), 16);
    std::memcpy(out + 72, keyCheck.data(), 16);
}

CSealedHeader::ParseResult CSealedHeader::Parse(const uint8_t in[kSealedHeaderSize]) {
    if (std::memcmp(in, kSealedMagic.data(), 16) != 0) return ParseResult::kNotSealed;
    if (in[32] != kKdfScrypt || in[36] != kCipherAes256Gcm || in[37] != kChunkLog2 || in[38] != 0 ||
        in[39] != 0)
        return ParseResult::kUnknownSettings;
    std::memcpy(identifier.data(), in + 16, 16);
    cost = ScryptParams{in[33], in[34], in[35]};
    std::memcpy(salt.data(), in + 40, 16);
    std::memcpy(nonce.data(), in + 56, 16);
    std::memcpy(keyCheck.data(), in + 72, 16);
    // The header decides what a reader spends on the key: a damaged or
    // hostile one must not make it allocate gigabytes.
    if (!ScryptParamsAcceptable(cost)) return ParseResult::kRefusedCost;
    return ParseResult::kOk;
}

bool CSealedHeader::FileKeys(const Key256& runKey, const FileNonce& nonce, Key256* contentKey,
                             AesBlock* keyCheck) {
    uint8_t derived[48];
    if (!HkdfSha256(runKey.data(), runKey.size(), nonce.data(), nonce.size(), kFileKeyInfo, derived,
                    sizeof derived))
        return false;
    std::memcpy(contentKey->data(), derived, 32);
    std::memcpy(keyCheck->data(), derived + 32, 16);
    // The stack copy of both keys is wiped once they are split out.
    WipeSecret(derived, sizeof derived);
    return true;
}

bool CSealedHeader::KeyCheckMatches(const AesBlock& check) const {
    return CRYPTO_memcmp(check.data(), keyCheck.data(), keyCheck.size()) == 0;
}

uint64_t CSealedHeader::SealedSize(uint64_t plainSize) {
    const uint64_t chunks =
        plainSize == 0 ? 1 : (plainSize + kSealedChunkSize - 1) / kSealedChunkSize;
    return kSealedHeaderSize + plainSize + kSealedTagSize * chunks;
}

}  // namespace kv
