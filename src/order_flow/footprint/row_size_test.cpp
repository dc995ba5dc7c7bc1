/*
 * Pins down how a footprint row height is chosen: nice_row lifts a raw height to a 1, 2, 2.5, 5 or
 * 10 step and fits it to the tick, and auto_row feeds it the median bar range divided by the
 * wanted number of rows. Tables hold the ordinary and borderline heights, and separate tests hold
 * the inputs that are refused. Results are compared for exact equality, which leans on the final
 * rounding to ten significant digits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/errors.hpp"
#include "order_flow/footprint/footprint.hpp"
#include "testing/sentences.hpp"

namespace footprint {
namespace {

using testing_support::throws_sentence;

TEST(NiceRow, StepsTicksAndNoise) {
  struct {
    double raw, tick, want;
  } cases[] = {
      {0, 0, 1e-09},       {-5, 0, 1e-09},        {0.3, 0, 0.5},       {0.7, 0, 1.0},     {1, 0, 1.0},
      {1.0000000005, 0, 1.0}, {1.000000002, 0, 2.0}, {2.2, 0, 2.5},     {2.6, 0, 5.0},     {5.0000001, 0, 10.0},
      {12, 0, 20.0},       {0.013, 0, 0.02},      {0.00037, 0, 0.0005}, {150, 0, 200.0},  {0.3, 0.25, 0.5},
      {0.01, 0.25, 0.25},  {0, 0.25, 0.25},       {0.5, 0.2, 0.4},     {25, 10, 20.0},    {2, 0.3, 2.1},
      {10, 3, 9.0},        {1, -1, 1.0},          {2.4e-06, 0, 2.5e-06}, {0.9, 0.3, 0.9},
      {999.9999999999999, 0, 1000.0}, {1, std::nan(""), 1.0}, {1, -INFINITY, 1.0},
  };
  // Without the rounding in nice_row, 0.9 on tick 0.3 would fail here, as 3 times 0.3 falls just
  // short of 0.9 in doubles.
  for (const auto& c : cases) EXPECT_EQ(nice_row(c.raw, c.tick), c.want) << c.raw << " on tick " << c.tick;
}

TEST(NiceRow, NoHeightForNanOrInfinity) {
  const char* sentence = "The footprint row size needs a finite height and tick.";
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { nice_row(std::nan("")); }, sentence));
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { nice_row(INFINITY); }, sentence));
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { nice_row(1.0, INFINITY); }, sentence));
  // Minus infinity is not refused: the finest height is greater, so it replaces the raw value
  // before the finite check.
  EXPECT_EQ(nice_row(-INFINITY), 1e-09);
  // Finite inputs whose row overflows: the step above 1.7e308, or a subnormal tick whose
  // count of ticks is infinite.
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { nice_row(1.7e308); }, sentence));
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { nice_row(1e-320, 1e-320); }, sentence));
  // The tick need not be subnormal: 1e300 over 1e-300 is already past the double range.
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { nice_row(1e300, 1e-300); }, sentence));
}

// The tick alone can give a row larger than itself: with no bars and tick 0.3 the height 0.3 steps
// up to 0.5, which is nearest to 2 ticks, so 0.6. Ranges 3, 5, 10 and 20 have the median 7.5; over
// 14 rows that is 0.54, which steps up to 1.
TEST(AutoRow, MedianRangeOverTargetRows) {
  using V = std::vector<double>;
  struct {
    const char* name;
    V highs, lows;
    double tick, want;
  } cases[] = {
      {"no bars", {}, {}, 0, 1.0},
      {"no bars, tick 0.25", {}, {}, 0.25, 0.25},
      {"no bars, tick 0.3", {}, {}, 0.3, 0.6},
      {"flat bars", {5, 5}, {5, 5}, 0, 1.0},
      {"highs below lows", {4, 4}, {5, 6}, 0.25, 0.25},
      {"ranges 1, 1, 1", {2, 3, 4}, {1, 2, 3}, 0, 0.1},
      {"ranges 5, 10, 3, 20", {105, 110, 103, 120}, {100, 100, 100, 100}, 0.25, 1.0},
      {"ranges 1.5, 1.5, 0.5", {11.5, 11.5, 10.5}, {10, 10, 10}, 0.01, 0.2},
      {"NaN ranges drop out", {std::nan(""), 2}, {1, 1}, 0, 0.1},
      // The even count takes the mean of the two middle ranges, 2 and 12: 7 / 14 = 0.5.
      {"even count, mean of the middle two", {1, 2, 12, 100}, {0, 0, 0, 0}, 0, 0.5},
  };
  for (const auto& c : cases) EXPECT_EQ(auto_row(c.highs, c.lows, c.tick), c.want) << c.name;
}

TEST(AutoRow, RefusesWhatGivesNoRow) {
  const std::vector<double> highs{2, 3}, lows{1, 2}, one{1};
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { auto_row(highs, one); },
                                                  "The footprint needs one low for every high."));
  // The ranges are positive here, so the zero row count would be a divisor and has to be refused.
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { auto_row(highs, lows, 0.0, 0); },
                                                  "The footprint needs at least 1 row across a bar."));
  EXPECT_EQ(auto_row({}, {}, 0.0, 0), 1.0);  // no range: target_rows is never divided by
  const std::vector<double> inf{INFINITY};
  const std::vector<double> zero{0};
  // The infinite range counts as positive and survives the division, so the refusal comes from
  // nice_row and not from auto_row.
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { auto_row(inf, zero); },
                                                  "The footprint row size needs a finite height and tick."));
}

}  // namespace
}  // namespace footprint
