// The volume bubble engine: whole-series flags and values for every bar, then one pass
// that picks each bar's tier, keeps the cooldown and stacks the bubbles beside the candles.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/json/json_stream.hpp"
#include "common/numbers/numbers.hpp"
#include "order_flow/quorrelin/bubble_stream.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Far before any bar: the tier's or the side's first bubble starts afresh.
constexpr std::int64_t kLongAgo = -1000000000;

// Maximum and minimum that keep a NaN, as whole-array arithmetic does.
inline double max_nan(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }
inline double min_nan(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::min(a, b); }

void check_bars(const BubbleBars& b) {
  const std::size_t nb = b.c.size();
  if (nb == 0) throw common::ValueError("The bubble engine needs at least one bar.");
  const bool anchor_ok = !b.anchor || b.anchor->size() == nb;
  if (b.o.size() != nb || b.h.size() != nb || b.lo.size() != nb || b.vol.size() != nb || b.delta.size() != nb ||
      b.delta_ok.size() != nb || !anchor_ok) {
    throw common::ValueError(fmt::format(
        "The bar arrays must all hold {} bars (the closes): open {}, high {}, low {}, volume {}, delta {}, "
        "delta_ok {}, anchor {}.",
        nb, b.o.size(), b.h.size(), b.lo.size(), b.vol.size(), b.delta.size(), b.delta_ok.size(),
        b.anchor ? b.anchor->size() : nb));
  }
}

// The series of the whole-series steps that the per-bar pass reads.
struct Whole {
  Series delta_pct;
  Flags raw_s, raw_m, raw_l;
  Flags buy_side, sell_side;
  Series atr;
  Flags absorb;
  Flags trend_pass;
  Series rel_vol;
};

// Step 5: the highest tier whose flows the detection mode asks for reach it.
void raw_tiers(const Tiers& v, const Tiers& d, Detect detect, Whole& w) {
  const std::size_t nb = v.large.size();
  Flags vm(nb), dm(nb), vs(nb), ds(nb);
  for (std::size_t i = 0; i < nb; ++i) {
    vm[i] = v.medium[i] || v.large[i];
    dm[i] = d.medium[i] || d.large[i];
    vs[i] = v.small[i] || vm[i];
    ds[i] = d.small[i] || dm[i];
  }
  w.raw_l = detect_fn(v.large, d.large, detect);
  const Flags m = detect_fn(vm, dm, detect);
  const Flags s = detect_fn(vs, ds, detect);
  w.raw_m.assign(nb, false);
  w.raw_s.assign(nb, false);
  for (std::size_t i = 0; i < nb; ++i) {
    w.raw_m[i] = !w.raw_l[i] && m[i];
    w.raw_s[i] = !w.raw_l[i] && !w.raw_m[i] && s[i];
  }
}

// Step 7: buy and sell sides by the side rule; the candle decides where the delta is not
// trusted.
void sides(const BubbleBars& b, SideRule rule, Whole& w) {
  const std::size_t nb = b.c.size();
  w.buy_side.assign(nb, false);
  w.sell_side.assign(nb, false);
  for (std::size_t i = 0; i < nb; ++i) {
    const bool bull = b.c[i] >= b.o[i];
    bool buy = bull;
    bool sell = !bull;
    if (rule == SideRule::kDeltaPreferred && b.delta_ok[i]) {
      buy = b.delta[i] > 0;
      sell = b.delta[i] < 0;
    } else if (rule == SideRule::kAgree && b.delta_ok[i]) {
      buy = bull && b.delta[i] > 0;
      sell = !bull && b.delta[i] < 0;
    }
    w.buy_side[i] = buy;
    w.sell_side[i] = sell;
  }
}

// Step 8: Wilder's average of the true range; the first bar's range is its own.
Series atr_of(const BubbleBars& b, std::int64_t atr_len) {
  const std::size_t nb = b.c.size();
  Series tr(nb);
  for (std::size_t i = 0; i < nb; ++i) {
    const double prev_c = i > 0 ? b.c[i - 1] : b.c[0];
    tr[i] = max_nan(max_nan(b.h[i] - b.lo[i], std::fabs(b.h[i] - prev_c)), std::fabs(b.lo[i] - prev_c));
  }
  tr[0] = b.h[0] - b.lo[0];
  return _rma(tr, atr_len);
}

// Steps 9 and 10: a small body, a long wick, at least volume tier 2 and, where the delta
// is trusted, a nearly balanced one.
Flags absorption(const BubbleBars& b, const Tiers& v, const BubbleSettings& set, const Series& delta_pct) {
  const std::size_t nb = b.c.size();
  Flags out(nb, false);
  if (!set.absorb_on) return out;
  for (std::size_t i = 0; i < nb; ++i) {
    const double rng = max_nan(b.h[i] - b.lo[i], 1e-12);
    const double body = std::fabs(b.c[i] - b.o[i]) / rng;
    const double wick =
        max_nan(b.h[i] - max_nan(b.o[i], b.c[i]), min_nan(b.o[i], b.c[i]) - b.lo[i]) / rng;
    const bool balanced = !b.delta_ok[i] || std::fabs(delta_pct[i]) <= set.neutral_pct;
    out[i] = (v.medium[i] || v.large[i]) && body <= 0.35 && wick >= 0.4 && balanced;
  }
  return out;
}

// Step 11: with the filter on, a side bar must close on its side of the average; neutral
// and absorption bars, and every bar while the average is undefined, pass.
Flags trend_filter(const BubbleBars& b, const BubbleSettings& set, const Whole& w) {
  const std::size_t nb = b.c.size();
  Flags out(nb, true);
  if (!set.trend_on) return out;
  const Series ema_t = _ema(b.c, set.trend_len);
  for (std::size_t i = 0; i < nb; ++i) {
    const double e1 = std::isnan(ema_t[i]) ? -INFINITY : ema_t[i];
    const double e2 = std::isnan(ema_t[i]) ? INFINITY : ema_t[i];
    const bool mixed = !w.buy_side[i] && !w.sell_side[i];
    out[i] = mixed || w.absorb[i] || (w.buy_side[i] && b.c[i] >= e1) || (w.sell_side[i] && b.c[i] <= e2);
  }
  return out;
}

// Steps 2 to 12.
Whole whole_series(const BubbleBars& b, const BubbleSettings& set) {
  const std::size_t nb = b.c.size();
  Whole w;
  Series abs_delta(nb);
  w.delta_pct.assign(nb, 0.0);
  for (std::size_t i = 0; i < nb; ++i) {
    abs_delta[i] = std::fabs(b.delta[i]);
    if (b.vol[i] > 0) w.delta_pct[i] = b.delta[i] / b.vol[i] * 100.0;
  }
  const Tiers vol_t = tiers(b.vol, Flags(nb, true), set);
  const Tiers del_t = tiers(abs_delta, b.delta_ok, set);
  raw_tiers(vol_t, del_t, set.detect, w);
  sides(b, set.klass, w);
  w.atr = atr_of(b, set.atr_len);
  w.absorb = absorption(b, vol_t, set, w.delta_pct);
  w.trend_pass = trend_filter(b, set, w);
  const Series m = _sma(b.vol, set.mid_len);
  w.rel_vol.assign(nb, kNaN);
  for (std::size_t i = 0; i < nb; ++i) {
    if (m[i] > 0) w.rel_vol[i] = b.vol[i] / m[i];
  }
  return w;
}

// The running state of the per-bar pass.
struct Pass {
  std::int64_t last_hit[3] = {kLongAgo, kLongAgo, kLongAgo};
  double stack_up = 0.0, stack_dn = 0.0;
  std::int64_t last_up = kLongAgo, last_dn = kLongAgo;
};

// Step 15: the bar's raw tier when it passes the trend filter, its cooldown and its switch.
int tier_at(const Whole& w, const BubbleSettings& set, const Pass& st, std::size_t i) {
  const bool hit[3] = {w.raw_s[i], w.raw_m[i], w.raw_l[i]};
  for (int t = 3; t >= 1; --t) {
    const bool cooled = set.cooldown == 0 || static_cast<std::int64_t>(i) - st.last_hit[t - 1] >= set.cooldown;
    if (hit[t - 1] && w.trend_pass[i] && cooled && set.shown[t - 1]) return t;
  }
  return 0;
}

// Step 21: a new run on its side sits 1.35 x off beyond the candle, each further bubble
// within two bars another 0.45 x off out, the extra never above 4 x a.
double place(const BubbleBars& b, const BubbleSettings& set, Pass& st, std::size_t i, double a, double off,
             bool above) {
  const auto at = static_cast<std::int64_t>(i);
  if (set.on_candle) return b.anchor ? (*b.anchor)[i] : (b.h[i] + b.lo[i]) / 2.0;
  if (above) {
    st.stack_up = at - st.last_up <= 2 ? std::min(st.stack_up + off * 0.45, a * 4.0) : off * 0.35;
    st.last_up = at;
    return (b.h[i] + off) + st.stack_up;
  }
  st.stack_dn = at - st.last_dn <= 2 ? std::min(st.stack_dn + off * 0.45, a * 4.0) : off * 0.35;
  st.last_dn = at;
  return (b.lo[i] - off) - st.stack_dn;
}

// Steps 17 to 25 for a bar of tier `tier`.
Bubble bubble_at(const BubbleBars& b, const BubbleSettings& set, const Whole& w, Pass& st, std::size_t i, int tier) {
  st.last_hit[tier - 1] = static_cast<std::int64_t>(i);
  const double a = std::isfinite(w.atr[i]) ? w.atr[i] : b.h[i] - b.lo[i];
  static constexpr double kSize[3] = {1.0, 1.55, 2.4};
  const double off = set.smart ? ((a * set.offset_atr) * kSize[tier - 1]) * set.scale_f : 0.0;
  const bool above = w.sell_side[i] && !w.absorb[i];
  const double y = place(b, set, st, i, a, off, above);
  const double rv = std::isfinite(w.rel_vol[i]) ? w.rel_vol[i] : 0.0;
  const Side side = w.absorb[i]      ? Side::kAbsorb
                    : w.buy_side[i]  ? Side::kBuy
                    : w.sell_side[i] ? Side::kSell
                                     : Side::kNeutral;
  const bool extreme = tier == 3 && rv >= 2 && (!b.delta_ok[i] || std::fabs(w.delta_pct[i]) >= set.strong_pct);
  return {tier, side, extreme, common::round_to(rv, 2), common::round_to(w.delta_pct[i], 2), y, above};
}

const char* side_text(Side side) {
  switch (side) {
    case Side::kAbsorb: return "absorb";
    case Side::kBuy: return "buy";
    case Side::kSell: return "sell";
    case Side::kNeutral: return "neutral";
  }
  return "neutral";
}

}  // namespace

std::vector<std::optional<Bubble>> bubble_series(const BubbleBars& bars, const common::Json& cfg, Forming) {
  const BubbleSettings set = read_bubble_settings(cfg);
  check_bars(bars);
  const Whole w = whole_series(bars, set);
  std::vector<std::optional<Bubble>> out(bars.c.size());
  Pass st;
  for (std::size_t i = 0; i < bars.c.size(); ++i) {
    const int tier = tier_at(w, set, st, i);
    if (tier != 0) out[i] = bubble_at(bars, set, w, st, i, tier);
  }
  return out;
}

void detail::write_bubble_fields(common::JsonStream& out, const Bubble& b) {
  static const common::Json kTrue(true), kFalse(false);
  out.key("tier");
  out.integer(b.tier);
  out.key("side");
  out.value(side_text(b.side));
  out.key("extreme");
  out.value(b.extreme ? kTrue : kFalse);
  out.key("relVol");
  out.real(b.rel_vol);
  out.key("deltaPct");
  out.real(b.delta_pct);
  out.key("y");
  out.real(b.y);
  out.key("above");
  out.value(b.above ? kTrue : kFalse);
}

common::Json to_json(const Bubble& b) {
  return {{"tier", b.tier},           {"side", side_text(b.side)}, {"extreme", b.extreme}, {"relVol", b.rel_vol},
          {"deltaPct", b.delta_pct}, {"y", b.y},                  {"above", b.above}};
}

}  // namespace quorrelin
