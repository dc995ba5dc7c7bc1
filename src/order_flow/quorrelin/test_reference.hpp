// The rolling percentile the slow way, each window copied and sorted afresh: what the
// sliding window must equal, in the tests and the benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace quorrelin::reference {

inline std::vector<double> sorted_window_percentile(const std::vector<double>& x, std::size_t n, double pct) {
  std::vector<double> out(x.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t end = n; end <= x.size(); ++end) {
    std::vector<double> w(x.begin() + static_cast<std::ptrdiff_t>(end - n), x.begin() + static_cast<std::ptrdiff_t>(end));
    if (std::any_of(w.begin(), w.end(), [](double v) { return std::isnan(v); })) continue;
    std::sort(w.begin(), w.end());
    const double r = (pct / 100.0) * static_cast<double>(n - 1);
    const double k = std::floor(r);
    if (k >= static_cast<double>(n - 1)) {
      out[end - 1] = w[n - 1];
    } else {
      const auto i = static_cast<std::size_t>(k);
      out[end - 1] = w[i] + (w[i + 1] - w[i]) * (r - k);
    }
  }
  return out;
}

}  // namespace quorrelin::reference
