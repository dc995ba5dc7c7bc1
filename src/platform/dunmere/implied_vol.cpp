// Black-76 implied volatility. The price is turned into the normalised out-of-the-money
// price beta = b(x, s) (black.hpp) and solved for the total volatility s:
//  - below the inflection point s_c = sqrt(2|x|), Halley steps on ln b(s) - ln beta from
//    the small-s asymptote b ~ s^3 / (x^2 sqrt(2 pi)) e^{-x^2/(2 s^2) - s^2/8};
//  - above it, third-order Householder steps on b(s) - beta from the large-s form
//    e^{x/2} - b ~ (e^{x/2} + e^{-x/2}) N(-s/2), which is exact at the money.
// Both start near the root and converge in a few steps; Brent on [0, s_max] is the
// fallback when a step goes astray.
#include <cmath>
#include <limits>

#include "platform/dunmere/black.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

using detail::normalised_otm;

constexpr int MAX_STEPS = 12;
constexpr double S_MAX = 50.0;
// Third-order steps: after a step this small relative to s, the error left is of order
// its cube, below the last bits of s, so no further evaluation is needed.
constexpr double STEP_TOL = 1e-5;

// Inverse of the standard normal distribution (Acklam's rational form, relative error
// about 1e-9: plenty for a starting point).
double inverse_cdf(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  if (p < 0.02425 || p > 1.0 - 0.02425) {
    const double q = std::sqrt(-2.0 * std::log(p < 0.5 ? p : 1.0 - p));
    const double v = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                     ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    return p < 0.5 ? v : -v;
  }
  const double q = p - 0.5, t = q * q;
  return (((((a[0] * t + a[1]) * t + a[2]) * t + a[3]) * t + a[4]) * t + a[5]) * q /
         (((((b[0] * t + b[1]) * t + b[2]) * t + b[3]) * t + b[4]) * t + 1.0);
}

struct Problem {
  double x;        // ln(F/K) folded to <= 0
  double ex2;      // e^{x/2}
  double inv_ex2;  // e^{-x/2}
  double beta;     // normalised out-of-the-money price, in (0, e^{x/2})
};

// Small-s asymptote, with the next term of the Mills ratio, solved for s by fixed-point
// passes: ln beta = ln(s^3 / (x^2 sqrt(2 pi))) - x^2/(2 s^2) - s^2/8 + ln(1 - 3 s^2/x^2).
double guess_low(const Problem& p, double lb) {
  const double ax = -p.x, xx = p.x * p.x;
  const double log_root_2pi = 0.9189385332046727418;
  double s = ax / std::sqrt(-2.0 * lb);
  for (int i = 0; i < 2; ++i) {
    const double z = 3.0 * s * s / xx;
    const double tail = z < 0.5 ? std::log((1.0 - z) * s * s * s / xx) : std::log(0.5 * s * s * s / xx);
    const double q = 2.0 * (tail - log_root_2pi - 0.125 * s * s - lb);
    if (!(q > 0.0)) break;
    s = ax / std::sqrt(q);
  }
  return s;
}

// Corrado-Miller near the money, on the normalised forward e^{x/2} and strike e^{-x/2}:
// s ~ sqrt(2 pi) / (F + K) (c - (F - K)/2 + sqrt((c - (F - K)/2)^2 - (F - K)^2 / pi)).
double guess_near(const Problem& p) {
  const double f = p.ex2, k = p.inv_ex2, half = p.beta - 0.5 * (f - k);
  const double disc = half * half - (f - k) * (f - k) / 3.14159265358979323846;
  if (!(disc >= 0.0)) return std::numeric_limits<double>::quiet_NaN();
  return 2.5066282746310005024 / (f + k) * (half + std::sqrt(disc));
}

double guess_high(const Problem& p) {
  const double tail = (p.ex2 - p.beta) / (p.ex2 + p.inv_ex2);
  return -2.0 * inverse_cdf(tail);
}

// Halley on g(s) = ln b(s) - ln beta; g' = b'/b, g'' = g' (h2 - g'), h2 = x^2/s^3 - s/4.
double solve_low(const Problem& p, double lb, double s, double s_c) {
  const double xx = p.x * p.x;
  for (int i = 0; i < MAX_STEPS; ++i) {
    const double inv_s = 1.0 / s;
    const auto [b, vega] = detail::normalised_point(p.x, s, inv_s, p.ex2, p.inv_ex2);
    if (!(b > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    const double g1 = vega / b;
    const double h2 = xx * (inv_s * inv_s * inv_s) - 0.25 * s;
    const double nu = (lb - std::log(b)) * b / vega;
    const double step = nu / (1.0 + 0.5 * nu * (h2 - g1));
    double next = s + step;
    if (!(next > 0.0)) next = 0.5 * s;
    if (next > s_c) next = 0.5 * (s + s_c);
    if (std::fabs(next - s) <= STEP_TOL * next) return next;
    s = next;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Householder(3) on f(s) = b(s) - beta: s += nu (1 + h2 nu/2) / (1 + nu (h2 + h3 nu / 6)).
double solve_high(const Problem& p, double s, double s_c) {
  const double xx = p.x * p.x;
  for (int i = 0; i < MAX_STEPS; ++i) {
    const double inv_s = 1.0 / s;
    const auto [b, v] = detail::normalised_point(p.x, s, inv_s, p.ex2, p.inv_ex2);
    const double nu = (p.beta - b) / v;
    const double inv_s2 = inv_s * inv_s;
    const double h2 = xx * (inv_s2 * inv_s) - 0.25 * s;
    const double h3 = h2 * h2 - 3.0 * xx * (inv_s2 * inv_s2) - 0.25;
    double next = s + nu * (1.0 + 0.5 * h2 * nu) / (1.0 + nu * (h2 + h3 * nu / 6.0));
    if (!std::isfinite(next)) return std::numeric_limits<double>::quiet_NaN();
    if (next < s_c) next = 0.5 * (s + s_c);
    if (std::fabs(next - s) <= STEP_TOL * next) return next;
    s = next;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

double solve_brent(const Problem& p) {
  const auto f = [&p](double s) { return normalised_otm(p.x, s, p.ex2) - p.beta; };
  double hi = 1.0;
  while (f(hi) < 0.0 && hi < S_MAX) hi *= 2.0;
  if (f(hi) < 0.0) return std::numeric_limits<double>::quiet_NaN();
  try {
    return brent([&](double s) { return s > 0.0 ? f(s) : -p.beta; }, 0.0, hi, 1e-15, 300);
  } catch (...) {
    return std::numeric_limits<double>::quiet_NaN();
  }
}

double solve(const Problem& p) {
  const double s_c = std::sqrt(-2.0 * p.x);
  // At s_c, d1 = 0 and d2 = -s_c, so b(s_c) = e^{x/2} / 2 - e^{-x/2} N(-s_c).
  const double b_c = s_c > 0.0 ? 0.5 * p.ex2 - detail::cdf(-s_c) * p.inv_ex2 : 0.0;
  double s = std::numeric_limits<double>::quiet_NaN();
  if (p.beta < b_c) {
    const double lb = std::log(p.beta);
    // Within about two total volatilities of the money the asymptote is poor.
    const double near = guess_near(p);
    const double g = near > 0.0 && -p.x < 2.0 * near ? near : guess_low(p, lb);
    s = solve_low(p, lb, std::isfinite(g) && g > 0.0 && g < s_c ? g : 0.5 * s_c, s_c);
  } else {
    const double g = guess_high(p);
    s = solve_high(p, std::isfinite(g) && g > s_c ? g : s_c, s_c);
  }
  return std::isfinite(s) ? s : solve_brent(p);
}

}  // namespace

std::optional<double> implied_vol(double price, double F, double K, double T, double r,
                                  OptionType type) {
  const int cp = sign(type);
  if (!(std::isfinite(price) && std::isfinite(F) && std::isfinite(K) && std::isfinite(T) &&
        std::isfinite(r)) ||
      !(T > 0.0) || !(F > 0.0) || !(K > 0.0) || !(price > 0.0))
    return std::nullopt;
  const double forward_price = price * std::exp(r * T);
  const double x = std::log(F / K);
  // The out-of-the-money side: strip the intrinsic value of an in-the-money option.
  const bool itm = cp * x > 0.0;
  const double otm = itm ? forward_price - cp * (F - K) : forward_price;
  const double root = std::sqrt(F) * std::sqrt(K);
  // e^{x/2} with x = -|ln(F/K)| is sqrt(min(F,K) / max(F,K)).
  const double ex2 = std::sqrt(std::min(F, K) / std::max(F, K));
  Problem p{-std::fabs(x), ex2, 1.0 / ex2, otm / root};
  if (!(p.beta > 0.0) || !(p.beta < p.ex2)) return std::nullopt;
  const double s = solve(p);
  if (!std::isfinite(s) || !(s > 0.0)) return std::nullopt;
  return s / std::sqrt(T);
}

}  // namespace dunmere
