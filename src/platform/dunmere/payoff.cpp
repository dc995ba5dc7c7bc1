// Strategy payoffs: P&L at settlement and at any time (Black-76 on the price axis as the
// forward), price grids, break-evens, the probability of profit and the summary record.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

constexpr double DAY = 86400.0;
// A calendar year of 365 days, in seconds like the timestamps it divides.
constexpr double YEAR = 365.0 * DAY;

// Signed size: selling 2 at lot 10 gives -1 * 2 * 10 = -20, so one formula serves bought and sold
// legs.
double units(const Leg& leg, double lot) { return leg.side * leg.qty * lot; }

void same_length(std::size_t a, std::size_t b) {
  if (a != b) throw common::ValueError("The prices and the P&L must be equally long.");
}

}  // namespace

std::vector<double> payoff_at_expiry(std::span<const double> prices, std::span<const Leg> legs,
                                     double lot) {
  std::vector<double> out(prices.size(), 0.0);
  for (const auto& leg : legs) {
    // cp turns the price distance round for puts: strike 100 at price 90 gives -1 * (90 - 100) =
    // 10.
    const int cp = sign(leg.type);
    const double u = units(leg, lot);
    for (std::size_t i = 0; i < prices.size(); ++i)
      out[i] += u * (std::max(cp * (prices[i] - leg.strike), 0.0) - leg.premium);
  }
  return out;
}

std::vector<double> payoff_at(std::span<const double> prices, std::span<const Leg> legs,
                              double lot, double t, double rate, double iv_shift) {
  std::vector<double> out(prices.size(), 0.0);
  for (const auto& leg : legs) {
    const double u = units(leg, lot);
    // Past settlement (T <= 0) and at prices <= 0 b76 gives the intrinsic value.
    const double T = (expiry_timestamp(leg.expiry) - t) / YEAR;
    // The shift is absolute: 0.20 with 0.05 becomes 0.25, not 0.21.
    const double sigma = leg.iv + iv_shift;
    for (std::size_t i = 0; i < prices.size(); ++i)
      out[i] += u * (b76_price(prices[i], leg.strike, T, rate, sigma, leg.type) - leg.premium);
  }
  return out;
}

std::vector<double> price_grid(double spot, std::span<const double> strikes, int count) {
  if (!std::isfinite(spot) || !(spot > 0.0))
    throw common::ValueError("The spot must be a positive number.");
  // One point would divide by count - 1 = 0 below.
  if (count < 2 || count > 100000)
    throw common::ValueError("The grid needs between 2 and 100000 points.");
  double lo = spot, hi = spot;
  for (double k : strikes)
    if (std::isfinite(k)) lo = std::min(lo, k), hi = std::max(hi, k);
  // A quarter of the span beyond the outer strikes, and at least 5 % of spot.
  const double pad = std::max(0.25 * (hi - lo), 0.05 * spot);
  // The floor keeps prices positive under wide strikes. Spot 100 with strikes 90 and 110 has pad 5
  // and runs from 85 to 115.
  lo = std::max(lo - pad, 0.01 * spot);
  hi += pad;
  std::vector<double> grid(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) grid[i] = lo + (hi - lo) * i / (count - 1);
  return grid;
}

std::vector<double> breakevens(std::span<const double> prices, std::span<const double> pnl) {
  same_length(prices.size(), pnl.size());
  std::vector<double> out;
  for (std::size_t i = 0; i < pnl.size(); ++i) {
    if (!std::isfinite(pnl[i]) || !std::isfinite(prices[i])) continue;
    if (pnl[i] == 0.0) {
      // A run of exact zeros gives one break-even, at its first price.
      if (i == 0 || pnl[i - 1] != 0.0) out.push_back(prices[i]);
      continue;
    }
    if (i > 0 && std::isfinite(pnl[i - 1]) && pnl[i - 1] * pnl[i] < 0.0) {
      // Linear crossing: -10 at 80 and 30 at 120 give w = 0.25, so 90. A zero neighbour makes the
      // product 0 and is not counted twice.
      const double w = pnl[i - 1] / (pnl[i - 1] - pnl[i]);
      out.push_back(prices[i - 1] + w * (prices[i] - prices[i - 1]));
    }
  }
  return out;
}

std::optional<double> probability_of_profit(std::span<const double> grid,
                                            std::span<const double> pnl, double forward,
                                            double sigma, double t) {
  same_length(grid.size(), pnl.size());
  if (!(sigma > 0.0) || !(t > 0.0) || !(forward > 0.0) || grid.empty() || !std::isfinite(sigma) ||
      !std::isfinite(t) || !std::isfinite(forward))
    return std::nullopt;
  const double s = sigma * std::sqrt(t);
  // Lognormal settlement with mean F: P(S <= x) = N((ln(x/F) + s^2/2) / s).
  const auto cdf = [&](double x) { return x > 0.0 ? norm_cdf((std::log(x / forward) + 0.5 * s * s) / s) : 0.0; };
  double p = 0.0, below = 0.0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    // Each grid point stands for the cell reaching halfway to its neighbours; the first cell
    // starts at 0 and the last has no upper end. With 90, 100, 110 and profit at 100 alone, p =
    // cdf(105) - cdf(95).
    const double edge = i + 1 < grid.size() ? 0.5 * (grid[i] + grid[i + 1]) : 0.0;
    const double upto = i + 1 < grid.size() ? cdf(edge) : 1.0;
    if (pnl[i] > 0.0) p += upto - below;
    // Moves on for losing cells too, or the next profitable cell would take in their probability.
    below = upto;
  }
  return std::clamp(p, 0.0, 1.0);
}

}  // namespace dunmere
