#pragma once
// CUtf8 holds the one UTF-8 decoder and validator of the program. Linux
// names are bytes, so every caller that shows, counts or converts text needs
// to tell well-formed sequences from stray bytes the same way: a sequence is
// well-formed only as the shortest form of a scalar value, so overlong forms,
// surrogates (U+D800..U+DFFF), values above U+10FFFF, truncated sequences and
// stray continuation bytes are all rejected. A caller that walks a text
// treats a rejected position as one invalid byte and goes on at the next.
//
// Thread-safety: stateless; every function is pure and may be called from
// any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

class CUtf8 {
  public:
    // Decode codes a byte that starts no well-formed sequence as this value
    // plus the byte: outside the Unicode range, so it is never a letter or a
    // digit and only equals the same byte.
    static constexpr char32_t kInvalidByteBase = 0x110000;

    // The length (1 to 4) of the well-formed sequence that starts at
    // text[pos], storing its code point in *codePoint; 0 when the bytes there
    // are not one (then *codePoint is left alone). pos must be below
    // text.size().
    static size_t DecodeAt(std::string_view text, size_t pos, char32_t* codePoint);

    // The code points of text, each invalid byte as kInvalidByteBase + byte.
    static std::u32string Decode(std::string_view text);

    // True when the whole text is well-formed.
    static bool IsValid(std::string_view text);

    // text with every byte that is not part of a well-formed sequence
    // replaced by U+FFFD, for people to read.
    static std::string Replaced(std::string_view text);

    // Appends the UTF-8 form of codePoint (at most U+10FFFF) to out. Lone
    // surrogates are written in the same three-byte pattern as other values
    // of their range, so that code which carries them on can round-trip them.
    static void Append(char32_t codePoint, std::string* out);
};

}  // namespace kv
