/*
 * Decodes UTF-8 text into code points that remember their byte offsets, and converts case one code
 * point at a time. ForEachChar is the one decoding loop used by every caller. When CUtf8::DecodeAt
 * returns length 0, the byte becomes kInvalidByteBase + byte and the loop moves on by one byte.
 * Append turns such a value back into the same raw byte, so Convert leaves those bytes in the
 * output. The constructor records one offset per character plus a final one, which is what Slice
 * needs to turn character indexes into byte ranges.
 */
#include "rename/Utf8Text.h"

#include <cstdint>

#include "rename/UnicodeChar.h"
#include "text/Utf8.h"

namespace kv {

namespace {

// Calls visit(character, byte offset) for every character of text.
template <typename Visit>
void ForEachChar(std::string_view text, Visit visit) {
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        size_t length = CUtf8::DecodeAt(text, i, &cp);
        if (length == 0) {
            // The cast to uint8_t keeps the byte in 0..255 even where char is signed, so byte 0xFF
            // gives kInvalidByteBase + 255 and not kInvalidByteBase - 1.
            cp = CUtf8Text::kInvalidByteBase + static_cast<uint8_t>(text[i]);
            length = 1;
        }
        visit(cp, i);
        i += length;
    }
}

template <typename Map>
std::string Convert(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    ForEachChar(text, [&](char32_t c, size_t) { CUtf8Text::Append(map(c), &out); });
    return out;
}

}  // namespace

CUtf8Text::CUtf8Text(std::string_view text) : bytes_(text) {
    chars_.reserve(text.size());
    offsets_.reserve(text.size() + 1);
    ForEachChar(text, [&](char32_t c, size_t offset) {
        chars_.push_back(c);
        offsets_.push_back(offset);
    });
    // This extra offset makes offsets_[Length()] the byte size, so Slice can read offsets_[end]
    // when the cut reaches the last character.
    offsets_.push_back(text.size());
}

std::string_view CUtf8Text::Slice(size_t start, size_t length) const {
    const size_t n = chars_.size();
    if (start >= n) return {};
    // Comparing length with n - start avoids the overflow that start + length could cause. For
    // example, with n = 5, start = 3 and length = 10, end is 5.
    const size_t end = length < n - start ? start + length : n;
    return std::string_view(bytes_).substr(offsets_[start], offsets_[end] - offsets_[start]);
}

std::u32string CUtf8Text::Decode(std::string_view text) {
    return CUtf8::Decode(text);
}

std::string CUtf8Text::ToUpper(std::string_view text) {
    return Convert(text, [](char32_t c) { return CUnicodeChar::ToUpper(c); });
}

std::string CUtf8Text::ToLower(std::string_view text) {
    return Convert(text, [](char32_t c) { return CUnicodeChar::ToLower(c); });
}

void CUtf8Text::Append(char32_t c, std::string* out) {
    // Values at or above the base can only come from undecodable bytes, so subtracting the base
    // gives back the original byte.
    if (c >= kInvalidByteBase) {
        out->push_back(static_cast<char>(c - kInvalidByteBase));
    } else {
        CUtf8::Append(c, out);
    }
}

}  // namespace kv
