// Numbers that must come out to the digit: exact rounding, floor division, compensated
// sums, the strict decimal reader and checked conversions.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "common/json.hpp"

namespace common {

// Half to even at `digits` decimal places on the exact binary value of x
// (2.675 -> 2.67, 0.125 -> 0.12, 0.375 -> 0.38). Negative digits round to tens, hundreds...
// NaN and infinities come back unchanged.
double round_to(double x, int digits);

// x printed with `digits` significant digits in the general form ("%.6g" for 6), correctly
// rounded from the exact binary value, and read back: 123.4565 -> 123.457 at 6. NaN and
// infinities come back unchanged; digits must lie in 1..17.
double round_significant(double x, int digits);

// Half to even to a whole number (2.5 -> 2, 3.5 -> 4); nullopt for NaN, infinities and
// values outside the int64 range.
std::optional<std::int64_t> round_to_int(double x);

// The reply rounding `_r`: an int stays the same int, a float is rounded with round_to,
// anything else comes back unchanged.
Json round_json(const Json& v, int digits);

// Floor division and modulo as the grids need them: the remainder takes the divisor's sign.
// Integer forms require b != 0 (ValueError otherwise).
std::int64_t floor_div(std::int64_t a, std::int64_t b);
std::int64_t floor_mod(std::int64_t a, std::int64_t b);
double floor_div(double a, double b);
double floor_mod(double a, double b);

// Truncation toward zero into int64; nullopt for NaN, infinities or values out of range.
std::optional<std::int64_t> to_int64(double x);

// Neumaier's compensated sum, in the order given.
double neumaier_sum(std::span<const double> values);

namespace detail {

// sum + x into sum, its exact rounding error into comp (Knuth's two-sum, no branch). It
// equals Neumaier's |sum| >= |x| choice of (sum - t) + x or (x - t) + sum, and where either
// is not finite both are, so the totals agree.
inline void compensated_add(double& sum, double& comp, double x) {
  const double t = sum + x;
  const double x_part = t - sum;
  comp += (sum - (t - x_part)) + (x - x_part);
  sum = t;
}

inline double compensated_total(double sum, double comp) {
  return comp != 0.0 && std::isfinite(comp) ? sum + comp : sum;
}

}  // namespace detail

// Inline: the hot loops (rolling windows, vote sums) add a few values at a time.
class NeumaierSum {
 public:
  void add(double x) { detail::compensated_add(sum_, comp_, x); }
  double value() const { return detail::compensated_total(sum_, comp_); }

 private:
  double sum_ = 0.0;
  double comp_ = 0.0;
};

// N compensated sums taken side by side, each of its own values in its own order (so each
// equals a NeumaierSum of them); an even N adds two sums per vector operation, which keeps
// each lane's IEEE arithmetic as it is.
template <std::size_t N>
class NeumaierLanes {
 public:
  // Adds xs[k] to sum k, for every k.
  void add(const double* xs) {
    if constexpr (N % 2 == 0) {
      for (std::size_t p = 0; p < N / 2; ++p) {
        Pair x;
        std::memcpy(&x, xs + 2 * p, sizeof x);
        const Pair t = sum_[p] + x;
        const Pair x_part = t - sum_[p];
        comp_[p] += (sum_[p] - (t - x_part)) + (x - x_part);
        sum_[p] = t;
      }
    } else {
      for (std::size_t k = 0; k < N; ++k) detail::compensated_add(one_sum_[k], one_comp_[k], xs[k]);
    }
  }
  double value(std::size_t k) const {
    if constexpr (N % 2 == 0) return detail::compensated_total(sum_[k / 2][k % 2], comp_[k / 2][k % 2]);
    return detail::compensated_total(one_sum_[k], one_comp_[k]);
  }

 private:
  using Pair = double __attribute__((vector_size(16)));
  Pair sum_[N / 2 + 1] = {};
  Pair comp_[N / 2 + 1] = {};
  double one_sum_[N % 2 == 0 ? 1 : N] = {};
  double one_comp_[N % 2 == 0 ? 1 : N] = {};
};

// A strict, locale-free decimal: optional blanks, optional sign, digits with an optional
// fraction, optional exponent, optional blanks. Hex, "nan", "inf", "1,234" and "" are refused.
std::optional<double> parse_decimal(std::string_view text);

// A strict integer: optional blanks and sign around decimal digits.
std::optional<std::int64_t> parse_integer(std::string_view text);

}  // namespace common
