#include <algorithm>

#include "chart_engines/rivolten/stages.hpp"

namespace rivolten::detail {

// Strictly above every bar on the left and not below any on the right (mirrored for lows),
// so of a flat top the first bar is the swing.
bool Swings::swing(std::ptrdiff_t i, bool high) const {
  if (i < 0 || i >= n()) return false;
  const auto& v = s_.rsi[static_cast<std::size_t>(i)];
  if (!v) return false;
  if (i - left_ < 0 || i + right_ >= n()) return false;
  for (std::ptrdiff_t j = i - left_; j <= i + right_; ++j) {
    if (j == i) continue;
    const auto& x = s_.rsi[static_cast<std::size_t>(j)];
    if (!x) return false;
    if (high ? *x > *v : *x < *v) return false;
    if (j < i && *x == *v) return false;
  }
  return true;
}

// The highest high (lowest low) within two bars of the swing; the earliest on a tie.
PricePoint Swings::price_at(std::ptrdiff_t i, bool high) const {
  const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, i - 2);
  const std::ptrdiff_t to = std::min(n(), i + 3);
  const auto& xs = high ? s_.h : s_.lo;
  PricePoint best{0.0, from};
  bool found = false;
  for (std::ptrdiff_t k = from; k < to; ++k) {
    double x = xs[static_cast<std::size_t>(k)];
    if (!found || (high ? x > best.price : x < best.price)) best = {x, k};
    found = true;
  }
  return best;
}

// The RSI between the two swings may not cross the line that joins them by more than
// 0.15 points; the ends themselves are not tested.
bool Swings::clear_sight(std::ptrdiff_t i1, std::ptrdiff_t i2, bool high) const {
  if (i1 < 0 || i2 >= n() || i1 >= i2) return false;
  const auto &a = s_.rsi[static_cast<std::size_t>(i1)], &b = s_.rsi[static_cast<std::size_t>(i2)];
  if (!a || !b) return false;
  const double v1 = *a, v2 = *b;
  for (std::ptrdiff_t j = i1 + 1; j < i2; ++j) {
    const double line = v1 + ((v2 - v1) * static_cast<double>(j - i1)) / static_cast<double>(i2 - i1);
    const auto& x = s_.rsi[static_cast<std::size_t>(j)];
    if (!x) return false;
    if (high ? *x > line + 0.15 : *x < line - 0.15) return false;
  }
  return true;
}

}  // namespace rivolten::detail
