/*
 * Checks the swing, MACD, band-width and supertrend series on short hand-made price lists whose
 * results can be followed by hand. Besides the values it pins the caching: equal arguments must
 * return the same object, and the key text must keep whole and real arguments apart. Edge cases
 * are windows longer than the data, empty data and closes that lie exactly on a band.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/errors.hpp"
#include "evolution/data/data.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using test_data::Bar;
using test_data::closes_data;
using test_data::data_of;
using test_data::expect_same;
using test_data::kDay0;

// The highs are the lows plus 2, so one list of lows fixes both swing series.
Data lows_data(const std::vector<double>& lows) {
  std::vector<Bar> bars;
  for (std::size_t k = 0; k < lows.size(); ++k) {
    const double l = lows[k];
    bars.push_back({kDay0 + 60 * static_cast<std::int64_t>(k), l + 1, l + 2, l, l + 1});
  }
  return data_of(bars);
}

TEST(SwingSeries, WindowsIncludeTheBar) {
  const Data d = lows_data({5, 3, 4, 6, 2, 7});
  expect_same(*d.lowest(1), d.l(), "lowest 1");
  expect_same(*d.highest(1), d.h(), "highest 1");
  expect_same(*d.lowest(3), {5, 3, 3, 3, 2, 2}, "lowest 3");
  // The highs are 7, 5, 6, 8, 4, 9; the first window holds one bar only.
  expect_same(*d.highest(2), {7, 7, 6, 8, 8, 9}, "highest 2");
  expect_same(*d.lowest(10), {5, 3, 3, 3, 2, 2}, "fewer bars than n");
  // A new low shows at its own bar in lowest and one bar later in ll.
  EXPECT_EQ((*d.lowest(2))[4], 2);
  // ll looks at the two bars before: at index 4 these are 4 and 6, and the low of 2 counts from
  // index 5 on.
  EXPECT_EQ((*d.ll(2))[4], 4);
  EXPECT_EQ((*d.ll(2))[5], 2);
}

TEST(Macd, LineSignalAndKeys) {
  const Data d = closes_data({10, 10.5, 11, 10.7, 10.2, 10.9, 11.4});
  const auto m = d.macd(12, 26, 9);
  // Both averages start at the first close, so their difference there is exactly 0.
  EXPECT_EQ(m->first[0], 0.0);
  EXPECT_EQ(m->second[0], m->first[0]);
  EXPECT_TRUE(d.cached("ema12"));
  EXPECT_TRUE(d.cached("ema26"));
  for (std::size_t i = 0; i < d.n(); ++i) EXPECT_EQ(m->first[i], (*d.ema(12))[i] - (*d.ema(26))[i]) << i;
  expect_same(m->second, _ema(m->first, 9), "signal");
  // The cut period gives equal numbers but another object, because the cache goes by the
  // argument's text.
  const auto cut = d.macd(12, 26, 9.7);
  EXPECT_NE(cut.get(), m.get());
  EXPECT_TRUE(d.cached("macd12_26_9.7"));
  expect_same(cut->second, m->second, "signal period 9.7");
  EXPECT_EQ(d.macd(12, 26, 9).get(), m.get());
  EXPECT_TRUE(closes_data({}).macd(12, 26, 9)->first.empty());
}

TEST(BandWidthRank, ConstantCloses) {
  const Data d = closes_data(std::vector<double>(130, 100.0));
  const auto b = d.bbwidth_rank(20);
  for (std::size_t i = 0; i < d.n(); ++i) {
    EXPECT_EQ(b->upper[i], 100.0) << i;
    EXPECT_EQ(b->lower[i], 100.0) << i;
    // All widths are 0 and none is smaller than another, so the rank drops from the filler 50 to 0
    // once a hundred bars lie before.
    EXPECT_EQ(b->rank[i], i < 100 ? 50.0 : 0.0) << i;
  }
  EXPECT_EQ(d.bbwidth_rank(20).get(), b.get());
}

TEST(BandWidthRank, PercentileOfTheHundredBarsBefore) {
  std::vector<double> closes;
  // The closes alternate between 100 and 100.5, and the last one is 103.
  for (int k = 0; k < 101; ++k) closes.push_back(100.0 + (k % 2 == 0 ? 0.0 : 0.5) + (k == 100 ? 3.0 : 0.0));
  const auto b = closes_data(closes).bbwidth_rank(5);
  EXPECT_EQ(b->upper[0], 100.0);
  EXPECT_EQ(b->lower[0], 100.0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(b->rank[i], 50.0) << i;
  // The jump at the last bar gives the widest band of all.
  EXPECT_EQ(b->rank[100], 100.0);
  // Without the last bar no index has a hundred predecessors, so the filler remains throughout.
  const auto hundred = closes_data(std::vector<double>(closes.begin(), closes.begin() + 100)).bbwidth_rank(5);
  for (double r : hundred->rank) EXPECT_EQ(r, 50.0);
  // The bands are the mean plus and minus two population deviations.
  const double mean = (100.0 + 100.5 + 100.0 + 100.5 + 103.0) / 5.0;
  EXPECT_NEAR(b->upper[100] - mean, mean - b->lower[100], 1e-9);
}

TEST(Supertrend, DirectionRules) {
  EXPECT_EQ(*closes_data({100}).supertrend(10, 3.0), std::vector<std::int8_t>{1});
  // High 11, low 9, ATR 2 on flat bars: with m 1 the bands are 8 and 12, and a close on
  // a band keeps the direction.
  std::vector<Bar> bars;
  // Traced in order: 8 lies on the lower band and keeps up, 7.9 is below 8 and turns down, 12 lies
  // on the upper band and keeps down, 12.1 turns up, and 10 between the bands changes nothing.
  const double closes[] = {10, 8, 7.9, 12, 12.1, 10};
  for (int k = 0; k < 6; ++k) bars.push_back({kDay0 + 60 * k, 10, 11, 9, closes[k]});
  const Data d = data_of(bars);
  const auto dir = d.supertrend(1, 1.0);
  EXPECT_TRUE(d.cached("atr1"));
  EXPECT_TRUE(d.cached("st1_1.0"));
  EXPECT_EQ(d.supertrend(1, 1.0).get(), dir.get());
  // The float period reads the ATR of its whole part.
  d.supertrend(1.0, 1.0);
  EXPECT_FALSE(d.cached("atr1.0"));
  EXPECT_EQ(*dir, (std::vector<std::int8_t>{1, 1, -1, -1, 1, 1}));
  // On empty data the refusal comes from the ATR, which supertrend asks for before it touches any
  // bar.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { closes_data({}).supertrend(10, 3.0); },
                                                                   "The ATR needs at least one bar."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { d.supertrend(10, -1.0); }, "The supertrend multiplier must be a finite number of at least 0, not -1.0."));
}

}  // namespace
}  // namespace marnix
