/*
 * Pins the numeric primitives to values small enough to work out by hand. The cases cover the
 * edges that later stages lean on: where the first value appears, what nulls do, and what flat or
 * too short input gives.
 */
#include "chart_engines/rivolten/primitives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rivolten::detail {
namespace {

using common::Json;

// `true` reads as 1 and is then lifted to the low bound 2, while the default 500 comes back as it
// is, although the high bound is 100.
TEST(Num, ReadsClampsOrDefaults) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    const char* name;
    Json value;
    double def, low, high, want;
  } cases[] = {
      {"text twenty", "20", 14, 2, 100, 20.0},
      {"text with blanks", " 7.5 ", 14, 2, 100, 7.5},
      {"null", nullptr, 14, 2, 100, 14},
      {"list", Json::array({20}), 14, 2, 100, 14},
      {"record", Json{{"a", 1}}, 14, 2, 100, 14},
      {"not a number", "abc", 14, 2, 100, 14},
      {"text inf", "inf", 14, 2, 100, 14},
      {"text nan", "nan", 14, 2, 100, 14},
      {"float nan", nan, 14, 2, 100, 14},
      {"above high", 150, 14, 2, 100, 100},
      {"at high", 100, 14, 2, 100, 100},
      {"true reads 1", true, 14, 2, 100, 2},
      {"below low", -3.5, 2.0, 0.0, 50.0, 0.0},
      {"between keeps fraction", 14.9, 14, 2, 100, 14.9},
      {"default outside bounds", nullptr, 500, 2, 100, 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_num(c.value, c.def, c.low, c.high), c.want) << c.name;
  }
}

// The seed averages are 0.5 and 0.5, giving 50. The next rise makes them 0.75 and 0.25, giving 75,
// and the last one 0.875 and 0.125, giving 87.5.
TEST(Rsi, SeedsWithSimpleAveragesThenSmooths) {
  // changes +1, -1, +1, +1 with length 2
  auto out = _rsi({1, 2, 1, 2, 3}, 2);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_FALSE(out[0]);
  EXPECT_FALSE(out[1]);
  EXPECT_EQ(*out[2], 50.0);
  EXPECT_EQ(*out[3], 75.0);
  EXPECT_EQ(*out[4], 87.5);
}

// Fourteen closes hold only 13 changes; the fifteenth completes the seed. The only change is a
// rise, so the loss is zero and the value 100.
TEST(Rsi, ShortSeriesIsAllNullAndOneMoreGivesOneValue) {
  std::vector<double> c(14, 1.0);
  for (const auto& v : _rsi(c, 14)) EXPECT_FALSE(v);
  c.push_back(2.0);
  auto out = _rsi(c, 14);
  for (std::size_t i = 0; i < 14; ++i) EXPECT_FALSE(out[i]) << i;
  EXPECT_EQ(*out[14], 100.0);
}

// A flat series has neither gains nor losses and must read 100, not 50.
TEST(Rsi, FlatRisingAndFallingSeries) {
  struct {
    const char* name;
    double step;
    double want;
  } cases[] = {{"flat", 0.0, 100.0}, {"rising", 1.0, 100.0}, {"falling", -1.0, 0.0}};
  for (const auto& c : cases) {
    std::vector<double> closes;
    for (int i = 0; i < 30; ++i) closes.push_back(100 + c.step * i);
    auto out = _rsi(closes, 5);
    for (std::size_t i = 5; i < out.size(); ++i) ASSERT_EQ(*out[i], c.want) << c.name << " bar " << i;
  }
}

// The two leading nulls push the seed to index 3, where it is the mean of 1 and 2.
TEST(Ema, SeedsOnTheFirstNonNullValues) {
  auto out = _ema(OptSeries{std::nullopt, std::nullopt, 1.0, 2.0, 3.0, 4.0}, 2);
  EXPECT_FALSE(out[0]);
  EXPECT_FALSE(out[1]);
  EXPECT_FALSE(out[2]);
  EXPECT_EQ(*out[3], 1.5);
  EXPECT_EQ(*out[4], 2.5);
  EXPECT_EQ(*out[5], 3.5);
}

// The step after the gap starts from the seed 1.5, as if the null bar were not there.
TEST(Ema, NullAfterSeedKeepsItsPlaceAndTheRunGoesOn) {
  auto out = _ema(OptSeries{1.0, 2.0, std::nullopt, 4.0}, 2);
  const double alpha = 2.0 / 3;
  EXPECT_EQ(*out[1], 1.5);
  EXPECT_FALSE(out[2]);
  EXPECT_EQ(*out[3], alpha * 4.0 + (1 - alpha) * 1.5);
}

// Length 1 makes alpha 1, so the output equals the input.
TEST(Ema, TooFewValuesAndLengthOne) {
  for (const auto& v : _ema(std::vector<double>{1, 2, 3}, 4)) EXPECT_FALSE(v);
  auto same = _ema(std::vector<double>{3, 1, 4}, 1);
  EXPECT_EQ(*same[0], 3.0);
  EXPECT_EQ(*same[2], 4.0);
}

// The second bar's own range is 1, but 20 - 9.5 gives a true range of 10.5.
TEST(Atr, FirstRangeThenWilderSmoothingWithGaps) {
  EXPECT_EQ(_atr({10}, {9}, {9.5}), std::vector<double>{1.0});
  auto out = _atr({10, 20}, {9, 19}, {9.5, 19.5});
  // the gap up makes |high - previous close| the true range
  EXPECT_EQ(out[1], 1.0 + (10.5 - 1.0) / 14);
  EXPECT_TRUE(_atr({}, {}, {}).empty());
}

}  // namespace
}  // namespace rivolten::detail
