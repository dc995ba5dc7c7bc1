// Normalised Black pieces shared by the pricer and the volatility solver. With
// x = ln(F/K) <= 0 and total volatility s = sigma sqrt(T), the out-of-the-money undiscounted
// price over sqrt(F K) is b(x, s) = e^{x/2} N(x/s + s/2) - e^{-x/2} N(x/s - s/2).
#pragma once

#include <cmath>

namespace dunmere::detail {

inline constexpr double INV_SQRT_2PI = 0.3989422804014326779;
inline constexpr double INV_SQRT_2 = 0.7071067811865475244;

inline double cdf(double x) { return 0.5 * std::erfc(-x * INV_SQRT_2); }
inline double pdf(double x) { return INV_SQRT_2PI * std::exp(-0.5 * x * x); }

// b(x, s) for x <= 0, s > 0; ex2 = e^{x/2}.
inline double normalised_otm(double x, double s, double ex2) {
  const double a = x / s, h = 0.5 * s;
  return ex2 * cdf(a + h) - cdf(a - h) / ex2;
}

// db/ds = e^{-x^2/(2 s^2) - s^2/8} / sqrt(2 pi).
inline double normalised_vega(double x, double s) {
  const double a = x / s;
  return INV_SQRT_2PI * std::exp(-0.5 * a * a - 0.125 * s * s);
}

// b and db/ds at one s, for the solver's steps: 1/s and both e^{x/2}, e^{-x/2} come in
// precomputed, so a step divides once for them.
struct OtmPoint {
  double b, vega;
};
inline OtmPoint normalised_point(double x, double s, double inv_s, double ex2, double inv_ex2) {
  const double a = x * inv_s, h = 0.5 * s;
  return {ex2 * cdf(a + h) - cdf(a - h) * inv_ex2, INV_SQRT_2PI * std::exp(-0.5 * a * a - 0.125 * s * s)};
}

}  // namespace dunmere::detail
