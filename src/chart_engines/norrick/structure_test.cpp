/*
 * Checks the structure pass on hand-written price rows, from swing detection through breaks of the
 * swing levels to the blocks left behind by each break. Rows become bars plus settings inside
 * Pass. A test then either runs the whole pass and reads the returned swings, events, blocks and
 * trend, or asks one step directly about a bar. Most series use a swing setting of 2, so a swing
 * at bar k is confirmed at bar k + 2 and can be broken from then on.
 */
#include "chart_engines/norrick/structure.hpp"

#include <gtest/gtest.h>

#include "chart_engines/norrick/test_bars.hpp"

namespace norrick::detail {
namespace {

using fixtures::bars_of;
using fixtures::Row;
using fixtures::time_of;

// Runs the pass on rows with the given swing and body setting.
struct Pass {
  // The pass is built from these two members. In a chained call such as Pass(rows,
  // 2).pass().order_block(...) the temporary Pass lives until the whole expression ends, so both
  // outlast the call.
  Bars bars;
  Settings s;
  Pass(const std::vector<Row>& rows, std::int64_t swing, bool body = false)
      : bars(bars_of(rows)), s(make(swing, body)) {}
  static Settings make(std::int64_t swing, bool body) {
    Settings s;
    s.swing = swing;
    s.body_ob = body;
    return s;
  }
  StructurePass pass() const { return StructurePass(bars, s); }
  Structure run() const { return pass().run(); }
};

// Open equals close in these rows, so no bar is an up or a down candle, and the low follows the
// high at a distance of 1. A series with a single peak therefore gives a swing high and no swing
// low.
std::vector<Row> from_highs(const std::vector<double>& highs) {
  std::vector<Row> rows;
  for (double x : highs) rows.push_back({x - 0.5, x, x - 1, x - 0.5});
  return rows;
}

TEST(NorrickSwings, FirstOfEqualHighsIsTheSwingConfirmedSwingBarsLater) {
  const Pass p(from_highs({10, 11, 12, 12, 11, 10, 9}), 2);
  // Bar 2 wins the tie with bar 3 because an equal high is allowed on the later side but not on
  // the earlier one.
  EXPECT_TRUE(p.pass().is_pivot_high(2));
  EXPECT_FALSE(p.pass().is_pivot_high(3));
  EXPECT_FALSE(p.pass().is_pivot_high(1)) << "needs swing bars on both sides";

  const auto st = Pass(from_highs({10, 11, 12, 12, 11}), 2).run();
  ASSERT_EQ(st.swings.size(), 1u);
  EXPECT_TRUE(st.swings[0].high);
  EXPECT_EQ(st.swings[0].price, 12.0);
  EXPECT_EQ(st.swings[0].time, time_of(2));
  // With four bars the peak at bar 2 has one bar to its right, one short of the two it needs.
  EXPECT_TRUE(Pass(from_highs({10, 11, 12, 12}), 2).run().swings.empty());
}

// Bar 2 has the highest high (9) and the lowest low (1) of the five bars, so one bar yields two
// swings, and their order in the list is fixed.
TEST(NorrickSwings, OutsideBarIsBothSwingsHighFirst) {
  std::vector<Row> rows = {{5, 6, 4, 5}, {5, 6, 4, 5}, {5, 9, 1, 5}, {5, 6, 4, 5}, {5, 6, 4, 5}};
  const auto st = Pass(rows, 2).run();
  ASSERT_EQ(st.swings.size(), 2u);
  EXPECT_TRUE(st.swings[0].high);
  EXPECT_FALSE(st.swings[1].high);
}

TEST(NorrickBreaks, WorkedSeriesGivesBosThenChoch) {
  const auto st = Pass(fixtures::worked_series(), 2).run();
  ASSERT_EQ(st.events.size(), 2u);
  const BreakEvent& bos = st.events[0];
  // No trend exists before the first break, so there is nothing to turn against and it is not a
  // CHoCH.
  EXPECT_FALSE(bos.choch);
  EXPECT_EQ(bos.side, 1);
  EXPECT_EQ(bos.level, 105.0);
  EXPECT_EQ(bos.time, time_of(6));
  EXPECT_EQ(bos.from_time, time_of(2));
  // Counted from the swing to the breaking bar: 6 - 2 = 4. The swing itself was confirmed at bar
  // 4, but that bar is not where the count starts.
  EXPECT_EQ(bos.bars, 4);
  const BreakEvent& choch = st.events[1];
  EXPECT_TRUE(choch.choch);
  EXPECT_EQ(choch.side, -1);
  // The low of bar 9, confirmed at bar 11. Bar 12 closes at 101.5, below it, while the trend is
  // up, which makes the break a CHoCH after 12 - 9 = 3 bars.
  EXPECT_EQ(choch.level, 102.5);
  EXPECT_EQ(choch.bars, 3);
  EXPECT_EQ(st.trend, -1);
  // The high of bar 7 is never closed above and stays pending, while the swing low was used up by
  // the break at bar 12.
  ASSERT_TRUE(st.ph);
  EXPECT_EQ(st.ph->price, 108.0);
  EXPECT_FALSE(st.pl);

  ASSERT_EQ(st.blocks.size(), 2u);
  EXPECT_TRUE(st.blocks[0].bull);  // the down candle at bar 4 before the up leg
  EXPECT_EQ(st.blocks[0].index, 4u);
  EXPECT_EQ(st.blocks[0].top, 103.0);
  EXPECT_EQ(st.blocks[0].bottom, 101.5);
  EXPECT_FALSE(st.blocks[0].choch);
  EXPECT_FALSE(st.blocks[1].bull);  // the up candle at bar 10 before the down leg
  EXPECT_EQ(st.blocks[1].index, 10u);
  EXPECT_TRUE(st.blocks[1].choch);
}

// A swing high of 100 at bar 3 (swing 2), then closes at `close` from bar 6 on.
std::vector<Row> pending_high_then(double close) {
  std::vector<Row> rows = {{95, 96, 94, 95}, {95, 97, 94, 96}, {96, 98, 95, 97},
                           {99, 100, 96, 97}, {97, 98, 96, 97}, {97, 98, 96, 97}};
  // The high is raised to the close where needed, so a bar never closes above its own high.
  for (int k = 0; k < 4; ++k) rows.push_back({97, std::max(close, 98.0), 96, close});
  return rows;
}

TEST(NorrickBreaks, CloseMustPassTheLevelAndEachSwingBreaksOnce) {
  // A close equal to the level is no break; the comparison is strict.
  EXPECT_TRUE(Pass(pending_high_then(100.0), 2).run().events.empty());
  // Bar 6 also becomes a swing high at 100.0001, confirmed at bar 8. The remaining closes only
  // equal that price, so the new level adds no second event.
  const auto st = Pass(pending_high_then(100.0001), 2).run();
  ASSERT_EQ(st.events.size(), 1u) << "later closes above the used level make no event";
  EXPECT_EQ(st.events[0].time, time_of(6));
  EXPECT_EQ(st.events[0].bars, 3);
  EXPECT_EQ(st.trend, 1);
}

// The high of 100 at bar 3 is pending until the high of 99 at bar 6 is confirmed at bar 8. Bar 9
// closes at 99.2, which breaks 99 but would not have broken 100, so an event proves that the
// replacement took place.
TEST(NorrickBreaks, NewerLowerSwingHighReplacesThePendingOne) {
  std::vector<Row> rows = {{95, 96, 94, 95}, {95, 97, 94, 96}, {96, 98, 95, 97},
                           {99, 100, 96, 97}, {97, 98, 96, 97}, {97, 98, 96, 97},
                           {97, 99, 96, 97},  {97, 98, 96, 97}, {97, 98, 96, 97.5},
                           {97, 99.5, 96, 99.2}};
  const auto st = Pass(rows, 2).run();
  ASSERT_EQ(st.events.size(), 1u);
  EXPECT_EQ(st.events[0].level, 99.0);
  EXPECT_EQ(st.events[0].from_time, time_of(6));
}

TEST(NorrickBreaks, InconsistentBarsMakeOnlyTheBullishBreak) {
  // Bar 2 has its high below its low: swing high 45 and swing low 55, both confirmed at
  // bar 4, whose close of 50 is above the one and below the other.
  const Row wide = {50, 40, 60, 50};
  const std::vector<Row> rows = {wide, wide, {50, 45, 55, 50}, wide, wide};
  const auto st = Pass(rows, 2).run();
  ASSERT_EQ(st.events.size(), 1u);
  EXPECT_EQ(st.events[0].side, 1);
  EXPECT_EQ(st.events[0].time, time_of(4));
  ASSERT_TRUE(st.pl) << "the bullish break leaves the pending low alone";
  EXPECT_EQ(st.pl->price, 55.0);
}

TEST(NorrickBlocks, EdgesFromWicksOrBodies) {
  // Swing high 110 at bar 2; bar 4 is the down candle of the leg; bar 5 breaks.
  std::vector<Row> rows = {{100, 102, 99, 101}, {101, 104, 100, 103}, {103, 110, 102, 108},
                           {108, 109, 104, 107}, {105, 106, 100, 101}, {101, 115, 103, 114}};
  // The arguments are the breaking bar, the side and the first bar of the leg. The search covers
  // bars from the leg start up to, but not including, the breaking bar, here bar 4 alone.
  const auto wick = Pass(rows, 2).pass().order_block(5, 1, 4);
  ASSERT_TRUE(wick);
  EXPECT_EQ(wick->top, 106.0);
  EXPECT_EQ(wick->bottom, 100.0);
  EXPECT_EQ(wick->time, time_of(4));
  EXPECT_EQ(wick->break_time, time_of(5));
  const auto body = Pass(rows, 2, true).pass().order_block(5, 1, 4);
  ASSERT_TRUE(body);
  // Bar 4 opens at 105 and closes at 101, so the body setting narrows the block from 100-106 to
  // 101-105.
  EXPECT_EQ(body->top, 105.0);
  EXPECT_EQ(body->bottom, 101.0);
  EXPECT_FALSE(Pass(rows, 2).pass().order_block(5, 1, 5)) << "the breaking bar is no candidate";
  EXPECT_FALSE(Pass(rows, 2).pass().order_block(5, -1, 4)) << "bar 4 is not an up candle";
}

TEST(NorrickBlocks, LegStartsAtTheEarliestLowestLow) {
  // Lowest low 95 at bars 4 and 6; the leg from bar 4 holds the down candle at bar 4.
  std::vector<Row> rows = {{100, 101, 99, 100}, {100, 102, 99, 101}, {101, 106, 100, 104},
                           {104, 105, 98, 99},  {99, 100, 95, 96},   {96, 99, 96, 98},
                           {98, 99, 95, 97.5},  {97.5, 107, 97, 106.5}};
  const auto st = Pass(rows, 2).run();
  ASSERT_EQ(st.events.size(), 1u);
  ASSERT_EQ(st.blocks.size(), 1u);
  // Bars 4 and 6 both close below their open, and the later one is taken.
  EXPECT_EQ(st.blocks[0].index, 6u) << "the newest down candle from the leg start";
  // A leg that starts at the breaking bar holds no candidates, so the result is empty.
  EXPECT_FALSE(Pass(rows, 2).pass().order_block(7, 1, 7));
}

// The swing high of 106 at bar 2 is broken by the close of 106.5 at bar 5. A missing block must
// not hold back the event.
TEST(NorrickBlocks, BreakWithoutBlockStillMovesTheTrend) {
  // Only up candles in the leg: no bullish block, the event and trend still change.
  std::vector<Row> rows = {{99, 101, 98, 100}, {100, 102, 99, 101}, {101, 106, 100, 105},
                           {102, 104, 101, 103}, {102, 103, 101, 102.5}, {102, 107, 101.5, 106.5}};
  const auto st = Pass(rows, 2).run();
  ASSERT_EQ(st.events.size(), 1u);
  EXPECT_TRUE(st.blocks.empty());
  EXPECT_EQ(st.trend, 1);
}

}  // namespace
}  // namespace norrick::detail
