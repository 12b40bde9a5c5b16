#pragma once
// Fixed moments for the date and time tests, given as local time so that the
// expected texts hold in every time zone.

#include <chrono>
#include <ctime>

namespace kv::test {

inline std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// A clock that shows the moment held in *now whenever it is read.
inline auto ClockAt(const std::time_t* now) {
    return [now] { return std::chrono::system_clock::from_time_t(*now); };
}

}  // namespace kv::test
