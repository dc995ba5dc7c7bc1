/*
 * Turns a raw candle table into parallel arrays of prices, volumes and times, with an average
 * range and a volume baseline beside them. usable_candles comes first: it drops rows with an
 * unreadable price and keeps the newest MAX_BARS. build_bars then fills the arrays from what is
 * left, so an unreadable time in a dropped row raises no error. The kept rows point into the
 * table, which must outlive them.
 */
#include "chart_engines/blevantor/bars.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "chart_engines/blevantor/settings.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace blevantor {

namespace {

// This order fixes which of the four numbers read in usable becomes which price.
constexpr common::CandleKey PRICE_KEYS[] = {common::CandleKey::open, common::CandleKey::high,
                                            common::CandleKey::low, common::CandleKey::close};

// A number as intake reads it.
using common::finite_number;

// The four prices, tested in order; nullopt at the first that is not a finite number.
std::optional<detail::Kept> usable(const common::CandleTable& candles, std::size_t row) {
  if (!candles.is_record(row)) return std::nullopt;
  double x[4];
  for (int k = 0; k < 4; ++k) {
    auto v = finite_number(candles.at(row, PRICE_KEYS[k]));
    if (!v) return std::nullopt;
    x[k] = *v;
  }
  return detail::Kept{&candles.at(row, common::CandleKey::time), &candles.at(row, common::CandleKey::volume),
                      x[0], x[1], x[2], x[3]};
}

[[noreturn]] void bad_time(const common::Json& v) {
  throw CandleTimeError("Candle time " + common::py_repr(v) + " is not a whole number.");
}

// A volume that is unreadable, zero or negative counts as 0 and does not reject the bar.
double volume_of(const common::Json& volume) {
  auto x = finite_number(volume);
  return x && *x > 0 ? *x : 0.0;
}

// Mean volume of the 20 bars ending at each bar (of all bars so far during the first 19),
// kept as a running sum in bar order.
std::vector<double> volume_baseline(const std::vector<double>& v) {
  std::vector<double> out;
  out.reserve(v.size());
  double sum = 0.0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    sum += v[k];
    // At k = 20 the first bar leaves the sum, so the window holds bars 1 to 20.
    if (k >= 20) sum -= v[k - 20];
    out.push_back(sum / static_cast<double>(std::min<std::size_t>(k + 1, 20)));
  }
  return out;
}

}  // namespace

namespace detail {

std::vector<Kept> usable_candles(const common::CandleTable& candles) {
  std::vector<Kept> kept;
  if (!candles.is_list()) return kept;
  kept.reserve(std::min(candles.size(), MAX_BARS));
  for (std::size_t row = 0; row < candles.size(); ++row) {
    if (auto k = usable(candles, row)) kept.push_back(*k);
  }
  // Trimming follows the filter, so unusable rows take no place among the newest MAX_BARS.
  if (kept.size() > MAX_BARS) kept.erase(kept.begin(), kept.end() - MAX_BARS);
  return kept;
}

std::int64_t whole_time(const common::Json& v) {
  auto t = common::py_int(v);
  if (!t) bad_time(v);
  return *t;
}

Bars build_bars(const std::vector<Kept>& kept) {
  Bars b;
  const std::size_t n = kept.size();
  for (auto* arr : {&b.o, &b.h, &b.lo, &b.c, &b.v}) arr->reserve(n);
  b.t.reserve(n);
  std::size_t with_volume = 0;
  for (std::size_t k = 0; k < n; ++k) {
    b.o.push_back(kept[k].o);
    b.h.push_back(kept[k].h);
    b.lo.push_back(kept[k].lo);
    b.c.push_back(kept[k].c);
    b.v.push_back(volume_of(*kept[k].volume));
    if (b.v.back() > 0) ++with_volume;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const common::Json& t = *kept[k].time;
    // An empty or zero time is replaced by the bar's index, counted after filtering and trimming;
    // any other must read as a whole number or it throws.
    b.t.push_back(common::truthy(t) ? whole_time(t) : static_cast<std::int64_t>(k));
  }
  b.atr = _atr(b.h, b.lo, b.c);
  // Strictly more than 60% of the bars need a volume: of 10 bars, 6 are too few and 7 are enough.
  // With no bars it is false.
  b.has_volume = static_cast<double>(with_volume) > 0.6 * static_cast<double>(n);
  b.vol_avg = volume_baseline(b.v);
  return b;
}

}  // namespace detail
}  // namespace blevantor
