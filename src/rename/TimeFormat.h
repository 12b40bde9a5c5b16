#pragma once
// CTimeFormat writes a moment as local time by a strftime-style format, for the
// date and time variables of the renaming templates. The format comes from the
// user, so it is checked here before the C library sees any of it: every "%"
// must start one of the conversions that the C standard defines ("%Y", "%d",
// "%Ec", "%Od", "%%", ...). GNU flags, field widths, unknown letters and a "%"
// at the end make the format invalid, and an invalid format gives an empty
// text. The C library is then called once per conversion with that conversion
// alone; the text between conversions is copied as it stands.
//
// Thread-safety: static functions without shared state; safe everywhere (local
// time is read with the reentrant conversion).

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace kv {

class CTimeFormat {
  public:
    // At most this many characters (code points) of result; a longer result
    // is dropped whole.
    static constexpr size_t kMaxLength = 127;

    static bool IsValid(std::string_view format);

    // The moment as local time by format; empty when the format is invalid,
    // the moment cannot be converted or the result is longer than kMaxLength.
    static std::string Format(std::string_view format, std::time_t moment);
    // The same for calendar fields already in local time (a photo's date
    // taken, which has no zone), written out as they are.
    static std::string Format(std::string_view format, const std::tm& local);
};

}  // namespace kv
