/*
 * Sorts a by-value copy of the list, so the caller's order survives, then reads the wanted ranks
 * from it.
 */
#include "evolution/judge/figures.hpp"

#include <algorithm>
#include <cmath>

namespace marnix {

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t m = values.size() / 2;
  if (values.size() % 2 == 1) return values[m];
  return (values[m - 1] + values[m]) / 2;
}

double percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // For {10, 20, 40} and q = 75, h is 1.5, so the result is 20 + 0.5 * (40 - 20) = 30.
  const double h = static_cast<double>(values.size() - 1) * std::clamp(q, 0.0, 100.0) / 100;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  // At q = 100 lo is already the last index; the cap keeps hi from running one past the end.
  const std::size_t hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (h - static_cast<double>(lo)) * (values[hi] - values[lo]);
}

}  // namespace marnix
