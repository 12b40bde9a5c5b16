// The one UTF-8 decoder: which byte sequences are well-formed, what a walk
// over a text with invalid bytes yields, and the round trip of Append.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text/Utf8.h"

namespace kv {
namespace {

using namespace std::string_view_literals;

// One sequence at the start of a text: its length (0 when it is not
// well-formed) and code point.
struct SequenceCase {
    std::string_view bytes;
    size_t length;
    char32_t codePoint;
};

TEST(Utf8, DecodeAtAcceptsOnlyShortestFormsOfScalarValues) {
    const SequenceCase cases[] = {
        {"A"sv, 1, U'A'},
        {"\0"sv, 1, 0},
        {"\x7F"sv, 1, 0x7F},
        {"\xC2\x80"sv, 2, 0x80},  // first two-byte value
        {"\xDF\xBF"sv, 2, 0x7FF},
        {"\xE0\xA0\x80"sv, 3, 0x800},   // first three-byte value
        {"\xED\x9F\xBF"sv, 3, 0xD7FF},  // last before the surrogates
        {"\xEE\x80\x80"sv, 3, 0xE000},  // first after them
        {"\xEF\xBF\xBF"sv, 3, 0xFFFF},
        {"\xF0\x90\x80\x80"sv, 4, 0x10000},  // first four-byte value
        {"\xF4\x8F\xBF\xBF"sv, 4, 0x10FFFF},
        {"\xC0\x80"sv, 0, 0},          // overlong NUL
        {"\xC1\xBF"sv, 0, 0},          // overlong two-byte form
        {"\xE0\x9F\xBF"sv, 0, 0},      // overlong three-byte form
        {"\xF0\x8F\xBF\xBF"sv, 0, 0},  // overlong four-byte form
        {"\xED\xA0\x80"sv, 0, 0},      // high surrogate
        {"\xED\xBF\xBF"sv, 0, 0},      // low surrogate
        {"\xF4\x90\x80\x80"sv, 0, 0},  // above U+10FFFF
        {"\xF5\x80\x80\x80"sv, 0, 0},  // lead byte past F4
        {"\xFF"sv, 0, 0},
        {"\x80"sv, 0, 0},          // stray continuation byte
        {"\xE2\x82"sv, 0, 0},      // cut short by the end
        {"\xE2\x41\x82"sv, 0, 0},  // cut short by another character
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        char32_t codePoint = 0xDEAD;
        EXPECT_EQ(CUtf8::DecodeAt(c.bytes, 0, &codePoint), c.length);
        if (c.length > 0) {
            EXPECT_EQ(codePoint, c.codePoint);
        }
        EXPECT_EQ(CUtf8::IsValid(c.bytes), c.length == c.bytes.size());
    }
}

// A whole text: after an invalid byte the walk goes on at the next byte, so
// a bad lead byte never swallows the good characters behind it.
struct TextCase {
    std::string_view bytes;
    bool valid;
    std::string_view replaced;  // with U+FFFD for every invalid byte
    std::u32string decoded;
};

TEST(Utf8, TextWithInvalidBytesIsWalkedByteByByte) {
    constexpr char32_t kBad = CUtf8::kInvalidByteBase;
    const TextCase cases[] = {
        {""sv, true, ""sv, U""},
        {"caf\xC3\xA9"sv, true, "caf\xC3\xA9"sv, U"caf\u00E9"},
        {"\xF0\x9F\x98\x80x"sv, true, "\xF0\x9F\x98\x80x"sv, U"\U0001F600x"},
        {"a\xFF"
         "b"sv,
         false,
         "a\xEF\xBF\xBD"
         "b"sv,
         {U'a', kBad + 0xFF, U'b'}},
        {"\xE2\x82z"sv, false, "\xEF\xBF\xBD\xEF\xBF\xBDz"sv, {kBad + 0xE2, kBad + 0x82, U'z'}},
        {"\xED\xA0\x80"sv,
         false,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv,
         {kBad + 0xED, kBad + 0xA0, kBad + 0x80}},
        {"\xC3\xA9\xC3"sv, false, "\xC3\xA9\xEF\xBF\xBD"sv, {0xE9, kBad + 0xC3}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(CUtf8::IsValid(c.bytes), c.valid);
        EXPECT_EQ(CUtf8::Replaced(c.bytes), c.replaced);
        EXPECT_EQ(CUtf8::Decode(c.bytes), c.decoded);
    }
}

TEST(Utf8, AppendWritesWhatDecodeAtReadsBack) {
    for (char32_t c :
         {U'\0', U'A', char32_t(0x7F), char32_t(0x80), char32_t(0x7FF), char32_t(0x800),
          char32_t(0xFFFD), char32_t(0xFFFF), char32_t(0x10000), char32_t(0x10FFFF)}) {
        std::string bytes;
        CUtf8::Append(c, &bytes);
        char32_t back = 0;
        EXPECT_EQ(CUtf8::DecodeAt(bytes, 0, &back), bytes.size()) << uint32_t(c);
        EXPECT_EQ(back, c);
    }
    // A lone surrogate keeps its three-byte pattern, which the decoder then
    // refuses: callers that carry one on get their value back byte for byte.
    std::string surrogate;
    CUtf8::Append(0xDC80, &surrogate);
    EXPECT_EQ(surrogate, "\xED\xB2\x80");
    EXPECT_FALSE(CUtf8::IsValid(surrogate));
}

}  // namespace
}  // namespace kv
