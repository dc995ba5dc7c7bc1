// Numbers that must come out to the digit: exact rounding, floor division, compensated
// sums, the strict decimal reader and checked conversions.
#pragma once

#include <cstdint>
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

class NeumaierSum {
 public:
  // Inline: the hot loops (rolling windows, vote sums) add a few values at a time.
  void add(double x) {
    const double t = sum_ + x;
    // Both corrections are formed and one kept, so the choice compiles without a branch.
    const double big_sum = (sum_ - t) + x;
    const double big_x = (x - t) + sum_;
    comp_ += (sum_ < 0 ? -sum_ : sum_) >= (x < 0 ? -x : x) ? big_sum : big_x;
    sum_ = t;
  }
  double value() const;

 private:
  double sum_ = 0.0;
  double comp_ = 0.0;
};

// A strict, locale-free decimal: optional blanks, optional sign, digits with an optional
// fraction, optional exponent, optional blanks. Hex, "nan", "inf", "1,234" and "" are refused.
std::optional<double> parse_decimal(std::string_view text);

// A strict integer: optional blanks and sign around decimal digits.
std::optional<std::int64_t> parse_integer(std::string_view text);

}  // namespace common
