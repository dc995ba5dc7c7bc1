// The stages of one analyse call, on typed values: the request side (candles, step,
// settings, session days), each session with its breakout, and the record and status.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"

namespace orb::detail {

inline constexpr std::int64_t DAY = 86400;
inline constexpr std::size_t MAX_BARS = 40000;

// A candle price as it came: integers stay integers (booleans count as 0 and 1), so the
// range edges keep the number type of the bars.
struct Num {
  bool is_int = false;
  std::int64_t i = 0;
  double d = 0.0;

  double value() const { return is_int ? static_cast<double>(i) : d; }
  static Num of_int(std::int64_t v) { return {true, v, 0.0}; }
  static Num of_float(double v) { return {false, 0, v}; }
};

// Integer arithmetic while it fits, floating point otherwise.
Num add(Num a, Num b);
Num sub(Num a, Num b);
Num mul(Num a, Num b);
// Rounded to `digits` decimals; an integer stays the same integer.
Num round_num(Num n, int digits);
common::Json num_json(Num n);
// A float for the reply; a value with no defined result (NaN, infinite) is null.
common::Json real_json(double x);

struct Bar {
  const common::Json* time_value = nullptr;
  std::int64_t time = 0;  // whole seconds, set once the chart is long enough
  Num high, low;
  double h = 0.0, l = 0.0, c = 0.0;
};

struct Settings {
  std::int64_t tz = 330;
  std::int64_t start = 555;
  std::int64_t length = 15;
  std::int64_t end = 570;
  bool on_wick = false;
  std::int64_t keep = 10;
  std::array<Num, 3> multiples{Num::of_float(0.5), Num::of_float(1.0), Num::of_float(2.0)};
};

// A run of consecutive bars with one local day number: positions [first, last) of bars.
struct SessionDay {
  std::int64_t day = 0;
  std::size_t first = 0;
  std::size_t last = 0;
};

struct Breakout {
  std::int64_t time = 0;
  int dir = 1;
  double price = 0.0;
  Num level;
  std::int64_t bars = 0;
  double mfeR = 0.0, maeR = 0.0;
  std::array<bool, 3> hit{};
  std::optional<std::int64_t> failedTime, retestTime;
  double closeR = 0.0;
};

// One session record, its figures already rounded as the reply holds them.
struct Session {
  std::int64_t day = 0;
  std::string label;
  Num high, low, width;
  double mid = 0.0;
  double widthPct = 0.0;  // NaN when the last range close is 0
  std::int64_t fromTime = 0, toTime = 0, endTime = 0;
  bool formed = false;
  std::int64_t bars = 0;
  std::optional<Breakout> breakout;
  std::array<Num, 3> up, down;
};

struct Stats {
  std::int64_t sessions = 0, breakouts = 0, noBreak = 0, longs = 0, shorts = 0;
  std::array<std::optional<std::int64_t>, 3> hit;
  std::optional<std::int64_t> falseRate, retestRate;
  std::optional<double> avgMfeR, avgCloseR, avgWidthPct;
  std::array<Num, 3> multiples;
};

// Request side.
double _clamp(const common::Json& value, double def, double low, double high);
std::int64_t _minutes(const common::Json& text, std::int64_t def);
std::string _day_name(std::int64_t day);
std::string clock_text(std::int64_t minute);
std::vector<Bar> accepted_bars(const common::CandleTable& candles);
void set_whole_seconds(std::vector<Bar>& bars);
std::int64_t bar_step(const std::vector<Bar>& bars);
Settings read_settings(const common::Json& cfg);
std::vector<SessionDay> _session_days(const std::vector<Bar>& bars, std::int64_t tz);
std::int64_t local_minute(std::int64_t time, std::int64_t tz);

// One session day: its record with the breakout followed, or nothing for a skipped day.
std::optional<Session> build_session(const std::vector<Bar>& bars, const SessionDay& day,
                                     const Settings& s, std::int64_t step);

// The record over the finished sessions and the live status of the latest one.
Stats stats_of(const std::vector<Session>& sessions, const std::array<Num, 3>& multiples);
common::Json status_json(const Session& latest, double price, const Stats& stats);

// Reply records.
common::Json session_json(const Session& s);
common::Json stats_json(const Stats& s);

}  // namespace orb::detail
