// Whole-series helpers: Wilder, simple and exponential averages, the rolling percentile
// and the two-of-three vote.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t length_of(std::int64_t n) {
  if (n < 1) throw common::ValueError(fmt::format("A series length must be at least 1, not {}.", n));
  return static_cast<std::size_t>(n);
}

// The mean of the first n values, summed in series order.
double seed_mean(std::span<const double> x, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += x[i];
  return sum / static_cast<double>(n);
}

// The level of a sorted window of m values: rank (pct / 100) x (m - 1), linear between the
// two order statistics around it.
double level_of(const std::vector<double>& s, double pct) {
  const std::size_t m = s.size();
  const double r = (pct / 100.0) * static_cast<double>(m - 1);
  const double k = std::floor(r);
  if (!(k < static_cast<double>(m - 1))) return s[m - 1];
  const std::size_t lo = k > 0.0 ? static_cast<std::size_t>(k) : 0;
  const double f = r - k;
  return s[lo] + (s[lo + 1] - s[lo]) * f;
}

// The values of a sliding window kept sorted, its NaNs only counted. A step that both
// takes a value out and puts one in moves only the values between the two.
class SortedWindow {
 public:
  explicit SortedWindow(std::size_t n) { sorted_.reserve(n); }

  // Puts `x` in and, when the window is full, takes `gone` out.
  void slide(std::optional<double> gone, double x) {
    const bool gone_held = gone && !std::isnan(*gone);
    if (gone && !gone_held) --nans_;
    if (std::isnan(x)) {
      ++nans_;
      if (gone_held) sorted_.erase(std::lower_bound(sorted_.begin(), sorted_.end(), *gone));
    } else if (gone_held) {
      replace(*gone, x);
    } else {
      sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), x), x);
    }
  }

  bool has_nan() const { return nans_ > 0; }
  const std::vector<double>& sorted() const { return sorted_; }

 private:
  void replace(double gone, double x) {
    const auto old_at = std::lower_bound(sorted_.begin(), sorted_.end(), gone);
    const auto new_at = std::upper_bound(sorted_.begin(), sorted_.end(), x);
    if (new_at > old_at) {
      std::move(old_at + 1, new_at, old_at);
      *(new_at - 1) = x;
    } else {
      std::move_backward(new_at, old_at, old_at + 1);
      *new_at = x;
    }
  }

  std::vector<double> sorted_;
  std::size_t nans_ = 0;
};

}  // namespace

Series _rma(std::span<const double> x, std::int64_t n_bars) {
  const std::size_t n = length_of(n_bars);
  Series out(x.size(), kNaN);
  if (x.size() < n) return out;
  out[n - 1] = seed_mean(x, n);
  const double nd = static_cast<double>(n);
  for (std::size_t i = n; i < x.size(); ++i) out[i] = (out[i - 1] * (nd - 1.0) + x[i]) / nd;
  return out;
}

Series _sma(std::span<const double> x, std::int64_t n_bars) {
  const std::size_t n = length_of(n_bars);
  Series out(x.size(), kNaN);
  if (x.size() < n) return out;
  // Running totals in series order: c[k] is the sum of the first k values.
  std::vector<double> c(x.size() + 1, 0.0);
  for (std::size_t k = 1; k <= x.size(); ++k) c[k] = c[k - 1] + x[k - 1];
  const double nd = static_cast<double>(n);
  for (std::size_t i = n - 1; i < x.size(); ++i) out[i] = (c[i + 1] - c[i + 1 - n]) / nd;
  return out;
}

Series _ema(std::span<const double> x, std::int64_t n_bars) {
  const std::size_t n = length_of(n_bars);
  Series out(x.size(), kNaN);
  if (x.size() < n) return out;
  const double alpha = 2.0 / (static_cast<double>(n) + 1.0);
  out[n - 1] = seed_mean(x, n);
  for (std::size_t i = n; i < x.size(); ++i) out[i] = alpha * x[i] + (1.0 - alpha) * out[i - 1];
  return out;
}

std::vector<Series> _percentiles(std::span<const double> x, std::int64_t n_bars, std::span<const double> pcts) {
  const std::size_t n = length_of(n_bars);
  std::vector<Series> out(pcts.size(), Series(x.size(), kNaN));
  if (x.size() < n) return out;
  SortedWindow window(n);
  for (std::size_t i = 0; i < x.size(); ++i) {
    window.slide(i >= n ? std::optional<double>(x[i - n]) : std::nullopt, x[i]);
    if (i + 1 < n || window.has_nan()) continue;
    for (std::size_t k = 0; k < pcts.size(); ++k) out[k][i] = level_of(window.sorted(), pcts[k]);
  }
  return out;
}

Series _percentile(std::span<const double> x, std::int64_t n, double pct) {
  return std::move(_percentiles(x, n, std::span<const double>(&pct, 1)).front());
}

Flags _majority(const Flags& a, const Flags& b, const Flags& c) {
  if (b.size() != a.size() || c.size() != a.size()) {
    throw common::ValueError(
        fmt::format("The three flag series differ in length: {}, {} and {}.", a.size(), b.size(), c.size()));
  }
  Flags out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = int(a[i]) + int(b[i]) + int(c[i]) >= 2;
  return out;
}

}  // namespace quorrelin
