/*
 * Checks the settlement odds from three sides: the strike buckets, the lognormal tail beneath
 * them, and the ATM IV. Bucket values are compared with a normal CDF built here on std::erfc and
 * with fixed decimals. The edge cases cover zero volatility, levels at or below zero, spots at or
 * below zero, and IVs missing on one or both sides.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "common/errors.hpp"
#include "option_engines/saltor/saltor.hpp"
#include "option_engines/saltor/test_chain.hpp"

namespace saltor {
namespace {

using fixtures::chain;
using fixtures::chain_record;

// An independent normal CDF, so the table does not restate the engine's own call.
double phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Repeats only the general formula, so S, X and s must all be above 0; the engine's special cases
// have no counterpart here.
double above(double S, double X, double s) { return phi((std::log(S / X) - s * s / 2.0) / s); }

TEST(PinProbabilities, BucketsAgainstAnIndependentNormalCdf) {
  const std::vector<double> strikes = {100.0, 110.0, 120.0};
  const auto pin = pin_probabilities(strikes, 110.0, 0.2, 0.01);
  ASSERT_EQ(pin.size(), 3u);
  const double s = 0.2 * std::sqrt(0.01);
  // The bucket edges are the midpoints 105 and 115; the outer buckets run on without end.
  const double want[] = {1.0 - above(110.0, 105.0, s), above(110.0, 105.0, s) - above(110.0, 115.0, s),
                         above(110.0, 115.0, s)};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(pin[i], want[i], 1e-15) << "bucket " << i;
  EXPECT_NEAR(pin[0], 0.01028, 5e-6);
  EXPECT_NEAR(pin[1], 0.97693, 5e-6);
  EXPECT_NEAR(pin[2], 0.01279, 5e-6);
  // Both edges are 5 away from spot, but in logarithms 115 is nearer to 110 than 105 is, so more
  // of the chance lies beyond it.
  EXPECT_GT(pin[2], pin[0]);  // the upper tail is the fatter one
  EXPECT_NEAR(std::accumulate(pin.begin(), pin.end(), 0.0), 1.0, 1e-12);
}

TEST(PinProbabilities, ZeroSigmaPutsTheWholeChanceOnOneBucket) {
  const std::vector<double> strikes = {100.0, 110.0, 120.0};
  struct {
    double S, iv, T;
    std::vector<double> want;
  } cases[] = {
      {112.0, 0.0, 0.01, {0.0, 1.0, 0.0}},
      {112.0, 0.2, 0.0, {0.0, 1.0, 0.0}},
      {115.0, 0.0, 0.01, {0.0, 1.0, 0.0}},  // on the 110/120 edge: not above it
      {115.0001, 0.0, 0.01, {0.0, 0.0, 1.0}},
      {105.0, 0.2, -0.5, {1.0, 0.0, 0.0}},
      {1e6, 0.0, 1.0, {0.0, 0.0, 1.0}},
  };
  for (const auto& c : cases) EXPECT_EQ(pin_probabilities(strikes, c.S, c.iv, c.T), c.want) << "S " << c.S;
}

TEST(PinProbabilities, OneStrikeAndNoStrikes) {
  EXPECT_EQ(pin_probabilities(std::vector<double>{22000.0}, 21950.0, 0.15, 0.01), std::vector<double>{1.0});
  EXPECT_TRUE(pin_probabilities(std::vector<double>{}, 100.0, 0.2, 0.1).empty());
}

TEST(PinProbabilities, FarAboveTheChainFallsOnTheLastBucket) {
  const auto pin = pin_probabilities(std::vector<double>{100.0, 110.0, 120.0}, 400.0, 0.2, 0.01);
  // The last bucket holds everything above 115, however far away spot is.
  EXPECT_NEAR(pin[2], 1.0, 1e-12);
  EXPECT_NEAR(pin[0] + pin[1], 0.0, 1e-12);
}

TEST(LognormalAbove, LevelsAtOrBelowZeroAreAlwaysExceeded) {
  for (double X : {0.0, -5.0}) {
    EXPECT_EQ(_lognormal_above(100.0, X, 0.2), 1.0);
    // The level is tested before the spot, so even a negative spot gives 1.0 here and no error.
    EXPECT_EQ(_lognormal_above(-3.0, X, 0.2), 1.0);
  }
}

TEST(LognormalAbove, ANonPositiveSpotIsRefusedNotReadAsZero) {
  for (double S : {0.0, -10.0}) {
    try {
      _lognormal_above(S, 100.0, 0.2);
      ADD_FAILURE() << "no refusal for spot " << S;
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), "The settlement odds need a spot above 0.");
    }
  }
  EXPECT_EQ(_lognormal_above(0.0, 100.0, 0.0), 0.0);  // no volatility: a plain comparison
}

TEST(AtmIv, MeanOfTheSidesThatAreSet) {
  const Json null;
  struct {
    Json ce, pe;
    std::optional<double> want;
  } cases[] = {
      {null, 0.2, 0.2}, {0.18, 0.22, 0.2}, {0.2, null, 0.2}, {null, null, std::nullopt}, {0.0, 0.0, std::nullopt},
  };
  // Spot 111 picks index 1, the strike 110, so only that entry is changed. An IV of 0.0 counts as
  // not set, just like null.
  for (const auto& c : cases) {
    Json r = chain_record({100.0, 110.0, 120.0}, 111.0);
    r["ce"]["iv"][1] = c.ce;
    r["pe"]["iv"][1] = c.pe;
    const auto got = atm_iv(chain(r));
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.ce << " " << c.pe;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.want) << c.ce << " " << c.pe;
    }
  }
}

TEST(AtmIv, PicksTheStrikeBySpotNotByTheForward) {
  Json r = chain_record({100.0, 110.0, 120.0}, 111.0);
  // The forward 119 is nearest to 120 and would give 0.1; spot 111 is nearest to 110 and gives
  // 0.2.
  r["fwd"] = 119.0;
  r["ce"]["iv"] = {0.3, 0.2, 0.1};
  r["pe"]["iv"] = {0.3, 0.2, 0.1};
  EXPECT_EQ(atm_iv(chain(r)), 0.2);
}

}  // namespace
}  // namespace saltor
