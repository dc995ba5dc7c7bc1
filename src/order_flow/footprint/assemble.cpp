#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "order_flow/footprint/cells.hpp"

namespace footprint {

namespace {

// One (bar, row) cell with its unrounded volumes.
struct Cell {
  std::int64_t level;
  double buy;
  double sell;
};

// Where each bar's entries lie. Entries come in bar order from both builders, so a bar is
// one run of them; any other order is put in bar order by a stable counting sort.
struct Groups {
  std::vector<std::size_t> bounds;  // bar i: positions bounds[i] <= k < bounds[i + 1]
  std::vector<std::size_t> order;   // entry at each position; empty when entries are in bar order
  std::size_t entry(std::size_t k) const { return order.empty() ? k : order[k]; }
};

Groups group_by_bar(std::span<const std::int32_t> bar, std::size_t n) {
  Groups g;
  g.bounds.resize(n + 1);
  if (std::is_sorted(bar.begin(), bar.end())) {
    for (std::size_t j = 0; j <= n; ++j) {
      g.bounds[j] = static_cast<std::size_t>(
          std::lower_bound(bar.begin(), bar.end(), static_cast<std::int64_t>(j)) - bar.begin());
    }
    return g;
  }
  std::vector<std::size_t> count(n + 1, 0);
  for (std::int32_t b : bar) {
    if (b >= 0 && static_cast<std::size_t>(b) < n) ++count[static_cast<std::size_t>(b) + 1];
  }
  for (std::size_t j = 0; j < n; ++j) count[j + 1] += count[j];
  g.bounds = count;
  g.order.resize(count[n]);
  for (std::size_t e = 0; e < bar.size(); ++e) {
    if (bar[e] >= 0 && static_cast<std::size_t>(bar[e]) < n) g.order[count[static_cast<std::size_t>(bar[e])]++] = e;
  }
  return g;
}

// Scratch rows reused from bar to bar.
struct DenseRows {
  std::vector<double> buy, sell;
  std::vector<std::uint8_t> hit;
};

// The cells of one bar, by ascending row, each cell's volumes added in entry order. Rows
// close together are counted into a dense run of rows (a counting sort); rows spread far
// apart are sorted stably instead.
std::vector<Cell> bar_cells(const Groups& g, std::size_t a, std::size_t b, const CellEntries& cells,
                            DenseRows& rows) {
  std::vector<Cell> out;
  if (a == b) return out;
  std::int64_t lo = cells.level[g.entry(a)], hi = lo;
  for (std::size_t k = a; k < b; ++k) {
    lo = std::min(lo, cells.level[g.entry(k)]);
    hi = std::max(hi, cells.level[g.entry(k)]);
  }
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
  if (span <= 4 * static_cast<std::uint64_t>(b - a) + 64) {
    rows.buy.assign(span, 0.0);
    rows.sell.assign(span, 0.0);
    rows.hit.assign(span, 0);
    for (std::size_t k = a; k < b; ++k) {
      const std::size_t e = g.entry(k);
      const auto r = static_cast<std::size_t>(static_cast<std::uint64_t>(cells.level[e]) - static_cast<std::uint64_t>(lo));
      rows.buy[r] += cells.buy[e];
      rows.sell[r] += cells.sell[e];
      rows.hit[r] = 1;
    }
    for (std::size_t r = 0; r < span; ++r) {
      if (rows.hit[r]) out.push_back({lo + static_cast<std::int64_t>(r), rows.buy[r], rows.sell[r]});
    }
    return out;
  }
  std::vector<std::size_t> idx;
  idx.reserve(b - a);
  for (std::size_t k = a; k < b; ++k) idx.push_back(g.entry(k));
  std::stable_sort(idx.begin(), idx.end(),
                   [&](std::size_t x, std::size_t y) { return cells.level[x] < cells.level[y]; });
  for (std::size_t e : idx) {
    if (out.empty() || out.back().level != cells.level[e]) out.push_back({cells.level[e], 0.0, 0.0});
    out.back().buy += cells.buy[e];
    out.back().sell += cells.sell[e];
  }
  return out;
}

// The first cell of the largest buy + sell (a NaN sum counts as the largest, as an argmax
// over the array would take it).
std::size_t point_of_control(const std::vector<Cell>& cells) {
  std::size_t best = 0;
  double most = cells[0].buy + cells[0].sell;
  for (std::size_t k = 1; k < cells.size() && !std::isnan(most); ++k) {
    const double v = cells[k].buy + cells[k].sell;
    if (std::isnan(v) || v > most) best = k, most = v;
  }
  return best;
}

Bar finish_bar(const BarPrices& bars, std::size_t i, const std::vector<Cell>& cells, double row, int decimals) {
  Bar bar{.time = bars.times[i], .open = bars.opens[i], .high = bars.highs[i], .low = bars.lows[i],
          .close = bars.closes[i], .levels = {}};
  double total_buy = 0.0, total_sell = 0.0;
  bar.levels.reserve(cells.size());
  for (const Cell& c : cells) {
    bar.levels.push_back({row_price(c.level, row, decimals), _round_volume(c.sell), _round_volume(c.buy)});
    total_buy += c.buy;
    total_sell += c.sell;
  }
  bar.volume = _round_volume(total_buy + total_sell);
  bar.buy = _round_volume(total_buy);
  bar.sell = _round_volume(total_sell);
  bar.delta = _round_volume(total_buy - total_sell);
  bar.poc = cells.empty() ? bar.close : bar.levels[point_of_control(cells)].price;
  return bar;
}

}  // namespace

std::vector<Bar> _assemble(const BarPrices& bars, const CellEntries& cells, double row) {
  const int decimals = row_decimals(row);
  if (!cells.level.empty()) {
    const auto [lo, hi] = std::minmax_element(cells.level.begin(), cells.level.end());
    check_row_span(*lo, *hi);
  }
  const std::size_t n = bars.times.size();
  const Groups groups = group_by_bar(cells.bar, n);
  DenseRows rows;
  std::vector<Bar> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(finish_bar(bars, i, bar_cells(groups, groups.bounds[i], groups.bounds[i + 1], cells, rows), row,
                             decimals));
  }
  return out;
}

common::Json bar_json(const Bar& bar) {
  common::Json levels = common::Json::array();
  for (const Level& l : bar.levels) levels.push_back(common::Json::array({l.price, l.sell, l.buy}));
  return common::Json{{"time", bar.time},     {"open", bar.open},   {"high", bar.high},
                      {"low", bar.low},       {"close", bar.close}, {"volume", bar.volume},
                      {"buy", bar.buy},       {"sell", bar.sell},   {"delta", bar.delta},
                      {"poc", bar.poc},       {"levels", std::move(levels)}};
}

}  // namespace footprint
