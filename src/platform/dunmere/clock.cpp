// The India session clock: settlement instants, years to expiry and the open session.
#include <cmath>
#include <string>

#include "common/errors.hpp"
#include "common/numbers.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

constexpr double DAY = 86400.0;
constexpr double YEAR = 365.0 * DAY;

int part(std::string_view text, std::size_t at, std::size_t len) {
  auto v = common::parse_integer(text.substr(at, len));
  return v ? static_cast<int>(*v) : -1;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's civil algorithm).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = common::floor_div(y, std::int64_t{400});
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t expiry_day(std::string_view expiry) {
  const std::string shown(expiry.substr(0, 40));
  if (expiry.size() < 10 || expiry[4] != '-' || expiry[7] != '-' ||
      (expiry.size() > 10 && expiry[10] != 'T' && expiry[10] != ' '))
    throw common::ValueError("Invalid expiry date: " + shown + ".");
  const int y = part(expiry, 0, 4), m = part(expiry, 5, 2), d = part(expiry, 8, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap(y) ? 1 : 0))
    throw common::ValueError("Invalid expiry date: " + shown + ".");
  return days_from_civil(y, m, d);
}

}  // namespace

double expiry_timestamp(std::string_view expiry) {
  const double settle = MARKET_CLOSE.first * 3600.0 + MARKET_CLOSE.second * 60.0;
  return static_cast<double>(expiry_day(expiry)) * DAY + settle - IST.seconds;
}

double year_fraction(std::string_view expiry, double ts) {
  if (!std::isfinite(ts)) throw common::ValueError("The time must be a finite number.");
  return (expiry_timestamp(expiry) - ts) / YEAR;
}

bool market_open(double ts) {
  if (!std::isfinite(ts)) return false;
  const double local = ts + IST.seconds;
  const double day = std::floor(local / DAY);
  const double second = local - day * DAY;
  // 1970-01-01 was a Thursday; Monday is 0.
  const double weekday = common::floor_mod(day + 3.0, 7.0);
  const double open = MARKET_OPEN.first * 3600.0 + MARKET_OPEN.second * 60.0;
  const double close = MARKET_CLOSE.first * 3600.0 + MARKET_CLOSE.second * 60.0;
  return weekday < 5.0 && second >= open && second < close;
}

}  // namespace dunmere
