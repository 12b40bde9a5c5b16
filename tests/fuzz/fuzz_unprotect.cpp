// Unprotect of arbitrary text under both built-in secrets: it never fails
// badly, and a text it accepts is valid UTF-8 without NUL that protects and
// unprotects to itself. Protect of the raw input round-trips whenever the
// input is protectable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "crypto/Protect.h"
#include "rename/Utf8Text.h"

namespace {

bool IsValidUtf8(std::string_view text) {
    for (char32_t c : kv::CUtf8Text::Decode(text)) {
        if (c >= kv::CUtf8Text::kInvalidByteBase) return false;
    }
    return true;
}

void RoundTrip(std::string_view input, std::string_view secret) {
    if (const std::optional<std::string> plain = kv::Unprotect(input, secret)) {
        kv::fuzz::Check(IsValidUtf8(*plain), "unprotected text is not UTF-8", *plain);
        kv::fuzz::Check(plain->find('\0') == std::string::npos, "unprotected text holds a NUL");
        const std::optional<std::string> again = kv::Protect(*plain, secret);
        kv::fuzz::Check(again.has_value(), "an unprotected text cannot be protected", *plain);
        kv::fuzz::Check(kv::Unprotect(*again, secret) == plain, "protect did not round-trip");
    }
    const std::optional<std::string> protectedInput = kv::Protect(input, secret);
    kv::fuzz::Check(protectedInput.has_value() == kv::IsProtectable(input),
                    "Protect and IsProtectable disagree");
    if (protectedInput) {
        kv::fuzz::Check(kv::Unprotect(*protectedInput, secret) == std::string(input),
                        "Unprotect(Protect(input)) differs from input");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = kv::fuzz::AsText(data, size);
    RoundTrip(input, kv::kJobPasswordSecret);
    RoundTrip(input, kv::kSavedPasswordSecret);
    return 0;
}
