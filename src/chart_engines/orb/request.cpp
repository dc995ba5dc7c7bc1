// The request side of analyse: which candles count, the bar step, the settings and the
// cut of the bars into local session days.
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart_engines/orb/stages.hpp"
#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace orb::detail {

namespace {

// Whole-second times beyond this are no Unix times; the bound keeps every sum and
// difference of two times inside 64 bits.
constexpr std::int64_t TIME_LIMIT = std::int64_t{1} << 62;

// A finite price; booleans count as 0 and 1.
std::optional<Num> price_of(const common::Json& v) {
  switch (v.type()) {
    case common::Json::value_t::boolean:
      return Num::of_int(v.get<bool>() ? 1 : 0);
    case common::Json::value_t::number_integer:
      return Num::of_int(v.get<std::int64_t>());
    // The JSON library keeps non-negative integers it parses as unsigned, so ordinary whole prices
    // arrive here. Values too big for a signed 64-bit integer become doubles instead of wrapping
    // to negative numbers.
    case common::Json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Num::of_int(static_cast<std::int64_t>(u));
      }
      return Num::of_float(static_cast<double>(u));
    }
    case common::Json::value_t::number_float: {
      double d = v.get<double>();
      if (!std::isfinite(d)) return std::nullopt;
      return Num::of_float(d);
    }
    default:
      return std::nullopt;
  }
}

bool is_number(const common::Json& v) { return v.is_number() || v.is_boolean(); }

// Gives no bar when any of the four prices is unusable, even the open, which is checked but not
// stored. The time is checked only for its type here: a wrong type drops the row, while a number
// that is no usable time is left for set_whole_seconds, which refuses the whole request.
std::optional<Bar> bar_of(const common::CandleTable& candles, std::size_t row) {
  using common::CandleKey;
  if (!candles.is_record(row)) return std::nullopt;
  auto o = price_of(candles.at(row, CandleKey::open));
  auto h = price_of(candles.at(row, CandleKey::high));
  auto l = price_of(candles.at(row, CandleKey::low));
  auto cl = price_of(candles.at(row, CandleKey::close));
  if (!o || !h || !l || !cl) return std::nullopt;
  const common::Json& t = candles.at(row, CandleKey::time);
  if (!is_number(t)) return std::nullopt;
  Bar b;
  // A pointer, not a copy: the candles must outlive the bars until set_whole_seconds has run.
  b.time_value = &t;
  b.high = *h;
  b.low = *l;
  b.h = h->value();
  b.l = l->value();
  b.c = cl->value();
  return b;
}

std::optional<std::int64_t> whole_seconds(const common::Json& v) {
  std::optional<std::int64_t> t;
  if (v.is_boolean()) {
    t = v.get<bool>() ? 1 : 0;
  } else if (v.is_number_integer() && !v.is_number_unsigned()) {
    // The library's is_number_integer is also true for unsigned values, hence the extra test in
    // this branch's condition.
    t = v.get<std::int64_t>();
  } else if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // Compared while still unsigned, because a huge value could turn negative in the cast and slip
    // past the limit below.
    if (u <= static_cast<std::uint64_t>(TIME_LIMIT)) t = static_cast<std::int64_t>(u);
  } else if (v.is_number_float()) {
    t = common::to_int64(v.get<double>());
  }
  if (!t || *t > TIME_LIMIT || *t < -TIME_LIMIT) return std::nullopt;
  return t;
}

// The target multiple: clamped, then two decimals; the upper bound comes back as the
// integer it is written as.
Num read_multiple(const common::Json& v, double def) {
  double x = _clamp(v, def, 0.1, 20.0);
  // _clamp returns exactly 20.0 for anything at or above the bound, so 25 becomes the integer 20.
  if (x >= 20.0) return Num::of_int(20);
  return Num::of_float(common::round_to(x, 2));
}

std::int64_t read_count(const common::Json& v, double def, double low, double high) {
  // The clamp comes first, so the conversion sees a number within the bounds; a fraction is
  // handled by to_int64.
  return common::to_int64(_clamp(v, def, low, high)).value_or(static_cast<std::int64_t>(def));
}

}  // namespace

// A value that cannot be read as a finite number gives the default, while a number out of range
// moves to the nearest bound. For bounds 1 and 120, 500 becomes 120, and text that is no number
// becomes the default.
double _clamp(const common::Json& value, double def, double low, double high) {
  auto x = common::finite_float(value);
  if (!x) return def;
  if (*x >= high) return high;
  if (*x <= low) return low;
  return *x;
}

// Reads a clock time as minutes after midnight. "9.15" becomes "9:15" and gives 9 * 60 + 15 = 555,
// and in "9:15:30" the part after the second colon is ignored. Text without a separator, or a
// result outside 0 to 1439 such as "24:00", gives the default.
std::int64_t _minutes(const common::Json& text, std::int64_t def) {
  std::string s = common::py_str(text);
  std::replace(s.begin(), s.end(), '.', ':');
  auto colon = s.find(':');
  if (colon == std::string::npos) return def;
  auto next = s.find(':', colon + 1);
  std::string_view all(s);
  auto hour = common::parse_integer(all.substr(0, colon));
  auto minute = common::parse_integer(
      all.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1));
  if (!hour || !minute) return def;
  std::int64_t value = 0;
  // The hour and minute can be any parsed integers, so the arithmetic is checked before the range
  // is.
  if (__builtin_mul_overflow(*hour, std::int64_t{60}, &value) ||
      __builtin_add_overflow(value, *minute, &value)) {
    return def;
  }
  return value >= 0 && value <= 1439 ? value : def;
}

std::string _day_name(std::int64_t day) {
  // Civil date of a day count since 1970-01-01 (proleptic Gregorian), without the locale.
  std::int64_t z = day + 719468;
  // Years are counted from March, which puts the leap day at the end. Day 19675 gives z 739143,
  // era 5, doe 8658, yoe 23 and doy 258; then mp is 8, mday 14 and month 11, so the label is "14
  // Nov". Floor division keeps doe from going negative for early dates.
  std::int64_t era = common::floor_div(z, std::int64_t{146097});
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t mday = doy - (153 * mp + 2) / 5 + 1;
  // mp 0 is March and mp 9 is December; 10 and 11 wrap round to January and February.
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return fmt::format("{:02d} {}", mday, common::month_abbr(static_cast<int>(month)));
}

std::string clock_text(std::int64_t minute) {
  return fmt::format("{:02d}:{:02d}", common::floor_div(minute, std::int64_t{60}),
                     common::floor_mod(minute, std::int64_t{60}));
}

// Rejected rows do not use up the cap. Anything but a list gives no bars, which analyse then
// refuses as too few.
std::vector<Bar> accepted_bars(const common::CandleTable& candles) {
  std::vector<Bar> bars;
  if (!candles.is_list()) return bars;
  // Walk from the newest so a long chart stops at the cap without reading the rest.
  for (std::size_t row = candles.size(); row > 0 && bars.size() < MAX_BARS; --row) {
    if (auto b = bar_of(candles, row - 1)) bars.push_back(*b);
  }
  // The walk collected the newest bar first, while later stages read the oldest first and take the
  // last bar as the newest.
  std::reverse(bars.begin(), bars.end());
  return bars;
}

// One unusable time fails the whole request. This must run before any stage that reads b.time.
void set_whole_seconds(std::vector<Bar>& bars) {
  for (auto& b : bars) {
    auto t = whole_seconds(*b.time_value);
    if (!t) throw common::ValueError("Open Range needs every candle time to be a finite number of seconds.");
    b.time = *t;
  }
}

std::int64_t bar_step(const std::vector<Bar>& bars) {
  if (bars.size() < 2) return 0;
  std::vector<std::int64_t> steps;
  steps.reserve(bars.size() - 1);
  for (std::size_t i = 1; i < bars.size(); ++i) steps.push_back(bars[i].time - bars[i - 1].time);
  // The middle of the sorted steps, the upper one for an even count, so a few gaps over nights or
  // weekends do not matter: steps of 300, 300 and 66600 give 300.
  auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), mid, steps.end());
  return *mid;
}

Settings read_settings(const common::Json& cfg) {
  // Also refuses null, which is how missing settings arrive. Single missing or unreadable keys
  // fall back to defaults below.
  if (!cfg.is_object()) throw common::ValueError("Open Range settings must be a record.");
  Settings s;
  s.tz = read_count(common::get(cfg, "tzMinutes"), 330, -720, 840);
  s.start = _minutes(common::get(cfg, "sessionStart"), 555);
  s.length = read_count(common::get(cfg, "rangeMinutes"), 15, 1, 720);
  const common::Json& mode = common::get(cfg, "breakout");
  // Anything other than "wick", in any letter case, means a breakout on the close.
  s.on_wick = !common::is_empty(mode) && common::ascii_lower(common::py_str(mode)) == "wick";
  s.keep = read_count(common::get(cfg, "days"), 10, 1, 120);
  s.multiples = {read_multiple(common::get(cfg, "t1"), 0.5), read_multiple(common::get(cfg, "t2"), 1.0),
                 read_multiple(common::get(cfg, "t3"), 2.0)};
  // Can pass the end of the day: a start at 1430 with a length of 15 gives 1445.
  s.end = s.start + s.length;
  return s;
}

// tz is an offset in minutes. At 330, a time of 13500 (03:45 UTC) becomes 33300 seconds, or minute
// 555. The floor modulus keeps the result non-negative for times before 1970.
std::int64_t local_minute(std::int64_t time, std::int64_t tz) {
  return common::floor_mod(time + tz * 60, DAY) / 60;
}

// Cuts the bars into runs that share a local day; last is one past the run's final bar. Midnight
// follows tz: at 330, a bar at 18:30 UTC already belongs to the next day. Days without bars get no
// entry.
std::vector<SessionDay> _session_days(const std::vector<Bar>& bars, std::int64_t tz) {
  std::vector<SessionDay> days;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    std::int64_t day = common::floor_div(bars[i].time + tz * 60, DAY);
    if (!days.empty() && days.back().day == day) {
      days.back().last = i + 1;
    } else {
      days.push_back({day, i, i + 1});
    }
  }
  return days;
}

}  // namespace orb::detail
