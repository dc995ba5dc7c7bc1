/*
 * Checks the Black-76 pricer against results that do not rely on its own greek formulas: put-call
 * parity, finite differences of b76_price, and known values. The parity and difference tests share
 * one grid of contracts, while the branch without time value has its own table of cases.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

constexpr OptionType kCall = OptionType::kCall, kPut = OptionType::kPut;

struct Case {
  double F, K, T, r, sigma;
};

// These rows have positive F, K, T and sigma, so they take the full formula and not the intrinsic
// branch. They include a one-hour option (T = 1/8760), a zero and a negative rate, and a
// volatility of 300%.
constexpr Case kGrid[] = {
    {24000, 24000, 7.0 / 365, 0.065, 0.13}, {24000, 22000, 30.0 / 365, 0.065, 0.18},
    {24000, 26500, 30.0 / 365, 0.065, 0.16}, {100, 50, 2.0, 0.02, 0.9},
    {100, 200, 1.0, 0.0, 0.45},             {100, 101, 1.0 / 8760, 0.1, 0.25},
    {52000, 51000, 0.25, 0.07, 0.3},         {100, 100, 1.0, -0.01, 3.0},
};

std::string name(const Case& c) {
  return fmt::format("F={} K={} T={} r={} sigma={}", c.F, c.K, c.T, c.r, c.sigma);
}

TEST(Black76, PutCallParity) {
  for (const auto& c : kGrid) {
    const double call = b76(c.F, c.K, c.T, c.r, c.sigma, kCall).price;
    const double put = b76(c.F, c.K, c.T, c.r, c.sigma, kPut).price;
    // The tolerance grows with the price level: 2.4e-5 at F = 24000 and 1e-7 at F = 100.
    EXPECT_NEAR(call - put, std::exp(-c.r * c.T) * (c.F - c.K), 1e-9 * c.F) << name(c);
    const double dc = b76(c.F, c.K, c.T, c.r, c.sigma, kCall).delta;
    const double dp = b76(c.F, c.K, c.T, c.r, c.sigma, kPut).delta;
    // N(d1) + N(-d1) = 1, so the two deltas differ by exactly the discount factor.
    EXPECT_NEAR(dc - dp, std::exp(-c.r * c.T), 1e-12) << name(c);
  }
}

TEST(Black76, GreeksMatchFiniteDifferences) {
  for (const auto& c : kGrid)
    for (OptionType type : {kCall, kPut}) {
      const Greeks g = b76(c.F, c.K, c.T, c.r, c.sigma, type);
      // Reprices with F, T or sigma shifted, while strike, rate and type stay fixed.
      const auto p = [&](double F, double T, double s) { return b76_price(F, c.K, T, c.r, s, type); };
      // Steps scaled to the total volatility, so an hour-long option is resolved too.
      const double hF = 1e-3 * c.F * c.sigma * std::sqrt(c.T), hs = 1e-5, hT = 1e-4 * c.T;
      const double delta = (p(c.F + hF, c.T, c.sigma) - p(c.F - hF, c.T, c.sigma)) / (2 * hF);
      // The centre point is the price from b76 and the outer ones come from b76_price, so a
      // disagreement between the two functions would show up here.
      const double gamma = (p(c.F + hF, c.T, c.sigma) - 2 * g.price + p(c.F - hF, c.T, c.sigma)) /
                           (hF * hF);
      const double vega = (p(c.F, c.T, c.sigma + hs) - p(c.F, c.T, c.sigma - hs)) / (2 * hs);
      // The sign is flipped because T is the time remaining, which shrinks as the calendar
      // advances.
      const double theta = -(p(c.F, c.T + hT, c.sigma) - p(c.F, c.T - hT, c.sigma)) / (2 * hT);
      const std::string row = name(c) + fmt::format(" cp={}", sign(type));
      EXPECT_NEAR(g.delta, delta, 1e-6) << row;
      // The second difference also carries the rounding of F N(d1) - K N(d2) over h^2.
      EXPECT_NEAR(g.gamma, gamma, 1e-4 * std::fabs(gamma) + 1e-13 * c.F / (hF * hF)) << row;
      // b76 gives theta per calendar day and vega per volatility point, hence the divisions by 365
      // and 100.
      EXPECT_NEAR(g.theta, theta / 365.0, 1e-5 * std::fabs(theta / 365.0) + 1e-7) << row;
      EXPECT_NEAR(g.vega, vega / 100.0, 1e-6 * std::fabs(vega / 100.0) + 1e-9) << row;
    }
}

TEST(Black76, NoTimeValueGivesIntrinsicNotNaN) {
  const struct {
    const char* name;
    double F, K, T, r, sigma;
    OptionType type;
    double price, delta;
  } cases[] = {
      {"expired call in the money", 110, 100, 0.0, 0.05, 0.2, kCall, 10.0, 1.0},
      {"expired put out of the money", 110, 100, -0.5, 0.05, 0.2, kPut, 0.0, 0.0},
      {"expired put in the money", 90, 100, 0.0, 0.05, 0.2, kPut, 10.0, -1.0},
      {"zero volatility call", 110, 100, 1.0, 0.0, 0.0, kCall, 10.0, 1.0},
      {"negative volatility put", 90, 100, 1.0, 0.0, -0.3, kPut, 10.0, -1.0},
      {"at the money, expired", 100, 100, 0.0, 0.05, 0.2, kCall, 0.0, 0.5},
      {"price axis at zero, put", 0.0, 100, 0.5, 0.0, 0.2, kPut, 100.0, -1.0},
      {"price axis below zero, call", -5.0, 100, 0.5, 0.0, 0.2, kCall, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    const Greeks g = b76(c.F, c.K, c.T, c.r, c.sigma, c.type);
    // Rows with T above 0 have a zero rate, and a negative T is discounted as 0, so the expected
    // prices are plain payoffs.
    EXPECT_DOUBLE_EQ(g.price, c.price) << c.name;
    EXPECT_DOUBLE_EQ(g.delta, c.delta) << c.name;
    // Exact comparison works because the intrinsic branch returns literal zeros for these three.
    EXPECT_EQ(g.gamma, 0.0) << c.name;
    EXPECT_EQ(g.theta, 0.0) << c.name;
    EXPECT_EQ(g.vega, 0.0) << c.name;
  }
  // Discounting still applies with time left and no volatility.
  EXPECT_NEAR(b76(110, 100, 1.0, 0.05, 0.0, kCall).price, 10.0 * std::exp(-0.05), 1e-12);
}

TEST(Black76, KnownValue) {
  // F=K=100, T=1, r=0, sigma=0.2: call = 100 (2 N(0.1) - 1).
  const Greeks g = b76(100, 100, 1, 0, 0.2, kCall);
  // Here d1 = 0.1 and d2 = -0.1, so the delta is N(0.1) = 0.5398 and the price 100 * (2 * 0.5398 -
  // 1), about 7.97.
  EXPECT_NEAR(g.price, 7.965567455405804, 1e-12);
  EXPECT_NEAR(g.delta, 0.539827837277029, 1e-12);
  EXPECT_NEAR(norm_cdf(1.959963984540054), 0.975, 1e-15);
  EXPECT_NEAR(norm_pdf(0.0), 0.3989422804014327, 1e-16);
}

}  // namespace
}  // namespace dunmere
