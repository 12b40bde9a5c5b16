#pragma once
// CSivNameCipher encrypts and decrypts the names of one folder in the
// authenticated name format: AES-256-SIV of the plain name's UTF-8 bytes,
// with the folder's random value as associated data, written as "[X]" and
// the Base64 text ("-" for "/", no "=") of the 16-byte synthetic IV (the
// tag) followed by the ciphertext. SIV is deterministic, so the same name
// under the same folder header always gives the same encrypted name (a name
// job can find it again), yet names that share a beginning share nothing
// after "[X]", equal names in two folders differ, and a name changed on disk
// fails authentication instead of decrypting to other text.
//
// Immutable after construction: one cipher may be used from several threads.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/KeyDerivation.h"

namespace kv {

using FolderValue = std::array<uint8_t, 16>;
// AES-256-SIV takes two 256-bit keys: one for S2V (the tag), one for CTR.
using SivKey = std::array<uint8_t, 64>;

class CSivNameCipher {
  public:
    // What Open found in an encrypted name.
    enum class Opened {
        kPlain,    // authenticated: *plain is the name it was made from
        kDamaged,  // decodes, but fails authentication: altered, or another folder's
        kNotOurs,  // no "[X]" prefix, or no text that could be a sealed name
    };

    // The cipher of the names governed by a header with folderValue, under
    // the job key the header was made with. nullopt when the name key
    // cannot be derived.
    static std::optional<CSivNameCipher> FromJobKey(const Key256& jobKey,
                                                    const FolderValue& folderValue);
    CSivNameCipher(const CSivNameCipher& other) = default;
    CSivNameCipher& operator=(const CSivNameCipher& other) = default;
    ~CSivNameCipher();

    // "[X]" + the sealed text of plain; nullopt when plain is empty, already
    // begins with "[X]", or the cipher fails.
    std::optional<std::string> Seal(std::string_view plain) const;
    // Opens "[X]<text>". kPlain only when the text authenticates and is the
    // exact text Seal gives for the result (no second spelling of one name
    // is accepted) and the result is a plain file name.
    Opened Open(std::string_view name, std::string* plain) const;

    const FolderValue& Value() const { return folderValue_; }

  private:
    CSivNameCipher() = default;

    SivKey nameKey_{};
    FolderValue folderValue_{};
};

}  // namespace kv
