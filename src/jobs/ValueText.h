#pragma once
// Conversions between stored element texts and numbers. Reading is lenient
// the way the job files have always been read: leading blanks are skipped, an
// optional sign and the digits that follow are taken, anything after them is
// ignored, and a text without digits reads as 0. Values beyond the type's
// range saturate. Thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

int32_t ParseInt32(std::string_view text);
int64_t ParseInt64(std::string_view text);

}  // namespace kv
