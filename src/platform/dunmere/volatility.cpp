// Volatility history reads: historical volatility, IV percentile and the 25-delta skew.
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {

// Sample deviation of the last window log returns, scaled to a year of 252 trading days.
std::optional<double> historical_vol(std::span<const double> closes, int window) {
  // With a window of 1 the divisor w - 1 below would be 0.
  if (window < 2) return std::nullopt;
  std::vector<double> usable;
  // Dropping a bad close joins its neighbours, so that return spans the gap.
  for (double c : closes)
    if (std::isfinite(c) && c > 0.0) usable.push_back(c);
  const auto w = static_cast<std::size_t>(window);
  // A window of 20 returns needs 21 closes; this also keeps usable[i - 1] within the list.
  if (usable.size() < w + 1) return std::nullopt;
  std::vector<double> returns;
  for (std::size_t i = usable.size() - w; i < usable.size(); ++i)
    returns.push_back(std::log(usable[i] / usable[i - 1]));
  double mean = 0.0;
  for (double x : returns) mean += x;
  mean /= static_cast<double>(w);
  double ss = 0.0;
  for (double x : returns) ss += (x - mean) * (x - mean);
  return std::sqrt(ss / static_cast<double>(w - 1)) * std::sqrt(252.0);
}

std::optional<double> iv_percentile(std::span<const double> history, double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double below = 0.0;
  std::size_t n = 0;
  for (double h : history) {
    if (!std::isfinite(h)) continue;
    ++n;
    // Ties count half: for 12 against 10, 12, 12, 15 the sum is 1 + 0.5 + 0.5 = 2 of 4, which
    // gives 50.
    below += h < value ? 1.0 : (h == value ? 0.5 : 0.0);
  }
  if (n == 0) return std::nullopt;
  return below / static_cast<double>(n) * 100.0;
}

namespace {

// IV of the contract whose |delta| is nearest 0.25; NaN when none has both.
double iv_near_25(std::span<const double> delta, std::span<const double> iv) {
  if (delta.size() != iv.size())
    throw common::ValueError("The delta and IV lists must be equally long.");
  double best = std::numeric_limits<double>::quiet_NaN(), gap = 1.0;
  for (std::size_t i = 0; i < delta.size(); ++i) {
    // Written as !(iv > 0), the test also turns away NaN, which fails every comparison.
    if (!std::isfinite(delta[i]) || !(iv[i] > 0.0) || !std::isfinite(iv[i])) continue;
    const double g = std::fabs(std::fabs(delta[i]) - 0.25);
    // The strict comparison keeps the earlier contract when two are equally near.
    if (g < gap) gap = g, best = iv[i];
  }
  return best;
}

}  // namespace

std::optional<double> skew_25d(std::span<const double> ce_delta, std::span<const double> ce_iv,
                               std::span<const double> pe_delta, std::span<const double> pe_iv) {
  const double call = iv_near_25(ce_delta, ce_iv), put = iv_near_25(pe_delta, pe_iv);
  if (std::isnan(call) || std::isnan(put)) return std::nullopt;
  // In volatility points, positive when puts are dearer: put 0.18 and call 0.15 give 3.
  return (put - call) * 100.0;
}

}  // namespace dunmere
