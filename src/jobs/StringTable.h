#pragma once
// The English texts of the string table that the core formats with (the job
// list's column headers, state words, time and counter formats and the
// operation display names), looked up by their resource ids, and a small
// formatter for their "%d" / "%s" placeholders that cannot read past its
// arguments whatever a (translated) text holds. A front end with a
// translation system replaces the English texts once at start-up.
//
// Thread-safety: StringText and FormatText may be called from any thread.
// SetStringTranslator must be called before any other thread reads the table
// (at start-up, or in a test that owns every thread).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace kv {

// The text of a string id; empty for an id the table does not hold.
std::string_view StringText(int id);

// The English text of a string id, whatever translator is set.
std::string_view EnglishStringText(int id);

// Gives every text of the table through translate(id, English text); an
// empty result keeps the English text. An empty function restores English.
using StringTranslator = std::function<std::string(int id, std::string_view english)>;
void SetStringTranslator(const StringTranslator& translate);

// One argument of FormatText: a number for "%d", a text for "%s".
using FormatArg = std::variant<int64_t, std::string_view>;

// Replaces each "%d" and "%s" of format with the next argument in order and
// "%%" with "%". A placeholder without an argument left, or whose argument
// has the other kind, is replaced by nothing (a number given for "%s" is
// still written as a number); any other "%" sequence is copied as it is.
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace kv
