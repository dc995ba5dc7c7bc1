// The lookback's flow binned into the ladder's price rows: tick counts, volumes and open
// volume per side, imbalances, stacked runs, the live tape trail and the POC and extreme rows.
#include <algorithm>
#include <cmath>

#include "order_flow/quorrelin/ladder.hpp"

namespace quorrelin::detail {

namespace {

// Steps 1 and 2: each lookback sample's row, and the eight sums in one pass, each adding
// its weights in sample order.
void row_sums(const BarFlow& f, PriceRows& out) {
  const std::size_t n = out.size();
  Series by_cat[4] = {Series(n, 0.0), Series(n, 0.0), Series(n, 0.0), Series(n, 0.0)};
  for (std::size_t j = 0; j < f.idx.size(); ++j) {
    if (!f.sel[j]) continue;
    const auto row = price_row(f.p[j], f.span_hi, f.step, n);
    if (!row) continue;
    const std::size_t r = *row;
    const auto cat = static_cast<std::size_t>(f.cat[j]);
    const bool buy = f.cat[j] == FlowCat::kBuyersEntered || f.cat[j] == FlowCat::kSellersExited;
    (buy ? out.b_cnt : out.s_cnt)[r] += f.cnt[j];
    (buy ? out.b_vol : out.s_vol)[r] += f.v[j];
    by_cat[cat][r] += f.v[j];
  }
  for (std::size_t r = 0; r < n; ++r) {
    out.b_open[r] = std::max(by_cat[0][r] - by_cat[3][r], 0.0);
    out.s_open[r] = std::max(by_cat[2][r] - by_cat[1][r], 0.0);
    out.d_row[r] = out.b_vol[r] - out.s_vol[r];
    out.tot_row[r] = out.b_vol[r] + out.s_vol[r];
  }
}

// Step 4: within the row only, both tests strict, the buy side first.
void imbalances(const LadderSettings& set, PriceRows& out) {
  for (std::size_t r = 0; r < out.size(); ++r) {
    const double b = out.b_vol[r], s = out.s_vol[r];
    out.imb[r] = b > 0 && b > s * set.imb_ratio   ? Imbalance::kBuy
                 : s > 0 && s > b * set.imb_ratio ? Imbalance::kSell
                                                  : Imbalance::kNone;
  }
}

// Step 5: maximal runs of one imbalance at least imb_stack rows long; the step past the
// last row closes the last run.
void stacked_runs(const LadderSettings& set, PriceRows& out) {
  const std::size_t n = out.size();
  std::size_t run_start = 0;
  std::int64_t run_len = 0;
  int run_kind = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    const int kind = i < n ? static_cast<int>(out.imb[i]) : -1;
    if (kind != 0 && kind == run_kind) {
      ++run_len;
      continue;
    }
    if (run_len >= set.imb_stack && run_kind > 0) {
      for (std::size_t r = run_start; r < run_start + static_cast<std::size_t>(run_len); ++r) out.stacked[r] = 1;
    }
    run_start = i;
    run_len = kind > 0 ? 1 : 0;
    run_kind = kind;
  }
}

// Step 6: the newest trail_len lookback samples light their rows, the newest with 1.0.
void trail(const BarFlow& f, const LadderSettings& set, PriceRows& out) {
  std::vector<std::size_t> newest;  // rows, newest first
  const auto want = static_cast<std::size_t>(set.trail_len);
  for (std::size_t j = f.idx.size(); j-- > 0 && newest.size() < want;) {
    if (!f.sel[j]) continue;
    if (auto r = price_row(f.p[j], f.span_hi, f.step, out.size())) newest.push_back(*r);
  }
  const std::size_t m = newest.size();
  for (std::size_t j = 0; j < m; ++j) {
    const double heat = 1.0 - static_cast<double>(j) / static_cast<double>(m);
    double& hot = out.hot[newest[j]];
    if (heat > hot) hot = heat;
  }
}

// The first largest element; a NaN counts as the largest, as an argmax over floats does.
std::size_t first_max(const Series& x) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i])) return i;
    if (x[i] > x[best]) best = i;
  }
  return best;
}

}  // namespace

std::optional<std::size_t> price_row(double price, double span_hi, double step, std::size_t rows) {
  const double q = std::floor((span_hi - price) / step);
  if (std::isnan(q)) return std::nullopt;
  if (!(q > 0)) return 0;
  const auto last = static_cast<double>(rows - 1);
  return q >= last ? rows - 1 : static_cast<std::size_t>(q);
}

PriceRows price_rows(const BarTable& bars, const BarFlow& f, const LadderSettings& set) {
  const auto n = static_cast<std::size_t>(set.rows);
  PriceRows out;
  for (Series* a : {&out.b_cnt, &out.b_vol, &out.s_cnt, &out.s_vol, &out.b_open, &out.s_open, &out.d_row,
                    &out.tot_row, &out.hot}) {
    a->assign(n, 0.0);
  }
  out.imb.assign(n, Imbalance::kNone);
  out.stacked.assign(n, 0);
  row_sums(f, out);
  imbalances(set, out);
  stacked_runs(set, out);
  trail(f, set, out);
  out.i_poc = first_max(out.tot_row);
  out.i_buy = first_max(out.b_vol);
  out.i_sell = first_max(out.s_vol);
  out.close = bars.c.back();
  return out;
}

}  // namespace quorrelin::detail
