// The scan engine's indicator stages: true range, directional movement, DI, ADX and the
// trend average; then RSI, momentum, MACD, stochastic, CCI, OBV, volume-weighted MACD,
// money flow and the volume average.
#include <cmath>
#include <cstddef>

#include "common/numbers.hpp"
#include "screener/scan.hpp"

namespace screener::detail {

namespace {

Series series(const std::vector<double>& xs) { return Series(xs.begin(), xs.end()); }

// sma of values with no gaps: the same sums in the same order, without a mark per value.
Series gapless_sma(const std::vector<double>& xs, std::size_t n) {
  Series out(xs.size());
  double total = 0.0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    total += xs[i];
    if (i >= n) total -= xs[i - n];
    if (i + 1 >= n) out[i] = total / static_cast<double>(n);
  }
  return out;
}

// rma or ema (by `alpha`) of xs from bar `first` on, where it has no gaps: the seed's
// compensated mean, then the same two products and their sum per bar as the marked series
// take; the bars before `first` stay empty.
Series gapless_smoothed(const std::vector<double>& xs, std::size_t first, std::int64_t n, double alpha) {
  const double keep = 1.0 - alpha;
  const auto w = static_cast<std::uint64_t>(n);  // at least 1
  Series out(xs.size());
  common::NeumaierSum seed;
  std::size_t i = first;
  for (std::uint64_t seeded = 1; i < xs.size() && seeded < w; ++i, ++seeded) seed.add(xs[i]);
  if (i >= xs.size()) return out;
  seed.add(xs[i]);
  double prev = seed.value() / static_cast<double>(n);
  out[i] = prev;
  for (++i; i < xs.size(); ++i) {
    const double a = alpha * xs[i];
    const double b = keep * prev;
    prev = a + b;
    out[i] = prev;
  }
  return out;
}

// The factors of ema and rma, as those take them.
double ema_alpha(std::int64_t n) { return 2.0 / (static_cast<double>(n) + 1.0); }
double rma_alpha(std::int64_t n) { return 1.0 / static_cast<double>(n); }

// The series of bars `first` on, empty before.
Series series_from(const std::vector<double>& xs, std::size_t first) {
  Series out(xs.size());
  for (std::size_t i = first; i < xs.size(); ++i) out[i] = xs[i];
  return out;
}

// a - b where both hold values.
Series difference(const Series& a, const Series& b) {
  Series out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] && b[i]) out[i] = *a[i] - *b[i];
  }
  return out;
}

// True range and directional movement from bar 1 on; bar 0 has no previous bar.
void movement(const Scan& s, std::vector<double>& tr, std::vector<double>& plus_dm, std::vector<double>& minus_dm) {
  for (std::size_t i = 1; i < s.n; ++i) {
    const double span = s.h[i] - s.lo[i];
    const double up_gap = std::fabs(s.h[i] - s.c[i - 1]);
    const double down_gap = std::fabs(s.lo[i] - s.c[i - 1]);
    tr[i] = py_max(py_max(span, up_gap), down_gap);
    const double up = s.h[i] - s.h[i - 1];
    const double down = s.lo[i - 1] - s.lo[i];
    plus_dm[i] = up > down && up > 0 ? up : 0.0;
    minus_dm[i] = down > up && down > 0 ? down : 0.0;
  }
}

// +DI and -DI where the smoothed range is not 0; elsewhere the previous bar's.
void indexes(Scan& s, const Series& trur, const Series& pr, const Series& mr) {
  s.di_p.assign(s.n, std::nullopt);
  s.di_m.assign(s.n, std::nullopt);
  for (std::size_t i = 0; i < s.n; ++i) {
    if (trur[i] && *trur[i] != 0 && pr[i] && mr[i]) {
      s.di_p[i] = (100 * *pr[i]) / *trur[i];
      s.di_m[i] = (100 * *mr[i]) / *trur[i];
    } else if (i > 0) {
      s.di_p[i] = s.di_p[i - 1];
      s.di_m[i] = s.di_m[i - 1];
    }
  }
}

void rsi(Scan& s, std::int64_t len) {
  std::vector<double> gains(s.n), losses(s.n);  // from bar 1 on
  for (std::size_t i = 1; i < s.n; ++i) {
    gains[i] = py_max(s.c[i] - s.c[i - 1], 0.0);
    losses[i] = py_max(s.c[i - 1] - s.c[i], 0.0);
  }
  const Series ru = gapless_smoothed(gains, 1, len, rma_alpha(len));
  const Series rd = gapless_smoothed(losses, 1, len, rma_alpha(len));
  s.rsi.assign(s.n, std::nullopt);
  for (std::size_t i = 0; i < s.n; ++i) {
    if (!ru[i] || !rd[i]) continue;
    const double u = *ru[i], d = *rd[i];
    if (d == 0) {
      s.rsi[i] = 100.0;
    } else if (u == 0) {
      s.rsi[i] = 0.0;
    } else {
      s.rsi[i] = 100 - 100 / (1 + u / d);
    }
  }
}

void momentum(Scan& s, std::int64_t len) {
  s.mom.assign(s.n, std::nullopt);
  const auto ml = static_cast<std::uint64_t>(len);  // at least 1
  for (std::size_t i = 0; i < s.n; ++i) {
    if (i >= ml) s.mom[i] = s.c[i] - s.c[i - ml];
  }
}

void macd(Scan& s) {
  s.macd = difference(gapless_smoothed(s.c, 0, 12, ema_alpha(12)), gapless_smoothed(s.c, 0, 26, ema_alpha(26)));
  s.macd_sig = ema(s.macd, 9);
  s.hist = difference(s.macd, s.macd_sig);
}

// 14-bar %K, rescanned at every bar, smoothed over 3 bars.
void stochastic(Scan& s) {
  Series raw_k(s.n);
  for (std::size_t i = 13; i < s.n; ++i) {
    double hh = s.h[i - 13], ll = s.lo[i - 13];
    for (std::size_t j = i - 12; j <= i; ++j) {
      hh = py_max(hh, s.h[j]);
      ll = py_min(ll, s.lo[j]);
    }
    if (hh > ll) raw_k[i] = 100 * (s.c[i] - ll) / (hh - ll);
  }
  s.stoch = sma(raw_k, 3);
}

// The CCI of the 20-value windows ending at bars i to i + LANES - 1, side by side: each
// window keeps its own compensated sums in bar order; the lanes only let them overlap.
template <std::size_t LANES>
void cci_lanes(Scan& s, const std::vector<double>& hlc3, std::size_t i) {
  common::NeumaierLanes<LANES> sum;
  for (std::size_t j = 0; j < 20; ++j) sum.add(&hlc3[i - 19 + j]);
  double mean[LANES];
  for (std::size_t k = 0; k < LANES; ++k) mean[k] = sum.value(k) / 20;
  common::NeumaierLanes<LANES> spread;
  for (std::size_t j = 0; j < 20; ++j) {
    double gap[LANES];
    for (std::size_t k = 0; k < LANES; ++k) gap[k] = std::fabs(hlc3[i + k - 19 + j] - mean[k]);
    spread.add(gap);
  }
  for (std::size_t k = 0; k < LANES; ++k) {
    const double dev = spread.value(k) / 20;
    // No tolerance: a mean one unit off the price leaves a tiny deviation, not 0.
    s.cci[i + k] = dev != 0 ? (hlc3[i + k] - mean[k]) / (0.015 * dev) : 0.0;
  }
}

// CCI over 20 typical prices; both sums compensated and taken afresh per window.
void cci(Scan& s) {
  std::vector<double> hlc3(s.n);
  for (std::size_t i = 0; i < s.n; ++i) hlc3[i] = (s.h[i] + s.lo[i] + s.c[i]) / 3;
  s.cci.assign(s.n, std::nullopt);
  std::size_t i = 19;
  for (; i + 4 <= s.n; i += 4) cci_lanes<4>(s, hlc3, i);
  for (; i < s.n; ++i) cci_lanes<1>(s, hlc3, i);
}

void on_balance(Scan& s) {
  std::vector<double> obv(s.n, 0.0);
  for (std::size_t i = 1; i < s.n; ++i) {
    const double prev = obv[i - 1];
    if (s.c[i] > s.c[i - 1]) {
      obv[i] = prev + s.v[i];
    } else if (s.c[i] < s.c[i - 1]) {
      obv[i] = prev - s.v[i];
    } else {
      obv[i] = prev + 0.0;
    }
  }
  s.obv_avg = gapless_sma(obv, 20);
  s.obv = series(obv);
}

void volume_macd(Scan& s) {
  std::vector<double> pv(s.n);
  for (std::size_t i = 0; i < s.n; ++i) pv[i] = s.c[i] * s.v[i];
  const Series a = gapless_sma(pv, 12), b = gapless_sma(s.v, 12), x = gapless_sma(pv, 26), y = gapless_sma(s.v, 26);
  s.vw_macd.assign(s.n, std::nullopt);
  for (std::size_t i = 0; i < s.n; ++i) {
    if (a[i] && b[i] && *b[i] != 0 && x[i] && y[i] && *y[i] != 0) s.vw_macd[i] = *a[i] / *b[i] - *x[i] / *y[i];
  }
}

// Chaikin money flow over 21 bars, and the 20-bar volume average built beside it.
void money_flow(Scan& s) {
  const double tick = py_max(std::fabs(s.c[s.n - 1]) * 1e-07, 1e-09);
  std::vector<double> mfv(s.n);
  for (std::size_t i = 0; i < s.n; ++i) {
    mfv[i] = ((s.c[i] - s.lo[i]) - (s.h[i] - s.c[i])) / py_max(s.h[i] - s.lo[i], tick) * s.v[i];
  }
  const Series s_mfv = gapless_sma(mfv, 21), s_v21 = gapless_sma(s.v, 21);
  s.vol_avg = gapless_sma(s.v, 20);
  s.cmf.assign(s.n, std::nullopt);
  for (std::size_t i = 0; i < s.n; ++i) {
    if (s_mfv[i] && s_v21[i]) s.cmf[i] = *s_mfv[i] / py_max(*s_v21[i], 1.0);
  }
}

}  // namespace

void directional(Scan& s, const ScanSettings& p) {
  std::vector<double> tr(s.n), plus_dm(s.n), minus_dm(s.n);  // from bar 1 on
  movement(s, tr, plus_dm, minus_dm);
  const double alpha = rma_alpha(p.dmi_len);
  const Series trur = gapless_smoothed(tr, 1, p.dmi_len, alpha);
  const Series pr = gapless_smoothed(plus_dm, 1, p.dmi_len, alpha);
  const Series mr = gapless_smoothed(minus_dm, 1, p.dmi_len, alpha);
  s.tr = series_from(tr, 1);
  indexes(s, trur, pr, mr);
  Series dx(s.n);
  for (std::size_t i = 0; i < s.n; ++i) {
    if (!s.di_p[i] || !s.di_m[i]) continue;
    double sum = *s.di_p[i] + *s.di_m[i];
    if (sum == 0) sum = 1;
    dx[i] = std::fabs(*s.di_p[i] - *s.di_m[i]) / sum;
  }
  s.adx = rma(dx, p.adx_smooth);
  for (auto& a : s.adx) {
    if (a) *a = *a * 100;
  }
  s.ema_t = gapless_smoothed(s.c, 0, p.ema_len, ema_alpha(p.ema_len));
}

void oscillators(Scan& s, const ScanSettings& p) {
  rsi(s, p.rsi_len);
  momentum(s, p.mom_len);
  macd(s);
  stochastic(s);
  cci(s);
  on_balance(s);
  volume_macd(s);
  money_flow(s);
  s.w = p.weights;
  s.thr = p.adx_threshold;
}

}  // namespace screener::detail
