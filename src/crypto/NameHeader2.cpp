/*
 * Reads, writes and checks the 88-byte folder header of the authenticated name format.
 * ParseNameHeader2 accepts bytes only when the magic, both algorithm ids, the three reserved zero
 * bytes and the scrypt cost all pass, and SerializeNameHeader2 writes the same layout back.
 * OpenNameHeader2 gets the job key from the cache and compares the HKDF key check in constant
 * time. It builds the cipher from that key and the folder value only when the check matches.
 */
#include "crypto/NameHeader2.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace kv {

namespace {

constexpr std::string_view kKeyCheckInfo = "Kestrovane v2 names check";
constexpr uint8_t kKdfScrypt = 1;
constexpr uint8_t kCipherAesSiv = 1;

}  // namespace

bool HasNameHeader2Magic(const uint8_t* bytes, size_t size) {
    return size >= kNameHeader2Magic.size() &&
           std::equal(kNameHeader2Magic.begin(), kNameHeader2Magic.end(), bytes);
}

std::optional<NameHeader2> ParseNameHeader2(const uint8_t* bytes, size_t size) {
    if (size < kNameHeader2Size || !HasNameHeader2Magic(bytes, size)) return std::nullopt;
    if (bytes[32] != kKdfScrypt || bytes[36] != kCipherAesSiv) return std::nullopt;
    if (bytes[37] != 0 || bytes[38] != 0 || bytes[39] != 0) return std::nullopt;
    NameHeader2 header;
    std::memcpy(header.identifier.data(), bytes + 16, 16);
    header.scrypt = ScryptParams{bytes[33], bytes[34], bytes[35]};
    // The cost is checked before anything is derived, so a damaged header with a huge N is refused
    // instead of costing memory and time.
    if (!ScryptParamsAcceptable(header.scrypt)) return std::nullopt;
    std::memcpy(header.salt.data(), bytes + 40, 16);
    std::memcpy(header.folderValue.data(), bytes + 56, 16);
    std::memcpy(header.keyCheck.data(), bytes + 72, 16);
    return header;
}

NameHeader2Bytes SerializeNameHeader2(const NameHeader2& header) {
    // Zero-initialised, so bytes 37 to 39 stay zero as ParseNameHeader2 requires, and a serialised
    // header parses back.
    NameHeader2Bytes bytes{};
    std::memcpy(bytes.data(), kNameHeader2Magic.data(), 16);
    std::memcpy(bytes.data() + 16, header.identifier.data(), 16);
    bytes[32] = kKdfScrypt;
    bytes[33] = header.scrypt.log2N;
    bytes[34] = header.scrypt.r;
    bytes[35] = header.scrypt.p;
    bytes[36] = kCipherAesSiv;
    std::memcpy(bytes.data() + 40, header.salt.data(), 16);
    std::memcpy(bytes.data() + 56, header.folderValue.data(), 16);
    std::memcpy(bytes.data() + 72, header.keyCheck.data(), 16);
    return bytes;
}

bool ComputeNameKeyCheck(const Key256& jobKey, const FolderValue& folderValue, KeyCheck* check) {
    return HkdfSha256(jobKey.data(), jobKey.size(), folderValue.data(), folderValue.size(),
                      kKeyCheckInfo, check->data(), check->size());
}

bool NameKeyCheckMatches(const Key256& jobKey, const NameHeader2& header) {
    KeyCheck check;
    return ComputeNameKeyCheck(jobKey, header.folderValue, &check) &&
           CRYPTO_memcmp(check.data(), header.keyCheck.data(), check.size()) == 0;
}

std::optional<CSivNameCipher> OpenNameHeader2(const NameHeader2& header, std::string_view password,
                                              CDerivedKeyCache& keys, bool* wrongPassword) {
    *wrongPassword = false;
    Key256 jobKey;
    // A failed derivation returns here with *wrongPassword still false, which tells callers apart
    // from a key-check mismatch.
    if (!keys.Get(password, header.salt, header.scrypt, &jobKey)) return std::nullopt;
    std::optional<CSivNameCipher> cipher;
    if (NameKeyCheckMatches(jobKey, header))
        cipher = CSivNameCipher::FromJobKey(jobKey, header.folderValue);
    else
        *wrongPassword = true;
    // Only this local copy of the job key is wiped; the cipher has already been built from it.
    WipeSecret(jobKey.data(), jobKey.size());
    return cipher;
}

}  // namespace kv
