/*
 * Runs the engine end to end through its JSON form. One small worked series pins the whole reply
 * text, a straight trend checks the gap counts at a larger size, and a random walk with broken
 * highs and lows checks which candles are dropped.
 */
#include "chart_engines/norrick/norrick.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "chart_engines/norrick/test_bars.hpp"
#include "common/numbers/rng.hpp"

namespace norrick {
namespace {

using common::Json;
using fixtures::candles_of;
using fixtures::Row;

TEST(NorrickAnalyse, WorkedSeriesReply) {
  const Json r = analyse(candles_of(fixtures::worked_series()),
                         {{"swing", 2}, {"keepMitigated", true}});
  // Comparing the dumped text pins key order and rounding as well as values. For instance, the
  // zone runs from 102.5 to 108, so the close of 101.5 stands at -1 / 5.5, or -18.2 percent, and
  // is marked outside.
  EXPECT_EQ(
      r.dump(),
      R"({"events":[)"
      R"({"type":"BOS","side":1,"level":105.0,"time":1700000360,"fromTime":1700000120,"bars":4},)"
      R"({"type":"CHoCH","side":-1,"level":102.5,"time":1700000720,"fromTime":1700000540,"bars":3}],)"
      R"("blocks":[)"
      R"({"side":"bull","top":103.0,"bottom":101.5,"time":1700000240,"breakTime":1700000360,)"
      R"("sizeAtr":0.71,"event":"BOS","mitigatedTime":1700000300},)"
      R"({"side":"bear","top":104.0,"bottom":102.8,"time":1700000600,"breakTime":1700000720,)"
      R"("sizeAtr":0.53,"event":"CHoCH","mitigatedTime":1700000660}],)"
      R"("gaps":[{"side":"bull","top":105.0,"bottom":104.0,"time":1700000360,)"
      R"("filledTime":1700000480,"sizeAtr":0.45}],)"
      R"("swings":[{"type":"high","price":105.0,"time":1700000120},)"
      R"({"type":"high","price":108.0,"time":1700000420},)"
      R"({"type":"low","price":102.5,"time":1700000540}],)"
      R"("status":{"trend":"DOWN","side":-1,"price":101.5,"lastEvent":)"
      R"({"type":"CHoCH","side":-1,"level":102.5,"time":1700000720,"fromTime":1700000540,"bars":3},)"
      R"("watchHigh":108.0,"watchLow":null,"zone":{"high":108.0,"low":102.5,"eq":105.25,)"
      R"("highTime":1700000420,"lowTime":1700000540,"positionPct":-18.2,"outside":true,)"
      R"("zone":"discount"},"openBlocks":0,"openGaps":0},)"
      R"("stats":{"bos":1,"choch":1,"blocks":2,"blocksMitigated":100,"gaps":1,"gapsFilled":100,)"
      R"("swings":3},"bars":13,)"
      R"("settings":{"swing":2,"blocks":5,"gaps":5,"minGapAtr":0.25,"bodyBlocks":false,)"
      R"("keepMitigated":true}})");
  // Without keepMitigated the closed blocks and gaps leave the reply but stay counted.
  const Json plain = analyse(candles_of(fixtures::worked_series()), {{"swing", 2}});
  // One block of each side and one gap exist, but all are closed, so both lists are empty.
  EXPECT_TRUE(plain["blocks"].empty());
  EXPECT_TRUE(plain["gaps"].empty());
  EXPECT_EQ(plain["stats"], r["stats"]);
}

TEST(NorrickAnalyse, TrendingSeriesLeavesEveryGapOpen) {
  std::vector<Row> rows;
  // The bar after bar k has its low at 100.6 + k, above the high of 100 + k of the bar before it.
  // So each of the 398 three-bar windows leaves a gap, and as lows only rise, no later bar returns
  // to it.
  for (int k = 0; k < 400; ++k) rows.push_back({100.0 + k, 101.0 + k, 99.6 + k, 100.8 + k});
  const Json r = analyse(candles_of(rows), {{"swing", 50}, {"minGapAtr", 0}});
  EXPECT_EQ(r["stats"]["gaps"], 398);
  EXPECT_EQ(r["stats"]["gapsFilled"], 0);
  EXPECT_EQ(r["status"]["openGaps"], 398);
  // Every gap is bullish, so the bearish side adds nothing and the default limit of 5 per side is
  // the whole list. The newest gap carries the time of bar 398, the middle of the last window.
  ASSERT_EQ(r["gaps"].size(), 5u);
  EXPECT_EQ(r["gaps"][4]["time"], fixtures::time_of(398));
  EXPECT_EQ(r["status"]["trend"], "NONE") << "no swing confirms on a straight line";
}

TEST(NorrickAnalyse, HostileCandlesNeverCrash) {
  common::Mt19937 g(11);
  Json candles = Json::array();
  double p = 100.0;
  const double junk[] = {std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(), 1e308, -1e308, 0.0};
  for (int k = 0; k < 3000; ++k) {
    p += g.uniform(-1.0, 1.0);
    Json c = {{"time", k}, {"open", p}, {"high", p + 1}, {"low", p - 1}, {"close", p + 0.2}};
    // The quotient k / 97 steps through the junk values in turn: bar 0 gets NaN, bar 97 infinity,
    // bar 194 1e308. Some finite values leave a high below its own low.
    if (k % 97 == 0) c["high"] = junk[static_cast<std::size_t>(k / 97) % 5];
    if (k % 89 == 0) c["low"] = junk[static_cast<std::size_t>(k / 89) % 5];
    candles.push_back(c);
  }
  for (const Json& cfg : {Json::object(), Json{{"swing", 2}, {"minGapAtr", 0}, {"blocks", 20},
                                               {"keepMitigated", 1}, {"bodyBlocks", true}}}) {
    const Json r = analyse(candles, cfg);
    // NaN and infinite highs (k = 97 j, j % 5 < 2: 13 bars) and lows (k = 89 j, j % 5 < 2:
    // 14 bars) are dropped, bar 0 being both; the finite junk stays.
    EXPECT_EQ(r["bars"], 2974);
    EXPECT_GT(r["stats"]["swings"].get<int>(), 0);
  }
}

}  // namespace
}  // namespace norrick
