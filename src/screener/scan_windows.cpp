/*
 * Computes, for each bar that ends a full window, the highest high and lowest low of 14 bars, or
 * the mean and the mean distance from it of 20 values. Each window is worked out afresh from its
 * own bars, so no rounding error carries over to the next. Vector code takes neighbouring windows
 * side by side, and scalar code takes the last one when their number is odd. Results go through
 * raw pointers, so the output vectors must already be as long as the input.
 */
#include "screener/scan_windows.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/numbers.hpp"

namespace screener::detail {

namespace {

// Two lanes of doubles and of their bits; the operations act on each lane as on a double.
using Pair = double __attribute__((vector_size(16)));
using Bits = std::int64_t __attribute__((vector_size(16)));

// memcpy because p may be the address of any double, while a direct read of a Pair expects 16-byte
// alignment.
Pair load(const double* p) {
  Pair x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
void store(double* p, Pair x) { std::memcpy(p, &x, sizeof x); }

// b where `take` holds, else a.
Pair pick(Bits take, Pair b, Pair a) { return reinterpret_cast<Pair>((reinterpret_cast<Bits>(b) & take) |
                                                                     (reinterpret_cast<Bits>(a) & ~take)); }

Pair abs_of(Pair x) {
  const Bits magnitude = {INT64_MAX, INT64_MAX};
  return reinterpret_cast<Pair>(reinterpret_cast<Bits>(x) & magnitude);
}

// The compensated sum's add of detail::compensated_add, a lane at a time.
void add_to(Pair& sum, Pair& comp, Pair x) {
  // With sum 1e100 and x 1, t is 1e100 and x_part 0, so comp gains the 1 that t lost. Regrouping
  // these operations would cancel the error they recover.
  const Pair t = sum + x;
  const Pair x_part = t - sum;
  comp += (sum - (t - x_part)) + (x - x_part);
  sum = t;
}

// Lane k's compensated total.
double total(Pair sum, Pair comp, int k) { return common::detail::compensated_total(sum[k], comp[k]); }

constexpr std::size_t EXTREME_SPAN = 14;
// The divisions by 20 below repeat this length, so both must change together.
constexpr std::size_t DEVIATION_SPAN = 20;

// The extremes of the windows ending at bars i and i + 1.
void extremes_pair(const double* h, const double* lo, std::size_t i, double* hh, double* ll) {
  // Needs i >= 13, or the unsigned subtraction wraps. Lane 1 runs one bar ahead of lane 0, so the
  // last load reads bar i + 1.
  const std::size_t first = i + 1 - EXTREME_SPAN;
  Pair high = load(h + first), low = load(lo + first);
  for (std::size_t j = first + 1; j <= i; ++j) {
    const Pair x = load(h + j), y = load(lo + j);
    // Comparing with NaN is false, so a later NaN is passed over while one in the window's first
    // bar stays.
    high = pick(x > high, x, high);  // py_max(high, x)
    low = pick(y < low, y, low);     // py_min(low, y)
  }
  store(hh + i, high);
  store(ll + i, low);
}

void extremes_one(const double* h, const double* lo, std::size_t i, double* hh, double* ll) {
  double high = h[i + 1 - EXTREME_SPAN], low = lo[i + 1 - EXTREME_SPAN];
  for (std::size_t j = i + 2 - EXTREME_SPAN; j <= i; ++j) {
    high = h[j] > high ? h[j] : high;
    low = lo[j] < low ? lo[j] : low;
  }
  hh[i] = high;
  ll[i] = low;
}

// The means and mean distances of the 2 * P windows ending at bars i to i + 2P - 1.
template <std::size_t P>
void deviations_block(const double* xs, std::size_t i, double* mean, double* dev) {
  const double* first = xs + i + 1 - DEVIATION_SPAN;
  Pair sum[P] = {}, comp[P] = {};
  for (std::size_t j = 0; j < DEVIATION_SPAN; ++j) {
    // Pair p holds the windows ending at i + 2p and i + 2p + 1: with P = 4 and i = 19, the last
    // lane covers xs[7] to xs[26].
    for (std::size_t p = 0; p < P; ++p) add_to(sum[p], comp[p], load(first + j + 2 * p));
  }
  Pair m[P];
  for (std::size_t p = 0; p < P; ++p) {
    m[p] = Pair{total(sum[p], comp[p], 0) / 20, total(sum[p], comp[p], 1) / 20};
    sum[p] = Pair{};
    comp[p] = Pair{};
  }
  for (std::size_t j = 0; j < DEVIATION_SPAN; ++j) {
    // The distances need the finished mean, hence a second pass over the same values.
    for (std::size_t p = 0; p < P; ++p) add_to(sum[p], comp[p], abs_of(load(first + j + 2 * p) - m[p]));
  }
  for (std::size_t p = 0; p < P; ++p) {
    store(mean + i + 2 * p, m[p]);
    store(dev + i + 2 * p, Pair{total(sum[p], comp[p], 0) / 20, total(sum[p], comp[p], 1) / 20});
  }
}

void deviations_one(const double* xs, std::size_t i, double* mean, double* dev) {
  const double* first = xs + i + 1 - DEVIATION_SPAN;
  common::NeumaierSum sum;
  for (std::size_t j = 0; j < DEVIATION_SPAN; ++j) sum.add(first[j]);
  const double m = sum.value() / 20;
  common::NeumaierSum spread;
  for (std::size_t j = 0; j < DEVIATION_SPAN; ++j) spread.add(std::fabs(first[j] - m));
  mean[i] = m;
  dev[i] = spread.value() / 20;
}

}  // namespace

void window_extremes(const std::vector<double>& h, const std::vector<double>& lo, std::vector<double>& hh,
                     std::vector<double>& ll) {
  // The first full window ends at bar 13; earlier entries of hh and ll are left as they were.
  std::size_t i = EXTREME_SPAN - 1;
  for (; i + 2 <= h.size(); i += 2) extremes_pair(h.data(), lo.data(), i, hh.data(), ll.data());
  for (; i < h.size(); ++i) extremes_one(h.data(), lo.data(), i, hh.data(), ll.data());
}

void window_deviations(const std::vector<double>& xs, std::vector<double>& mean, std::vector<double>& dev) {
  constexpr std::size_t BLOCK = 8;
  std::size_t i = DEVIATION_SPAN - 1;
  // With 30 values the block takes the windows ending at 19 to 26, the pair 27 and 28, and the
  // single step 29.
  for (; i + BLOCK <= xs.size(); i += BLOCK) deviations_block<BLOCK / 2>(xs.data(), i, mean.data(), dev.data());
  for (; i + 2 <= xs.size(); i += 2) deviations_block<1>(xs.data(), i, mean.data(), dev.data());
  for (; i < xs.size(); ++i) deviations_one(xs.data(), i, mean.data(), dev.data());
}

}  // namespace screener::detail
