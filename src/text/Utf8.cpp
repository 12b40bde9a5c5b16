/*
 * Implements the decoder. DecodeAt checks one sequence and reports its length. Decode, IsValid and
 * Replaced walk a text with it, each treating a zero length as one bad byte and going on at the
 * next. Append is the encoder and checks nothing.
 */
#include "text/Utf8.h"

#include <cstdint>

namespace kv {

size_t CUtf8::DecodeAt(std::string_view text, size_t pos, char32_t* codePoint) {
    // Bytes are read unsigned so that the range tests below hold for bytes from 0x80 up.
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(pos);
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    size_t length;
    char32_t value;
    char32_t minimum;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms; leads from
    // 0xF5 up would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // pos is below text.size() by contract, so this difference cannot wrap; a sequence cut off by
    // the end of text is rejected.
    if (text.size() - pos < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t next = byte(pos + k);
        if ((next & 0xC0) != 0x80) return 0;
        // For é, bytes C3 A9: value starts at 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    // The lead byte ranges above already exclude most overlong forms and
    // values past U+10FFFF; the ones left show only in the decoded value.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codePoint = value;
    return length;
}

std::u32string CUtf8::Decode(std::string_view text) {
    std::u32string out;
    // At most one code point comes from each byte, so this reserve is never exceeded.
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t codePoint;
        const size_t length = DecodeAt(text, pos, &codePoint);
        if (length == 0) {
            out.push_back(kInvalidByteBase + static_cast<uint8_t>(text[pos]));
            ++pos;
        } else {
            out.push_back(codePoint);
            pos += length;
        }
    }
    return out;
}

bool CUtf8::IsValid(std::string_view text) {
    char32_t codePoint;
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = DecodeAt(text, pos, &codePoint);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string CUtf8::Replaced(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    char32_t codePoint;
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = DecodeAt(text, pos, &codePoint);
        if (length == 0) {
            // Each bad byte gets its own U+FFFD, so a text ending in the truncated sequence E2 82
            // gets two of them.
            out += "\xEF\xBF\xBD";
            ++pos;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

void CUtf8::Append(char32_t codePoint, std::string* out) {
    const char32_t c = codePoint;
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace kv
