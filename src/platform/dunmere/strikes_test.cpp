#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<double> kStrikes{23800, 23850, 23900, 23950, 24000, 24050, 24100};

TEST(Strikes, AtmIndexPicksNearestLowerOnTie) {
  const struct {
    double price;
    std::size_t want;
  } cases[] = {{23963, 3}, {23975, 3}, {23976, 4}, {10, 0}, {99999, 6}, {24100, 6}};
  for (const auto& c : cases) EXPECT_EQ(atm_index(kStrikes, c.price), c.want) << c.price;
  EXPECT_THROW(atm_index(std::vector<double>{}, 100), common::ValueError);
  EXPECT_THROW(atm_index(kStrikes, NaN), common::ValueError);
}

TEST(Strikes, BandIsCutAtTheEnds) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(band_indices(kStrikes, 3, 1), (V{2, 3, 4}));
  EXPECT_EQ(band_indices(kStrikes, 1, 3), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(band_indices(kStrikes, 6, 2), (V{4, 5, 6}));
  EXPECT_EQ(band_indices(kStrikes, 3, 0), (V{3}));
  EXPECT_EQ(band_indices(kStrikes, 3, -4), (V{3}));
  EXPECT_EQ(band_indices(kStrikes, 40, 1), (V{5, 6}));
  EXPECT_EQ(band_indices(kStrikes, 3, std::nullopt), (V{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(band_indices(std::vector<double>{}, 0, 2).empty());
}

TEST(Strikes, StepIsTheCommonSpacing) {
  const struct {
    std::vector<double> strikes;
    double want;
  } cases[] = {
      {kStrikes, 50.0},
      {{100, 200, 300, 350, 400, 500, 600}, 100.0},
      {{24000, 24049.999999, 24100}, 50.0},
      {{24000}, 0.0},
      {{}, 0.0},
      {{NaN, 100, 100}, 0.0},
      {{1.5, 2.0, 2.5}, 0.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(strike_step(c.strikes), c.want);
}

TEST(Strikes, SyntheticForwardFromParity) {
  const double F = 24030.0, T = 0.05, r = 0.065;
  std::vector<double> ce, pe;
  for (double K : kStrikes) {
    ce.push_back(b76_price(F, K, T, r, 0.14, 1));
    pe.push_back(b76_price(F, K, T, r, 0.14, -1));
  }
  ce[2] = NaN;  // a missing quote is skipped
  EXPECT_NEAR(synthetic_forward(kStrikes, ce, pe, 24010.0, T, r), F, 1e-6);
  const std::vector<double> none(kStrikes.size(), NaN);
  EXPECT_NEAR(synthetic_forward(kStrikes, none, none, 24000.0, T, r), 24000.0 * std::exp(r * T),
              1e-9);
  EXPECT_THROW(synthetic_forward(kStrikes, std::vector<double>{1.0}, pe, 24000.0, T, r), common::ValueError);
}

TEST(Strikes, PcrAndMaxPain) {
  EXPECT_DOUBLE_EQ(*pcr(150, 100), 1.5);
  EXPECT_FALSE(pcr(150, 0).has_value());
  EXPECT_FALSE(pcr(NaN, 10).has_value());

  const std::vector<double> k{100, 110, 120};
  const std::vector<double> ce{0, 10, 50}, pe{50, 10, NaN};
  // Pain at 100: puts 0; calls 0.  At 110: ce 100*0 + pe@100: 0 ... computed by hand:
  // s=100: ce none in the money, pe@110*10 + pe@120*0 = 100      -> 100
  // s=110: ce@100*0*10 = 0, pe@120 (NaN->0) = 0                 -> 0
  // s=120: ce@110*10 = 100, ce@100*0 = 0                        -> 100
  EXPECT_EQ(pain_curve(k, ce, pe), (std::vector<double>{100, 0, 100}));
  EXPECT_DOUBLE_EQ(*max_pain(k, ce, pe), 110.0);
  EXPECT_FALSE(max_pain(std::vector<double>{}, std::vector<double>{}, std::vector<double>{}).has_value());
  EXPECT_THROW(max_pain(k, std::vector<double>{1, 2}, pe), common::ValueError);
}

TEST(Strikes, SumLines) {
  const std::vector<std::vector<double>> lines{{1, NaN, 3, NaN}, {10, 20, NaN, NaN}};
  const auto total = sum_lines(lines);
  ASSERT_EQ(total.size(), 4u);
  EXPECT_EQ(total[0], 11);
  EXPECT_EQ(total[1], 20);
  EXPECT_EQ(total[2], 3);
  EXPECT_TRUE(std::isnan(total[3]));
  EXPECT_TRUE(sum_lines(std::vector<std::vector<double>>{}).empty());
  const std::vector<std::vector<double>> ragged{{1, 2}, {1}};
  EXPECT_THROW(sum_lines(ragged), common::ValueError);
}

}  // namespace
}  // namespace dunmere
