/*
 * Converts between epoch seconds, IST dates and minute stamps by plain integer arithmetic on day
 * numbers. Times first pass through whole_seconds and are then shifted by the IST offset; day
 * texts are turned into a day number and back. Bad input raises ValueError.
 */
#include "option_data/store/calendar.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_data/snapshot/constants.hpp"

namespace quendal {

namespace {

constexpr std::int64_t DAY = 86400;

// Whole epoch seconds of `ts`, any fraction dropped toward the past.
std::int64_t whole_seconds(double ts) {
  // Flooring keeps a fraction in its own second before 1970 too: -0.5 becomes -1, not 0.
  auto s = std::isfinite(ts) ? common::to_int64(std::floor(ts)) : std::nullopt;
  if (!s) throw common::ValueError("A time must be a finite number of epoch seconds.");
  return *s;
}

// Empty pieces are kept, so "2025-01-06-" gives four pieces and session_start refuses it.
std::vector<std::string_view> split_dashes(std::string_view day) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t dash = day.find('-', from);
    if (dash == std::string_view::npos) {
      pieces.push_back(day.substr(from));
      return pieces;
    }
    pieces.push_back(day.substr(from, dash - from));
    from = dash + 1;
  }
}

}  // namespace

std::string ist_day(double ts) { return common::iso_day(common::day_of(whole_seconds(ts), IST.seconds)); }

std::int64_t session_start(std::string_view day) {
  const auto pieces = split_dashes(day);
  std::optional<std::int64_t> n;
  if (pieces.size() == 3) {
    auto y = common::parse_integer(pieces[0]);
    auto m = common::parse_integer(pieces[1]);
    auto d = common::parse_integer(pieces[2]);
    if (y && m && d) n = common::day_number(*y, *m, *d);
  }
  if (!n) throw common::ValueError(fmt::format("'{}' is not a day of the form YYYY-MM-DD.", day));
  const auto [hour, minute] = dunmere::MARKET_OPEN;
  // For 2025-01-01 the day number is 20089: 20089 * 86400 + 33300 - 19800 = 1735703100, which is
  // 03:45 UTC.
  return *n * DAY + hour * 3600 + minute * 60 - IST.seconds;
}

std::vector<std::int64_t> session_minutes(std::string_view day) {
  const std::int64_t start = session_start(day);
  std::vector<std::int64_t> out;
  out.reserve(SESSION_MINUTES);
  for (std::int64_t i = 0; i < SESSION_MINUTES; ++i) out.push_back(start + 60 * i);
  return out;
}

std::string prev_weekday(std::string_view day) {
  auto parsed = common::parse_iso_day(day);
  if (!parsed) throw common::ValueError(fmt::format("Invalid isoformat string: '{}'", day));
  // Weekdays 5 and 6 are Saturday and Sunday, so Monday 2025-01-06 steps back over both to Friday
  // 2025-01-03.
  std::int64_t n = *parsed - 1;
  while (common::weekday(n) >= 5) --n;
  return common::iso_day(n);
}

std::string last_session_day(double now) {
  const std::int64_t t = whole_seconds(now);
  const std::int64_t day_no = common::day_of(t, IST.seconds);
  // The floored remainder stays within 0 to 86399 for times before 1970 as well.
  const std::int64_t second = common::floor_mod(t + IST.seconds, DAY);
  const std::pair<int, int> at{static_cast<int>(second / 3600), static_cast<int>(second % 3600 / 60)};
  const std::string today = common::iso_day(day_no);
  // Pairs compare by hour, then minute: 09:14:59 gives (9, 14) and is still before the open.
  if (common::weekday(day_no) < 5 && at >= dunmere::MARKET_OPEN) return today;
  return prev_weekday(today);
}

}  // namespace quendal
