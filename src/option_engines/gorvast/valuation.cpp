// Break-even spot, carry and expected move: the option math itself is dunmere's.
#include <cmath>

#include "option_engines/gorvast/figures.hpp"
#include "option_engines/gorvast/gorvast.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace gorvast {

namespace {

// An average at or below this has its break-even anywhere.
constexpr double kLeastAverage = 0.05;
constexpr double kSearchLow = 0.75;
constexpr double kSearchHigh = 1.25;
constexpr double kRootTol = 1e-06;

}  // namespace

std::optional<double> break_even_spot(std::optional<double> avg, double strike, dunmere::OptionType type,
                                      std::optional<double> iv,
                                      double T, double r, double carry) {
  // An IV that is not a number counts as none.
  if (!avg || *avg <= kLeastAverage || !iv || !(*iv > 0.0) || T <= 0.0) return std::nullopt;
  const double lo = kSearchLow * strike;
  const double hi = kSearchHigh * strike;
  const double target = *avg;
  const double sigma = *iv;
  // Black-76's price alone (b76_price is b76's item 0, computed the same way).
  const auto gap = [&](double S) { return dunmere::b76_price(S * carry, strike, T, r, sigma, type) - target; };
  const double a = gap(lo);
  const double b = gap(hi);
  // A price that is not a number (a NaN IV or forward) has no root to find: one bad
  // contract must not fail the whole map.
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  if (a * b > 0.0) return std::nullopt;
  // The root finder starts from the two ends just priced: hand it those values again.
  const auto known_ends = [&](double S) {
    if (S == lo) return a;
    if (S == hi) return b;
    return gap(S);
  };
  return dunmere::brent(known_ends, lo, hi, kRootTol);
}

double _carry(const quendal::ChainSnapshot& snap) {
  const std::optional<double> fwd = detail::usable(snap.fwd);
  const std::optional<double> spot =
      snap.has(quendal::Key::spot) ? detail::usable(snap.spot) : std::optional<double>{};
  if (fwd && spot) return *fwd / *spot;
  return 1.0;
}

std::optional<double> expected_move(const quendal::ChainSnapshot& snap) {
  if (snap.strikes.empty()) return std::nullopt;
  detail::require(snap, {quendal::Key::spot, quendal::Key::ce, quendal::Key::pe});
  const std::size_t i = dunmere::atm_index(snap.strikes, snap.spot);
  return dunmere::expected_move(dunmere::straddle(detail::entry(snap.ce.ltp, i), detail::entry(snap.pe.ltp, i)));
}

}  // namespace gorvast
