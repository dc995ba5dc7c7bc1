// The scan engine's vote stage: nine three-way signals per bar, their weighted net vote,
// the strength score, the classic trend of every bar and the 14-bar ATR.
#include <algorithm>
#include <cmath>

#include "common/numbers/numbers.hpp"
#include "screener/scan/scan.hpp"

namespace screener::detail {

namespace {

// The double nearest 1/3: a vote of exactly 3/9 keeps its direction.
constexpr double ONE_THIRD = 1.0 / 3.0;
// Bars of volume the volume rule looks back over.
constexpr std::size_t VOLUME_LOOKBACK = 60;
constexpr std::size_t VOLUME_KEYS[] = {5, 6, 7};  // "o", "v", "f"
constexpr std::int64_t ATR_LEN = 14;

double value_or_zero(const std::optional<double>& x) { return x ? *x : 0.0; }

// Without any volume in the last 60 bars, the volume signals weigh nothing in this call.
void volume_rule(Scan& s) {
  const std::size_t from = s.n > VOLUME_LOOKBACK ? s.n - VOLUME_LOOKBACK : 0;
  const bool any = std::any_of(s.v.begin() + static_cast<std::ptrdiff_t>(from), s.v.end(),
                               [](double x) { return x > 0; });
  if (!any) {
    for (std::size_t k : VOLUME_KEYS) s.w[k] = 0.0;
  }
}

}  // namespace

double side_weight(const Scan& s, const Votes& sig, int side) {
  common::NeumaierSum sum;
  for (std::size_t k = 0; k < VOTES; ++k) {
    if (sig[k] == side) sum.add(s.w[k]);
  }
  return sum.value();
}

Votes signals(const Scan& s, std::size_t i) {
  Votes sig{};
  sig[0] = _sig(s.macd[i], s.macd_sig[i]);
  sig[1] = _sig(s.hist[i], 0.0);
  sig[2] = _sig(s.rsi[i], 50.0);
  sig[3] = _sig(s.stoch[i], 50.0);
  sig[4] = _sig(s.cci[i], 0.0);
  sig[5] = _sig(s.obv[i], s.obv_avg[i]);
  sig[6] = _sig(s.vw_macd[i], 0.0);
  sig[7] = _sig(s.cmf[i], 0.0);
  const auto& r = s.rsi[i];
  const auto& dp = s.di_p[i];
  const auto& dm = s.di_m[i];
  if (r && dp && dm) {
    if (*r > 55 && *dp > *dm) {
      sig[8] = 1;
    } else if (*r < 45 && *dm > *dp) {
      sig[8] = -1;
    }
  }
  return sig;
}

double agreement(const Scan& s, const Votes& sig) {
  if (s.total_w <= 0) return 0.0;
  // Both sides in one pass, each its own compensated sum in key order, as side_weight takes.
  common::NeumaierSum bull, bear;
  for (std::size_t k = 0; k < VOTES; ++k) {
    if (sig[k] == 1) {
      bull.add(s.w[k]);
    } else if (sig[k] == -1) {
      bear.add(s.w[k]);
    }
  }
  return (bull.value() - bear.value()) / s.total_w;
}

int trend_at(const Scan& s, std::size_t i) {
  const auto& a = s.adx[i];
  const auto& dp = s.di_p[i];
  const auto& dm = s.di_m[i];
  const auto& e = s.ema_t[i];
  const auto& m = s.mom[i];
  if (!a || !dp || !dm || !e || !m) return 0;
  int raw = 0;
  if (*a >= s.thr && *dp > *dm && s.c[i] > *e && *m > 0) {
    raw = 1;
  } else if (*a >= s.thr && *dm > *dp && s.c[i] < *e && *m < 0) {
    raw = -1;
  }
  // A direction needs at least a third of the weighted vote in its favour.
  if (raw != 0 && s.total_w > 0 && agreement(s, signals(s, i)) * raw < ONE_THIRD) return 0;
  return raw;
}

double strength_at(const Scan& s, std::size_t i, const Votes& sig) {
  const double adx_part = py_min(value_or_zero(s.adx[i]), 50.0) / 50.0 * 40.0;
  const double spread = std::fabs(value_or_zero(s.di_p[i]) - value_or_zero(s.di_m[i]));
  const double di_part = py_min(spread, 40.0) / 40.0 * 25.0;
  const double vote_part = std::fabs(agreement(s, sig)) * 35.0;
  const double total = adx_part + di_part + vote_part;
  return common::round_to(py_max(0.0, py_min(100.0, total)), 1);
}

void vote_stage(Scan& s, const ScanSettings&) {
  volume_rule(s);
  common::NeumaierSum total;
  for (double x : s.w) total.add(x);
  s.total_w = total.value();
  s.classic.resize(s.n);
  for (std::size_t i = 0; i < s.n; ++i) s.classic[i] = trend_at(s, i);
  _smoothed_into(s.tr, ATR_LEN, 1.0 / static_cast<double>(ATR_LEN), s.atr);  // rma(tr, 14)
}

}  // namespace screener::detail
