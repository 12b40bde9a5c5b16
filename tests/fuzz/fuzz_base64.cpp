// Base64 decoding of arbitrary text: never fails, keeps only whole bytes,
// and what it decodes encodes to a text that decodes to the same bytes.
// Encoding the raw input and decoding it gives the input back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "crypto/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = kv::fuzz::AsText(data, size);

    const std::string decoded = kv::Base64Decode(input);
    size_t alphabet = 0;
    for (char c : input) {
        if (c == '=' || c == '\0') break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '+' || c == '/')
            ++alphabet;
    }
    kv::fuzz::Check(decoded.size() == alphabet * 6 / 8, "decoded length is not the whole bytes");
    const std::string encoded = kv::Base64Encode(decoded);
    kv::fuzz::Check(encoded.size() == (decoded.size() + 2) / 3 * 4, "encoded length");
    kv::fuzz::Check(kv::Base64Decode(encoded) == decoded, "decode(encode(decoded)) differs");

    const std::string raw = kv::Base64Encode(input);
    kv::fuzz::Check(kv::Base64Decode(raw) == input, "decode(encode(input)) differs");
    return 0;
}
