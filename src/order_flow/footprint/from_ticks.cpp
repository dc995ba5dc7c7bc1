#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/errors.hpp"
#include "order_flow/footprint/cells.hpp"
#include "order_flow/footprint/footprint.hpp"

namespace footprint {

namespace {

// The working ticks: views of the caller's arrays while they serve as they are, owned
// copies once a sort or a filter has changed them.
struct Tape {
  std::vector<std::int64_t> t_own;
  std::vector<double> p_own, v_own;
  std::vector<std::int8_t> s_own;
  std::span<const std::int64_t> t;
  std::span<const double> p, v;
  std::span<const std::int8_t> s;

  // Keeps the ticks at positions `index`, in that order.
  void take(const std::vector<std::size_t>& index) {
    std::vector<std::int64_t> t2(index.size());
    std::vector<double> p2(index.size()), v2(index.size());
    std::vector<std::int8_t> s2(index.size());
    for (std::size_t k = 0; k < index.size(); ++k) {
      t2[k] = t[index[k]];
      p2[k] = p[index[k]];
      v2[k] = v[index[k]];
      s2[k] = s[index[k]];
    }
    t_own = std::move(t2), p_own = std::move(p2), v_own = std::move(v2), s_own = std::move(s2);
    t = t_own, p = p_own, v = v_own, s = s_own;
  }

  // Keeps the ticks for which keep(i) holds, in their order, without an index array;
  // keep may read the arrays, which change only once both passes are done.
  template <class Keep>
  void filter(Keep keep) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < t.size(); ++i) n += keep(i) ? 1 : 0;
    std::vector<std::int64_t> t2(n);
    std::vector<double> p2(n), v2(n);
    std::vector<std::int8_t> s2(n);
    for (std::size_t i = 0, k = 0; i < t.size(); ++i) {
      if (!keep(i)) continue;
      t2[k] = t[i], p2[k] = p[i], v2[k] = v[i], s2[k] = s[i];
      ++k;
    }
    t_own = std::move(t2), p_own = std::move(p2), v_own = std::move(v2), s_own = std::move(s2);
    t = t_own, p = p_own, v = v_own, s = s_own;
  }
};

template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// The ticks in time order (equal times as given), then only those with a finite price
// above 0.
Tape ordered_ticks(const Ticks& ticks) {
  const std::size_t n = ticks.times.size();
  if (ticks.prices.size() != n || ticks.volumes.size() != n || ticks.sides.size() != n) {
    throw common::ValueError("The footprint needs one price, volume and side for every tick time.");
  }
  Tape tape;
  tape.t = ticks.times, tape.p = ticks.prices, tape.v = ticks.volumes, tape.s = ticks.sides;
  if (!std::is_sorted(tape.t.begin(), tape.t.end())) {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return tape.t[a] < tape.t[b]; });
    tape.take(order);
  }
  const auto priced = [](double p) { return std::isfinite(p) && p > 0.0; };
  if (!std::all_of(tape.p.begin(), tape.p.end(), priced)) {
    tape.filter([&](std::size_t i) { return priced(tape.p[i]); });
  }
  if (tape.t.empty()) throw common::ValueError(kNoTicks);
  return tape;
}

// The ticks of the newest bars only.
void keep_ticks(Tape& tape, const std::vector<std::uint8_t>& keep) {
  if (std::all_of(keep.begin(), keep.end(), [](std::uint8_t k) { return k != 0; })) return;
  tape.filter([&](std::size_t i) { return keep[i] != 0; });
}

// One cell entry per tick: its bar, its row, and its volume as bought or sold by its side.
EntryArrays tick_entries(const Tape& tape, const Slices& slices, double row) {
  const std::size_t n = tape.p.size();
  EntryArrays e(n);
  for (std::size_t j = 0; j < slices.starts.size(); ++j) {
    std::fill(e.bar.begin() + slices.starts[j], e.bar.begin() + slices.ends[j], static_cast<std::int32_t>(j));
  }
  std::int64_t lowest = 0, highest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    e.level[i] = row_of(tape.p[i], row);
    lowest = i == 0 ? e.level[i] : std::min(lowest, e.level[i]);
    highest = i == 0 ? e.level[i] : std::max(highest, e.level[i]);
    e.buy[i] = tape.s[i] > 0 ? tape.v[i] : 0.0;
    e.sell[i] = tape.s[i] < 0 ? tape.v[i] : 0.0;
  }
  check_row_span(lowest, highest);
  return e;
}

// A window statistic as the reply carries it: rounded, null where it is not a number.
common::Json stat_json(double x) {
  return std::isfinite(x) ? common::Json(_round_volume(x)) : common::Json(nullptr);
}

common::Json prints_json(const std::vector<Print>& prints) {
  common::Json out = common::Json::array();
  for (const Print& p : prints) out.push_back(common::Json::array({p.side, p.price, p.size}));
  return out;
}

}  // namespace

common::Json footprint_from_ticks(const Ticks& ticks, const Grid& grid) {
  Tape tape = ordered_ticks(ticks);
  Slices slices = _bar_slices(tape.t, grid.interval, grid.limit, grid.offset);
  keep_ticks(tape, slices.keep);
  const Extremes extremes = slice_extremes(tape.p, tape.p, slices);
  const BarEnds ends = bar_ends(slices, tape.p, tape.p);
  // The per-tick times are done with: free them before the per-tick entries are built.
  release(slices.bar_t), release(slices.keep), release(tape.t_own);
  tape.t = {};
  const RowPick row = pick_row(grid.row, extremes, grid.tick);
  const EntryArrays entries = tick_entries(tape, slices, row.row);
  const std::size_t n = slices.starts.size();
  const std::vector<Bar> bars = _assemble({ends.times, ends.opens, extremes.highs, extremes.lows, ends.closes},
                                          entries.view(), row.row);
  const BigPrints big = _big_prints(entries.bar, tape.p, tape.v, tape.s, n);

  common::Json out = common::Json::array();
  for (std::size_t i = 0; i < bars.size(); ++i) {
    common::Json bar = bar_json(bars[i]);
    bar["prints"] = prints_json(big.prints[i]);
    bar["pstat"] = common::Json::array({stat_json(big.mean[i]), stat_json(big.sd[i])});
    out.push_back(std::move(bar));
  }
  const std::size_t count = out.size();
  return common::Json{{"bars", std::move(out)},
                      {"meta", {{"rowSize", row.reported}, {"bars", count}, {"printsLookback", PRINTS_LOOKBACK}}}};
}

std::vector<std::int8_t> tick_rule_sides(std::span<const double> prices) {
  std::vector<std::int8_t> sides(prices.size());
  std::int8_t last = 1;  // the opening unchanged run buys
  for (std::size_t i = 1; i < prices.size(); ++i) {
    const double move = prices[i] - prices[i - 1];
    if (move > 0.0) last = 1;
    if (move < 0.0) last = -1;
    sides[i] = last;
  }
  if (!sides.empty()) sides[0] = 1;
  return sides;
}

}  // namespace footprint
