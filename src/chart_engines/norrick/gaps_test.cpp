/*
 * Tests gap detection, gap filling and block mitigation on a few hand-made bars, then the range
 * table that the last two rely on. Gap cases share one bullish three-bar pattern whose ATR is
 * overwritten, so widths in ATR can be read straight from the prices. The table is checked against
 * plain forward scans, which act as the reference.
 */
#include "chart_engines/norrick/gaps.hpp"

#include <gtest/gtest.h>

#include "chart_engines/norrick/test_bars.hpp"
#include "common/numbers/rng.hpp"

namespace norrick::detail {
namespace {

using fixtures::bars_of;
using fixtures::Row;
using fixtures::time_of;

// Three bars with h[0] 10 and lo[2] = `low`, the ATR of bar 2 forced to 1, then `after`.
Bars gap_bars(double low, const std::vector<Row>& after = {}) {
  std::vector<Row> rows = {{9.5, 10, 9, 9.8}, {9.8, 11, 9.7, 10.9}, {10.9, 11.5, low, 11.2}};
  rows.insert(rows.end(), after.begin(), after.end());
  Bars b = bars_of(rows);
  // With a unit of 1, the gap from 10 to 10.5 is exactly 0.5 ATR wide, so it passes a minimum of
  // 0.25 and fails one of 0.6.
  b.atr[2] = 1.0;
  return b;
}

TEST(NorrickGaps, BullishGapNeedsSizeInAtr) {
  const auto gaps = find_gaps(gap_bars(10.5), 0.25);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_TRUE(gaps[0].bull);
  EXPECT_EQ(gaps[0].top, 10.5);
  EXPECT_EQ(gaps[0].bottom, 10.0);
  EXPECT_EQ(gaps[0].time, time_of(1));
  EXPECT_TRUE(find_gaps(gap_bars(10.5), 0.6).empty());
  EXPECT_TRUE(find_gaps(gap_bars(10.0), 0.0).empty()) << "touching edges are no gap";
  EXPECT_EQ(find_gaps(gap_bars(10.0001), 0.0).size(), 1u);
}

TEST(NorrickGaps, BearishGapMirrors) {
  // The first low of 11 lies above the third high of 10.4. A minimum of 0 keeps the computed ATR
  // from affecting the result.
  Bars b = bars_of({{12, 12.5, 11, 11.2}, {11.2, 11.3, 9, 9.1}, {9.1, 10.4, 8, 8.5}});
  const auto gaps = find_gaps(b, 0.0);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_FALSE(gaps[0].bull);
  EXPECT_EQ(gaps[0].top, 11.0);
  EXPECT_EQ(gaps[0].bottom, 10.4);
}

// The gap runs from 10 to 10.5. A low of 10.2 only enters it, a low of exactly 10 fills it at bar
// 4, and a low of 9 fills it at bar 3, which the later touch must not replace.
TEST(NorrickGaps, FilledOnlyWhenPriceCrossesTheWholeGap) {
  struct {
    std::vector<Row> after;
    std::optional<std::int64_t> want;
  } cases[] = {
      {{{11, 11.5, 10.2, 11}}, std::nullopt},
      {{{11, 11.5, 10.2, 11}, {10.5, 10.8, 10.0, 10.1}}, time_of(4)},
      {{{11, 11.5, 9.0, 9.5}, {10.5, 10.8, 10.0, 10.1}}, time_of(3)},
  };
  for (const auto& c : cases) {
    const Bars b = gap_bars(10.5, c.after);
    const RangeTable table(b.h, b.lo);
    auto gaps = find_gaps(b, 0.25);
    ASSERT_EQ(gaps.size(), 1u);
    fill_gaps(gaps, b, table);
    EXPECT_EQ(gaps[0].filled_time, c.want) << c.after.size() << " bars after";
    EXPECT_EQ(gaps[0].size_atr, 0.5);
  }
}

TEST(NorrickGaps, ZeroAtrLeavesSizeNull) {
  Bars b = gap_bars(10.5);
  // Set before find_gaps runs, so the zero reaches both the width test and the later division.
  b.atr[2] = 0.0;
  const RangeTable table(b.h, b.lo);
  auto gaps = find_gaps(b, 0.25);
  ASSERT_EQ(gaps.size(), 1u) << "a zero unit admits any positive gap";
  fill_gaps(gaps, b, table);
  EXPECT_FALSE(gaps[0].size_atr);
}

TEST(NorrickMitigation, FirstLaterBarReachingTheRoundedEdge) {
  // This candle spans the whole block from 100 to 106. If the scan included it, every case would
  // report its time, so the two empty results also prove that the scan starts one bar later.
  const std::vector<Row> base = {{105, 106, 100, 101}};
  struct {
    // A bullish block is reached from above at its top, 106, and a bearish one from below at its
    // bottom, 100. Equality counts as reached: 106 does, 106.01 does not.
    bool bull;
    double next_low, next_high;
    std::optional<std::int64_t> want;
  } cases[] = {
      {true, 103, 108, time_of(1)},
      {true, 106, 108, time_of(1)},
      {true, 106.01, 108, std::nullopt},
      {false, 90, 100, time_of(1)},
      {false, 90, 99.99, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<Row> rows = base;
    rows.push_back({c.next_low, c.next_high, c.next_low, c.next_low});
    const Bars b = bars_of(rows);
    const RangeTable table(b.h, b.lo);
    std::vector<OrderBlock> blocks = {{c.bull, 106, 100, time_of(0), 0, time_of(1), 1.0, false, std::nullopt}};
    mitigate(blocks, b, table);
    EXPECT_EQ(blocks[0].mitigated_time, c.want) << c.bull << " " << c.next_low << " " << c.next_high;
  }
}

TEST(NorrickRangeTable, AgreesWithForwardScans) {
  // The fixed seed makes the random series the same on every run.
  common::Mt19937 g(7);
  // The lengths cluster around 64 and 128 to catch slips at the edges of the table's blocks, with
  // 1 and 2 as the smallest series.
  for (std::size_t n : {1u, 2u, 63u, 64u, 65u, 128u, 129u, 700u}) {
    std::vector<double> h(n), lo(n);
    for (std::size_t k = 0; k < n; ++k) {
      lo[k] = static_cast<double>(g.randint(0, 20));
      h[k] = lo[k] + static_cast<double>(g.randint(0, 5));
    }
    const RangeTable t(h, lo);
    for (std::size_t a = 0; a < n; ++a) {
      // Lows lie in 0 to 20 and highs in 0 to 25, so the levels go past both ends and include ones
      // that no bar reaches. The half steps fall between the whole-number prices.
      for (double level = -1; level <= 26; level += 0.5) {
        // Both scans stop at n when nothing matches, which is the table's own answer for "not
        // found".
        std::size_t below = a, above = a;
        while (below < n && !(lo[below] <= level)) ++below;
        while (above < n && !(h[above] >= level)) ++above;
        ASSERT_EQ(t.first_low_at_or_below(a, level), below) << n << " " << a << " " << level;
        ASSERT_EQ(t.first_high_at_or_above(a, level), above) << n << " " << a << " " << level;
      }
    }
    // Starting at n is a real case: a block or gap on the last bar has no later bar to search.
    EXPECT_EQ(t.first_low_at_or_below(n, 100.0), n);
  }
  // A falling series reaches a low level only far ahead, across many whole blocks.
  const std::size_t n = 5000;
  std::vector<double> h(n), lo(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Bar k has a low of -k, so -4000.5 is first reached at bar 4001. No low reaches -6000 and no
    // high reaches 2, which covers failed searches over the full length.
    lo[k] = -static_cast<double>(k);
    h[k] = lo[k] + 1;
  }
  const RangeTable t(h, lo);
  for (std::size_t a : {0u, 1u, 63u, 64u, 100u, 4999u}) {
    for (double level : {-4999.0, -4000.5, -1000.0, -130.0, 0.0, 2.0, -6000.0}) {
      std::size_t below = a, above = a;
      while (below < n && !(lo[below] <= level)) ++below;
      while (above < n && !(h[above] >= level)) ++above;
      EXPECT_EQ(t.first_low_at_or_below(a, level), below) << a << " " << level;
      EXPECT_EQ(t.first_high_at_or_above(a, level), above) << a << " " << level;
    }
  }
}

}  // namespace
}  // namespace norrick::detail
