// Black-76 on the forward with continuous discounting D = e^{-rT}:
//   call = D (F N(d1) - K N(d2)), put = D (K N(-d2) - F N(-d1)),
//   d1 = (ln(F/K) + sigma^2 T / 2) / (sigma sqrt T), d2 = d1 - sigma sqrt T;
//   delta = cp D N(cp d1); gamma = D n(d1) / (F sigma sqrt T);
//   theta = (-D F n(d1) sigma / (2 sqrt T) + r price) / 365 per calendar day;
//   vega = D F n(d1) sqrt T / 100 per volatility point.
#include <cmath>

#include "platform/dunmere/black.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

// No time value left (expired, no volatility, or a price axis at or below zero).
Greeks intrinsic(double F, double K, double T, double r, int cp) {
  const double disc = std::exp(-r * std::max(T, 0.0));
  const double payoff = std::max(cp * (F - K), 0.0);
  const double delta = cp * (F - K) > 0.0 ? cp * disc : (F == K ? 0.5 * cp * disc : 0.0);
  return {disc * payoff, delta, 0.0, 0.0, 0.0};
}

bool has_time_value(double F, double K, double T, double sigma) {
  return T > 0.0 && sigma > 0.0 && F > 0.0 && K > 0.0;
}

}  // namespace

double norm_cdf(double x) { return detail::cdf(x); }
double norm_pdf(double x) { return detail::pdf(x); }

Greeks b76(double F, double K, double T, double r, double sigma, OptionType type) {
  const int cp = sign(type);
  if (!has_time_value(F, K, T, sigma)) return intrinsic(F, K, T, r, cp);
  const double sq = std::sqrt(T);
  const double s = sigma * sq;
  const double d1 = (std::log(F / K) + 0.5 * s * s) / s;
  const double d2 = d1 - s;
  const double disc = std::exp(-r * T);
  const double nd1 = detail::cdf(cp * d1), nd2 = detail::cdf(cp * d2);
  const double price = disc * cp * (F * nd1 - K * nd2);
  const double pdf1 = detail::pdf(d1);
  const double delta = cp * disc * nd1;
  const double gamma = disc * pdf1 / (F * s);
  const double theta = (-disc * F * pdf1 * sigma / (2.0 * sq) + r * price) / 365.0;
  const double vega = disc * F * pdf1 * sq / 100.0;
  return {price, delta, gamma, theta, vega};
}

double b76_price(double F, double K, double T, double r, double sigma, OptionType type) {
  const int cp = sign(type);
  if (!has_time_value(F, K, T, sigma)) return intrinsic(F, K, T, r, cp).price;
  const double s = sigma * std::sqrt(T);
  const double d1 = (std::log(F / K) + 0.5 * s * s) / s;
  const double d2 = d1 - s;
  return std::exp(-r * T) * cp * (F * detail::cdf(cp * d1) - K * detail::cdf(cp * d2));
}

}  // namespace dunmere
