// The payoff summary of a strategy: curves at the nearest settlement and at T+n days, their
// break-evens, the extremes, the net premium, the position Greeks and the P&L at spot.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

// Seconds in a 365-day year; it turns a difference of two timestamps into the T that b76 takes.
constexpr double YEAR = 365.0 * 86400.0;

common::Json position_greeks(std::span<const Leg> legs, double lot, double spot, double ts,
                             double rate, double iv_shift) {
  double delta = 0.0, gamma = 0.0, theta = 0.0, vega = 0.0;
  for (const auto& leg : legs) {
    const double T = (expiry_timestamp(leg.expiry) - ts) / YEAR;
    const Greeks g = b76(spot, leg.strike, T, rate, leg.iv + iv_shift, leg.type);
    // Signed size of the leg: side -1, qty 2 and lot 50 give -100, so a sold leg takes its Greeks
    // away from the totals.
    const double u = leg.side * leg.qty * lot;
    delta += u * g.delta, gamma += u * g.gamma, theta += u * g.theta, vega += u * g.vega;
  }
  return {{"delta", delta}, {"gamma", gamma}, {"theta", theta}, {"vega", vega}};
}

// Profit is unbounded with net long calls; loss with net short calls. Prices stop at 0.
std::pair<bool, bool> unbounded(std::span<const Leg> legs, double lot) {
  double calls = 0.0;
  for (const auto& leg : legs)
    if (leg.type == OptionType::kCall) calls += leg.side * leg.qty * lot;
  // The small tolerance lets long and short calls that cancel except for rounding count as flat.
  return {calls > 1e-12, calls < -1e-12};
}

}  // namespace

common::Json payoff_summary(std::span<const Leg> legs, double lot, double spot, double ts,
                            double rate, double iv_shift, double days, int points) {
  if (legs.empty()) throw common::ValueError("The strategy has no legs.");
  if (!std::isfinite(ts)) throw common::ValueError("The time must be a finite number.");
  double expiry_ts = std::numeric_limits<double>::infinity();
  std::vector<double> strikes;
  for (const auto& leg : legs) {
    // The nearest expiry among the legs sets the settlement moment; legs that expire later are
    // still valued at that time.
    expiry_ts = std::min(expiry_ts, expiry_timestamp(leg.expiry));
    strikes.push_back(leg.strike);
  }
  // Negative or non-finite days count as 0, and the target never passes the nearest expiry: 5 days
  // ahead with 3 left makes both curves the same.
  const double ahead = std::isfinite(days) ? std::max(days, 0.0) : 0.0;
  const double target_ts = std::min(ts + ahead * 86400.0, expiry_ts);
  const auto grid = price_grid(spot, strikes, points);
  const auto at_expiry = payoff_at(grid, legs, lot, expiry_ts, rate, iv_shift);
  const auto at_target = payoff_at(grid, legs, lot, target_ts, rate, iv_shift);
  const auto [up, down] = unbounded(legs, lot);
  // The extremes are those of the sampled curve, so they are only as fine as the grid.
  const auto [lo, hi] = std::minmax_element(at_expiry.begin(), at_expiry.end());
  double net = 0.0;
  // Bought premium is money out: one lot of 50 at 120 adds -6000, and the same leg sold adds 6000.
  for (const auto& leg : legs) net -= leg.side * leg.qty * lot * leg.premium;
  const double spot_price[] = {spot};
  common::Json out = common::Json::object();
  out["grid"] = grid;
  out["expiry"] = at_expiry;
  out["breakevens"] = breakevens(grid, at_expiry);
  out["targetBreakevens"] = breakevens(grid, at_target);
  out["expiryTs"] = expiry_ts;
  out["targetTs"] = target_ts;
  // Null stands for no limit; a number is the best point on the grid.
  out["maxProfit"] = up ? common::Json() : common::Json(*hi);
  out["maxLoss"] = down ? common::Json() : common::Json(*lo);
  out["net"] = net;
  out["greeks"] = position_greeks(legs, lot, spot, ts, rate, iv_shift);
  // Valued at ts itself, not at settlement, on a grid of one price.
  out["atSpot"] = payoff_at(spot_price, legs, lot, ts, rate, iv_shift)[0];
  return out;
}

}  // namespace dunmere
