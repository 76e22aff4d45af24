#pragma once
// The system clock in whole seconds since 1970-01-01 UTC, and the proleptic Gregorian date of a
// day count: the time stamps that the exchange writers put into their headers.

#include <cstdint>

namespace quillmont {

struct CivilTime {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    unsigned weekday = 0;  // 0 Thursday (1970-01-01), 1 Friday, ... 6 Wednesday
};

// Whole seconds; a clock set before 1970 gives 0.
std::int64_t unix_seconds_now();

// The UTC date and time of a second count; a negative count is taken as 0.
CivilTime civil_time_of(std::int64_t unix_seconds);

}  // namespace quillmont
