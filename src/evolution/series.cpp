/*
 * Turns a series of bar values into averages, window extremes and 0/1 marks, one output per input
 * bar. Period and length checks run before any work, and the templates in the unnamed namespace do
 * the shared work for both extremes, both cross directions and both turn types. No state is kept
 * between calls, and the value at a bar never depends on a later bar. Regrouping the sums or
 * recurrences would change the last bits of the results.
 */
#include "evolution/series.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "common/errors.hpp"

namespace marnix {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The negated test also turns away NaN, which n < 1.0 would let through.
void check_period(double n) {
  if (!(n >= 1.0)) throw common::ValueError("A series period must be at least 1.");
}

// The extreme of the window before each bar in linear time (van Herk / Gil-Werman): per
// block of `n` values the running extreme from the block's start and from its end, so a
// window's extreme is the better of the two it spans. A NaN anywhere in the window makes
// the value NaN, as a reduction over the window's matrix row would.
template <class Better>
std::vector<double> window_extreme(std::span<const double> x, std::size_t n, Better better) {
  std::vector<double> out(x.size(), kNaN);
  if (x.size() <= n) return out;
  const std::size_t m = x.size() - 1;  // the window ending on the last value is never used
  std::vector<double> from_start(m), to_end(m);
  // With n = 3 and x = 2, 5, 1, 4, ... the blocks are 0..2, 3..5 and so on. For the maximum, the
  // window 1..3 joins to_end[1] = 5 (bars 1..2) and from_start[3] = 4 (bar 3), so out[4] = 5. The
  // last block may be shorter than n.
  for (std::size_t block = 0; block < m; block += n) {
    const std::size_t stop = std::min(block + n, m);
    double run = x[block];
    for (std::size_t j = block; j < stop; ++j) {
      run = better(x[j], run) ? x[j] : run;
      from_start[j] = run;
    }
    run = x[stop - 1];
    for (std::size_t j = stop; j-- > block;) {
      run = better(x[j], run) ? x[j] : run;
      to_end[j] = run;
    }
  }
  // Comparisons with NaN are false, so the running extremes can lose one; it is tracked apart.
  // With n = 3 and a NaN at x[4], nan_after is 5, which blanks the windows starting at 2, 3 and 4,
  // that is out[5] to out[7].
  std::size_t nan_after = 0;  // one past the newest NaN seen so far; 0 when none
  for (std::size_t k = 0; k + n <= m; ++k) {
    if (k == 0) {
      for (std::size_t j = 0; j < n; ++j) nan_after = std::isnan(x[j]) ? j + 1 : nan_after;
    } else if (std::isnan(x[k + n - 1])) {
      nan_after = k + n;
    }
    const double a = to_end[k];
    const double b = from_start[k + n - 1];
    out[k + n] = nan_after > k ? kNaN : (better(b, a) ? b : a);
  }
  return out;
}

// b is called with a bar index, so one body serves a series and a fixed level. Touching is not yet
// crossing: 9, 10, 11 against level 10 marks bar 2 going up. A NaN on either bar gives 0.
template <class Level>
Mask cross(std::span<const double> a, Level b, bool up) {
  Mask out(a.size(), 0);
  for (std::size_t i = 1; i < a.size(); ++i) {
    const bool hit = up ? (a[i] > b(i) && a[i - 1] <= b(i - 1)) : (a[i] < b(i) && a[i - 1] >= b(i - 1));
    out[i] = hit ? 1 : 0;
  }
  return out;
}

// The cross reads b at a's indices, so a shorter b would be read past its end.
void check_same_length(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) throw common::ValueError("The two series of a cross must have the same length.");
}

// Marks the first bar of each stretch at `to`: -1, 1, 1, -1, 1 with to = 1 gives 0, 1, 0, 0, 1.
template <class T>
Mask turn(std::span<const T> d, T to) {
  Mask out(d.size(), 0);
  for (std::size_t i = 1; i < d.size(); ++i) out[i] = d[i] == to && d[i - 1] != to ? 1 : 0;
  return out;
}

}  // namespace

std::vector<double> _ema(std::span<const double> x, double n) {
  check_period(n);
  const double a = 2.0 / (n + 1.0);
  const double b = 1.0 - a;
  std::vector<double> out(x.size());
  // Bar 0 passes through the recurrence as well, so out[0] is a * x[0] + b * x[0], which rounding
  // may move off x[0].
  double p = x.empty() ? 0.0 : x[0];
  for (std::size_t i = 0; i < x.size(); ++i) {
    p = a * x[i] + b * p;
    out[i] = p;
  }
  return out;
}

std::vector<double> _wilder(std::span<const double> x, double n) {
  check_period(n);
  std::vector<double> out(x.size());
  double s = 0.0;
  double p = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // n may be fractional: 2.5 takes running means for bars 0 to 2. With n = 2, the values 2, 4, 6
    // give 2, 3, 4.5.
    if (static_cast<double>(i) < n) {
      s = s + x[i];
      p = s / static_cast<double>(i + 1);
    } else {
      p = p + (x[i] - p) / n;
    }
    out[i] = p;
  }
  return out;
}

std::vector<double> _sma(std::span<const double> x, std::int64_t n) {
  check_period(static_cast<double>(n));
  std::vector<double> c(x.size() + 1);
  c[0] = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) c[k + 1] = c[k] + x[k];
  std::vector<double> out(x.size());
  const auto period = static_cast<std::uint64_t>(n);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // For 1, 2, 3, 4 and n = 2, c is 0, 1, 3, 6, 10 and out[3] = (10 - 3) / 2 = 3.5.
    const std::size_t w = period < i + 1 ? static_cast<std::size_t>(period) : i + 1;
    out[i] = (c[i + 1] - c[i + 1 - w]) / static_cast<double>(w);
  }
  return out;
}

std::vector<double> _rolling(std::span<const double> x, std::int64_t n, Reduce fn) {
  // This must precede the unsigned cast, where a negative n would pass for a huge window.
  check_period(static_cast<double>(n));
  // A window longer than the series leaves every value NaN.
  const std::size_t width = static_cast<std::uint64_t>(n) >= x.size() ? x.size() : static_cast<std::size_t>(n);
  if (width == x.size()) return std::vector<double>(x.size(), kNaN);
  if (fn == Reduce::kMax) return window_extreme(x, width, [](double kept, double v) { return kept > v; });
  return window_extreme(x, width, [](double kept, double v) { return kept < v; });
}

Mask _cross_up(std::span<const double> a, std::span<const double> b) {
  check_same_length(a, b);
  return cross(a, [b](std::size_t i) { return b[i]; }, true);
}

Mask _cross_up(std::span<const double> a, double level) {
  return cross(a, [level](std::size_t) { return level; }, true);
}

Mask _cross_dn(std::span<const double> a, std::span<const double> b) {
  check_same_length(a, b);
  return cross(a, [b](std::size_t i) { return b[i]; }, false);
}

Mask _cross_dn(std::span<const double> a, double level) {
  return cross(a, [level](std::size_t) { return level; }, false);
}

Mask _turn(std::span<const std::int8_t> d, std::int8_t to) { return turn(d, to); }

Mask _turn(std::span<const double> d, double to) { return turn(d, to); }

bool finite_prices(double open, double high, double low, double close) {
  return std::isfinite(open) && std::isfinite(high) && std::isfinite(low) && std::isfinite(close);
}

}  // namespace marnix
