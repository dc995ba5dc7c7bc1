/*
 * Checks the swing test, the making of a block, the overlap and the score on small hand-made
 * series. Rows go through the real candle intake, so ATR and the volume mean are the ones the
 * engine would use. Most block tests share a fixture in which the swing is bar 0 and the last bar
 * makes the break, so the rows between them decide the turn, the block candle and the score.
 */
#include "chart_engines/blevantor/blocks.hpp"

#include <gtest/gtest.h>

#include "chart_engines/blevantor/test_candles.hpp"

namespace blevantor {
namespace {

using fixtures::Row;

Bars bars_of(const std::vector<Row>& rows, const std::vector<double>& volumes = {}) {
  const common::Json candles = fixtures::candles_of(rows, volumes);
  return detail::build_bars(detail::usable_candles(common::candle_table(candles)));
}

// Highs only matter for the swing-high questions; lows mirror them.
Bars highs(const std::vector<double>& h) {
  std::vector<Row> rows;
  // Low, open and close move with the high by fixed steps, so each candle stays well formed
  // whatever high is asked for.
  for (double x : h) rows.push_back({x - 1, x, x - 2, x - 1});
  return bars_of(rows);
}

TEST(Pivot, StrictOnTheLeftNotStrictOnTheRight) {
  struct Case {
    const char* name;
    std::vector<double> h;
    std::int64_t i;
    bool want;
  };
  // With a width of 2 and five bars, only index 2 has enough neighbours on both sides; indices 1
  // and 4 are refused before any price is compared.
  const Case cases[] = {
      {"clear peak", {1, 2, 5, 3, 2}, 2, true},
      {"equal high on the right", {1, 2, 5, 5, 2}, 2, true},
      {"equal high on the left", {1, 5, 5, 3, 2}, 2, false},
      {"equal high swing bars to the right", {1, 2, 5, 3, 5}, 2, true},
      {"equal high swing bars to the left", {5, 2, 5, 3, 2}, 2, false},
      {"flat highs", {5, 5, 5, 5, 5}, 2, false},
      {"too near the start", {9, 2, 1, 1, 1}, 1, false},
      {"no bars to the right", {1, 2, 3, 4, 9}, 4, false},
      {"higher bar on the right", {1, 2, 5, 6, 2}, 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pivot(highs(c.h), 2, c.i, true), c.want) << c.name;
  }
}

TEST(Pivot, ABarCanBeBothSwingHighAndSwingLow) {
  // Bar 2 spans 5 to 15 and the others 9 to 11, so it is beyond its neighbours both ways.
  const Bars b = bars_of({{10, 11, 9, 10}, {10, 11, 9, 10}, {10, 15, 5, 10}, {10, 11, 9, 10},
                          {10, 11, 9, 10}});
  EXPECT_TRUE(pivot(b, 2, 2, true));
  EXPECT_TRUE(pivot(b, 2, 2, false));
  EXPECT_FALSE(pivot(b, 2, 3, false));  // an equal low on the left
}

// A swing at bar 0, a dip, and a push that breaks on the last bar.
struct Built {
  Bars bars;
  OrderBlockConfig s;
  // Kept between calls as the pass does; starting at 0 makes the first block number 1.
  std::int64_t seq = 0;
  std::optional<Block> make(int side, const char* kind = "BOS") {
    return make_block(bars, s, seq, side, 0, bars.size() - 1, kind);
  }
};

TEST(MakeBlock, PicksTheEarliestTurnAndTheLastDownCandleAtIt) {
  // Bars 2 and 3 share the lowest low; bar 2 is the turn. It is up, bar 1 is down.
  Built b{bars_of({{103, 104, 101, 102}, {102, 102.5, 100, 100.5}, {100.5, 101, 99, 100.8},
                   {100.8, 101.5, 99, 101}, {101, 108, 100.9, 107.5}}),
          {}};
  auto blk = b.make(1);
  ASSERT_TRUE(blk);
  EXPECT_EQ(blk->index, 1u);
  EXPECT_EQ(blk->top, 102.5);
  EXPECT_EQ(blk->bottom, 99);  // widened to the turn's low
  EXPECT_EQ(blk->id, 1);
  EXPECT_EQ(b.seq, 1);
}

// The search steps back from bar 4 over bars 3, 2 and 1, all of them up, and stops after four
// candidates, so it falls back to the turn.
TEST(MakeBlock, TheTurnItselfWhenNoNearCandleIsDown) {
  // The only down candle is bar 0, four bars before the turn (bar 4): not a candidate.
  Built b{bars_of({{105, 106, 103, 104}, {104, 104.5, 103, 104.2}, {104.2, 104.6, 102, 104.3},
                   {104.3, 104.5, 101, 104.4}, {104.4, 104.6, 100, 104.5},
                   {104.5, 111, 104, 110}}),
          {}};
  auto blk = b.make(1);
  ASSERT_TRUE(blk);
  EXPECT_EQ(blk->index, 4u);
}

TEST(MakeBlock, BodyModeKeepsTheTurnsWick) {
  // The body of bar 1 runs from 100 to 102, but the same bar is the turn, so its low of 99 becomes
  // the bottom.
  Built b{bars_of({{103, 104, 101, 102}, {102, 102.5, 99, 100}, {100, 108, 99.5, 107.5}}), {}};
  b.s.body = true;
  auto blk = b.make(1);
  ASSERT_TRUE(blk);
  EXPECT_EQ(blk->top, 102);
  EXPECT_EQ(blk->bottom, 99);
}

TEST(MakeBlock, NoHeightNoBlock) {
  // Body mode on a block candle that is the turn with open, close and low all equal.
  Built b{bars_of({{103, 104, 102, 103}, {101, 101.5, 101, 101}, {101, 108, 101, 107.5}}), {}};
  b.s.body = true;
  // Top and bottom both come out at 101, and the refusal happens before a number is taken.
  EXPECT_FALSE(b.make(1));
  EXPECT_EQ(b.seq, 0);
}

TEST(MakeBlock, DisplacementAtTheMinimumPasses) {
  const auto rows = std::vector<Row>{{103, 104, 101, 102}, {102, 102.5, 99, 100},
                                     {100, 108, 99.5, 107.5}};
  Built probe{bars_of(rows), {}};
  probe.s.minDisp = 0;
  // Bar 1 is the block candle with its top at 102.5 and bar 2 reaches 108. The same expression as
  // in make_block gives the same double, so the exact limit can be tested.
  const double disp = (108 - 102.5) / probe.bars.atr[1];
  probe.s.minDisp = disp;
  EXPECT_TRUE(probe.make(1));
  // The next double above the measured value is the smallest minimum that must refuse the block.
  probe.s.minDisp = std::nextafter(disp, 100.0);
  EXPECT_FALSE(probe.make(1));
}

TEST(MakeBlock, FarPointAtTheTopGivesZeroDisplacement) {
  // Bar 2 reaches exactly the block's top of 102.5, so the displacement is 0 and equals the
  // minimum. In the second series it reaches 102.4, which gives a negative displacement.
  Built level{bars_of({{103, 104, 101, 102}, {102, 102.5, 99, 100}, {100, 102.5, 99.5, 102.4}}), {}};
  level.s.minDisp = 0;
  auto blk = level.make(1);
  ASSERT_TRUE(blk);
  EXPECT_EQ(blk->disp, 0.0);
  Built short_of{bars_of({{103, 104, 101, 102}, {102, 102.5, 99, 100}, {100, 102.4, 99.5, 102.3}}), {}};
  short_of.s.minDisp = 0;
  EXPECT_FALSE(short_of.make(1));
}

TEST(MakeBlock, ScoreFromDisplacementGapVolumeAndStructure) {
  // Without volume, 3 ATR or more, a gap and a CHoCH: 35 + 20 + 8 + 10 + 15.
  std::vector<Row> rows = {{103, 104, 101, 102}, {102, 102.5, 99, 100}, {100, 104, 99.8, 103.5},
                           {103.5, 130, 103, 129}};
  Built b{bars_of(rows, {0, 0, 0, 0}), {}};
  auto blk = b.make(1, "CHoCH");
  ASSERT_TRUE(blk);
  EXPECT_TRUE(blk->fvg);
  EXPECT_FALSE(blk->volRatio);
  EXPECT_EQ(blk->base, 88);
  // Wrapped in a string so that the texts are compared and not two pointers.
  EXPECT_EQ(blk->structure, std::string("CHoCH"));
}

TEST(MakeBlock, VolumePiece) {
  // The block candle is bar 1; the 20-bar mean at it is (v0 + v1) / 2. The piece uses the
  // unrounded ratio.
  std::vector<Row> rows = {{103, 104, 101, 102}, {102, 102.5, 99, 100}, {100, 106, 99.8, 105.5}};
  struct Case {
    double v0, v1;
    double want_ratio;
    double want_piece;
  };
  // In the second case the mean is 1.5 and the ratio 1.6667, so the piece is 0.8667 / 1.7 * 20 =
  // 10.1961; the rounded 1.67 would give 10.2353 and miss the tolerance. The third ratio, 0.75,
  // lies below the start of the scale and is held at 0.
  const Case cases[] = {{1.2, 0.8, 0.8, 0}, {0.5, 2.5, 1.67, 10.1961}, {1, 0.6, 0.75, 0},
                        {0.2, 1.8, 1.8, 11.7647}, {0.1, 1.9, 1.9, 12.9412}};
  for (const auto& c : cases) {
    Built with{bars_of(rows, {c.v0, c.v1, 1}), {}};
    Built without{bars_of(rows, {0, 0, 0}), {}};
    with.s.minDisp = without.s.minDisp = 0;
    auto a = with.make(1);
    auto z = without.make(1);
    ASSERT_TRUE(a && z);
    ASSERT_TRUE(a->volRatio);
    EXPECT_EQ(*a->volRatio, c.want_ratio) << c.v1;
    // The run without volume earned the flat 8 points; taking them off leaves the parts both runs
    // share, so the difference is the volume piece alone.
    EXPECT_NEAR(a->base - (z->base - 8), c.want_piece, 1e-4) << c.v1;
  }
}

TEST(MakeBlock, ZeroVolumeBaselineGivesNoRatio) {
  std::vector<Row> rows(25, Row{100, 100.5, 99.5, 100});
  rows.push_back({100, 100.2, 98, 98.5});
  rows.push_back({98.5, 106, 98.4, 105.5});
  std::vector<double> vols(27, 1);
  // Bar 25 is the block candle, so its 20-bar mean covers bars 6 to 25 and is 0. Dividing by it
  // would give NaN.
  for (std::size_t k = 6; k < 26; ++k) vols[k] = 0;  // the 20 bars ending at the block
  Bars bars = bars_of(rows, vols);
  ASSERT_FALSE(bars.has_volume);
  bars.has_volume = true;  // volume elsewhere, none around the block candle
  OrderBlockConfig s;
  std::int64_t seq = 0;
  auto blk = make_block(bars, s, seq, 1, 24, 26, "BOS");
  ASSERT_TRUE(blk);
  EXPECT_FALSE(blk->volRatio);
}

TEST(MakeBlock, BearishMirror) {
  // Bar 1 has the highest high and is an up candle, so it is both turn and block candle; the push
  // is measured down from 97.5 to 92.
  Built b{bars_of({{97, 99, 96, 98}, {98, 101, 97.5, 100.5}, {100.5, 100.8, 92, 92.5}}), {}};
  auto blk = b.make(-1);
  ASSERT_TRUE(blk);
  EXPECT_EQ(blk->index, 1u);
  EXPECT_EQ(blk->top, 101);
  EXPECT_EQ(blk->bottom, 97.5);
  EXPECT_EQ(blk->dir, -1);
  EXPECT_EQ(blk->origin, -1);
}

TEST(Overlap, ShareOfTheSmallerBlock) {
  auto blk = [](double bottom, double top) {
    Block b;
    b.bottom = bottom;
    b.top = top;
    return b;
  };
  struct Case {
    Block a, b;
    double want;
  };
  // The second pair shares 5 of the smaller height of 10, hence 0.5. Ranges that only meet at 110,
  // and a block without height, share nothing.
  const Case cases[] = {{blk(100, 110), blk(110, 120), 0.0}, {blk(100, 110), blk(105, 130), 0.5},
                        {blk(100, 110), blk(102, 104), 1.0}, {blk(105, 105), blk(100, 110), 0.0},
                        {blk(100, 110), blk(120, 130), 0.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(overlap(c.a, c.b), c.want);
    // Swapping the blocks must not change the share.
    EXPECT_EQ(overlap(c.b, c.a), c.want);
  }
}

TEST(ScoreOf, SixPointsPerTestFifteenAtMost) {
  struct Case {
    double base;
    std::int64_t tests;
    double want;
  };
  // Three tests would cost 18 points but the penalty stops at 15, so 80 becomes 65; 10 less 12 is
  // raised to 0 and 120 is cut to 100.
  const Case cases[] = {{80, 0, 80}, {80, 1, 74}, {80, 2, 68}, {80, 3, 65},
                        {80, 7, 65}, {10, 2, 0},  {120, 0, 100}};
  for (const auto& c : cases) {
    Block b;
    b.base = c.base;
    b.tests = c.tests;
    EXPECT_EQ(score_of(b), c.want) << c.base << " " << c.tests;
  }
}

}  // namespace
}  // namespace blevantor
