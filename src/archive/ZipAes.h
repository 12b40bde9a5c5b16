#pragma once
// CZipAes is the WinZip AES encryption of one zip entry (AE-1 and AE-2): keys
// from PBKDF2-HMAC-SHA1 over the password and the entry's salt (1000
// iterations) give an AES key, an HMAC-SHA1 key and a 2-byte password
// verifier; the entry's data is AES in counter mode with WinZip's counter (a
// little-endian block number starting at 1), and the first 10 bytes of the
// HMAC-SHA1 of the encrypted data close the entry. The stored entry is the
// salt, the verifier, the encrypted data, then those 10 bytes.
//
// The entry's extra field 0x9901 (ZipAesField) names the AE version, the key
// strength (1, 2, 3: AES-128, -192, -256) and the real compression method.
//
// All cryptography is OpenSSL's (EVP); the counter blocks are made here and
// encrypted in batches with AES-ECB, since OpenSSL's own counter mode counts
// big-endian.
//
// Not thread-safe: one object per entry, used by one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The body of a 0x9901 extra field.
struct ZipAesField {
    uint16_t version = 2;  // 1: AE-1 (the CRC is kept), 2: AE-2 (CRC field 0)
    uint8_t strength = 3;  // 1, 2, 3: AES-128, AES-192, AES-256
    uint16_t method = 8;   // the compression method of the data under the encryption
};

class CZipAes {
  public:
    static constexpr uint16_t kExtraId = 0x9901;
    static constexpr size_t kExtraBodySize = 7;
    static constexpr uint16_t kMethod = 99;
    // The "version needed to extract" of an AES entry.
    static constexpr uint16_t kVersionNeeded = 51;
    static constexpr size_t kVerifierSize = 2;
    static constexpr size_t kMacSize = 10;
    static constexpr size_t kMaxSaltSize = 16;

    CZipAes();
    ~CZipAes();
    CZipAes(const CZipAes&) = delete;
    CZipAes& operator=(const CZipAes&) = delete;

    // The salt size for a key strength (8, 12, 16), or 0 for another value.
    static size_t SaltSize(uint8_t strength);
    // Bytes an entry stores besides its data: salt, verifier and MAC.
    static size_t Overhead(uint8_t strength) {
        return SaltSize(strength) + kVerifierSize + kMacSize;
    }

    // Parses a 0x9901 body. False with *why set when it is not 7 bytes, its
    // version is not 1 or 2, its vendor is not "AE" or its strength is not
    // 1..3 (the method is left to the caller).
    static bool ParseField(std::string_view body, ZipAesField* field, std::string* why);
    // The whole extra field (id, length, body) for field.
    static std::string MakeField(const ZipAesField& field);

    // Derives the keys for an entry of the given strength from the password
    // and the salt (SaltSize(strength) bytes) and writes the password
    // verifier. False when the strength is invalid or OpenSSL fails.
    bool Start(std::string_view password, uint8_t strength, const uint8_t* salt,
               uint8_t verifier[kVerifierSize]);

    // Encrypts data in place and adds the result to the MAC.
    bool Encrypt(uint8_t* data, size_t size);
    // Adds data to the MAC and decrypts it in place.
    bool Decrypt(uint8_t* data, size_t size);
    // The MAC of all the encrypted data so far.
    bool Finish(uint8_t mac[kMacSize]);

  private:
    bool Crypt(uint8_t* data, size_t size);
    bool Refill();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kv
