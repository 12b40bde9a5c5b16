#pragma once
// The English texts of the string table that the core formats with (the job
// list's column headers, state words, time and counter formats and the
// operation display names), looked up by their resource ids, and a small
// formatter for their "%d" / "%s" placeholders that cannot read past its
// arguments whatever a (translated) text holds. Constant data; thread-safe.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace kv {

// The text of a string id; empty for an id the table does not hold.
std::string_view StringText(int id);

// One argument of FormatText: a number for "%d", a text for "%s".
using FormatArg = std::variant<int64_t, std::string_view>;

// Replaces each "%d" and "%s" of format with the next argument in order and
// "%%" with "%". A placeholder without an argument left, or whose argument
// has the other kind, is replaced by nothing (a number given for "%s" is
// still written as a number); any other "%" sequence is copied as it is.
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace kv
