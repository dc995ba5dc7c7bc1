// The strategy builder's payoff phase: the option math's summary, the price grid around
// the strikes, spot and breakevens, the expiry and T+n curves, the P&L now and the
// probability of profit on the nearest expiry's ATM IV.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/store/settings.hpp"
#include "option_tools/strategy/strategy_tools.hpp"

namespace tolvex {

namespace {

// 299 intervals give 300 even points, both ends included.
constexpr int kGridIntervals = 299;

// A number the summary must hold.
double summary_number(const Json& summary, std::string_view key) {
  // Null, missing and non-numeric values all raise the error, so the curves are not computed for a
  // made-up time.
  const std::optional<double> v = common::number_of(common::get(summary, key));
  if (!v) throw common::ValueError(fmt::format("The payoff summary has no number {}.", key));
  return *v;
}

// A list of numbers the summary must hold.
std::vector<double> summary_numbers(const Json& summary, std::string_view key) {
  const Json& list = common::get(summary, key);
  if (!list.is_array()) throw common::ValueError(fmt::format("The payoff summary has no list {}.", key));
  std::vector<double> out;
  out.reserve(list.size());
  for (const Json& v : list) {
    const std::optional<double> n = common::number_of(v);
    if (!n) throw common::ValueError(fmt::format("The payoff summary's {} holds a value that is no number.", key));
    out.push_back(*n);
  }
  return out;
}

// Spot is whole only if the snapshot marks it so and the value has no fraction. The flag decides
// whether the grid shows 24010 or 24010.0.
Num spot_num(const ChainSnapshot& snap) {
  const bool whole = (snap.whole_keys >> static_cast<unsigned>(quendal::Key::spot)) & 1U;
  return Num{snap.spot, whole && snap.spot == std::trunc(snap.spot)};
}

// Side x qty x lot x (price now - premium) summed; a leg without a price adds 0. Integers
// throughout keep the total whole.
Num pnl_now(std::span<const StrategyLeg> legs, std::int64_t lot) {
  Num total{0.0, true};
  for (const StrategyLeg& l : legs) {
    // A price of 0 is treated like a missing one: the premium stands in for it, and the difference
    // is then 0.
    const Num p = l.ltp && l.ltp->v != 0.0 ? *l.ltp : l.premium;
    const Num diff = minus(p, l.premium);
    // The side carries the sign. Two bought lots of 75 are 150 units, so a move from 20 to 35 adds
    // 2250; one sold lot is -75 units, so a fall from 90 to 80 adds 750.
    const double units = static_cast<double>(l.side) * static_cast<double>(l.qty) * static_cast<double>(lot);
    total = plus(total, Num{units * diff.v, diff.whole});
  }
  return total;
}

// Keeps the order, so that index i of a curve belongs to index i of the grid.
std::vector<double> values_of(std::span<const Num> nums) {
  std::vector<double> out;
  out.reserve(nums.size());
  for (const Num& n : nums) out.push_back(n.v);
  return out;
}

}  // namespace

// The shift comes in percentage points, is clamped to -50..100 and is returned as a fraction: 10
// gives 0.1, 250 gives 1.0 and unreadable text gives 0.
double iv_shift_of(const Json& params) {
  return common::number_of(_param(params, "ivShift", 0, -50, 100)).value_or(0.0) / 100.0;
}

// Strikes 200 and 200, spot 205 and breakevens 190 and 210: the margin is the largest of 0.6 x 5 =
// 3, 0.015 x 205 = 3.075 and 0.2 x 15 = 3. The grid thus runs from 186.925 to 213.075, with 300
// even points plus 200 and 205. The result is strictly ascending.
std::vector<Num> _payoff_grid(std::span<const double> strikes, Num spot, std::span<const double> breakevens) {
  std::vector<Num> ks;
  for (double k : strikes) ks.push_back(Num{k, false});
  // Adding spot also keeps ks from being empty, which the dereferences of kmin and kmax rely on.
  ks.push_back(spot);
  const auto by_value = [](const Num& a, const Num& b) { return a.v < b.v; };
  const auto [kmin, kmax] = std::minmax_element(ks.begin(), ks.end(), by_value);
  const double S = spot.v;
  double pad = std::max(0.6 * (kmax->v - kmin->v), 0.015 * S);
  double lo = kmin->v, hi = kmax->v;
  for (double b : breakevens) {
    // A distant breakeven widens the margin as well as the range: 20000 with strike and spot at
    // 24000 gives 0.2 x 4000 = 800, so the grid starts at 19200.
    pad = std::max(pad, 0.2 * std::abs(b - S));
    lo = std::min(lo, b);
    hi = std::max(hi, b);
  }
  lo -= pad;
  hi += pad;
  std::vector<Num> view;
  view.reserve(kGridIntervals + 1 + ks.size());
  for (int i = 0; i <= kGridIntervals; ++i) view.push_back(Num{lo + (hi - lo) * i / kGridIntervals, false});
  for (const Num& k : ks) {
    if (lo <= k.v && k.v <= hi) view.push_back(k);
  }
  // Equal values keep the one placed first: an even point before a strike, a strike before spot.
  std::stable_sort(view.begin(), view.end(), by_value);
  // unique removes only neighbours, so it depends on the sort before it. Values must be exactly
  // equal to be merged.
  view.erase(std::unique(view.begin(), view.end(), [](const Num& a, const Num& b) { return a.v == b.v; }),
             view.end());
  return view;
}

// Needs a snapshot and at least one leg. The summary comes first, because its breakevens shape the
// grid and its two times place the curves.
Payoff _strategy_payoff(const Position& pos, const Json& params) {
  const ChainSnapshot& snap = *pos.snap;
  const double iv_shift = iv_shift_of(params);
  const double days = common::number_of(_param(params, "days", 0, 0, 120)).value_or(0.0);
  const double L = static_cast<double>(snap.lot), t0 = snap.ts, R = quendal::rate();
  const std::vector<dunmere::Leg> legs = math_legs(pos.legs);
  Payoff out;
  out.summary = dunmere::payoff_summary(legs, L, snap.spot, t0, R, iv_shift, days, 500);
  std::vector<double> strikes;
  for (const StrategyLeg& l : pos.legs) strikes.push_back(l.strike);
  out.view = _payoff_grid(strikes, spot_num(snap), summary_numbers(out.summary, "breakevens"));
  const std::vector<double> view = values_of(out.view);
  // With one shared expiry the curve is the plain payoff, which takes neither rate nor IV shift.
  // With several, the legs are priced at the summary's expiryTs, where later legs can still hold
  // time value.
  const bool single = std::all_of(pos.legs.begin(), pos.legs.end(),
                                  [&](const StrategyLeg& l) { return l.expiry == pos.legs.front().expiry; });
  out.expiry_view = single ? dunmere::payoff_at_expiry(view, legs, L)
                           : dunmere::payoff_at(view, legs, L, summary_number(out.summary, "expiryTs"), R, iv_shift);
  out.target_view = dunmere::payoff_at(view, legs, L, summary_number(out.summary, "targetTs"), R, iv_shift);
  out.live_pnl = pnl_now(pos.legs, snap.lot);
  // Expiries compare as text, which puts 2025-01-09 before 2025-01-16. The reference stays valid
  // because pos is not changed here.
  const std::string& nearest =
      std::min_element(pos.legs.begin(), pos.legs.end(),
                       [](const StrategyLeg& a, const StrategyLeg& b) { return a.expiry < b.expiry; })
          ->expiry;
  const auto near = pos.chains.find(nearest);
  out.atm_vol = near != pos.chains.end() ? quendal::atm_iv(*near->second) : std::nullopt;
  const double T_near = dunmere::year_fraction(nearest, t0);
  // The forward price: spot grown at the rate until the nearest expiry. With a rate of 0.065 and 7
  // of 365 days, 24010 becomes about 24039.95.
  const double F = snap.spot * std::exp(R * T_near);
  // A missing ATM IV counts as 0, so a shift of 20 points alone still gives a volatility of 0.20.
  const double sigma = (out.atm_vol ? *out.atm_vol : 0.0) + iv_shift;
  // Works on the summary's own grid and expiry values, which belong together, and not on the
  // page's view.
  out.pop = dunmere::probability_of_profit(summary_numbers(out.summary, "grid"), summary_numbers(out.summary, "expiry"),
                                           F, sigma, T_near);
  return out;
}

}  // namespace tolvex
