#pragma once
// CUtf8Text is a UTF-8 name decoded into code points, for rules that count,
// compare and cut characters rather than bytes. Every character keeps the
// byte offset where it starts, so a run of characters cuts back into the
// original bytes exactly, never inside a multi-byte sequence.
//
// A byte that does not start a valid UTF-8 sequence (truncated, overlong,
// surrogate, above U+10FFFF, stray continuation byte) counts as one character
// of its own, coded as kInvalidByteBase + byte: outside the Unicode range, so
// it is never a letter or a digit and only equals the same byte.
//
// Thread-safety: immutable after construction; the static functions are
// pure. Safe to share between threads.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/Utf8.h"

namespace kv {

class CUtf8Text {
  public:
    static constexpr char32_t kInvalidByteBase = CUtf8::kInvalidByteBase;

    CUtf8Text() = default;
    explicit CUtf8Text(std::string_view text);

    // Number of characters.
    size_t Length() const { return chars_.size(); }
    char32_t At(size_t index) const { return chars_[index]; }
    const std::u32string& Chars() const { return chars_; }
    const std::string& Bytes() const { return bytes_; }

    // The bytes of `length` characters from character `start`, cut at the end
    // of the text (empty when start is not below Length()).
    std::string_view Slice(size_t start, size_t length) const;

    // Decodes text; invalid bytes become kInvalidByteBase + byte.
    static std::u32string Decode(std::string_view text);

    // Case conversion per code point with the simple Unicode mappings; bytes
    // outside valid sequences are copied unchanged.
    static std::string ToUpper(std::string_view text);
    static std::string ToLower(std::string_view text);

    // Appends the UTF-8 form of c (or the raw byte of an invalid-byte
    // character) to out.
    static void Append(char32_t c, std::string* out);

  private:
    std::string bytes_;
    std::u32string chars_;
    std::vector<size_t> offsets_;  // byte offset of every character, then the size
};

}  // namespace kv
