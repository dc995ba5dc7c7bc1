// Calendar-day arithmetic without a time-zone database: day numbers count days since
// 1970-01-01 (negative before), dates are proleptic Gregorian in years 1 to 9999.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct CivilDate {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

// The day number of a valid date, or nullopt (month 13, 30 February, year 0...).
std::optional<std::int64_t> day_number(std::int64_t year, std::int64_t month, std::int64_t day);

CivilDate civil_date(std::int64_t day_no);

// The English three-letter name of month 1 to 12 ("Jan" ... "Dec"), never the locale's;
// ValueError for any other number.
std::string_view month_abbr(int month);

// Monday 0 to Sunday 6.
int weekday(std::int64_t day_no);

// A strict "YYYY-MM-DD" text, or nullopt.
std::optional<std::int64_t> parse_iso_day(std::string_view text);

// "YYYY-MM-DD"; ValueError outside the years 1 to 9999.
std::string iso_day(std::int64_t day_no);

// Whether epoch second `t` lies in the years 1 to 9999 (UTC), where minute and day sums
// on it cannot overflow.
bool within_calendar(std::int64_t t);

// The day number of the calendar day at epoch second `t` shifted by `offset_seconds` (at
// most a day either way); ValueError when `t` lies outside the years 1 to 9999.
std::int64_t day_of(std::int64_t t, std::int64_t offset_seconds);

}  // namespace common
