// Calendar arithmetic on Unix seconds for the station clock: civil time at a
// fixed hour offset and the European summer-time rule, computed from UTC
// alone. The machine's own time zone is never consulted: a station clock
// must show the same thing on every PC, whatever its settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora {

struct CivilTime {
    uint64_t year = 1970;
    uint32_t month = 1;  // 1-12
    uint32_t day = 1;    // 1-31
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    friend constexpr bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Gregorian: divisible by 400, or by 4 and not by 100.
constexpr bool is_leap_year(uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr uint32_t days_in_month(uint64_t year, uint32_t month) {
    constexpr uint32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kLengths[month - 1];
}

namespace civil_detail {
// Days since 1970-01-01 to (year, month, day) and back, counted in 400-year
// eras of 146097 days starting on 1 March (so that the leap day ends the
// year): constant time, exact for every date from 1970 on.
constexpr uint64_t days_from_civil(uint64_t year, uint32_t month, uint32_t day) {
    const uint64_t y = month <= 2 ? year - 1 : year;
    const uint64_t era = y / 400;
    const uint64_t yoe = y - era * 400;                                  // 0-399
    const uint64_t mp = month > 2 ? month - 3 : month + 9;               // March = 0
    const uint64_t doy = (153 * mp + 2) / 5 + day - 1;                   // 0-365
    const uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // 0-146096
    return era * 146097 + doe - 719468;  // 719468: days from 0000-03-01 to 1970-01-01
}

constexpr void civil_from_days(uint64_t days, uint64_t& year, uint32_t& month, uint32_t& day) {
    const uint64_t z = days + 719468;
    const uint64_t era = z / 146097;
    const uint64_t doe = z - era * 146097;
    const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint64_t mp = (5 * doy + 2) / 153;
    day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}
}  // namespace civil_detail

// The civil time of `unix_seconds` shifted by `offset_hours`.
constexpr CivilTime to_civil_time(uint64_t unix_seconds, uint32_t offset_hours) {
    const uint64_t t = unix_seconds + 3600ULL * offset_hours;
    const uint64_t second_of_day = t % 86400;
    CivilTime c;
    civil_detail::civil_from_days(t / 86400, c.year, c.month, c.day);
    c.hour = static_cast<uint32_t>(second_of_day / 3600);
    c.minute = static_cast<uint32_t>(second_of_day / 60 % 60);
    c.second = static_cast<uint32_t>(second_of_day % 60);
    return c;
}

// Day of the month of the last Sunday of `month`.
constexpr uint32_t last_sunday(uint64_t year, uint32_t month) {
    const uint32_t last = days_in_month(year, month);
    const uint64_t days = civil_detail::days_from_civil(year, month, last);
    const auto weekday = static_cast<uint32_t>((days + 4) % 7);  // 1970-01-01 was a Thursday; 0 = Sunday
    return last - weekday;
}

// Central European time's offset from UTC at the UTC instant `utc`: 2 in
// summer time (from 01:00 UTC on the last Sunday of March to 01:00 UTC on
// the last Sunday of October), 1 otherwise.
constexpr uint32_t central_european_offset(const CivilTime& utc) {
    switch (utc.month) {
        case 3: {
            const uint32_t s = last_sunday(utc.year, 3);
            if (utc.day != s) return utc.day > s ? 2 : 1;
            return utc.hour >= 1 ? 2 : 1;
        }
        case 10: {
            const uint32_t s = last_sunday(utc.year, 10);
            if (utc.day != s) return utc.day < s ? 2 : 1;
            return utc.hour == 0 ? 2 : 1;
        }
        default:
            return utc.month >= 4 && utc.month <= 9 ? 2 : 1;
    }
}

// "09:05:07".
inline std::string format_clock_time(const CivilTime& c) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", c.hour, c.minute, c.second);
    return text;
}

// "2024-03-31".
inline std::string format_clock_date(const CivilTime& c) {
    char text[40];
    std::snprintf(text, sizeof text, "%04llu-%02u-%02u", static_cast<unsigned long long>(c.year), c.month, c.day);
    return text;
}

// Whole Unix seconds of a system-clock reading; a reading before 1970 is 0.
inline uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return s > 0 ? static_cast<uint64_t>(s) : 0;
}

// The wait from `now` until just past the next whole `period` of the system
// clock: a frame timed there shows the new second (or minute). Rounded up to
// whole milliseconds, plus one, so that it never lands a hair before.
inline std::chrono::milliseconds delay_to_next(std::chrono::system_clock::time_point now, std::chrono::seconds period) {
    using namespace std::chrono;
    const auto since = now.time_since_epoch();
    auto into = since % period;
    if (into < decltype(into)::zero()) into += period;  // a reading before 1970
    return ceil<milliseconds>(period - into) + milliseconds(1);
}

}  // namespace velmora
