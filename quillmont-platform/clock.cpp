/*
 * Reads the system clock as whole seconds and splits such a count into UTC date, time and weekday
 * by integer arithmetic alone, with no time zone or C library calendar and no shared state.
 */
#include "quillmont-platform/clock.hpp"

#include <chrono>

namespace quillmont {

std::int64_t unix_seconds_now() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    return s < 0 ? 0 : s;
}

CivilTime civil_time_of(std::int64_t unix_seconds) {
    if (unix_seconds < 0) unix_seconds = 0;
    const std::int64_t days = unix_seconds / 86400;
    const std::int64_t sod = unix_seconds % 86400;
    CivilTime t;
    t.hour = static_cast<unsigned>(sod / 3600);
    t.minute = static_cast<unsigned>(sod % 3600 / 60);
    t.second = static_cast<unsigned>(sod % 60);
    t.weekday = static_cast<unsigned>(days % 7);
    // Days to a civil date in eras of 146097 days (400 years), counted from 0000-03-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so a leap day falls at the year's end. Day 0 gives doy 306 and
    // mp 10, hence January 1, and the year moves on from 1969 to 1970.
    const std::int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
    return t;
}

}  // namespace quillmont
