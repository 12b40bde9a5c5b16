#include "text/NaturalOrder.h"

#include <cstdint>

#include "text/Utf8.h"

namespace kv {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The code point at s[*i], advancing *i past it; a byte that starts no
// well-formed sequence stands for itself, above every code point.
uint32_t NextCodePoint(std::string_view s, size_t* i) {
    char32_t c = 0;
    const size_t length = CUtf8::DecodeAt(s, *i, &c);
    if (length == 0) {
        c = CUtf8::kInvalidByteBase + static_cast<unsigned char>(s[*i]);
        *i += 1;
        return c;
    }
    *i += length;
    return c;
}

// Capital letters as small ones, for the scripts whose names people sort
// most often; a fixed table, so that no locale changes the order.
uint32_t FoldCase(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32;  // Latin-1, but for the sign ×
    if (c >= 0x100 && c <= 0x137) return c | 1;    // Latin Extended-A pairs
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

int CompareNaturally(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = IsDigit(a[i]);
        const bool digitB = IsDigit(b[j]);
        if (digitA && digitB) {
            // Two numbers: by value, whatever their leading zeros.
            size_t endA = i, endB = j;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            size_t startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const size_t lengthA = endA - startA, lengthB = endB - startB;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            const int c = a.substr(startA, lengthA).compare(b.substr(startB, lengthB));
            if (c != 0) return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        if (digitA != digitB) return digitA ? -1 : 1;
        const auto byteA = static_cast<unsigned char>(a[i]);
        const auto byteB = static_cast<unsigned char>(b[j]);
        if ((byteA | byteB) < 0x80) {
            // Most names are ASCII: folded in place, without decoding.
            const unsigned x = byteA >= 'A' && byteA <= 'Z' ? byteA + 32u : byteA;
            const unsigned y = byteB >= 'A' && byteB <= 'Z' ? byteB + 32u : byteB;
            if (x != y) return x < y ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        const uint32_t x = FoldCase(NextCodePoint(a, &i));
        const uint32_t y = FoldCase(NextCodePoint(b, &j));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string NaturalKey(std::string_view name) {
    // A number is 0x00 (below every character, so it comes first), its
    // length without leading zeros in four bytes, then its digits; a
    // character is its folded code point in UTF-8, which keeps the order of
    // code points; a byte that does not decode is 0xF8 and itself, above
    // every UTF-8 lead byte.
    std::string key;
    key.reserve(name.size() + 8);
    size_t i = 0;
    while (i < name.size()) {
        if (IsDigit(name[i])) {
            size_t end = i;
            while (end < name.size() && IsDigit(name[end])) ++end;
            size_t start = i;
            while (start + 1 < end && name[start] == '0') ++start;
            const size_t length = end - start;
            key.push_back('\0');
            for (int shift = 24; shift >= 0; shift -= 8)
                key.push_back(static_cast<char>((length >> shift) & 0xFF));
            key.append(name.substr(start, length));
            i = end;
            continue;
        }
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x80) {
            key.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
            ++i;
            continue;
        }
        const uint32_t c = FoldCase(NextCodePoint(name, &i));
        if (c >= CUtf8::kInvalidByteBase) {
            key.push_back(static_cast<char>(0xF8));
            key.push_back(static_cast<char>(c - CUtf8::kInvalidByteBase));
        } else if (c < 0x800) {
            key.push_back(static_cast<char>(0xC0 | (c >> 6)));
            key.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            key.push_back(static_cast<char>(0xE0 | (c >> 12)));
            key.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            key.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            key.push_back(static_cast<char>(0xF0 | (c >> 18)));
            key.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            key.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            key.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return key;
}

}  // namespace kv
