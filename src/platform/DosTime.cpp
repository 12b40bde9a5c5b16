/*
 * Packs and unpacks MS-DOS stamps with bit shifts around the C library's local-time conversions.
 */
#include "platform/DosTime.h"

#include <ctime>

namespace kv {

uint32_t UnixToDosTime(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return 0;
    const int year = local.tm_year + 1900;
    // Seven bits of years counted from 1980 reach 2107 at most.
    if (year < 1980 || year > 2107) return 0;
    const uint32_t date =
        static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are stored halved, so 13:45:31 packs as (13 << 11) | (45 << 5) | 15 = 28079 and
    // reads back as 13:45:30.
    const uint32_t time =
        static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return (date << 16) | time;
}

int64_t DosToUnixTime(uint32_t dosDateTime) {
    const uint32_t date = dosDateTime >> 16;
    if (date == 0) return 0;
    const uint32_t time = dosDateTime & 0xFFFF;
    struct tm local {};
    // tm_year counts from 1900, so 80 is added to the stored years since 1980.
    local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    local.tm_mday = static_cast<int>(date & 0x1F);
    local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    local.tm_min = static_cast<int>((time >> 5) & 0x3F);
    local.tm_sec = static_cast<int>((time & 0x1F) * 2);
    local.tm_isdst = -1;  // let the time zone decide
    time_t t = mktime(&local);
    return t == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

}  // namespace kv
