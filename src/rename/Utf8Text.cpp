#include "rename/Utf8Text.h"

#include <cstdint>

#include "rename/UnicodeChar.h"

namespace kv {

namespace {

// Decodes one UTF-8 sequence at s[i]; on success stores the code point and
// its length. Rejects truncated, overlong and surrogate sequences and values
// above U+10FFFF.
bool DecodeOne(std::string_view s, size_t i, char32_t* cp, size_t* length) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = byte(i);
    size_t n;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        *cp = lead;
        *length = 1;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
        const uint8_t next = byte(i + k);
        if ((next & 0xC0) != 0x80) return false;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *cp = value;
    *length = n;
    return true;
}

// Calls visit(character, byte offset) for every character of text.
template <typename Visit>
void ForEachChar(std::string_view text, Visit visit) {
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        size_t length;
        if (!DecodeOne(text, i, &cp, &length)) {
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
    offsets_.push_back(text.size());
}

std::string_view CUtf8Text::Slice(size_t start, size_t length) const {
    const size_t n = chars_.size();
    if (start >= n) return {};
    const size_t end = length < n - start ? start + length : n;
    return std::string_view(bytes_).substr(offsets_[start], offsets_[end] - offsets_[start]);
}

std::u32string CUtf8Text::Decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    ForEachChar(text, [&](char32_t c, size_t) { out.push_back(c); });
    return out;
}

std::string CUtf8Text::ToUpper(std::string_view text) {
    return Convert(text, [](char32_t c) { return CUnicodeChar::ToUpper(c); });
}

std::string CUtf8Text::ToLower(std::string_view text) {
    return Convert(text, [](char32_t c) { return CUnicodeChar::ToLower(c); });
}

void CUtf8Text::Append(char32_t c, std::string* out) {
    if (c >= kInvalidByteBase) {
        out->push_back(static_cast<char>(c - kInvalidByteBase));
    } else if (c < 0x80) {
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
