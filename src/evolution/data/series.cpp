#include "evolution/data/series.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "common/errors.hpp"

namespace marnix {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The extreme of the n values ending at each index in linear time (van Herk / Gil-Werman):
// per block of n values the running extreme from the block's start and from its end, so a
// full window's extreme is the better of the two parts it spans. Indices before the first
// full window get the running extreme so far. A NaN makes every window holding it NaN, as a
// reduction over the window's matrix row would.
template <class Better>
void extremes_ending(std::span<const double> x, std::size_t n, Better better, std::span<double> out) {
  const std::size_t m = x.size();
  if (m >= n) {
    // The running extreme from each block's start goes straight into `out`.
    std::vector<double> to_end(m);
    for (std::size_t block = 0; block < m; block += n) {
      const std::size_t stop = std::min(block + n, m);
      double run = x[block];
      for (std::size_t j = block; j < stop; ++j) {
        run = better(x[j], run) ? x[j] : run;
        out[j] = run;
      }
      run = x[stop - 1];
      for (std::size_t j = stop; j-- > block;) {
        run = better(x[j], run) ? x[j] : run;
        to_end[j] = run;
      }
    }
    std::size_t nan_after = 0;  // one past the newest NaN seen so far; 0 when none
    for (std::size_t j = 0; j + 1 < n; ++j) nan_after = std::isnan(x[j]) ? j + 1 : nan_after;
    for (std::size_t end = n - 1; end < m; ++end) {
      if (std::isnan(x[end])) nan_after = end + 1;
      const std::size_t start = end + 1 - n;
      const double a = to_end[start];
      const double b = out[end];
      out[end] = nan_after > start ? kNaN : (better(b, a) ? b : a);
    }
  }
  double run = m == 0 ? kNaN : x[0];
  for (std::size_t j = 0; j < m && j + 1 < n; ++j) {
    run = std::isnan(run) || std::isnan(x[j]) ? kNaN : (better(x[j], run) ? x[j] : run);
    out[j] = run;
  }
}

void extremes(std::span<const double> x, std::size_t n, Reduce fn, std::span<double> out) {
  if (fn == Reduce::kMax)
    return extremes_ending(
        x, n, [](double a, double b) { return a > b; }, out);
  extremes_ending(
      x, n, [](double a, double b) { return a < b; }, out);
}

enum class Direction { kUp, kDown };

// Branch-free, so the loop runs on whole vectors; comparisons with NaN are false.
template <Direction dir, class Level>
Mask cross(std::span<const double> a, Level b) {
  Mask out(a.size(), 0);
  const double* x = a.data();
  std::uint8_t* hit = out.data();  // a raw pointer: byte stores could alias the vector itself
  const std::size_t n = a.size();
  for (std::size_t i = 1; i < n; ++i) {
    if constexpr (dir == Direction::kUp) {
      hit[i] = static_cast<std::uint8_t>(static_cast<int>(x[i] > b(i)) & static_cast<int>(x[i - 1] <= b(i - 1)));
    } else {
      hit[i] = static_cast<std::uint8_t>(static_cast<int>(x[i] < b(i)) & static_cast<int>(x[i - 1] >= b(i - 1)));
    }
  }
  return out;
}

void check_same_length(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) throw common::ValueError("The two series of a cross must have the same length.");
}

template <class T>
Mask turn(std::span<const T> d, T to) {
  Mask out(d.size(), 0);
  std::uint8_t* hit = out.data();
  const T* x = d.data();
  const std::size_t n = d.size();
  for (std::size_t i = 1; i < n; ++i)
    hit[i] = static_cast<std::uint8_t>(static_cast<int>(x[i] == to) & static_cast<int>(x[i - 1] != to));
  return out;
}

}  // namespace

namespace detail {

void check_period(double n) {
  if (!(n >= 1.0)) throw common::ValueError("A series period must be at least 1.");
}

}  // namespace detail

std::vector<double> _ema(std::span<const double> x, double n) {
  detail::check_period(n);
  const double a = 2.0 / (n + 1.0);
  const double b = 1.0 - a;
  std::vector<double> out(x.size());
  double p = x.empty() ? 0.0 : x[0];
  for (std::size_t i = 0; i < x.size(); ++i) {
    p = a * x[i] + b * p;
    out[i] = p;
  }
  return out;
}

std::vector<double> _wilder(std::span<const double> x, double n) {
  std::vector<double> out(x.size());
  const double* v = x.data();
  double* o = out.data();
  wilder_each(x.size(), n, [v](std::size_t i) { return v[i]; }, [o](std::size_t i, double p) { o[i] = p; });
  return out;
}

std::vector<double> _sma(std::span<const double> x, std::int64_t n) {
  detail::check_period(static_cast<double>(n));
  std::vector<double> c(x.size() + 1);
  c[0] = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) c[k + 1] = c[k] + x[k];
  std::vector<double> out(x.size());
  const auto period = static_cast<std::uint64_t>(n);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::size_t w = period < i + 1 ? static_cast<std::size_t>(period) : i + 1;
    out[i] = (c[i + 1] - c[i + 1 - w]) / static_cast<double>(w);
  }
  return out;
}

std::vector<double> _rolling(std::span<const double> x, std::int64_t n, Reduce fn) {
  detail::check_period(static_cast<double>(n));
  std::vector<double> out(x.size(), kNaN);
  if (static_cast<std::uint64_t>(n) >= x.size()) return out;
  const auto width = static_cast<std::size_t>(n);
  // The window before bar i is the one ending on bar i - 1; the last bar's is never used.
  extremes(x.first(x.size() - 1), width, fn, std::span<double>(out).subspan(1));
  std::fill(out.begin(), out.begin() + n, kNaN);
  return out;
}

std::vector<double> window_through(std::span<const double> x, std::int64_t n, Reduce fn) {
  detail::check_period(static_cast<double>(n));
  const std::size_t width = static_cast<std::uint64_t>(n) > x.size() ? x.size() + 1 : static_cast<std::size_t>(n);
  std::vector<double> out(x.size());
  extremes(x, width, fn, out);
  return out;
}

Mask _cross_up(std::span<const double> a, std::span<const double> b) {
  check_same_length(a, b);
  const double* level = b.data();
  return cross<Direction::kUp>(a, [level](std::size_t i) { return level[i]; });
}

Mask _cross_up(std::span<const double> a, double level) {
  return cross<Direction::kUp>(a, [level](std::size_t) { return level; });
}

Mask _cross_dn(std::span<const double> a, std::span<const double> b) {
  check_same_length(a, b);
  const double* level = b.data();
  return cross<Direction::kDown>(a, [level](std::size_t i) { return level[i]; });
}

Mask _cross_dn(std::span<const double> a, double level) {
  return cross<Direction::kDown>(a, [level](std::size_t) { return level; });
}

Mask _turn(std::span<const std::int8_t> d, std::int8_t to) { return turn(d, to); }

Mask _turn(std::span<const double> d, double to) { return turn(d, to); }

bool finite_prices(double open, double high, double low, double close) {
  return std::isfinite(open) && std::isfinite(high) && std::isfinite(low) && std::isfinite(close);
}

}  // namespace marnix
