#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding) for the protected
// passwords and the encrypted file names. Decoding is deliberately lenient:
// it skips every character outside the alphabet, stops at the first "=" (or
// a NUL byte) and keeps only whole bytes, so a text whose padding was cut off
// decodes to the same bytes. Stateless; thread-safe.

#include <string>
#include <string_view>

namespace kv {

// 4 characters per started group of 3 bytes, padded with "=".
std::string Base64Encode(std::string_view bytes);

// Every alphabet character adds 6 bits and every completed 8 bits give one
// byte; bits left over at the end (fewer than 8) are dropped. Never fails:
// a text without alphabet characters decodes to no bytes.
std::string Base64Decode(std::string_view text);

}  // namespace kv
