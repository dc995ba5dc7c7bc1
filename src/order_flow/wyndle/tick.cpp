#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle {

namespace {

// Prices the step is read from: the newest ones only.
constexpr std::size_t kTickPrices = 20000;

// Scaled by 10^digits, rounded half to even at the scale, scaled back: the step's own
// rounding, which differs from the exact decimal rounding of the rows.
double scaled_round(double x, double scale) { return std::nearbyint(x * scale) / scale; }

}  // namespace

double tick_of(std::span<const double> p) {
  const std::span<const double> last = p.subspan(p.size() - std::min(p.size(), kTickPrices));
  std::vector<double> prices;
  prices.reserve(last.size());
  // A NaN price gives no gap (its differences are NaN), so it is left out before sorting.
  for (double x : last) {
    if (!std::isnan(x)) prices.push_back(scaled_round(x, 1e8));
  }
  std::sort(prices.begin(), prices.end());
  prices.erase(std::unique(prices.begin(), prices.end()), prices.end());
  if (prices.size() < 2) return 0.0;
  std::vector<double> gaps;
  gaps.reserve(prices.size() - 1);
  for (std::size_t k = 1; k < prices.size(); ++k) {
    const double gap = prices[k] - prices[k - 1];
    if (gap > 0.0) gaps.push_back(gap);
  }
  if (gaps.empty()) return 0.0;
  return scaled_round(detail::quantile_of(gaps, 0.05), 1e10);
}

}  // namespace wyndle
