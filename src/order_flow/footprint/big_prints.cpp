#include <algorithm>
#include <cmath>

#include "order_flow/footprint/cells.hpp"
#include "order_flow/footprint/footprint.hpp"

namespace footprint {

namespace {

// Running totals with a leading zero of the per-bar count, sum and sum of squares.
struct Totals {
  std::vector<double> n, s1, s2;
};

Totals running_totals(std::span<const std::int32_t> bar_index, std::span<const double> sizes, std::size_t bars) {
  std::vector<double> n(bars, 0.0), s1(bars, 0.0), s2(bars, 0.0);
  for (std::size_t i = 0; i < bar_index.size(); ++i) {
    const auto b = static_cast<std::size_t>(bar_index[i]);
    n[b] += 1.0;
    s1[b] += sizes[i];
    s2[b] += sizes[i] * sizes[i];
  }
  Totals t{std::vector<double>(bars + 1, 0.0), std::vector<double>(bars + 1, 0.0), std::vector<double>(bars + 1, 0.0)};
  for (std::size_t b = 0; b < bars; ++b) {
    t.n[b + 1] = t.n[b] + n[b];
    t.s1[b + 1] = t.s1[b] + s1[b];
    t.s2[b + 1] = t.s2[b] + s2[b];
  }
  return t;
}

// The window statistics of every bar by two subtractions each: population variance, and
// sd = sqrt(max(var, 0)), so a NaN variance stays NaN.
void window_stats(const Totals& t, std::size_t bars, BigPrints& out) {
  out.mean.resize(bars);
  out.sd.resize(bars);
  const auto lookback = static_cast<std::size_t>(PRINTS_LOOKBACK);
  for (std::size_t k = 0; k < bars; ++k) {
    const std::size_t lo = k + 1 > lookback ? k + 1 - lookback : 0;
    const double count = t.n[k + 1] - t.n[lo];
    const double total = t.s1[k + 1] - t.s1[lo];
    const double squares = t.s2[k + 1] - t.s2[lo];
    const double mean = count != 0.0 ? total / count : 0.0;
    const double var = count != 0.0 ? squares / count - mean * mean : 0.0;
    out.mean[k] = mean;
    out.sd[k] = std::sqrt(std::max(var, 0.0));
  }
}

// Over PRINTS_PER_BAR prints: the largest by rounded size, largest first, equal sizes in
// time order (a stable sort cut to the cap, found by a partial sort on size then place).
void keep_largest(std::vector<Print>& list) {
  const auto cap = static_cast<std::size_t>(PRINTS_PER_BAR);
  if (list.size() <= cap) return;
  std::vector<std::size_t> place(list.size());
  for (std::size_t i = 0; i < place.size(); ++i) place[i] = i;
  const auto before = [&](std::size_t a, std::size_t b) {
    return list[a].size > list[b].size || (list[a].size == list[b].size && a < b);
  };
  std::partial_sort(place.begin(), place.begin() + static_cast<std::ptrdiff_t>(cap), place.end(), before);
  std::vector<Print> kept;
  kept.reserve(cap);
  for (std::size_t k = 0; k < cap; ++k) kept.push_back(list[place[k]]);
  list = std::move(kept);
}

}  // namespace

BigPrints _big_prints(std::span<const std::int32_t> bar_index, std::span<const double> prices,
                      std::span<const double> sizes, std::span<const std::int8_t> sides, std::size_t bars) {
  BigPrints out;
  window_stats(running_totals(bar_index, sizes, bars), bars, out);
  out.prints.resize(bars);
  for (std::size_t i = 0; i < bar_index.size(); ++i) {
    const auto b = static_cast<std::size_t>(bar_index[i]);
    const double floor = out.mean[b] + PRINTS_FLOOR_SD * out.sd[b];
    if (out.sd[b] > 0.0 && sizes[i] >= floor) {
      out.prints[b].push_back({sides[i], prices[i], _round_volume(sizes[i])});
    }
  }
  for (auto& list : out.prints) keep_largest(list);
  return out;
}

}  // namespace footprint
