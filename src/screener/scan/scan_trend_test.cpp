/*
 * Checks how the reported trend and its stop follow from the classic trend, mostly on a few bars
 * written by hand. Such bars go into a blank scan, trend_rule runs on it directly, and the trends,
 * stops and pending value it leaves there are compared. Both ways of treating the newest bar are
 * covered, as closed and as still forming. The last cases go through the settings reader and the
 * engine to show that the same rule reaches the finished row.
 */
#include <gtest/gtest.h>

#include "screener/scan/test_scans.hpp"

namespace screener {
namespace {

using namespace test_scans;
// Stands for a missing ATR in the bars and for a missing stop in the expected results.
constexpr auto N = std::nullopt;

// Bars given by hand for the pro rule: classic trend, high, low, close and ATR per bar; no
// DI or trend average, so only the stop and the classic trend act.
struct Bar {
  int classic;
  double high, low, close;
  std::optional<double> atr;
};

// Fills just the fields a Bar carries. With DI and the average missing, turned() is false on each
// bar, so a case ends a trend through them only if it sets them itself.
detail::Scan bars_of(const std::vector<Bar>& bars) {
  detail::Scan s = blank(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    s.classic[i] = bars[i].classic;
    s.h[i] = bars[i].high;
    s.lo[i] = bars[i].low;
    s.c[i] = bars[i].close;
    s.atr[i] = bars[i].atr;
  }
  return s;
}

// Sets the two settings trend_rule reads. With a multiplier of 3 and an ATR of 1 the stop lies 3
// from the extreme.
detail::ScanSettings pro(double mult = 3.0) {
  detail::ScanSettings p;
  p.pro = true;
  p.atr_mult = mult;
  return p;
}

TEST(ProTrend, StopTrailsTheExtreme) {
  // In the first case the entry at high 12 puts the stop at 9 and the high of 14 lifts it to 11; a
  // close of 11 is not below it, so the trend holds. Only the extreme ratchets, not the stop: when
  // the ATR doubles, 12 - 3 * 2 lowers it to 6. A classic turn is tested before the stop and
  // restarts the extreme at that bar's low, 5 + 3 = 8. The entry bar itself is not tested against
  // its stop, which is why a close of 11 survives a stop of 12.
  struct {
    const char* name;
    std::vector<Bar> bars;
    std::vector<int> trends;
    Series stops;
  } cases[] = {
      {"entry, ratchet, close exactly on the stop keeps it",
       {{0, 11, 9, 10, 1}, {1, 12, 10, 11, 1}, {1, 14, 11, 13, 1}, {0, 13, 10, 11, 1}},
       {0, 1, 1, 1},
       {N, 9.0, 11.0, 11.0}},
      {"close below the stop goes flat",
       {{1, 12, 10, 11, 1}, {1, 12, 8, 8.9, 1}},
       {1, 0},
       {9.0, N}},
      {"classic turn flips even beyond the stop",
       {{1, 12, 10, 11, 1}, {-1, 12, 5, 6, 1}},
       {1, -1},
       {9.0, 8.0}},
      {"rising ATR lowers the stop",
       {{1, 12, 10, 11, 1}, {1, 11, 10, 10.5, 2}},
       {1, 1},
       {9.0, 6.0}},
      {"no ATR puts the stop on the extreme",
       {{1, 12, 10, 11, N}, {1, 12, 10, 12, N}},
       {1, 1},
       {12.0, 12.0}},
      {"stopped out, not re-entered until re-armed",
       {{1, 12, 10, 11, 1}, {1, 12, 8, 8, 1}, {1, 12, 10, 11, 1}, {0, 12, 10, 11, 1}, {1, 15, 13, 14, 1}},
       {1, 0, 0, 0, 1},
       {9.0, N, N, N, 12.0}},
      {"down trend mirrored",
       {{-1, 12, 10, 11, 1}, {-1, 11, 9, 10, 1}, {0, 13, 11, 12.1, 1}},
       {-1, -1, 0},
       {13.0, 12.0, N}},
  };
  for (const auto& c : cases) {
    detail::Scan s = bars_of(c.bars);
    detail::trend_rule(s, pro(), false);
    EXPECT_EQ(s.trends, c.trends) << c.name;
    EXPECT_EQ(s.stops, c.stops) << c.name;
    // With the newest bar closed nothing is left undecided, so pending stays 0.
    EXPECT_EQ(s.pending, 0) << c.name;
  }
}

TEST(ProTrend, IndicatorsTurningAgainstEndTheTrend) {
  detail::Scan s = bars_of({{1, 12, 10, 11, 1}, {1, 12, 10, 11, 1}});
  s.di_p[1] = 10;
  s.di_m[1] = 20;
  // The close of 11 is well above the stop at 9, so only the DI lines and the average can end this
  // trend.
  s.ema_t[1] = 11.5;
  detail::trend_rule(s, pro(), false);
  EXPECT_EQ(s.trends, (std::vector<int>{1, 0}));
  s.ema_t[1] = 11.0;  // a close on the average does not count
  // The same scan can be run again because trend_rule resets trends, stops and pending and starts
  // with a fresh leg.
  detail::trend_rule(s, pro(), false);
  EXPECT_EQ(s.trends, (std::vector<int>{1, 1}));
}

TEST(ProTrend, FormingBarOnlyShowsInPending) {
  struct {
    const char* name;
    std::vector<Bar> bars;
    int want_trend;
    // 2 means the trend would end, +1 or -1 that the classic trend points that way. The classic
    // test comes first, so a bar that does both reports the direction. In the last case the high
    // of 20 moves the stop from 9 to 17, and the close of 16.5 falls below it.
    int pending;
  } cases[] = {
      {"forming bar would stop out", {{1, 12, 10, 11, 1}, {1, 12, 10, 11, 1}, {1, 12, 3, 4, 1}}, 1, 2},
      {"forming bar turns the classic trend: direction before 2",
       {{1, 12, 10, 11, 1}, {1, 12, 10, 11, 1}, {-1, 12, 3, 4, 1}}, 1, -1},
      {"forming bar quiet", {{1, 12, 10, 11, 1}, {1, 12, 10, 11, 1}, {1, 13, 11, 12, 1}}, 1, 0},
      {"flat and quiet", {{0, 12, 10, 11, 1}, {0, 12, 10, 11, 1}, {0, 12, 10, 11, 1}}, 0, 0},
      {"flat, up side disarmed, forming classic up",
       {{1, 12, 10, 11, 1}, {1, 12, 5, 5, 1}, {1, 12, 10, 11, 1}}, 0, 1},
      {"forming high lifts the extreme before the test",
       {{1, 12, 10, 11, 1}, {1, 12, 10, 11, 1}, {1, 20, 10, 16.5, 1}}, 1, 2},
  };
  for (const auto& c : cases) {
    detail::Scan s = bars_of(c.bars);
    detail::trend_rule(s, pro(), true);
    const std::size_t last = s.n - 1;
    // The forming bar takes over the trend and stop of the bar before it, whatever its own prices
    // are.
    EXPECT_EQ(s.trends[last], s.trends[last - 1]) << c.name;
    EXPECT_EQ(s.stops[last], s.stops[last - 1]) << c.name;
    EXPECT_EQ(s.trends[last], c.want_trend) << c.name;
    EXPECT_EQ(s.pending, c.pending) << c.name;
  }
}

TEST(ProTrend, OtherLogicIsTheClassicTrend) {
  detail::Scan s = bars_of({{1, 12, 10, 11, 1}, {1, 12, 3, 4, 1}, {-1, 12, 3, 4, 1}});
  detail::ScanSettings classic = pro();
  classic.pro = false;
  // Even with the newest bar forming, the classic logic takes that bar's own trend, here -1, and
  // holds nothing back as pending.
  detail::trend_rule(s, classic, true);
  EXPECT_EQ(s.trends, (std::vector<int>{1, 1, -1}));
  EXPECT_EQ(s.stops, (Series{N, N, N}));
  EXPECT_EQ(s.pending, 0);
  // "PRO" and "classic" read as the classic logic; a missing logic as pro.
  Json p = params(Json::object());
  for (const char* logic : {"PRO", "classic"}) {
    p["logic"] = logic;
    EXPECT_FALSE(detail::scan_settings(p).pro) << logic;
    EXPECT_EQ(engine(walk(40), p)["signal"]["logic"], logic);
  }
  p.erase("logic");
  EXPECT_TRUE(detail::scan_settings(p).pro);
  EXPECT_EQ(engine(walk(40), p)["signal"]["logic"], "pro");
}

TEST(ProTrend, ThroughTheEngine) {
  const Json p = params(Json::object());
  const Json candles = walk(200, 11);
  const Json closed = engine(candles, p);
  const Json open = engine(candles, p, NewestBar::forming);
  EXPECT_EQ(closed["signal"]["pending"], 0);
  EXPECT_EQ(closed["signal"]["forming"], false);
  EXPECT_EQ(open["signal"]["forming"], true);
  // The forming bar repeats the trend decided on the bar before it.
  Json shorter(candles.begin(), candles.end() - 1);
  // A bar's trend depends on that bar and those before it, so dropping the forming candle and
  // closing on the one before gives the same result.
  EXPECT_EQ(open["trend"], engine(shorter, p)["trend"]);
  EXPECT_EQ(open["prevTrend"], open["trend"]);
}

}  // namespace
}  // namespace screener
