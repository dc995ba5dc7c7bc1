// The samples in their chart bars: each bar's buy and sell volume, ticks, delta, VWAP and
// volume, each sample's flow category, and the ladder's window, price span and row height.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/quorrelin/buckets.hpp"
#include "order_flow/quorrelin/ladder.hpp"

namespace quorrelin::detail {

namespace {

using common::CandleKey;
using common::Json;

// Steps 1 to 4: a sample belongs to the first bar that opens exactly at its interval's start.
// Samples come in time order, so the interval of the previous sample is tried first; only a
// sample outside it pays for the bucket and the binary search.
void keep_samples(const Samples& in, const BarTable& bars, std::int64_t interval, std::int64_t offset, BarFlow& f) {
  const auto nb = static_cast<std::int64_t>(bars.nb());
  f.idx.reserve(in.size());
  f.p.reserve(in.size());
  f.v.reserve(in.size());
  f.s.reserve(in.size());
  f.cnt.reserve(in.size());
  bool cached = false;
  std::int64_t key = 0, key_end = 0, i = nb;
  for (std::size_t j = 0; j < in.size(); ++j) {
    const std::int64_t t = in.t[j];
    if (!cached || t < key || t >= key_end) {
      key = bucket_start(bucket_of(t, offset, interval), offset, interval);
      cached = !__builtin_add_overflow(key, interval, &key_end);
      const auto at = std::lower_bound(bars.bt.begin(), bars.bt.end(), key);
      i = at - bars.bt.begin();
      if (i < nb && *at != key) i = nb;
    }
    if (i >= nb) continue;
    f.idx.push_back(i);
    f.p.push_back(in.p[j]);
    f.v.push_back(in.v[j]);
    f.s.push_back(in.s[j]);
    f.cnt.push_back(in.n[j]);
  }
}

// Step 5 and 6: the sums add in sample order; the VWAP is kept inside the bar's range.
void bar_sums(const BarTable& bars, BarFlow& f) {
  const std::size_t nb = bars.nb();
  f.buy.assign(nb, 0.0);
  f.sell.assign(nb, 0.0);
  f.ticks.assign(nb, 0);
  Series pv(nb, 0.0), vs(nb, 0.0);
  for (std::size_t j = 0; j < f.idx.size(); ++j) {
    const auto i = static_cast<std::size_t>(f.idx[j]);
    (f.s[j] > 0 ? f.buy[i] : f.sell[i]) += f.v[j];
    ++f.ticks[i];
    pv[i] += f.p[j] * f.v[j];
    vs[i] += f.v[j];
  }
  f.delta.resize(nb);
  f.vwap.resize(nb);
  for (std::size_t i = 0; i < nb; ++i) {
    f.delta[i] = f.buy[i] - f.sell[i];
    double w = vs[i] > 0 ? pv[i] / vs[i] : (bars.h[i] + bars.lo[i]) / 2;
    if (w < bars.lo[i]) w = bars.lo[i];
    if (w > bars.h[i]) w = bars.h[i];
    f.vwap[i] = w;
  }
}

// A row volume: absent, null and false read 0; other values as float() reads them.
double row_volume(const Json& v, std::int64_t time) {
  if (v.is_null() || (v.is_boolean() && !v.get<bool>())) return 0.0;
  if (auto x = common::py_float(v)) return *x;
  throw common::ValueError(
      fmt::format("The volume {} of the bar at {} is not a number.", common::py_repr(v), time));
}

// Step 7: the row's own positive volume, else the samples' buy and sell.
void bar_volumes(const BarTable& bars, const common::CandleTable& t, BarFlow& f) {
  f.vol.resize(bars.nb());
  for (std::size_t i = 0; i < bars.nb(); ++i) {
    const double own = row_volume(t.at(bars.rows[i], CandleKey::volume), bars.bt[i]);
    f.vol[i] = own > 0 ? own : f.buy[i] + f.sell[i];
  }
}

// Steps 8 and 9: against the previous bar's delta; the oldest bar has none.
void categories(BarFlow& f) {
  f.cat.resize(f.idx.size());
  for (std::size_t j = 0; j < f.idx.size(); ++j) {
    const bool prev_bull = f.idx[j] > 0 && f.delta[static_cast<std::size_t>(f.idx[j] - 1)] > 0;
    if (f.s[j] > 0) {
      f.cat[j] = prev_bull ? FlowCat::kBuyersEntered : FlowCat::kSellersExited;
    } else {
      f.cat[j] = prev_bull ? FlowCat::kBuyersExited : FlowCat::kSellersEntered;
    }
  }
}

// NaN-propagating extremes, so a NaN high or low makes the row height NaN.
double nan_max(double a, double b) { return std::isnan(a) || std::isnan(b) ? a + b : std::max(a, b); }
double nan_min(double a, double b) { return std::isnan(a) || std::isnan(b) ? a + b : std::min(a, b); }

// Steps 10 to 12: the sample window reaches one bar further back than the price span.
void window(const BarTable& bars, const LadderSettings& set, BarFlow& f) {
  const auto last = static_cast<std::int64_t>(bars.nb()) - 1;
  f.first = std::max<std::int64_t>(0, last - set.lookback);
  const auto from = static_cast<std::size_t>(std::max<std::int64_t>(0, last - set.lookback + 1));
  f.span_hi = bars.h[from];
  f.span_lo = bars.lo[from];
  for (std::size_t i = from + 1; i < bars.nb(); ++i) {
    f.span_hi = nan_max(f.span_hi, bars.h[i]);
    f.span_lo = nan_min(f.span_lo, bars.lo[i]);
  }
  f.step = (f.span_hi - f.span_lo) / static_cast<double>(set.rows);
  f.sel.resize(f.idx.size());
  f.selected = 0;
  for (std::size_t j = 0; j < f.idx.size(); ++j) {
    f.sel[j] = f.idx[j] >= f.first ? 1 : 0;
    f.selected += f.sel[j];
  }
}

}  // namespace

bool BarFlow::ladder_runs() const { return std::isfinite(step) && step > 0 && selected > 0; }

BarFlow bar_flow(const Samples& samples, const BarTable& bars, const common::CandleTable& t, std::int64_t interval,
                 std::int64_t offset, const LadderSettings& set) {
  check_interval(interval);
  samples.check_lengths();
  BarFlow f;
  keep_samples(samples, bars, interval, offset, f);
  bar_sums(bars, f);
  bar_volumes(bars, t, f);
  categories(f);
  window(bars, set, f);
  f.cum.resize(bars.nb());
  double run = 0.0;
  for (std::size_t i = 0; i < bars.nb(); ++i) f.cum[i] = run += f.delta[i];
  return f;
}

}  // namespace quorrelin::detail
