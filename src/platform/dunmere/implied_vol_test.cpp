/*
 * Checks implied_vol and brent. Prices made from a known volatility go back into implied_vol, and
 * its answer is held against a plain bisection and against the price it came from. Inputs without
 * a solution must give an empty optional and no exception, whereas brent must throw a ValueError
 * with a fixed sentence. The tests share no state.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"
#include "testing/sentences.hpp"

namespace dunmere {
namespace {

constexpr OptionType kCall = OptionType::kCall, kPut = OptionType::kPut;

// Plain bisection on the price, the slow reference the fast solver must agree with.
double bisect_vol(double price, double F, double K, double T, double r, OptionType type) {
  double lo = 1e-9, hi = 20.0;
  // Relies on the price rising with volatility. 200 halvings shrink a bracket of width 20 far
  // below the spacing of doubles, so no tolerance is needed.
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (b76_price(F, K, T, r, mid, type) < price ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(ImpliedVol, AgreesWithBisectionAndReprices) {
  const double F = 100.0, r = 0.07;
  const std::vector<double> moneyness{0.5, 0.6, 0.75, 0.9, 0.97, 1.0, 1.03, 1.1, 1.3, 1.6, 2.0};
  const std::vector<double> years{1.0 / 8760, 1.0 / 365, 7.0 / 365, 30.0 / 365, 0.25, 1.0, 2.0};
  const std::vector<double> vols{0.01, 0.05, 0.1, 0.2, 0.35, 0.6, 1.0, 2.0, 3.0};
  int checked = 0;
  for (double m : moneyness)
    for (double T : years)
      for (double sigma : vols)
        for (OptionType type : {kCall, kPut}) {
          const double K = m * F;
          const Greeks g = b76(F, K, T, r, sigma, type);
          const double price = g.price;
          // Discounted floor of the price: a call at K=50, T=1 has exp(-0.07) * 50, about 46.62.
          // Very near the floor, many volatilities give the same double.
          const double intrinsic = std::exp(-r * T) * std::max(sign(type) * (F - K), 0.0);
          // Only where the price carries time value that a double can resolve.
          if (g.vega < 1e-10 || price - intrinsic < 1e-12 * F) continue;
          const std::string row = fmt::format("K={} T={} sigma={} cp={}", K, T, sigma, sign(type));
          const auto iv = implied_vol(price, F, K, T, r, type);
          ASSERT_TRUE(iv.has_value()) << row;
          // With vega near 1e-10, a volatility error of 1e-6 moves the price by about 1e-16, which
          // the repricing check below cannot notice.
          EXPECT_NEAR(*iv, bisect_vol(price, F, K, T, r, type), 1e-6) << row;
          EXPECT_NEAR(b76_price(F, K, T, r, *iv, type), price, 1e-8) << row;
          ++checked;
        }
  // The loops offer 11 * 7 * 9 * 2 = 1386 rows; this fails if the skip above leaves 800 or fewer.
  EXPECT_GT(checked, 800);
}

// The rows about price bounds use r = 0, so nothing is discounted: a 110/100 call must cost more
// than 10 and less than 110, a put less than its strike.
TEST(ImpliedVol, NullWithoutASolution) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double price, F, K, T, r;
    OptionType type;
  } cases[] = {
      {"expired", 5.0, 100, 100, 0.0, 0.05, kCall},
      {"negative time", 5.0, 100, 100, -0.1, 0.05, kCall},
      {"zero price", 0.0, 100, 100, 0.1, 0.05, kCall},
      {"negative price", -1.0, 100, 100, 0.1, 0.05, kPut},
      {"call below intrinsic", 9.0, 110, 100, 0.1, 0.0, kCall},
      {"call at intrinsic", 10.0, 110, 100, 0.1, 0.0, kCall},
      {"put below intrinsic", 9.0, 90, 100, 0.1, 0.0, kPut},
      {"call at the forward", 100.0, 100, 100, 0.1, 0.0, kCall},
      {"call above the forward", 150.0, 100, 100, 0.1, 0.0, kCall},
      {"put above the strike", 120.0, 100, 100, 0.1, 0.0, kPut},
      {"NaN price", nan, 100, 100, 0.1, 0.05, kCall},
      {"NaN forward", 5.0, nan, 100, 0.1, 0.05, kCall},
      {"infinite strike", 5.0, 100, inf, 0.1, 0.05, kCall},
      {"zero forward", 5.0, 0.0, 100, 0.1, 0.05, kCall},
      {"zero strike", 5.0, 100, 0.0, 0.1, 0.05, kCall},
  };
  for (const auto& c : cases) {
    std::optional<double> iv;
    EXPECT_NO_THROW(iv = implied_vol(c.price, c.F, c.K, c.T, c.r, c.type)) << c.name;
    EXPECT_FALSE(iv.has_value()) << c.name;
  }
}

TEST(ImpliedVol, DeepTailsStillSolveOrGiveNull) {
  // Far from the money the price is tiny; the answer is either right or absent.
  for (double K : {20.0, 40.0, 300.0, 800.0})
    for (double sigma : {0.05, 0.2, 1.0}) {
      const OptionType type = K < 100 ? kPut : kCall;
      // For K=20 and sigma=0.05 the log distance 1.61 is about 228 times sigma * sqrt(T) = 0.0071,
      // a price too small for a double.
      const double price = b76_price(100.0, K, 0.02, 0.05, sigma, type);
      const auto iv = implied_vol(price, 100.0, K, 0.02, 0.05, type);
      if (iv) {
        EXPECT_TRUE(std::isfinite(*iv) && *iv > 0.0) << K << " " << sigma;
      }
    }
}

TEST(Brent, FindsRootsAndRefusesBadBrackets) {
  EXPECT_NEAR(brent([](double x) { return x * x - 2.0; }, 0.0, 2.0, 1e-12), std::sqrt(2.0),
              1e-12);
  EXPECT_NEAR(brent([](double x) { return std::cos(x) - x; }, 0.0, 1.0), 0.7390851332, 1e-6);
  // Triple root: at 1e-8 from it the function is about 1e-24, so the check on x is looser here.
  EXPECT_NEAR(brent([](double x) { return std::pow(x - 1.0, 3); }, -3.0, 2.0, 1e-10), 1.0, 1e-8);
  EXPECT_DOUBLE_EQ(brent([](double x) { return x; }, 0.0, 1.0), 0.0);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { brent([](double x) { return x * x + 1.0; }, -1.0, 1.0); }, "The bracket does not enclose a root."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { brent([](double) { return std::nan(""); }, -1.0, 1.0); },
      "The function gave no number inside the bracket."));
}

}  // namespace
}  // namespace dunmere
