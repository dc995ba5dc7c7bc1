// The series primitives every indicator rests on (exponential, Wilder and simple averages,
// the window extreme before each bar) and the crossing and turn marks of the entry
// triggers. All are causal, and their operation order fixes every value to the last bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace marnix {

// One flag per bar, 0 or 1.
using Mask = std::vector<std::uint8_t>;

// p = a * x[i] + b * p from i = 0, seeded with x[0], a = 2 / (n + 1). ValueError for n below 1.
std::vector<double> _ema(std::span<const double> x, double n);
// Running means while i < n, then p + (x[i] - p) / n. ValueError for n below 1.
std::vector<double> _wilder(std::span<const double> x, double n);

// _wilder's values, one pass and no series of its own: element(i) gives x[i] as it is asked
// for, in order, and take(i, value) gets each value as it is made. A caller that derives x
// from other series (true ranges, gains) and keeps only a result of its own so writes
// nothing else. ValueError for n below 1.
template <class Element, class Take>
void wilder_each(std::size_t len, double n, Element element, Take take);
// Two _wilder averages side by side, whose divisions overlap: elements(i) gives the pair
// (a[i], b[i]) and take(i, pa, pb) gets each bar's two values.
template <class Elements, class Take>
void wilder_pair_each(std::size_t len, double n, Elements elements, Take take);
// The mean of the last min(n, i + 1) values by prefix-sum differences (a NaN poisons every
// later value). ValueError for n below 1.
std::vector<double> _sma(std::span<const double> x, std::int64_t n);

// The reduction of _rolling's windows: what the callers take of them.
enum class Reduce : std::uint8_t { kMax, kMin };
// The reduction over x[i - n] .. x[i - 1], bar i excluded; NaN for i < n and for a window
// that holds a NaN. ValueError for n below 1.
std::vector<double> _rolling(std::span<const double> x, std::int64_t n, Reduce fn);
// The reduction over the last n values including x[i]; over all values so far while fewer
// than n exist. NaN for a window that holds a NaN. ValueError for n below 1.
std::vector<double> window_through(std::span<const double> x, std::int64_t n, Reduce fn);

// a[i] > b[i] and a[i - 1] <= b[i - 1]; bar 0 never. ValueError when b's length differs.
Mask _cross_up(std::span<const double> a, std::span<const double> b);
Mask _cross_up(std::span<const double> a, double level);
// a[i] < b[i] and a[i - 1] >= b[i - 1]; bar 0 never.
Mask _cross_dn(std::span<const double> a, std::span<const double> b);
Mask _cross_dn(std::span<const double> a, double level);
// d[i] == to and d[i - 1] != to; bar 0 never.
Mask _turn(std::span<const std::int8_t> d, std::int8_t to);
Mask _turn(std::span<const double> d, double to);

// The candle's four prices, looked at in the order open, high, low, close, are all finite.
bool finite_prices(double open, double high, double low, double close);

namespace detail {

// ValueError for a period below 1 (or NaN).
void check_period(double n);

// The leading bars that take the running mean: i < n, which holds for a prefix of the bars.
inline std::size_t mean_bars(std::size_t len, double n) {
  std::size_t m = 0;
  while (m < len && static_cast<double>(m) < n) ++m;
  return m;
}

}  // namespace detail

template <class Element, class Take>
void wilder_each(std::size_t len, double n, Element element, Take take) {
  detail::check_period(n);
  const std::size_t m = detail::mean_bars(len, n);
  double s = 0.0;
  double p = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    s = s + element(i);
    p = s / static_cast<double>(i + 1);
    take(i, p);
  }
  for (std::size_t i = m; i < len; ++i) {
    p = p + (element(i) - p) / n;
    take(i, p);
  }
}

template <class Elements, class Take>
void wilder_pair_each(std::size_t len, double n, Elements elements, Take take) {
  detail::check_period(n);
  const std::size_t m = detail::mean_bars(len, n);
  double sa = 0.0, sb = 0.0;
  double pa = 0.0, pb = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const auto [a, b] = elements(i);
    sa = sa + a;
    pa = sa / static_cast<double>(i + 1);
    sb = sb + b;
    pb = sb / static_cast<double>(i + 1);
    take(i, pa, pb);
  }
  for (std::size_t i = m; i < len; ++i) {
    const auto [a, b] = elements(i);
    pa = pa + (a - pa) / n;
    pb = pb + (b - pb) / n;
    take(i, pa, pb);
  }
}

}  // namespace marnix
