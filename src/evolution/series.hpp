// The series primitives every indicator rests on (exponential, Wilder and simple averages,
// the window extreme before each bar) and the crossing and turn marks of the entry
// triggers. All are causal, and their operation order fixes every value to the last bit.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace marnix {

// One flag per bar, 0 or 1.
using Mask = std::vector<std::uint8_t>;

// p = a * x[i] + b * p from i = 0, seeded with x[0], a = 2 / (n + 1). ValueError for n below 1.
std::vector<double> _ema(std::span<const double> x, double n);
// Running means while i < n, then p + (x[i] - p) / n. ValueError for n below 1.
std::vector<double> _wilder(std::span<const double> x, double n);
// _wilder of two series of one length, computed side by side (the same values).
std::pair<std::vector<double>, std::vector<double>> wilder_pair(std::span<const double> a, std::span<const double> b,
                                                                double n);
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

}  // namespace marnix
