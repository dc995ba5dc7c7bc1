/*
 * Turns raw candle records and settings into the typed inputs of the engine. Intake filters the
 * records and trims them to the newest bars, and only then are the times converted and the ATR
 * computed, so neither is affected by a dropped bar. Between those two steps the times are held as
 * pointers to the candles' JSON values, which must stay alive until build_bars has run.
 */
#include "chart_engines/norrick/bars.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace norrick {

namespace {

// A price as intake accepts it.
using common::finite_number;

// Appends the candle's prices when all four are usable.
bool take(const common::CandleTable& candles, std::size_t row, detail::Usable& out) {
  using common::CandleKey;
  if (!candles.is_record(row)) return false;
  const auto o = finite_number(candles.at(row, CandleKey::open));
  const auto h = finite_number(candles.at(row, CandleKey::high));
  const auto lo = finite_number(candles.at(row, CandleKey::low));
  const auto c = finite_number(candles.at(row, CandleKey::close));
  // The check comes before the first push, so a candle adds to all five arrays or to none and they
  // stay the same length.
  if (!o || !h || !lo || !c) return false;
  out.bars.o.push_back(*o);
  out.bars.h.push_back(*h);
  out.bars.lo.push_back(*lo);
  out.bars.c.push_back(*c);
  out.times.push_back(&candles.at(row, CandleKey::time));
  return true;
}

template <class T>
void keep_last(std::vector<T>& v, std::size_t count) {
  // Erases from the front, because the oldest entries come first.
  if (v.size() > count) v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(count));
}

[[noreturn]] void bad_time(const common::Json& v) {
  throw common::ValueError("Candle time " + common::py_repr(v) + " is not a whole number.");
}

// int() of a truthy time: numbers truncate, text must spell a whole number.
std::int64_t whole_time(const common::Json& v) {
  auto t = common::py_int(v);
  if (!t) bad_time(v);
  return *t;
}

}  // namespace

common::Json _clamp(const common::Json& value, const common::Json& def, const common::Json& low,
                    const common::Json& high) {
  return common::clamp_json(value, def, low, high);
}

std::vector<double> _atr(const std::vector<double>& h, const std::vector<double>& lo,
                         const std::vector<double>& c, int length) {
  std::vector<double> out;
  out.reserve(h.size());
  double value = 0.0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    double tr = h[i] - lo[i];
    if (i == 0) {
      value = tr;
    } else {
      // The distances to the previous close make a price jump between bars count, not just the
      // bar's own range.
      tr = std::max({tr, std::fabs(h[i] - c[i - 1]), std::fabs(lo[i] - c[i - 1])});
      // Moves the average by 1/length of the difference: from 2 with a true range of 4 and length
      // 14 it becomes 2 + 2/14, about 2.14.
      value = value + (tr - value) / length;
    }
    out.push_back(value);
  }
  return out;
}

namespace detail {

Usable usable_candles(const common::CandleTable& candles) {
  Usable kept;
  // Input that is not a list gives an empty result here, not an exception.
  if (!candles.is_list()) return kept;
  for (auto* arr : {&kept.bars.o, &kept.bars.h, &kept.bars.lo, &kept.bars.c}) {
    arr->reserve(candles.size());
  }
  kept.times.reserve(candles.size());
  for (std::size_t row = 0; row < candles.size(); ++row) take(candles, row, kept);
  // Trimming waits until all rows are read, so a rejected candle never takes a place among the
  // newest MAX_BARS.
  for (auto* arr : {&kept.bars.o, &kept.bars.h, &kept.bars.lo, &kept.bars.c}) {
    keep_last(*arr, MAX_BARS);
  }
  keep_last(kept.times, MAX_BARS);
  return kept;
}

std::int64_t read_swing(const common::Json& cfg) {
  if (!cfg.is_object()) throw common::ValueError("Norrick settings must be a record.");
  // Clamping happens before truncation: 1.9 is raised to 2, and 7.9 becomes 7.
  return common::whole_part(_clamp(common::get(cfg, "swing"), 5, 2, 50));
}

Bars build_bars(Usable kept) {
  // Only the prices are moved out. The size of kept is that of its times, so the loop below still
  // sees every bar.
  Bars b = std::move(kept.bars);
  b.times.reserve(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const common::Json& t = *kept.times[k];
    // A missing, null, zero or empty time is replaced by the bar's position among the kept bars,
    // not its position in the caller's list.
    b.times.push_back(common::truthy(t) ? whole_time(t) : static_cast<std::int64_t>(k));
  }
  b.atr = _atr(b.h, b.lo, b.c);
  return b;
}

void read_rest(const common::Json& cfg, Settings& s) {
  s.keep_blocks = common::whole_part(_clamp(common::get(cfg, "blocks"), 5, 0, 20));
  s.keep_gaps = common::whole_part(_clamp(common::get(cfg, "gaps"), 5, 0, 20));
  // The JSON form is kept next to the double so that the echo shows an integer bound as 0 or 10,
  // not 0.0 or 10.0.
  s.min_gap_echo = _clamp(common::get(cfg, "minGapAtr"), 0.25, 0, 10);
  s.min_gap = s.min_gap_echo.get<double>();
  // Truthiness decides, so the text "false" turns the flag on, while 0 and "" leave it off.
  s.body_ob = common::truthy(common::get(cfg, "bodyBlocks"));
  s.show_mitigated = common::truthy(common::get(cfg, "keepMitigated"));
}

}  // namespace detail
}  // namespace norrick
