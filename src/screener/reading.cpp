/*
 * Reads numbers, times and calendar days out of loosely typed JSON. Unreadable numbers come back
 * as nullopt, and candle_time() separates text or NaN that is not whole, which it reports by kind,
 * from values it rejects with a ValueError. Times stay in __int128 until ist_day() has checked
 * that they fit 64 bits.
 */
#include "screener/reading.hpp"

#include <cmath>
#include <string>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/text/py_strip.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "common/text/unicode.hpp"
#include "screener/screener.hpp"

namespace screener::detail {

namespace {

// A product, as C++ has no 128-bit literal. A value below 10^30 stays under 10^31 after one more
// digit, well within __int128.
constexpr __int128 SATURATE = static_cast<__int128>(1'000'000'000'000'000LL) * 1'000'000'000'000'000LL;
// Times are bounded well inside __int128, so t + seconds cannot overflow.
constexpr double TIME_LIMIT = 8.5e37;

}  // namespace

std::optional<double> float_of(const common::Json& v) {
  if (auto f = common::py_float(v)) return f;
  if (!v.is_string()) return std::nullopt;
  std::string t = common::ascii_lower(common::strip(v.get_ref<const std::string&>()));
  double sign = 1.0;
  // Takes off one sign only: "-Infinity" gives minus infinity, but "+-inf" leaves "-inf", which
  // matches nothing.
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    if (t[0] == '-') sign = -1.0;
    t.erase(0, 1);
  }
  if (t == "nan") return std::nan("");
  if (t == "inf" || t == "infinity") return sign * HUGE_VAL;
  return std::nullopt;
}

std::optional<__int128> int_of_text(std::string_view text) {
  const std::string_view t = common::py_strip(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  __int128 value = 0;
  bool digits = false, after_digit = false;
  while (i < t.size()) {
    if (t[i] == '_') {
      // An underscore needs a digit right before it, and the check after the loop needs one at the
      // end: "1_000" reads as 1000, while "_1", "1__0" and "1_" are refused.
      if (!after_digit) return std::nullopt;
      after_digit = false;
      ++i;
      continue;
    }
    const int d = common::unicode_decimal(common::next_code_point(t, i));
    if (d < 0) return std::nullopt;
    value = value >= SATURATE ? SATURATE : value * 10 + d;
    digits = after_digit = true;
  }
  if (!digits || !after_digit) return std::nullopt;
  return negative ? -value : value;
}

CandleTime candle_time(const common::Json& v, const char* what) {
  using Kind = CandleTime::Kind;
  if (common::is_empty(v)) return {Kind::value, 0};
  switch (v.type()) {
    case common::Json::value_t::boolean:
      return {Kind::value, 1};
    case common::Json::value_t::number_integer:
      return {Kind::value, v.get<std::int64_t>()};
    case common::Json::value_t::number_unsigned:
      // __int128 holds the full unsigned range, so values above INT64_MAX do not turn negative.
      return {Kind::value, v.get<std::uint64_t>()};
    case common::Json::value_t::number_float: {
      const double x = v.get<double>();
      // Must precede the range test, whose negated comparison is also true for NaN and would
      // throw.
      if (std::isnan(x)) return {Kind::not_whole, 0};
      if (!(std::fabs(x) < TIME_LIMIT)) throw common::ValueError(std::string("The ") + what + " is out of range.");
      return {Kind::value, static_cast<__int128>(std::trunc(x))};
    }
    case common::Json::value_t::string: {
      auto t = int_of_text(v.get_ref<const std::string&>());
      if (!t) return {Kind::not_whole, 0};
      return {Kind::value, *t};
    }
    default:
      throw common::ValueError(std::string("The ") + what + " must be a number.");
  }
}

std::int64_t ist_day(__int128 t) {
  static const std::int64_t LAST_DAY = *common::day_number(9999, 12, 31);
  // Checked before the cast below, which would otherwise cut off high bits; halving the limits
  // leaves room for the zone offset.
  if (t < INT64_MIN / 2 || t > INT64_MAX / 2) throw common::ValueError("The date lies outside the years 1 to 9999.");
  const std::int64_t day = common::day_of(static_cast<std::int64_t>(t), IST);
  if (day > LAST_DAY) throw common::ValueError("The date lies outside the years 1 to 9999.");
  return day;
}

}  // namespace screener::detail
