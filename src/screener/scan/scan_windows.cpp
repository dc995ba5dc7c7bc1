/*
 * Finds, for each bar with a full window behind it, the extremes of 14 bars and the compensated
 * mean and mean distance of 20 bars, rescanning every window from its oldest value. Neighbouring
 * windows run side by side, one per lane, and no value passes from one window to the next. The two
 * public functions walk a single index i through loops of shrinking width, so each bar is written
 * once and the last bars fall to the single-bar forms. All widths must give the same bits, so a
 * change to the arithmetic or the comparisons of one form has to be made in the others too.
 */
#include "screener/scan/scan_windows.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/numbers/numbers.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace screener::detail {

namespace {

// Two lanes of doubles and of their bits; the operations act on each lane as on a double.
using Pair = double __attribute__((vector_size(16)));
using Bits = std::int64_t __attribute__((vector_size(16)));

// Copied with memcpy because p may point at any bar: a Pair is aligned to 16 bytes, a double in an
// array only to 8.
Pair load(const double* p) {
  Pair x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
void store(double* p, Pair x) { std::memcpy(p, &x, sizeof x); }

// b where `take` holds, else a.
Pair pick(Bits take, Pair b, Pair a) { return reinterpret_cast<Pair>((reinterpret_cast<Bits>(b) & take) |
                                                                     (reinterpret_cast<Bits>(a) & ~take)); }

// INT64_MAX has every bit set but the top one, so the mask clears the sign as std::fabs does and
// -0.0 becomes 0.0.
Pair abs_of(Pair x) {
  const Bits magnitude = {INT64_MAX, INT64_MAX};
  return reinterpret_cast<Pair>(reinterpret_cast<Bits>(x) & magnitude);
}

// The compensated sum's add of detail::compensated_add, a lane at a time.
void add_to(Pair& sum, Pair& comp, Pair x) {
  const Pair t = sum + x;
  // The rounding error of sum + x is recovered without comparing magnitudes, so no lane needs a
  // branch. With sum 1e16 and x 1, t rounds to 1e16, x_part is 0 and the error added to comp is 1.
  // The grouping matters: algebraically the term is 0, and reassociating it would lose the
  // compensation.
  const Pair x_part = t - sum;
  comp += (sum - (t - x_part)) + (x - x_part);
  sum = t;
}

// Lane k's compensated total.
double total(Pair sum, Pair comp, int k) { return common::detail::compensated_total(sum[k], comp[k]); }

constexpr std::size_t EXTREME_SPAN = 14;
// The divisions below write this span as a literal 20, so the two have to change together.
constexpr std::size_t DEVIATION_SPAN = 20;

// The extremes of the windows ending at bars i and i + 1.
void extremes_pair(const double* h, const double* lo, std::size_t i, double* hh, double* ll) {
  // Lane 0 holds the window of bar i and lane 1 that of bar i + 1. For i = 13, first is 0: the
  // loads go from h[0], h[1] to h[13], h[14], so bar i + 1 must exist.
  const std::size_t first = i + 1 - EXTREME_SPAN;
  Pair high = load(h + first), low = load(lo + first);
  for (std::size_t j = first + 1; j <= i; ++j) {
    const Pair x = load(h + j), y = load(lo + j);
    // The comparison is strict, so the older value stays on a tie: -0.0 followed by 0.0 keeps
    // -0.0.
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
  // Lane k of the block reads first + j + k at step j, which is the j-th oldest value of the
  // window ending at bar i + k.
  const double* first = xs + i + 1 - DEVIATION_SPAN;
  Pair sum[P] = {}, comp[P] = {};
  for (std::size_t j = 0; j < DEVIATION_SPAN; ++j) {
    // Each add waits for the previous one of its own window; taking P independent pairs per step
    // gives the processor work to overlap.
    for (std::size_t p = 0; p < P; ++p) add_to(sum[p], comp[p], load(first + j + 2 * p));
  }
  Pair m[P];
  for (std::size_t p = 0; p < P; ++p) {
    // The distances are taken from the rounded mean, so all 20 values must be summed and divided
    // before the second pass starts.
    m[p] = Pair{total(sum[p], comp[p], 0) / 20, total(sum[p], comp[p], 1) / 20};
    sum[p] = Pair{};
    comp[p] = Pair{};
  }
  for (std::size_t j = 0; j < DEVIATION_SPAN; ++j) {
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

#if defined(__x86_64__)
// The same blocks four lanes to an operation, on processors that have AVX; each lane's
// IEEE arithmetic is that of the two-lane form.
#define SCREENER_AVX_TARGET __attribute__((target("avx")))

// The grouping repeats add_to term by term; another order of the same operations could round
// differently and break the match with the two-lane form.
SCREENER_AVX_TARGET inline void add_to4(__m256d& sum, __m256d& comp, __m256d x) {
  const __m256d t = _mm256_add_pd(sum, x);
  const __m256d x_part = _mm256_sub_pd(t, sum);
  comp = _mm256_add_pd(comp, _mm256_add_pd(_mm256_sub_pd(sum, _mm256_sub_pd(t, x_part)), _mm256_sub_pd(x, x_part)));
  sum = t;
}

// The compensated totals of eight lanes over 20, into out.
SCREENER_AVX_TARGET inline void totals8(__m256d s0, __m256d c0, __m256d s1, __m256d c1, double* out) {
  // The aligned stores need addresses that are multiples of 32, which alignas ensures for both
  // halves, as four doubles take 32 bytes.
  alignas(32) double sum[8], comp[8];
  _mm256_store_pd(sum, s0);
  _mm256_store_pd(sum + 4, s1);
  _mm256_store_pd(comp, c0);
  _mm256_store_pd(comp + 4, c1);
  for (int k = 0; k < 8; ++k) out[k] = common::detail::compensated_total(sum[k], comp[k]) / 20;
}

SCREENER_AVX_TARGET void deviations_eight_avx(const double* xs, std::size_t i, double* mean, double* dev) {
  // The last load reaches xs[i + 7], so the caller must have eight bars left from i on.
  const double* first = xs + i + 1 - DEVIATION_SPAN;
  __m256d s0 = _mm256_setzero_pd(), c0 = s0, s1 = s0, c1 = s0;
  for (std::size_t j = 0; j < DEVIATION_SPAN; ++j) {
    add_to4(s0, c0, _mm256_loadu_pd(first + j));
    add_to4(s1, c1, _mm256_loadu_pd(first + j + 4));
  }
  totals8(s0, c0, s1, c1, mean + i);
  // The means come back from the output just written, while the second pass still reads xs; mean
  // therefore must not overlap xs.
  const __m256d m0 = _mm256_loadu_pd(mean + i), m1 = _mm256_loadu_pd(mean + i + 4);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
  s0 = _mm256_setzero_pd(), c0 = s0, s1 = s0, c1 = s0;
  for (std::size_t j = 0; j < DEVIATION_SPAN; ++j) {
    add_to4(s0, c0, _mm256_and_pd(_mm256_sub_pd(_mm256_loadu_pd(first + j), m0), magnitude));
    add_to4(s1, c1, _mm256_and_pd(_mm256_sub_pd(_mm256_loadu_pd(first + j + 4), m1), magnitude));
  }
  totals8(s0, c0, s1, c1, dev + i);
}

// max(x, a) and min(y, a) take x and y only where they compare beyond a: py_max(a, x)
// and py_min(a, y).
SCREENER_AVX_TARGET void extremes_eight_avx(const double* h, const double* lo, std::size_t i, double* hh,
                                            double* ll) {
  const std::size_t first = i + 1 - EXTREME_SPAN;
  __m256d high0 = _mm256_loadu_pd(h + first), high1 = _mm256_loadu_pd(h + first + 4);
  __m256d low0 = _mm256_loadu_pd(lo + first), low1 = _mm256_loadu_pd(lo + first + 4);
  for (std::size_t j = first + 1; j <= i; ++j) {
    high0 = _mm256_max_pd(_mm256_loadu_pd(h + j), high0);
    high1 = _mm256_max_pd(_mm256_loadu_pd(h + j + 4), high1);
    low0 = _mm256_min_pd(_mm256_loadu_pd(lo + j), low0);
    low1 = _mm256_min_pd(_mm256_loadu_pd(lo + j + 4), low1);
  }
  _mm256_storeu_pd(hh + i, high0);
  _mm256_storeu_pd(hh + i + 4, high1);
  _mm256_storeu_pd(ll + i, low0);
  _mm256_storeu_pd(ll + i + 4, low1);
}

bool has_avx() {
  static const bool yes = __builtin_cpu_supports("avx");
  return yes;
}
#else
bool has_avx() { return false; }
// Empty bodies let the callers compile on other processors; has_avx returns false there, so they
// are not reached.
void deviations_eight_avx(const double*, std::size_t, double*, double*) {}
void extremes_eight_avx(const double*, const double*, std::size_t, double*, double*) {}
#endif

}  // namespace

// Only h.size() bounds the loops, so the other spans must be at least as long. With 30 bars and
// AVX, the blocks cover bars 13 to 20 and 21 to 28, no pair fits, and bar 29 goes to extremes_one.
// Fewer than 14 bars write nothing.
void window_extremes(std::span<const double> h, std::span<const double> lo, std::span<double> hh,
                     std::span<double> ll, Lanes lanes) {
  std::size_t i = EXTREME_SPAN - 1;
  if (lanes == Lanes::best && has_avx()) {
    // Written as i + 8 <= size because size - 8 would wrap around on a short series.
    for (; i + 8 <= h.size(); i += 8) extremes_eight_avx(h.data(), lo.data(), i, hh.data(), ll.data());
  }
  for (; i + 2 <= h.size(); i += 2) extremes_pair(h.data(), lo.data(), i, hh.data(), ll.data());
  for (; i < h.size(); ++i) extremes_one(h.data(), lo.data(), i, hh.data(), ll.data());
}

void window_deviations(std::span<const double> xs, std::span<double> mean, std::span<double> dev,
                       Lanes lanes) {
  constexpr std::size_t BLOCK = 8;
  std::size_t i = DEVIATION_SPAN - 1;
  if (lanes == Lanes::best && has_avx()) {
    for (; i + BLOCK <= xs.size(); i += BLOCK) deviations_eight_avx(xs.data(), i, mean.data(), dev.data());
  }
  // After the AVX loop fewer than eight bars remain and this loop does nothing; it does the bulk
  // of the work only without AVX or with Lanes::portable. With 48 bars, blocks take bars 19 to 42,
  // pairs 43 to 46, and deviations_one bar 47.
  for (; i + BLOCK <= xs.size(); i += BLOCK) deviations_block<BLOCK / 2>(xs.data(), i, mean.data(), dev.data());
  for (; i + 2 <= xs.size(); i += 2) deviations_block<1>(xs.data(), i, mean.data(), dev.data());
  for (; i < xs.size(); ++i) deviations_one(xs.data(), i, mean.data(), dev.data());
}

}  // namespace screener::detail
