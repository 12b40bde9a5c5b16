#pragma once
// CUnicodeChar answers the character questions of the rename engine for one
// Unicode code point, from compact tables built into the program (see
// make_unicode_tables.pl), so the answers do not depend on the C library's
// locale:
// - a letter is a code point of general category L* (letters of every script,
//   ideographs included), Nl (letter numbers such as Roman numerals) or Mn/Mc
//   (combining marks, so that decomposed accents and the vowel signs of Indic
//   scripts stay inside a word);
// - a digit is a decimal digit of any script (general category Nd);
// - upper and lower case follow the simple one-to-one Unicode case mappings.
// Values outside the Unicode range are neither letters nor digits and map to
// themselves.
//
// Thread-safety: only static functions over constant tables; safe everywhere.

namespace kv {

class CUnicodeChar {
  public:
    static bool IsLetter(char32_t c);
    static bool IsDigit(char32_t c);
    static char32_t ToUpper(char32_t c);
    static char32_t ToLower(char32_t c);
};

}  // namespace kv
