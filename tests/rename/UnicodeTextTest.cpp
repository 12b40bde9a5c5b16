/*
 * Tests CUnicodeChar's per-code-point classification and case mapping, and CUtf8Text's decoding,
 * case conversion, counting and slicing of UTF-8 strings. A byte outside a valid sequence is
 * represented as CUtf8Text::kInvalidByteBase plus the byte value. The tests expect such a value to
 * be neither letter nor digit and to map to itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "rename/UnicodeChar.h"
#include "rename/Utf8Text.h"

namespace kv {
namespace {

// Letters here include combining marks and letter numbers such as Ⅻ, while decimal digits of any
// script count only as digits. ToUpper and ToLower map one code point to one, so ß keeps itself
// and title-case ǅ maps both ways.
TEST(UnicodeCharTest, ClassifiesAndMapsCodePoints) {
    struct Case {
        char32_t c;
        bool letter;
        bool digit;
        char32_t upper;
        char32_t lower;
    };
    // This is the value decoding gives for a stray 0xFF byte, and it must fall outside every
    // letter, digit and case pair.
    const char32_t kInvalidFF = CUtf8Text::kInvalidByteBase + 0xFF;
    const Case cases[] = {
        // ASCII.
        {U'a', true, false, U'A', U'a'},
        {U'Z', true, false, U'Z', U'z'},
        {U'5', false, true, U'5', U'5'},
        {U'_', false, false, U'_', U'_'},
        {U'@', false, false, U'@', U'@'},
        {U'[', false, false, U'[', U'['},
        // Latin-1 Supplement and Latin Extended-A.
        {U'é', true, false, U'É', U'é'},
        {U'ÿ', true, false, U'Ÿ', U'ÿ'},  // upper case lies in Latin Extended-A
        {U'ß', true, false, U'ß', U'ß'},  // no one-to-one upper case
        {U'ẞ', true, false, U'ẞ', U'ß'},
        {U'ő', true, false, U'Ő', U'ő'},
        {U'Ł', true, false, U'Ł', U'ł'},
        {U'İ', true, false, U'İ', U'i'},
        {U'ı', true, false, U'I', U'ı'},
        {U'ǅ', true, false, U'Ǆ', U'ǆ'},   // title case
        {U'×', false, false, U'×', U'×'},  // between the letter ranges of Latin-1
        {U'²', false, false, U'²', U'²'},  // a number, but no decimal digit
        // Greek and Cyrillic.
        {U'ω', true, false, U'Ω', U'ω'},
        {U'ς', true, false, U'Σ', U'ς'},
        {U'Ά', true, false, U'Ά', U'ά'},
        {U'ж', true, false, U'Ж', U'ж'},
        {U'Ё', true, false, U'Ё', U'ё'},
        {U'ї', true, false, U'Ї', U'ї'},
        {U'ӏ', true, false, U'Ӏ', U'ӏ'},
        // Letters of other scripts, ideographs, letter numbers, combining marks.
        {U'א', true, false, U'א', U'א'},
        {U'ب', true, false, U'ب', U'ب'},
        {U'あ', true, false, U'あ', U'あ'},
        {U'日', true, false, U'日', U'日'},
        {U'Ⅻ', true, false, U'Ⅻ', U'ⅻ'},
        {U'\u0301', true, false, U'\u0301', U'\u0301'},  // combining acute accent
        {U'\u093F', true, false, U'\u093F', U'\u093F'},  // Devanagari vowel sign I
        {U'𐐀', true, false, U'𐐀', U'𐐨'},                 // outside the BMP
        // Decimal digits of other scripts are digits, not letters.
        {U'٠', false, true, U'٠', U'٠'},
        {U'۵', false, true, U'۵', U'۵'},
        {U'९', false, true, U'९', U'९'},
        {U'３', false, true, U'３', U'３'},
        {U'𝟎', false, true, U'𝟎', U'𝟎'},
        // Neither.
        {U'①', false, false, U'①', U'①'},
        {U'😀', false, false, U'😀', U'😀'},
        {U'\u200D', false, false, U'\u200D', U'\u200D'},
        {kInvalidFF, false, false, kInvalidFF, kInvalidFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.c));
        EXPECT_EQ(CUnicodeChar::IsLetter(c.c), c.letter);
        EXPECT_EQ(CUnicodeChar::IsDigit(c.c), c.digit);
        EXPECT_EQ(CUnicodeChar::ToUpper(c.c), c.upper);
        EXPECT_EQ(CUnicodeChar::ToLower(c.c), c.lower);
    }
}

// Case changes code point by code point, so "ß" is not expanded and final "ς" becomes "Σ".
// Truncated, overlong and surrogate sequences pass through byte for byte, and the valid text after
// them still converts.
TEST(Utf8TextTest, ConvertsCaseByCodePoint) {
    struct Case {
        std::string text;
        std::string upper;
        std::string lower;
    };
    const Case cases[] = {
        {"Straße 12", "STRAßE 12", "straße 12"},
        {"Ελληνικά ς", "ΕΛΛΗΝΙΚΆ Σ", "ελληνικά ς"},
        {"Привет, Мир", "ПРИВЕТ, МИР", "привет, мир"},
        {"Łódź Ōsaka", "ŁÓDŹ ŌSAKA", "łódź ōsaka"},
        {"日本 photo", "日本 PHOTO", "日本 photo"},
        {"", "", ""},
        // Bytes outside valid sequences are kept; their neighbours still convert.
        {"a\xFF"
         "b",
         "A\xFF"
         "B",
         "a\xFF"
         "b"},
        {"\xC3"
         "a",
         "\xC3"
         "A",
         "\xC3"
         "a"},  // truncated sequence, then ASCII
        {"\xC0\xAF"
         "é",
         "\xC0\xAF"
         "É",
         "\xC0\xAF"
         "é"},  // overlong "/"
        {"\xED\xA0\x80"
         "x",
         "\xED\xA0\x80"
         "X",
         "\xED\xA0\x80"
         "x"},  // surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CUtf8Text::ToUpper(c.text), c.upper);
        EXPECT_EQ(CUtf8Text::ToLower(c.text), c.lower);
    }
}

// "aé\xFF日😀" holds 1+2+1+3+4 = 11 bytes but 5 characters, and the 0xFF byte counts as one of them.
// Slice takes a start and a count in characters, stops at the end, and gives an empty string for a
// zero count or a start at or past Length().
TEST(Utf8TextTest, CountsAndCutsWholeCharacters) {
    const CUtf8Text text("aé\xFF日😀");
    ASSERT_EQ(text.Length(), 5u);
    EXPECT_EQ(text.At(1), U'é');
    EXPECT_EQ(text.At(2), CUtf8Text::kInvalidByteBase + 0xFF);
    EXPECT_EQ(text.At(4), U'😀');
    EXPECT_EQ(text.Slice(0, 2), "aé");
    // The second character of this slice is the invalid byte, kept as it stands.
    EXPECT_EQ(text.Slice(1, 2), "é\xFF");
    EXPECT_EQ(text.Slice(3, 1), "日");
    EXPECT_EQ(text.Slice(3, 100), "日😀");
    EXPECT_EQ(text.Slice(4, 0), "");
    EXPECT_EQ(text.Slice(5, 1), "");
    EXPECT_EQ(text.Slice(99, 1), "");
}

}  // namespace
}  // namespace kv
