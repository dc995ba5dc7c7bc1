// The scan engine's indicator stages: true range, directional movement, DI, ADX and the
// trend average; then RSI, momentum, MACD, stochastic, CCI, OBV, volume-weighted MACD,
// money flow and the volume average. Each runs over the typed bars in one pass per stage,
// with the operations of the marked series in their order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/numbers/numbers.hpp"
#include "screener/scan/scan.hpp"
#include "screener/scan/scan_windows.hpp"

namespace screener::detail {

namespace {

// The factors of ema and rma, as those take them.
double ema_alpha(std::int64_t n) { return 2.0 / (static_cast<double>(n) + 1.0); }
double rma_alpha(std::int64_t n) { return 1.0 / static_cast<double>(n); }

// rma or ema (by `alpha`) of a run of values with no gaps, fed one value at a time: the
// compensated mean of the first n values, then per value the two products and their sum.
class Smoothing {
 public:
  Smoothing(std::int64_t n, double alpha)
      : n_(n), w_(static_cast<std::uint64_t>(n)), alpha_(alpha), keep_(1.0 - alpha) {}
  // Takes the next value; true once the average has one.
  bool add(double x) {
    if (seeded_ < w_) {
      seed_.add(x);
      if (++seeded_ < w_) return false;
      prev_ = seed_.value() / static_cast<double>(n_);
      return true;
    }
    const double a = alpha_ * x;
    const double b = keep_ * prev_;
    prev_ = a + b;
    return true;
  }
  double value() const { return prev_; }

 private:
  std::int64_t n_;
  std::uint64_t w_;  // n is at least 1
  double alpha_;
  double keep_;
  common::NeumaierSum seed_;
  std::uint64_t seeded_ = 0;
  double prev_ = 0.0;
};

// The running total of the last n values of a list with no gaps, in the order sma takes:
// the new value added, then the one that left the window taken away.
class WindowSum {
 public:
  WindowSum(const double* xs, std::size_t n) : xs_(xs), n_(n) {}
  // Moves the window to end at bar i (bars come in order); true once it holds n values.
  bool step(std::size_t i) {
    total_ += xs_[i];
    if (i >= n_) total_ -= xs_[i - n_];
    return i + 1 >= n_;
  }
  double mean() const { return total_ / static_cast<double>(n_); }

 private:
  const double* xs_;
  std::size_t n_;
  double total_ = 0.0;
};

// True range and directional movement of bar i >= 1.
struct Move {
  double tr, plus, minus;
};
Move movement(const Scan& s, std::size_t i) {
  const double span = s.h[i] - s.lo[i];
  const double up_gap = std::fabs(s.h[i] - s.c[i - 1]);
  const double down_gap = std::fabs(s.lo[i] - s.c[i - 1]);
  const double up = s.h[i] - s.h[i - 1];
  const double down = s.lo[i - 1] - s.lo[i];
  return {py_max(py_max(span, up_gap), down_gap), up > down && up > 0 ? up : 0.0,
          down > up && down > 0 ? down : 0.0};
}

// RSI of the gains and losses of the closes, 0 where there is no gain and 100 where there
// is no loss.
std::optional<double> rsi_of(double u, double d) {
  if (d == 0) return 100.0;
  if (u == 0) return 0.0;
  return 100 - 100 / (1 + u / d);
}

}  // namespace

// One pass, each value written once (a reused scan's old values are written over, not
// cleared first): no value before the len-th change; at it the two compensated means; after
// it per bar the two products and their sum, as rma takes them.
void rsi(Scan& s, std::int64_t len) {
  const auto n = static_cast<std::size_t>(len);  // at least 1
  const double alpha = rma_alpha(len);
  const double keep = 1.0 - alpha;
  const double* c = s.c.data();
  s.rsi.resize(s.n);
  std::optional<double>* out = s.rsi.data();
  if (s.n == 0) return;
  out[0] = std::nullopt;
  common::NeumaierSum up_seed, down_seed;
  std::size_t i = 1;
  for (; i < s.n && i < n; ++i) {
    up_seed.add(py_max(c[i] - c[i - 1], 0.0));
    down_seed.add(py_max(c[i - 1] - c[i], 0.0));
    out[i] = std::nullopt;
  }
  if (i == s.n) return;
  up_seed.add(py_max(c[i] - c[i - 1], 0.0));
  down_seed.add(py_max(c[i - 1] - c[i], 0.0));
  double up = up_seed.value() / static_cast<double>(len);
  double down = down_seed.value() / static_cast<double>(len);
  out[i] = rsi_of(up, down);
  for (++i; i < s.n; ++i) {
    const double gain = py_max(c[i] - c[i - 1], 0.0);
    const double loss = py_max(c[i - 1] - c[i], 0.0);
    const double ua = alpha * gain;
    const double ub = keep * up;
    up = ua + ub;
    const double da = alpha * loss;
    const double db = keep * down;
    down = da + db;
    out[i] = rsi_of(up, down);
  }
}

namespace {

void momentum(Scan& s, std::int64_t len) {
  s.mom.assign(s.n, std::nullopt);
  const auto ml = static_cast<std::uint64_t>(len);  // at least 1
  for (std::size_t i = ml; i < s.n; ++i) s.mom[i] = s.c[i] - s.c[i - ml];
}

// MACD of the 12- and 26-bar averages of the closes, its 9-bar signal and their gap.
void macd(Scan& s) {
  Smoothing fast(12, ema_alpha(12)), slow(26, ema_alpha(26)), signal(9, ema_alpha(9));
  s.macd.assign(s.n, std::nullopt);
  s.macd_sig.assign(s.n, std::nullopt);
  s.hist.assign(s.n, std::nullopt);
  for (std::size_t i = 0; i < s.n; ++i) {
    const bool f_ok = fast.add(s.c[i]);
    const bool s_ok = slow.add(s.c[i]);
    if (!f_ok || !s_ok) continue;
    const double m = fast.value() - slow.value();
    s.macd[i] = m;
    if (!signal.add(m)) continue;
    s.macd_sig[i] = signal.value();
    s.hist[i] = m - signal.value();
  }
}

// Working arrays of n bars the oscillators use one after another, in the scan's one store,
// zeroed for each call.
class Work {
 public:
  Work(std::vector<double>& store, std::size_t n) : n_(n), store_(store) { store_.assign(3 * n, 0.0); }
  std::span<double> part(std::size_t k) { return {store_.data() + k * n_, n_}; }

 private:
  std::size_t n_;
  std::vector<double>& store_;
};

// 14-bar %K, rescanned at every bar, smoothed over 3 bars.
void stochastic(Scan& s, Work& work) {
  const std::span<double> hh = work.part(0), ll = work.part(1);
  window_extremes(s.h, s.lo, hh, ll);
  Series& raw_k = s.raw_k;
  raw_k.assign(s.n, std::nullopt);
  for (std::size_t i = 13; i < s.n; ++i) {
    if (hh[i] > ll[i]) raw_k[i] = 100 * (s.c[i] - ll[i]) / (hh[i] - ll[i]);
  }
  _sma_into(raw_k, 3, s.stoch);
}

// CCI over 20 typical prices; both sums compensated and taken afresh per window.
void cci(Scan& s, Work& work) {
  const std::span<double> hlc3 = work.part(0), mean = work.part(1), dev = work.part(2);
  for (std::size_t i = 0; i < s.n; ++i) hlc3[i] = (s.h[i] + s.lo[i] + s.c[i]) / 3;
  window_deviations(hlc3, mean, dev);
  s.cci.assign(s.n, std::nullopt);
  for (std::size_t i = 19; i < s.n; ++i) {
    // No tolerance: a mean one unit off the price leaves a tiny deviation, not 0.
    s.cci[i] = dev[i] != 0 ? (hlc3[i] - mean[i]) / (0.015 * dev[i]) : 0.0;
  }
}

// OBV and its 20-bar average, and the 20-bar volume average.
void on_balance(Scan& s, Work& work) {
  const std::span<double> obv = work.part(0);
  obv[0] = 0.0;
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
  s.obv.assign(obv.begin(), obv.end());
  s.obv_avg.assign(s.n, std::nullopt);
  s.vol_avg.assign(s.n, std::nullopt);
  WindowSum obv20(obv.data(), 20), v20(s.v.data(), 20);
  for (std::size_t i = 0; i < s.n; ++i) {
    if (obv20.step(i)) s.obv_avg[i] = obv20.mean();
    if (v20.step(i)) s.vol_avg[i] = v20.mean();
  }
}

void volume_macd(Scan& s, Work& work) {
  const std::span<double> pv = work.part(0);
  for (std::size_t i = 0; i < s.n; ++i) pv[i] = s.c[i] * s.v[i];
  WindowSum a(pv.data(), 12), b(s.v.data(), 12), x(pv.data(), 26), y(s.v.data(), 26);
  s.vw_macd.assign(s.n, std::nullopt);
  for (std::size_t i = 0; i < s.n; ++i) {
    // Every window moves on each bar, whether or not the others are full.
    const bool fast_ok = a.step(i), fast_v_ok = b.step(i), slow_ok = x.step(i), slow_v_ok = y.step(i);
    if (fast_ok && fast_v_ok && slow_ok && slow_v_ok && b.mean() != 0 && y.mean() != 0) {
      s.vw_macd[i] = a.mean() / b.mean() - x.mean() / y.mean();
    }
  }
}

// Chaikin money flow over 21 bars.
void money_flow(Scan& s, Work& work) {
  const double tick = py_max(std::fabs(s.c[s.n - 1]) * 1e-07, 1e-09);
  const std::span<double> mfv = work.part(0);
  for (std::size_t i = 0; i < s.n; ++i) {
    mfv[i] = ((s.c[i] - s.lo[i]) - (s.h[i] - s.c[i])) / py_max(s.h[i] - s.lo[i], tick) * s.v[i];
  }
  WindowSum flow(mfv.data(), 21), volume(s.v.data(), 21);
  s.cmf.assign(s.n, std::nullopt);
  for (std::size_t i = 0; i < s.n; ++i) {
    const bool flow_ok = flow.step(i), volume_ok = volume.step(i);
    if (flow_ok && volume_ok) s.cmf[i] = flow.mean() / py_max(volume.mean(), 1.0);
  }
}

// +DI and -DI where the smoothed range is not 0, elsewhere the previous bar's; then DX,
// the ADX over it and the trend average.
void directional_pass(Scan& s, const ScanSettings& p) {
  const double alpha = rma_alpha(p.dmi_len);
  Smoothing range(p.dmi_len, alpha), plus(p.dmi_len, alpha), minus(p.dmi_len, alpha);
  Smoothing adx(p.adx_smooth, rma_alpha(p.adx_smooth));
  for (std::size_t i = 1; i < s.n; ++i) {
    const Move m = movement(s, i);
    s.tr[i] = m.tr;
    const bool range_ok = range.add(m.tr), plus_ok = plus.add(m.plus), minus_ok = minus.add(m.minus);
    if (range_ok && plus_ok && minus_ok && range.value() != 0) {
      s.di_p[i] = (100 * plus.value()) / range.value();
      s.di_m[i] = (100 * minus.value()) / range.value();
    } else {
      s.di_p[i] = s.di_p[i - 1];
      s.di_m[i] = s.di_m[i - 1];
    }
    if (!s.di_p[i] || !s.di_m[i]) continue;
    double sum = *s.di_p[i] + *s.di_m[i];
    if (sum == 0) sum = 1;
    if (adx.add(std::fabs(*s.di_p[i] - *s.di_m[i]) / sum)) s.adx[i] = adx.value() * 100;
  }
}

}  // namespace

void directional(Scan& s, const ScanSettings& p) {
  for (Series* x : {&s.tr, &s.di_p, &s.di_m, &s.adx, &s.ema_t}) x->assign(s.n, std::nullopt);
  directional_pass(s, p);
  Smoothing trend(p.ema_len, ema_alpha(p.ema_len));
  for (std::size_t i = 0; i < s.n; ++i) {
    if (trend.add(s.c[i])) s.ema_t[i] = trend.value();
  }
}

void oscillators(Scan& s, const ScanSettings& p) {
  rsi(s, p.rsi_len);
  momentum(s, p.mom_len);
  macd(s);
  Work work(s.work, s.n);
  stochastic(s, work);
  cci(s, work);
  on_balance(s, work);
  volume_macd(s, work);
  money_flow(s, work);
  s.w = p.weights;
  s.thr = p.adx_threshold;
}

}  // namespace screener::detail
