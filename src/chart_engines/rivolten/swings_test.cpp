/*
 * Checks the edges of the three Swings queries on short hand-made series: which bar counts as a
 * swing, which nearby bar gives its price, and whether the RSI keeps clear of the line between two
 * swings. Each test overwrites values in a series from flat_series and reads the results through a
 * Swings built on it.
 */
#include <gtest/gtest.h>

#include "chart_engines/rivolten/series_fixture.hpp"
#include "chart_engines/rivolten/stages.hpp"

namespace rivolten::detail {
namespace {

using fixture::flat_series;

TEST(Swing, FirstOfAFlatTopAndNeverBothSides) {
  auto s = flat_series(4);
  s.rsi = {50.0, 60.0, 60.0, 55.0};
  Swings sw(s, 1, 1);
  EXPECT_TRUE(sw.swing(1, true));
  EXPECT_FALSE(sw.swing(2, true));

  auto v = flat_series(3);
  v.rsi = {55.0, 60.0, 50.0};
  Swings sv(v, 1, 1);
  EXPECT_TRUE(sv.swing(1, true));
  EXPECT_FALSE(sv.swing(1, false));
}

TEST(Swing, WindowMustFitAndHoldValues) {
  auto s = flat_series(10);
  s.rsi = {std::nullopt, 40.0, 45.0, 30.0, 45.0, 46.0, 20.0, 50.0, 55.0, 10.0};
  Swings sw(s, 2, 2);
  EXPECT_FALSE(sw.swing(1, false)) << "window starts before bar 0";
  EXPECT_FALSE(sw.swing(2, true)) << "window reaches the null RSI";
  // The window is bars 1 to 5, whose 40, 45, 45 and 46 are all above 30; it just misses the null
  // at bar 0.
  EXPECT_TRUE(sw.swing(3, false));
  EXPECT_TRUE(sw.swing(6, false));
  EXPECT_FALSE(sw.swing(9, false)) << "last bars are never swings";
  EXPECT_FALSE(sw.swing(-1, false));
  EXPECT_FALSE(sw.swing(10, true));
}

TEST(PriceAt, ClipsToTheSeriesAndTakesTheEarliestExtreme) {
  auto s = flat_series(6);
  s.h = {5, 7, 7, 1, 1, 9};
  s.lo = {3, 1, 2, 1, 0, 0};
  Swings sw(s, 1, 1);
  auto hi = sw.price_at(0, true);  // bars 0 to 2
  EXPECT_EQ(hi.price, 7.0);
  EXPECT_EQ(hi.bar, 1);
  auto lo = sw.price_at(5, false);  // bars 3 to 5
  EXPECT_EQ(lo.price, 0.0);
  EXPECT_EQ(lo.bar, 4);
  // The 0 at bar 4 beats the 1 at bars 1 and 3; bar 5 is as low but outside the window.
  auto mid = sw.price_at(2, false);  // bars 0 to 4
  EXPECT_EQ(mid.bar, 4);
}

TEST(ClearSight, ToleranceOfFifteenHundredths) {
  struct {
    const char* name;
    bool high;
    double v1, v2, between;
    bool want;
  } cases[] = {
      {"low just on tolerance", false, 30.0, 40.0, 34.85, true},
      {"low below tolerance", false, 30.0, 40.0, 34.8, false},
      {"high just on tolerance", true, 60.0, 60.0, 60.0 + 0.15, true},
      {"high above tolerance", true, 60.0, 60.0, 60.16, false},
  };
  for (const auto& c : cases) {
    auto s = flat_series(25, c.high ? 0.0 : 100.0);  // the rest keeps well clear of the line
    s.rsi[10] = c.v1;
    s.rsi[20] = c.v2;
    // Bar 15 is halfway, so the line from 30 to 40 stands at 35 there and the limit for a low is
    // 34.85.
    s.rsi[15] = c.between;
    Swings sw(s, 1, 1);
    EXPECT_EQ(sw.clear_sight(10, 20, c.high), c.want) << c.name;
  }
}

TEST(ClearSight, NullBetweenFailsAndAdjacentSwingsPass) {
  auto s = flat_series(5);
  s.rsi[2] = std::nullopt;
  Swings sw(s, 1, 1);
  EXPECT_FALSE(sw.clear_sight(1, 3, true));
  EXPECT_FALSE(sw.clear_sight(2, 3, true)) << "a swing end without a value";
  // No bar lies between 3 and 4, so the loop has nothing to reject.
  EXPECT_TRUE(sw.clear_sight(3, 4, false));
}

}  // namespace
}  // namespace rivolten::detail
