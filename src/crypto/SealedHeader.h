#pragma once
// CSealedHeader is the 88-byte header of the authenticated encrypted-file
// format, and the per-file keys that follow from it:
//
//   off size
//     0  16  magic (the older format's, ending "AES2" instead of "AES1")
//    16  16  identifier field (as in the older format)
//    32   1  key derivation: 1 = scrypt
//    33   3  scrypt log2 N, r, p
//    36   1  cipher: 1 = AES-256-GCM
//    37   1  chunk size as a power of two: 16 (64 KiB)
//    38   2  zero
//    40  16  salt of the job run that wrote the file
//    56  16  file nonce, random per file
//    72  16  key check
//    88      chunks: up to 65,536 enciphered bytes, then their 16-byte tag
//
// The whole header is the associated data of every chunk, so no header
// byte can change unnoticed. From the run's key (scrypt of the password and
// salt), HKDF-SHA256 with the file nonce as salt gives 48 bytes: the file's
// content key, then the key check, which tells a wrong password apart from
// damage before a chunk is opened.
// A plain value; not thread-safe, but nothing is shared.

#include <array>
#include <cstdint>
#include <string>

#include "crypto/AesCtr.h"
#include "crypto/KeyDerivation.h"

namespace kv {

inline constexpr uint32_t kSealedHeaderSize = 88;
inline constexpr uint32_t kSealedChunkSize = 65536;
inline constexpr uint32_t kSealedTagSize = 16;
inline constexpr AesBlock kSealedMagic = {0x21, 0x51, 0x48, 0x3A, 0x8B, 0x1C, 0x37, 0xF6,
                                          0x8E, 0xE7, 0xBF, 0xFE, 0x41, 0x45, 0x53, 0x32};

using FileNonce = std::array<uint8_t, 16>;

class CSealedHeader {
  public:
    // What Parse found; anything but kOk leaves the file alone.
    enum class ParseResult {
        kOk,
        kNotSealed,        // no magic
        kUnknownSettings,  // key derivation, cipher, chunk size or reserved bytes unknown
        kRefusedCost,      // a key derivation dearer than a reader agrees to run
    };

    AesBlock identifier{};
    ScryptParams cost = kDefaultScrypt;
    Salt128 salt{};
    FileNonce nonce{};
    AesBlock keyCheck{};

    void Serialize(uint8_t out[kSealedHeaderSize]) const;
    ParseResult Parse(const uint8_t in[kSealedHeaderSize]);

    // The content key and key check of the file with this nonce, written
    // under the run key runKey. False when the library fails.
    static bool FileKeys(const Key256& runKey, const FileNonce& nonce, Key256* contentKey,
                         AesBlock* keyCheck);
    // Whether check equals the header's key check (in constant time).
    bool KeyCheckMatches(const AesBlock& check) const;

    // Size of the encrypted file of plainSize bytes: header, bytes, and one
    // tag per chunk (an empty file has one empty chunk).
    static uint64_t SealedSize(uint64_t plainSize);
};

}  // namespace kv
