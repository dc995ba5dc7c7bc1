/*
 * Checks the payoff functions on one short straddle whose figures can be worked out by hand. The
 * legs pass through the payoff at expiry, whose result on a price grid feeds the break-evens and
 * the probability of profit, and then through the summary record. Bad input is expected to throw a
 * ValueError with a fixed sentence, and the strategy templates get a check of their form. No test
 * leaves state for another.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"
#include "testing/sentences.hpp"

namespace dunmere {
namespace {

using V = std::vector<double>;

// A short straddle at 100 for 5 + 5, expiring 2024-06-27.
std::vector<Leg> straddle_legs() {
  return {{OptionType::kCall, 100, -1, 2, "2024-06-27", 5.0, 5.0, 0.2},
          {OptionType::kPut, 100, -1, 2, "2024-06-27", 5.0, 5.0, 0.2}};
}

TEST(Payoff, AtExpiryAndPastIt) {
  const auto legs = straddle_legs();
  const V prices{-10, 0, 90, 100, 110, 130};
  const auto expiry = payoff_at_expiry(prices, legs, 10);
  // Units are -1 * 2 * 10 = -20. At 90 the call gives 100 and the put -20 * (10 - 5) = -100, so
  // the sum is 0.
  EXPECT_EQ(expiry, (V{-2000, -1800, 0, 200, 0, -400}));
  const double settle = expiry_timestamp("2024-06-27");
  // From settlement on, the rate and the volatility shift must no longer matter.
  for (double t : {settle, settle + 86400.0 * 30}) {
    const auto later = payoff_at(prices, legs, 10, t, 0.07, 0.05);
    for (std::size_t i = 0; i < prices.size(); ++i) EXPECT_NEAR(later[i], expiry[i], 1e-9) << t;
  }
  const auto before = payoff_at(prices, legs, 10, settle - 86400.0 * 7, 0.07, 0.0);
  for (double v : before) EXPECT_TRUE(std::isfinite(v));
  EXPECT_LT(before[3], expiry[3]);  // time value still owed at the strike
}

TEST(Payoff, GridBreakevensProbability) {
  const auto grid = price_grid(100, V{90, 110}, 401);
  ASSERT_EQ(grid.size(), 401u);
  EXPECT_LT(grid.front(), 90);
  EXPECT_GT(grid.back(), 110);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { price_grid(100, V{}, 1); }, "The grid needs between 2 and 100000 points."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { price_grid(std::nan(""), V{}, 10); }, "The spot must be a positive number."));

  const auto pnl = payoff_at_expiry(grid, straddle_legs(), 1);
  const auto be = breakevens(grid, pnl);
  ASSERT_EQ(be.size(), 2u);
  // 90 lies between the grid points 89.95 and 90.025; the P&L is linear there, so interpolation is
  // exact up to rounding.
  EXPECT_NEAR(be[0], 90, 1e-9);
  EXPECT_NEAR(be[1], 110, 1e-9);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { breakevens(grid, V{1}); }, "The prices and the P&L must be equally long."));

  // Profit between 90 and 110 under a lognormal with F = 100.
  const double sigma = 0.2, t = 0.1, s = sigma * std::sqrt(t);
  const auto cdf = [&](double x) { return norm_cdf((std::log(x / 100) + 0.5 * s * s) / s); };
  const auto pop = probability_of_profit(grid, pnl, 100, sigma, t);
  ASSERT_TRUE(pop.has_value());
  // Cells end halfway between points 0.075 apart, so either edge may be off by up to 0.0375.
  EXPECT_NEAR(*pop, cdf(110) - cdf(90), 2e-3);
  EXPECT_FALSE(probability_of_profit(grid, pnl, 100, 0.0, t).has_value());
  EXPECT_FALSE(probability_of_profit(grid, pnl, 100, sigma, -1).has_value());
}

TEST(Payoff, SummaryRecord) {
  const double settle = expiry_timestamp("2024-06-27");
  const double ts = settle - 86400.0 * 5;
  const auto j = payoff_summary(straddle_legs(), 10, 100, ts, 0.07, 0.0, 2, 500);
  for (const char* key : {"grid", "expiry", "breakevens", "targetBreakevens", "expiryTs", "targetTs",
                          "maxProfit", "maxLoss", "net", "greeks", "atSpot"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_EQ(j["grid"].size(), 500u);
  EXPECT_DOUBLE_EQ(j["expiryTs"].get<double>(), settle);
  EXPECT_DOUBLE_EQ(j["targetTs"].get<double>(), ts + 2 * 86400.0);
  EXPECT_TRUE(j["maxLoss"].is_null());  // net short calls
  EXPECT_NEAR(j["maxProfit"].get<double>(), 200.0, 1.0);
  // Credit received: (5 + 5) * 20 units, counted as positive.
  EXPECT_DOUBLE_EQ(j["net"].get<double>(), 200.0);
  // Sold options gain as time passes.
  EXPECT_GT(j["greeks"]["theta"].get<double>(), 0.0);
  // Days beyond the expiry stop at the settlement.
  const auto far = payoff_summary(straddle_legs(), 10, 100, ts, 0.07, 0.0, 30, 50);
  EXPECT_DOUBLE_EQ(far["targetTs"].get<double>(), settle);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { payoff_summary({}, 10, 100, ts, 0.07); }, "The strategy has no legs."));
}

TEST(Templates, LegsAreWellFormed) {
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(TEMPLATES().empty());
  for (const auto& t : TEMPLATES()) {
    EXPECT_LE(static_cast<int>(t.legs.size()), MAX_LEGS) << t.name;
    for (const auto& l : t.legs) EXPECT_TRUE(l.typ == "CE" || l.typ == "PE") << t.name;
  }
  EXPECT_EQ(templates_json().size(), TEMPLATES().size());
}

}  // namespace
}  // namespace dunmere
