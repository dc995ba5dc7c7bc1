// Brent-Dekker root finding: inverse quadratic or secant steps inside a shrinking bracket,
// with bisection whenever the fast step would not shrink it fast enough.
#include <cmath>
#include <utility>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

double checked(const std::function<double(double)>& f, double x) {
  const double y = f(x);
  if (std::isnan(y)) throw common::ValueError("The function gave no number inside the bracket.");
  return y;
}

// The interpolation step from b towards the root, given the previous points a and c.
double interpolate(double a, double b, double c, double fa, double fb, double fc) {
  if (fa != fc && fb != fc) {
    return a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
           c * fa * fb / ((fc - fa) * (fc - fb));
  }
  return b - fb * (b - a) / (fb - fa);
}

}  // namespace

double brent(const std::function<double(double)>& f, double lo, double hi, double tol,
             int max_iter) {
  if (!std::isfinite(lo) || !std::isfinite(hi))
    throw common::ValueError("The bracket must be finite numbers.");
  double a = lo, b = hi, fa = checked(f, a), fb = checked(f, b);
  if (fa == 0.0) return a;
  if (fb == 0.0) return b;
  if (fa * fb > 0.0) throw common::ValueError("The bracket does not enclose a root.");
  if (std::fabs(fa) < std::fabs(fb)) std::swap(a, b), std::swap(fa, fb);
  double c = a, fc = fa, d = b - a;
  bool bisected = true;
  const double eps = std::fabs(tol);
  for (int i = 0; i < max_iter && fb != 0.0 && std::fabs(b - a) > eps; ++i) {
    double s = interpolate(a, b, c, fa, fb, fc);
    const double lo3 = (3.0 * a + b) / 4.0;
    const bool outside = (s - lo3) * (s - b) > 0.0;
    const bool slow = bisected ? std::fabs(s - b) >= std::fabs(b - c) / 2.0
                               : std::fabs(s - b) >= std::fabs(c - d) / 2.0;
    const bool tiny = bisected ? std::fabs(b - c) < eps : std::fabs(c - d) < eps;
    bisected = outside || slow || tiny;
    if (bisected) s = 0.5 * (a + b);
    const double fs = checked(f, s);
    d = c;
    c = b, fc = fb;
    if (fa * fs < 0.0) b = s, fb = fs;
    else a = s, fa = fs;
    if (std::fabs(fa) < std::fabs(fb)) std::swap(a, b), std::swap(fa, fb);
  }
  return b;
}

}  // namespace dunmere
