/*
 * Checks how zones are scored and judged against the latest bar, with expected values worked out
 * by hand. The evaluate tests run on a flat series (close 100, ATR 1), so price differences read
 * directly as ATR distances. Each changes one input at a time around a limit, and side rates are
 * computed from the tracking first, then passed to evaluate.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "chart_engines/liquidity/context.hpp"
#include "chart_engines/liquidity/test_bars.hpp"

namespace liquidity::detail {
namespace {

// With 7 reversals and 3 failures the smoothed rate is (7 + 1) / (10 + 2), weighted 10 / 20
// against the 0.55 prior. From 20 samples on the weight stays at 1, so 30 and 10 give plain 31 /
// 42.
TEST(SideRates, PriorFadesOverTwentyWatches) {
  struct {
    Counts counts;
    double want;
  } cases[] = {
      {{0, 0}, 0.55},
      {{7, 3}, 8.0 / 12 * 0.5 + 0.55 * (1 - 0.5)},
      {{30, 10}, 31.0 / 42},
  };
  for (const auto& row : cases) {
    auto rates = side_rates({row.counts, Counts{}});
    EXPECT_DOUBLE_EQ(rates[0].rate, row.want) << row.counts.reversals;
    EXPECT_EQ(rates[0].samples, row.counts.reversals + row.counts.failures);
    EXPECT_EQ(rates[0].reversals, row.counts.reversals);
    // Outcomes of one side must not leak into the other, which stays at the bare prior.
    EXPECT_EQ(rates[1].rate, 0.55);
  }
}

TEST(Score, WorkedExamples) {
  Zone two;
  two.pivots = {1, 2};
  two.touches = 1;
  two.wick = 1.2;
  Evaluation e;
  e.prom = 1.5;
  e.rel_vol = 1.55;
  e.distance = 1.5;
  // The wick sum is shared over two pivots and one touch: 1.2 / 3 = 0.4, worth the same 5 points
  // as the single pivot's 0.4 below. Distance 1.5 out of 6 leaves 7.5 of 10.
  EXPECT_DOUBLE_EQ(zone_score(two, e, true, 6), 12.5 + 12.5 + 7.5 + 9 + 5 + 7.5);

  Zone one;
  one.pivots = {1};
  one.wick = 0.4;
  Evaluation at_price;
  at_price.prom = 2.4;
  at_price.distance = -0.3;
  // A negative distance, price already inside the zone, earns the full 10 and no more.
  EXPECT_DOUBLE_EQ(zone_score(one, at_price, false, 6), 0 + 20 + 7.5 + 15 + 5 + 10);

  one.wick = -0.8;  // highs inside the bodies: no floor on the rejection part
  EXPECT_DOUBLE_EQ(zone_score(one, at_price, false, 6), 0 + 20 + 7.5 + 15 - 10 + 10);
}

// 30 quiet bars at a close of 100 with ATR 1; the bar after the pivot sets the prominence.
Series quiet() {
  Series s = fixtures::series(std::vector<double>(30, 100.5), std::vector<double>(30, 99.5));
  return s;
}

// The near edge of a high zone is its bottom, so tests place that edge to set the distance from
// price.
Zone high_zone(double bottom, double top, std::int64_t pivot = 5) {
  Zone z;
  z.high = true;
  z.level = top;
  z.top = top;
  z.bottom = bottom;
  z.pivots = {pivot};
  z.lowest = top;
  z.highest = top;
  z.born = pivot + 5;
  return z;
}

// Distance runs from price to the near edge: a bottom of 99.5 gives -0.5, still accepted, while
// 99.4 gives -0.6. The far limit is 4 x 6 = 24 ATR, hence 124. A low zone mirrors this from its
// top, so 98 gives 2.0.
TEST(Evaluate, SkipsZonesBehindPriceOrTooFar) {
  Series s = quiet();
  Settings cfg;
  Tracking tr;
  auto rates = side_rates(tr.outcomes);
  struct {
    const char* name;
    double bottom, top;
    bool evaluated;
  } cases[] = {
      {"top below price", 99.8, 99.9, false},
      {"price inside", 99.6, 100.2, true},
      {"half an ATR inside", 99.5, 100.2, true},
      {"more than half an ATR inside", 99.4, 100.2, false},
      {"exactly 4 x maxDistance", 124, 124.1, true},
      {"beyond 4 x maxDistance", 124.01, 124.1, false},
  };
  for (const auto& row : cases) {
    auto e = evaluate(high_zone(row.bottom, row.top), s, cfg, tr, rates);
    EXPECT_EQ(e.has_value(), row.evaluated) << row.name;
  }
  Zone low;
  low.high = false;
  low.bottom = 100.1;
  low.top = 100.3;
  low.pivots = {5};
  EXPECT_FALSE(evaluate(low, s, cfg, tr, rates).has_value());
  low.bottom = 97;
  low.top = 98;
  auto e = evaluate(low, s, cfg, tr, rates);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->distance, 2.0);
}

// The kind's own rate gains full weight at 15 samples: 6 and 3 give 7 / 11 at weight 9 / 15 = 0.6,
// the side rate filling the rest. The result is held within 5 to 95 percent, as 31 / 32 and 1 / 32
// show.
TEST(Evaluate, ChanceBlendsOwnKindWithSideRate) {
  Series s = quiet();
  Settings cfg;
  Tracking tr;
  tr.outcomes[1] = {7, 3};
  struct {
    Counts own;
    double want;
  } cases[] = {
      {{0, 0}, (8.0 / 12 * 0.5 + 0.55 * 0.5) * 100},
      {{6, 3}, (7.0 / 11 * 0.6 + (1 - 0.6) * (8.0 / 12 * 0.5 + 0.55 * 0.5)) * 100},
      {{30, 0}, 95},
      {{0, 30}, 5},
  };
  for (const auto& row : cases) {
    tr.kinds[kind_index(true, false, true)] = row.own;
    auto e = evaluate(high_zone(101, 101.1), s, cfg, tr, side_rates(tr.outcomes));
    ASSERT_TRUE(e.has_value());
    EXPECT_NEAR(e->chance, row.want, 1e-9) << row.own.reversals << "/" << row.own.failures;
    EXPECT_EQ(e->samples, row.own.reversals + row.own.failures);
  }
  Zone touched = high_zone(101, 101.1);
  touched.touches = 1;  // its next touch is no longer a first one
  auto e = evaluate(touched, s, cfg, tr, side_rates(tr.outcomes));
  // The 30 failures left by the last row belong to first touches, so this kind still has no
  // samples.
  EXPECT_EQ(e->samples, 0);
}

TEST(Evaluate, StatusRealAndPremiumLimits) {
  Series s = quiet();
  s.lo[10] = 100.5 - 2.4;  // the pivot at bar 5 was rejected by 2.4 ATR
  Settings cfg;
  // Both minimums start at zero so that only the limit under test can decide premium.
  cfg.min_score = 0;
  cfg.min_chance = 0;
  Tracking tr;
  auto rates = side_rates(tr.outcomes);
  Zone z = high_zone(100.5, 100.6);
  auto fresh = evaluate(z, s, cfg, tr, rates);
  ASSERT_TRUE(fresh);
  EXPECT_DOUBLE_EQ(fresh->prom, (100.5 - 98.1) / 1.0);
  EXPECT_STREQ(fresh->status, "fresh");
  EXPECT_TRUE(fresh->premium);

  z.touches = cfg.max_touches;  // equal to the limit passes
  auto tested = evaluate(z, s, cfg, tr, rates);
  EXPECT_STREQ(tested->status, "tested");
  EXPECT_TRUE(tested->premium);
  z.touches += 1;
  EXPECT_FALSE(evaluate(z, s, cfg, tr, rates)->premium);
  z.touches = 0;

  cfg.min_score = fresh->score;
  cfg.min_chance = fresh->chance;
  EXPECT_TRUE(evaluate(z, s, cfg, tr, rates)->premium);
  // The next double above the score shows that the minimum is inclusive.
  cfg.min_score = std::nextafter(fresh->score, 200.0);
  EXPECT_FALSE(evaluate(z, s, cfg, tr, rates)->premium);
  cfg.min_score = 0;

  z.swept_at = 17;  // last bar 29: 12 bars back is still recent
  auto swept = evaluate(z, s, cfg, tr, rates);
  EXPECT_STREQ(swept->status, "swept");
  EXPECT_FALSE(swept->premium);
  EXPECT_TRUE(swept->swept_recent);
  z.swept_at = 16;
  EXPECT_FALSE(evaluate(z, s, cfg, tr, rates)->swept_recent);
  // A swept zone is never premium here, so the mark must go before the rejection checks.
  z.swept_at.reset();

  s.lo[10] = 100.5 - 1.99;  // one swing rejected by less than 2 ATR is not real
  EXPECT_FALSE(evaluate(z, s, cfg, tr, rates)->premium);
  // A second pivot makes the zone real despite the weak rejection.
  z.pivots = {5, 6};
  EXPECT_TRUE(evaluate(z, s, cfg, tr, rates)->premium);
}

TEST(Evaluate, LiquidityAndRelativeVolume) {
  Series s = quiet();
  Settings cfg;
  Tracking tr;
  auto rates = side_rates(tr.outcomes);
  Zone z = high_zone(101, 101.1);
  z.pivots = {3, 5, 7};
  z.touches = 1;
  z.volume = 600;
  z.touch_volume = 200;
  // Without volume, liquidity counts contacts, 3 pivots + 1 touch, and relative volume stays
  // neutral at 1.
  EXPECT_EQ(evaluate(z, s, cfg, tr, rates)->liquidity, 4.0);
  EXPECT_EQ(evaluate(z, s, cfg, tr, rates)->rel_vol, 1.0);
  s.has_volume = true;
  // The usual volume is taken at the newest pivot, bar 7: 800 over 4 contacts is 200, twice the
  // average.
  s.vol_avg[7] = 100;
  auto e = evaluate(z, s, cfg, tr, rates);
  EXPECT_EQ(e->liquidity, 800.0);
  EXPECT_EQ(e->rel_vol, (800.0 / 4) / 100);
  s.vol_avg[7] = 0;  // no usual volume: a huge ratio, never a division fault
  EXPECT_GT(evaluate(z, s, cfg, tr, rates)->rel_vol, 1e12);
}

}  // namespace
}  // namespace liquidity::detail
