// The India session clock: settlement instants, years to expiry and the open session.
#include <cmath>
#include <string>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

constexpr double DAY = 86400.0;
constexpr double YEAR = 365.0 * DAY;

int part(std::string_view text, std::size_t at, std::size_t len) {
  auto v = common::parse_integer(text.substr(at, len));
  // Text that does not parse becomes -1, so letters such as "ef" go on to day_number as a number
  // and need no error path here.
  return v ? static_cast<int>(*v) : -1;
}

std::int64_t expiry_day(std::string_view expiry) {
  const std::string shown(expiry.substr(0, 40));
  // The length test must come first, because it guards the reads at 4 and 7; the eleventh
  // character is read just when there is one.
  if (expiry.size() < 10 || expiry[4] != '-' || expiry[7] != '-' ||
      (expiry.size() > 10 && expiry[10] != 'T' && expiry[10] != ' '))
    throw common::ValueError("Invalid expiry date: " + shown + ".");
  const int y = part(expiry, 0, 4), m = part(expiry, 5, 2), d = part(expiry, 8, 2);
  const std::optional<std::int64_t> day = common::day_number(y, m, d);
  if (!day) throw common::ValueError("Invalid expiry date: " + shown + ".");
  return *day;
}

}  // namespace

double expiry_timestamp(std::string_view expiry) {
  // 15:30 gives 15 * 3600 + 30 * 60 = 55800 seconds after local midnight.
  const double settle = MARKET_CLOSE.first * 3600.0 + MARKET_CLOSE.second * 60.0;
  // The day count gives midnight UTC; adding 55800 and taking off 19800 lands on 10:00 UTC, which
  // is 15:30 in India.
  return static_cast<double>(expiry_day(expiry)) * DAY + settle - IST.seconds;
}

double year_fraction(std::string_view expiry, double ts) {
  if (!std::isfinite(ts)) throw common::ValueError("The time must be a finite number.");
  return (expiry_timestamp(expiry) - ts) / YEAR;
}

bool market_open(double ts) {
  if (!std::isfinite(ts)) return false;
  const double local = ts + IST.seconds;
  // Floor, not truncation, keeps the second of the day at 0 or above for times before 1970 too.
  const double day = std::floor(local / DAY);
  const double second = local - day * DAY;
  // 1970-01-01 was a Thursday; Monday is 0.
  const double weekday = common::floor_mod(day + 3.0, 7.0);
  const double open = MARKET_OPEN.first * 3600.0 + MARKET_OPEN.second * 60.0;
  const double close = MARKET_CLOSE.first * 3600.0 + MARKET_CLOSE.second * 60.0;
  // The opening second counts as open and the closing one as closed: 33300 <= second < 55800.
  return weekday < 5.0 && second >= open && second < close;
}

}  // namespace dunmere
