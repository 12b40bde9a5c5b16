#pragma once
// Conversions between Unix times and the MS-DOS date and time stamps of zip
// entries, which are local wall-clock times with two-second steps. They use
// the process's time zone (TZ). Stateless; safe to call from any thread.

#include <cstdint>

namespace kv {

// The MS-DOS stamp of a Unix time read as local time: date in the high 16
// bits, time in the low 16 bits. 0 for times before 1980 or after 2107.
uint32_t UnixToDosTime(int64_t unixSeconds);

// The Unix time of an MS-DOS stamp read as local time; 0 when the date part
// is 0.
int64_t DosToUnixTime(uint32_t dosDateTime);

}  // namespace kv
