#include <cmath>
#include <string>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/text/py_strip.hpp"
#include "common/text/text.hpp"
#include "common/text/unicode.hpp"
#include "screener/reading.hpp"
#include "screener/screener.hpp"

namespace screener {

namespace {

constexpr std::int64_t LONGEST_INTERVAL = 2419200;  // 28 days
// 15:30 IST of a day, in seconds after that day's UTC midnight.
constexpr std::int64_t INDIAN_CLOSE = 15 * 3600 + 30 * 60 - IST;

std::optional<std::int64_t> unit_seconds(char unit) {
  for (const auto& [u, secs] : UNIT_SECONDS) {
    if (u == unit) return secs;
  }
  return std::nullopt;
}

// now < v exactly, for a whole v: floor(now) < v.
bool before(double now, __int128 v) {
  if (std::isnan(now)) return false;
  const double f = std::floor(now);
  if (f >= 1.0e38) return false;
  if (f <= -1.0e38) return true;
  return static_cast<__int128>(f) < v;
}

// The day whose 15:30 IST ends an Indian bar of unit "d" or "w" starting at t.
std::int64_t closing_day(__int128 t, char unit) {
  std::int64_t day = detail::ist_day(t);
  // The Friday of the Monday-to-Sunday week; weekends move back to the Friday before.
  if (unit == 'w') day += 4 - common::weekday(day);
  if (day > *common::day_number(9999, 12, 31)) throw common::ValueError("The date lies outside the years 1 to 9999.");
  return day;
}

}  // namespace

std::string scan_interval(const Json& value) {
  const std::string raw = common::is_empty(value) ? ""
                          : value.is_string()     ? value.get<std::string>()
                                                  : common::py_str(value);
  const std::string text = common::ascii_lower(common::py_strip(raw));
  // A count of one to three digits without a leading zero, then the unit letter.
  if (text.size() < 2 || text[0] < '1' || text[0] > '9') return "1d";
  std::int64_t count = text[0] - '0';
  std::size_t i = 1;
  int digits = 1;
  while (i + 1 < text.size()) {
    const int d = common::unicode_decimal(common::next_code_point(text, i));
    if (d < 0 || ++digits > 3) return "1d";
    count = count * 10 + d;
  }
  if (i + 1 != text.size()) return "1d";
  const auto secs = unit_seconds(text.back());
  if (!secs) return "1d";
  const std::int64_t seconds = count * *secs;
  if (seconds < 60 || seconds > LONGEST_INTERVAL) return "1d";
  return std::to_string(count) + text.back();
}

bool bar_open(const Json& candles, std::string_view interval, std::string_view provider, std::optional<double> now) {
  if (!candles.is_array()) throw common::ValueError("The candles must be a list.");
  if (candles.empty()) return false;
  const Json& newest = candles.back();
  if (!newest.is_object()) throw common::ValueError("The newest candle must be a record.");
  const auto time = detail::candle_time(common::get(newest, "time"), "newest candle's time");
  if (time.kind == detail::CandleTime::Kind::not_whole || interval.empty()) return false;
  const auto count = detail::int_of_text(interval.substr(0, interval.size() - 1));
  const auto unit_secs = unit_seconds(interval.back());
  if (!count || !unit_secs) return false;
  const double at = now ? *now : common::now();
  const char unit = interval.back();
  if (provider == "indian" && (unit == 'd' || unit == 'w')) {
    const std::int64_t close = closing_day(time.t, unit) * 86400 + INDIAN_CLOSE;
    return at < static_cast<double>(close);
  }
  return before(at, time.t + *count * *unit_secs);
}

}  // namespace screener
