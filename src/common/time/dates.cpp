/*
 * Converts between day numbers, civil dates, ISO text and epoch seconds, leaving the Gregorian
 * rules to std::chrono. Input that may be malformed (day_number, parse_iso_day) gives nullopt,
 * while month_abbr, iso_day and day_of throw ValueError. Day numbers may be negative, so the
 * divisions round down instead of toward zero.
 */
#include "common/time/dates.hpp"

#include <chrono>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"

namespace common {

using std::chrono::sys_days;
using std::chrono::year_month_day;

std::optional<std::int64_t> day_number(std::int64_t year, std::int64_t month, std::int64_t day) {
  // The ranges are checked before the casts, which would otherwise narrow a huge year or month
  // into a plausible one. Days 29 to 31 pass here and are settled per month by ok() below.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  year_month_day ymd{std::chrono::year(static_cast<int>(year)), std::chrono::month(static_cast<unsigned>(month)),
                     std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd).time_since_epoch().count();
}

CivilDate civil_date(std::int64_t day_no) {
  year_month_day ymd{sys_days(std::chrono::days(day_no))};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::string_view month_abbr(int month) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) throw ValueError("There is no month " + std::to_string(month) + ".");
  return kMonths[month - 1];
}

// Day 0 was a Thursday, which is 3 when Monday is 0, hence the shift. Day -1 gives 2, a Wednesday.
int weekday(std::int64_t day_no) { return static_cast<int>(floor_mod(day_no + 3, std::int64_t{7})); }

std::optional<std::int64_t> parse_iso_day(std::string_view t) {
  auto digits = [&](std::size_t from, std::size_t n) -> std::optional<std::int64_t> {
    std::int64_t v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  // The length test has to come first: it keeps the indexing here and in `digits` inside the text.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d) return std::nullopt;
  return day_number(*y, *m, *d);
}

std::string iso_day(std::int64_t day_no) {
  CivilDate c = civil_date(day_no);
  if (c.year < 1 || c.year > 9999) throw ValueError("The date lies outside the years 1 to 9999.");
  return fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
}

bool within_calendar(std::int64_t t) {
  constexpr std::int64_t kFirst = -62135596800;  // 0001-01-01 00:00:00
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31 23:59:59
  return t >= kFirst && t <= kLast;
}

std::int64_t day_of(std::int64_t t, std::int64_t offset_seconds) {
  // Both bounds are checked before the sum, so it cannot overflow.
  if (!within_calendar(t) || offset_seconds < -86400 || offset_seconds > 86400) {
    throw ValueError("The date lies outside the years 1 to 9999.");
  }
  // Rounding down puts second -1 in day -1; plain division would give day 0.
  return floor_div(t + offset_seconds, std::int64_t{86400});
}

}  // namespace common
