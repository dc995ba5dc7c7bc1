/*
 * Converts prices to whole row numbers and back, and gathers the high, low, open and close of each
 * bar. An automatic row size depends on the extremes, so slice_extremes runs before pick_row, and
 * row_of can number rows only after that. A slice runs from its start up to but not including its
 * end and must hold at least one element, because its first is read unchecked.
 */
#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "order_flow/footprint/cells.hpp"
#include "order_flow/footprint/footprint.hpp"

namespace footprint {

double _round_volume(double value) { return common::round_significant(value, 6); }

std::int64_t row_of(double price, double row) {
  // The added 1e-09 lifts quotients that land just under a whole number, such as 1.15 / 0.05,
  // which would otherwise floor to 22 instead of 23.
  const double k = std::floor(price / row + 1e-09);
  // NaN fails both tests, as does an index past the int64 range.
  if (!(k >= -9223372036854775808.0 && k < 9223372036854775808.0)) throw common::ValueError(kRowTooSmall);
  return static_cast<std::int64_t>(k);
}

// Smaller rows get more decimals: log10 of 0.05 floors to -2, giving 5, while rows from 1000 up
// get 0. The row must be above 0.
int row_decimals(double row) {
  const double e = std::floor(std::log10(row));
  return e >= 3.0 ? 0 : 3 - static_cast<int>(e);
}

double row_price(std::int64_t k, double row, int decimals) {
  return common::round_to(static_cast<double>(k) * row, decimals);
}

void check_row_span(std::int64_t lo, std::int64_t hi) {
  // Unsigned subtraction: hi - lo may exceed the int64 range.
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  // Spans up to 4294967295 pass.
  if (hi < lo || span >= 4294967296ULL) throw common::ValueError(kRowTooSmall);
}

Extremes slice_extremes(std::span<const double> highs, std::span<const double> lows, const Slices& slices) {
  Extremes out;
  out.highs.reserve(slices.starts.size());
  out.lows.reserve(slices.starts.size());
  for (std::size_t j = 0; j < slices.starts.size(); ++j) {
    const auto a = static_cast<std::size_t>(slices.starts[j]);
    const auto b = static_cast<std::size_t>(slices.ends[j]);
    // Both builders pass finite prices only.
    double hi = highs[a], lo = lows[a];
    for (std::size_t p = a + 1; p < b; ++p) {
      hi = std::max(hi, highs[p]);
      lo = std::min(lo, lows[p]);
    }
    out.highs.push_back(hi);
    out.lows.push_back(lo);
  }
  return out;
}

BarEnds bar_ends(const Slices& slices, std::span<const double> opens, std::span<const double> closes) {
  const std::size_t n = slices.starts.size();
  BarEnds out{std::vector<std::int64_t>(n), std::vector<double>(n), std::vector<double>(n)};
  for (std::size_t j = 0; j < n; ++j) {
    const auto first = static_cast<std::size_t>(slices.starts[j]), last = static_cast<std::size_t>(slices.ends[j]) - 1;
    out.times[j] = slices.bar_t[first];
    out.opens[j] = opens[first];
    out.closes[j] = closes[last];
  }
  return out;
}

RowPick pick_row(const common::Json& row, const Extremes& bars, double tick) {
  if (!row.is_null() && !common::number_of(row)) {
    throw common::ValueError("The footprint row size must be a number, or 0 for the automatic size.");
  }
  const double given = row.is_null() ? 0.0 : *common::number_of(row);
  if (given > 0.0) {
    if (!std::isfinite(given)) throw common::ValueError("The footprint row size must be a finite number.");
    // Returns the caller's own JSON value beside the number, so the reply reports the row as it
    // was given.
    return {given, row};
  }
  // Null, 0 and negative rows end up here.
  const double picked = auto_row(bars.highs, bars.lows, tick);
  return {picked, common::Json(picked)};
}

}  // namespace footprint
