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

#include "common/value/json.hpp"

namespace common {

// Half to even at `digits` decimal places on the exact binary value of x
// (2.675 -> 2.67, 0.125 -> 0.12, 0.375 -> 0.38). Negative digits round to tens, hundreds...
// NaN and infinities come back unchanged.
double round_to(double x, int digits);

// x printed with `digits` significant digits in the general form ("%.6g" for 6), correctly
// rounded from the exact binary value, and read back: 123.4565 -> 123.457 at 6. NaN and
// infinities come back unchanged; digits must lie in 1..17.
double round_significant(double x, int digits);

// Powers of ten that doubles hold exactly.
inline constexpr double POW10_EXACT[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// round_to's quick path as a whole number of units: k with round_to(x, digits) == k / 10^digits,
// for 0 to 22 digits, when |x| * 10^digits is below 2^50 and not near a tie; nullopt when that
// path does not decide (round_to then looks at the exact digits). Inline, as writers call it
// per number.
// x * 10^d carries at most half an ulp of error, so away from a tie its rounding equals the
// exact value's, and k / 10^d (both exact) is the correctly rounded double of the decimal.
inline std::optional<std::int64_t> round_units(double x, int digits) {
  if (digits < 0 || digits > 22) return std::nullopt;
  const double s = x * POW10_EXACT[digits];
  const double a = std::fabs(s);
  if (!(a < 1125899906842624.0)) return std::nullopt;  // 2^50, or not finite
  // nearbyint(s) without the library call: below 2^52 adding 2^52 rounds to a whole
  // number, half to even, and taking it away again is exact.
  const double whole = (a + 4503599627370496.0) - 4503599627370496.0;
  // a - whole is exact: its size is the distance of a to the nearer whole number, and its
  // distance from 0.5 is that of the fraction a - floor(a) from a tie.
  if (!(std::fabs(std::fabs(a - whole) - 0.5) > a * 1.7763568394002505e-15 + 1e-300)) return std::nullopt;
  const auto k = static_cast<std::int64_t>(whole);
  return s < 0 ? -k : k;
}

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
