/*
 * Runs _filter on small hand-made data sets and compares its masks bar by bar. One set covers each
 * minute of a day, so that window edges and midnight wraps can be checked exactly; the others are
 * a few bars long, short enough to work out by hand. Further checks look at the data set's cache
 * to see which series a filter left there and that a repeated call adds none.
 */
#include <gtest/gtest.h>

#include <vector>

#include "evolution/judge/signals.hpp"
#include "evolution/data/test_data.hpp"

namespace marnix {
namespace {

using common::Json;
using test_data::Bar;
using test_data::kDay0;

// One bar for every minute of a UTC day, closes zigzagging.
Data whole_day() {
  // Bar m opens at minute m of the day, so a window's bounds can be read straight off the bar
  // index. Closes run from 100.0 to 101.8 and repeat every seven bars.
  std::vector<Bar> bars;
  for (std::int64_t m = 0; m < 1440; ++m) {
    const double c = 100.0 + (m % 7) * 0.3;
    bars.push_back({kDay0 + 60 * m, c, c + 0.5, c - 0.5, c, 10.0 + static_cast<double>(m % 3)});
  }
  return test_data::data_of(bars);
}

TEST(Filters, TimeWindows) {
  const Data d = whole_day();
  // Each row pairs a start and length with an independent test of the expected minutes. The rows
  // cover a plain window, one over midnight, one ending exactly at midnight (1200 + 240 wraps to
  // 0), a full circle and one starting at 0.
  const struct {
    std::int64_t start, len;
    bool (*inside)(std::int64_t minute);
  } rows[] = {
      {540, 60, [](std::int64_t m) { return m >= 540 && m < 600; }},
      {1380, 120, [](std::int64_t m) { return m >= 1380 || m < 60; }},
      {1200, 240, [](std::int64_t m) { return m >= 1200; }},
      {300, 1440, [](std::int64_t) { return true; }},
      {0, 60, [](std::int64_t m) { return m < 60; }},
  };
  for (const auto& r : rows) {
    const FilterMasks m = _filter(d, Json{{"type", "window"}, {"start", r.start}, {"len", r.len}}, 1.0);
    for (std::size_t i = 0; i < d.n(); ++i) {
      ASSERT_EQ(m.long_ok[i] != 0, r.inside(d.minute()[i])) << r.start << "+" << r.len << " at " << i;
    }
    EXPECT_EQ(m.short_ok, m.long_ok);
  }
}

TEST(Filters, VolatilityAndVolume) {
  const Data d = whole_day();
  for (const char* type : {"vol_up", "vol_down"}) {
    const FilterMasks m = _filter(d, Json{{"type", type}, {"n", 20}}, 1.0);
    // Rising and falling are both strict comparisons, so neither may pass at bar 0, where the ATR
    // has no earlier bars to differ from.
    EXPECT_FALSE(m.long_ok[0]) << type;
    EXPECT_EQ(m.short_ok, m.long_ok) << type;
  }
  EXPECT_TRUE(d.cached("atravg20"));
  // Counted after both types have run, so the repeated call below must find all its series already
  // in the cache.
  const std::size_t entries = d.cache_size();
  _filter(d, Json{{"type", "vol_up"}, {"n", 20}}, 1.0);
  EXPECT_EQ(d.cache_size(), entries);

  // A zero mean volume: any positive volume passes, none does not. Equality passes.
  std::vector<Bar> bars;
  const double vols[] = {0, 0, 0, 5, 0};
  for (int k = 0; k < 5; ++k) bars.push_back({kDay0 + 60 * k, 10, 11, 9, 10, vols[k]});
  const FilterMasks quiet = _filter(test_data::data_of(bars), Json{{"type", "volume"}, {"min", 1.5}}, 1.0);
  EXPECT_EQ(quiet.long_ok, (Mask{0, 0, 0, 1, 0}));
  std::vector<Bar> even;
  // With constant volume the average equals each bar's volume, so min 1.0 puts the threshold
  // exactly on it and tests >= against >.
  for (int k = 0; k < 3; ++k) even.push_back({kDay0 + 60 * k, 10, 11, 9, 10, 1000.0});
  const FilterMasks at_min = _filter(test_data::data_of(even), Json{{"type", "volume"}, {"min", 1.0}}, 1.0);
  EXPECT_EQ(at_min.long_ok, (Mask{1, 1, 1}));
}

TEST(Filters, Directions) {
  const Data d = test_data::closes_data({100, 101, 102, 115, 120});
  // The brick is 5.0 * 2 = 10 points, so the closes up to 102 complete none, and 115 completes the
  // first one upward from 100.
  const FilterMasks renko = _filter(d, Json{{"type", "renko_dir"}, {"mult", 2}}, 5.0);
  EXPECT_EQ(renko.long_ok, (Mask{0, 0, 0, 1, 1}));  // no brick before the close of 115
  EXPECT_EQ(renko.short_ok, (Mask{0, 0, 0, 0, 0}));
  const FilterMasks st = _filter(d, Json{{"type", "st_dir"}, {"p", 7}, {"m", 3.0}}, 5.0);
  EXPECT_TRUE(st.long_ok[0]);
  EXPECT_FALSE(st.short_ok[0]);
  const FilterMasks zone = _filter(d, Json{{"type", "rsi_zone"}, {"n", 14}, {"cap", 70}}, 5.0);
  EXPECT_FALSE(zone.long_ok[0]);  // RSI 100 at bar 0
  EXPECT_TRUE(zone.short_ok[0]);
  const FilterMasks trend = _filter(d, Json{{"type", "trend"}, {"n", 3}}, 5.0);
  EXPECT_EQ(trend.long_ok, (Mask{0, 1, 1, 1, 1}));  // bar 0's close equals its average
  EXPECT_EQ(trend.short_ok, (Mask{0, 0, 0, 0, 0}));
  // 20.7 is cut to 20 and then multiplied by 4, hence the cache key ema80.
  _filter(d, Json{{"type", "htf"}, {"n", 20.7}}, 5.0);
  EXPECT_TRUE(d.cached("ema80"));
  const FilterMasks other = _filter(d, Json{{"type", "sunshine"}}, 5.0);
  EXPECT_EQ(other.long_ok, Mask(5, 1));
  EXPECT_EQ(other.short_ok, Mask(5, 1));
}

}  // namespace
}  // namespace marnix
