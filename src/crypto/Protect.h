#pragma once
// Protection of passwords kept at rest (the job catalogue, the saved
// passwords of the settings): the UTF-8 text is encrypted with single DES in
// CBC mode, zero IV and PKCS#5 padding, keyed with the first 8 bytes of the
// MD5 digest of the secret's UTF-16LE code units, and written as Base64 with
// "=" padding. The secrets are built into the program, so this only keeps
// passwords out of plain sight; the files holding them are private to the
// user as well. Values protected by any other implementation of the same
// transform read back. Stateless; thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The built-in secrets: the job password in the job catalogue, and each
// saved password of the settings.
inline constexpr std::string_view kJobPasswordSecret = "Tq4mR8zW1xNc5";
inline constexpr std::string_view kSavedPasswordSecret = "Hv7pL2kQ9sD";

// The protected form of `plain` (UTF-8). An empty text gives one block of
// padding (12 characters). Fails (nullopt) when the secret or the text is
// not valid UTF-8 or the text holds a NUL character, since Unprotect could
// not give such a text back, or when the cipher is unavailable.
std::optional<std::string> Protect(std::string_view plain, std::string_view secret);

// True when Protect takes the text: valid UTF-8 without a NUL character.
// A password that fails this cannot be kept in the job list, so it is to be
// refused where it is entered.
bool IsProtectable(std::string_view plain);

// The text back from its protected form. Characters outside the Base64
// alphabet are skipped and decoding stops at the first "=". Fails (nullopt)
// for an empty text, a decoded length that is not a positive multiple of 8,
// bad padding (which is how a wrong secret shows) or a plaintext that is not
// valid UTF-8. The result ends at the first NUL character of the plaintext.
std::optional<std::string> Unprotect(std::string_view text, std::string_view secret);

}  // namespace kv
