#pragma once
// The folder header of the authenticated name format, the 88 bytes of a
// folder's "[X].meta":
//
//   offset size  field
//        0   16  magic 21 51 48 3A 8B 1C 37 F6 8E E7 BF FE 4E 41 4D 32
//                (the older header's first 12 bytes, then "NAM2")
//       16   16  identifier field (as in the older header)
//       32    1  key derivation: 1 = scrypt
//       33    3  scrypt log2 N, r, p
//       36    1  name cipher: 1 = AES-256-SIV
//       37    3  zero
//       40   16  salt of the password's key
//       56   16  folder value: random, the associated data of every name
//                the header governs
//       72   16  key check: HKDF-SHA256(job key, salt = folder value,
//                info "Kestrovane v2 names check")
//
// An older build reads the first 80 bytes, finds that its check block does
// not verify, and takes the folder for another password's: it refuses
// cleanly instead of renaming names it cannot read.
//
// Plain data and free functions; thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "crypto/KeyDerivation.h"
#include "crypto/SivNameCipher.h"

namespace kv {

inline constexpr size_t kNameHeader2Size = 88;
inline constexpr std::array<uint8_t, 16> kNameHeader2Magic = {
    0x21, 0x51, 0x48, 0x3A, 0x8B, 0x1C, 0x37, 0xF6, 0x8E, 0xE7, 0xBF, 0xFE, 0x4E, 0x41, 0x4D, 0x32};

using NameHeader2Bytes = std::array<uint8_t, kNameHeader2Size>;
using KeyCheck = std::array<uint8_t, 16>;

struct NameHeader2 {
    std::array<uint8_t, 16> identifier{};
    ScryptParams scrypt = kDefaultScrypt;
    Salt128 salt{};
    FolderValue folderValue{};
    KeyCheck keyCheck{};
};

// Whether bytes begin with the format-2 magic (whatever follows).
bool HasNameHeader2Magic(const uint8_t* bytes, size_t size);
// The header in bytes[0, 88); nullopt when the magic, an algorithm id or
// the reserved bytes are wrong, or the scrypt cost is more than a reader
// agrees to spend (a damaged header must not cost gigabytes).
std::optional<NameHeader2> ParseNameHeader2(const uint8_t* bytes, size_t size);
NameHeader2Bytes SerializeNameHeader2(const NameHeader2& header);

// The key check of a header with folderValue under jobKey. False when the
// library fails.
bool ComputeNameKeyCheck(const Key256& jobKey, const FolderValue& folderValue, KeyCheck* check);
// Whether jobKey is the key the header was made with, compared in constant
// time.
bool NameKeyCheckMatches(const Key256& jobKey, const NameHeader2& header);

// The cipher of the names the header governs, under password: the job key
// comes from keys (derived at most once per password, salt and cost).
// nullopt with *wrongPassword set when the key check does not match;
// nullopt with it clear when the key cannot be derived.
std::optional<CSivNameCipher> OpenNameHeader2(const NameHeader2& header, std::string_view password,
                                              CDerivedKeyCache& keys, bool* wrongPassword);

}  // namespace kv
