#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>

#include "chart_engines/rivolten/series_fixture.hpp"
#include "chart_engines/rivolten/stages.hpp"

namespace rivolten::detail {
namespace {

using fixture::flat_series;

TEST(Trend, NeedsCloseAndEmaMovingTheSameWayStrictly) {
  auto s = flat_series(12);
  for (std::size_t i = 0; i < 12; ++i) s.trend_ema[i] = 100.0 + static_cast<double>(i);
  s.c.assign(12, 200.0);  // above a rising EMA
  s.c[7] = 107.0;         // equal to the EMA: no trend
  s.c[8] = 50.0;          // below, but the EMA rises
  auto z = zone_lines(s, ZoneMode::adaptive, 200);
  const std::vector<int> want = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1};
  EXPECT_EQ(z.trend, want);

  for (std::size_t i = 0; i < 12; ++i) s.trend_ema[i] = 100.0 - static_cast<double>(i);
  s.c.assign(12, 10.0);
  s.trend_ema[6] = std::nullopt;
  z = zone_lines(s, ZoneMode::adaptive, 200);
  const std::vector<int> down = {0, 0, 0, 0, 0, -1, 0, -1, -1, -1, -1, 0};
  EXPECT_EQ(z.trend, down);  // bar 11 looks back at the null EMA of bar 6
}

TEST(ZoneLines, AdaptiveAndClassicValuesAndNullRsi) {
  auto s = flat_series(9);
  s.rsi[0] = std::nullopt;
  for (std::size_t i = 0; i < 9; ++i) s.trend_ema[i] = 100.0 + static_cast<double>(i);
  s.c.assign(9, 200.0);
  s.c[8] = 10.0;  // close below a rising EMA: no trend
  auto adaptive = zone_lines(s, ZoneMode::adaptive, 200);
  EXPECT_FALSE(adaptive.ob_line[0]);
  EXPECT_FALSE(adaptive.os_line[0]);
  EXPECT_EQ(adaptive.trend[0], 0);
  EXPECT_EQ(*adaptive.ob_line[4], 70.0);
  EXPECT_EQ(*adaptive.ob_line[5], 80.0);
  EXPECT_EQ(*adaptive.os_line[5], 40.0);
  EXPECT_EQ(*adaptive.ob_line[8], 70.0);

  for (std::size_t i = 0; i < 9; ++i) s.trend_ema[i] = 100.0 - static_cast<double>(i);
  s.c.assign(9, 10.0);
  adaptive = zone_lines(s, ZoneMode::adaptive, 200);
  EXPECT_EQ(*adaptive.ob_line[6], 60.0);
  EXPECT_EQ(*adaptive.os_line[6], 20.0);

  auto classic = zone_lines(s, ZoneMode::classic, 200);
  for (std::size_t i = 1; i < 9; ++i) {
    EXPECT_EQ(*classic.ob_line[i], 70.0);
    EXPECT_EQ(*classic.os_line[i], 30.0);
  }
}

Series ramp(double from, std::size_t count) {
  auto s = flat_series(count + 2);
  s.rsi[0] = s.rsi[1] = std::nullopt;
  for (std::size_t i = 0; i < count; ++i) s.rsi[i + 2] = from + static_cast<double>(i);
  return s;
}

TEST(ZoneLines, PercentileStartsAtTwentyValuesWithFloorAndCap) {
  struct {
    const char* name;
    double from;
    double want_ob, want_os;
  } cases[] = {
      {"all below 45", 1.0, 55.0, 3.0},      // ranked[18] = 19 floored, ranked[2] = 3
      {"all above 55", 60.0, 78.0, 45.0},    // ranked[18] = 78, ranked[2] = 62 capped
      {"top exactly 55", 37.0, 55.0, 39.0},  // ranked[18] = 55
      {"bottom exactly 45", 43.0, 61.0, 45.0},  // ranked[2] = 45
  };
  for (const auto& c : cases) {
    auto z = zone_lines(ramp(c.from, 20), ZoneMode::percentile, 200);
    EXPECT_FALSE(z.ob_line[1]) << c.name;
    EXPECT_EQ(*z.ob_line[20], 70.0) << c.name << ": 19 values";
    EXPECT_EQ(*z.os_line[20], 30.0) << c.name << ": 19 values";
    EXPECT_EQ(*z.ob_line[21], c.want_ob) << c.name;
    EXPECT_EQ(*z.os_line[21], c.want_os) << c.name;
  }
}

TEST(ZoneLines, PercentileIndexesAtTwoHundred) {
  auto z = zone_lines(ramp(0.0, 200), ZoneMode::percentile, 200);  // ranked holds 0..199
  EXPECT_EQ(*z.ob_line.back(), 180.0);
  EXPECT_EQ(*z.os_line.back(), 20.0);
}

// The window must hold exactly the last `lookback` values in order, duplicates removed
// one at a time; the reference is a plain sorted list shifted on every value.
TEST(RankedWindow, MatchesASortedListOfTheLastValues) {
  std::vector<double> values;
  std::uint32_t x = 12345;
  for (int step = 0; step < 1500; ++step) {
    x = x * 1103515245u + 12345u;
    values.push_back(static_cast<double>((x >> 16) % 300) / 4);  // many equal values
  }
  // signs, zeros of both signs and infinities among them
  const double kInf = std::numeric_limits<double>::infinity();
  for (double v : {-2.5, -0.0, 0.0, -1e300, kInf, -kInf, 3.0, -0.0, 1e-310, -1e-310}) {
    values.insert(values.begin() + 700, v);
  }
  for (int step = 0; step < 750; ++step) values.push_back(step / 8.0);  // long one-way runs
  for (int step = 750; step > 0; --step) values.push_back(step / 8.0);
  for (std::size_t lookback : {1u, 2u, 50u, 700u, 5000u}) {
    RankedWindow w(values, lookback);
    std::deque<double> fifo;
    std::vector<double> want;
    for (std::size_t step = 0; step < values.size(); ++step) {
      const double v = values[step];
      w.push();
      fifo.push_back(v);
      want.insert(std::upper_bound(want.begin(), want.end(), v), v);
      if (fifo.size() > lookback) {
        want.erase(std::lower_bound(want.begin(), want.end(), fifo.front()));
        fifo.pop_front();
      }
      ASSERT_EQ(w.size(), want.size()) << "lookback " << lookback << " step " << step;
      for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(w.at(k), want[k]) << "lookback " << lookback << " step " << step << " k " << k;
      }
    }
  }
}

TEST(RankedWindow, NaNSortsLastAndNeverBreaksTheOrder) {
  const double nan = std::nan("");
  RankedWindow w({3.0, nan, 1.0, nan, 2.0}, 3);
  for (int step = 0; step < 5; ++step) w.push();
  EXPECT_EQ(w.size(), 3u);
  EXPECT_EQ(w.at(0), 1.0);
  EXPECT_EQ(w.at(1), 2.0);
  EXPECT_TRUE(std::isnan(w.at(2)));
}

TEST(ZoneLines, PercentileWindowForgetsOldValues) {
  auto s = flat_series(60);
  for (std::size_t i = 0; i < 60; ++i) s.rsi[i] = i < 30 ? 90.0 : 10.0;
  auto z = zone_lines(s, ZoneMode::percentile, 20);
  // the last 20 values are all 10: the top is floored, the bottom is the value itself
  EXPECT_EQ(*z.ob_line.back(), 55.0);
  EXPECT_EQ(*z.os_line.back(), 10.0);
  EXPECT_EQ(*z.ob_line[30], 90.0);  // 19 of 90 and one 10
}

}  // namespace
}  // namespace rivolten::detail
