/*
 * Checks how a finished scan becomes its JSON row. Most cases build a RowCase from a candle
 * series, overwrite single closes, trends or readings in its scan and only then ask for the row,
 * so one rule can be tested without finding candles that trigger it. The last cases run the engine
 * from candles to row and compare with a fixed text or with rows built step by step. Several
 * comparisons are on dumped text, so key order and number format count as well as values.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "screener/scan/test_scans.hpp"

namespace screener {
namespace {

using namespace test_scans;

// A row from a real scan whose trends (and closes or volumes) a case has set by hand.
struct RowCase {
  // Members are built in the order declared: table reads candles, bars reads table and s reads
  // candles. Moving one above its source would make the constructor read a member not yet built.
  Json candles;
  common::CandleTable table;
  detail::Bars bars;
  detail::ScanSettings p;
  // Writing to the scan after construction recomputes nothing: new trends, for example, leave the
  // stops and the pending value as they were.
  detail::Scan s;

  explicit RowCase(Json c, const Json& settings = params(Json::object()))
      : candles(std::move(c)), table(common::candle_table(candles)), bars(detail::usable_bars(table)),
        p(detail::scan_settings(settings)), s(scan_of(candles, settings)) {}

  // Builds a new row at each call, so edits made to s and p before it take effect. The flag only
  // fills signal.forming here; it does not decide the trend again.
  Json row(bool forming = false) const { return detail::scan_row(s, p, forming, table, bars); }
};

TEST(ScanRow, OneTrendOverTheWholeHistory) {
  for (int trend : {0, 1}) {
    RowCase rc(walk(40));
    // With no change of trend the walk back ends at bar 0, which then counts as the flip: 39 bars
    // before the newest of 40.
    rc.s.trends.assign(rc.s.n, trend);
    const Json row = rc.row();
    EXPECT_EQ(row["dit"], 39) << trend;
    EXPECT_EQ(row["trendFlipAt"], T0) << trend;
    EXPECT_EQ(row["signal"]["time"], T0) << trend;
    EXPECT_EQ(row["signal"]["price"], rc.s.c[0]) << trend;
    // No leg is scored, so the rate and the average are null instead of a division by zero.
    EXPECT_EQ(row["record"].dump(), R"({"signals":0,"wins":0,"winRate":null,"avgMove":null,"bars":40})") << trend;
    EXPECT_EQ(row["history"], Json::array()) << trend;
    // A flat trend has no direction to measure a move in, so its move is null, not 0.
    EXPECT_EQ(row["signal"]["move"].is_null(), trend == 0) << trend;
  }
}

TEST(ScanRow, FlipOnTheNewestBar) {
  for (int trend : {1, -1}) {
    RowCase rc(walk(40));
    rc.s.trends.assign(rc.s.n, 0);
    rc.s.trends[39] = trend;
    const Json row = rc.row();
    EXPECT_EQ(row["dit"], 0);
    EXPECT_EQ(row["trendFlipAt"], T0 + 39 * STEP);
    EXPECT_EQ(row["signal"]["move"], 0.0);
    ASSERT_EQ(row["history"].size(), 1u);
    // The move is zero times the trend, which is -0.0 for a down flip. The dump writes that sign,
    // so the expected value has to be built the same way.
    EXPECT_EQ(row["history"][0].dump(), Json({{"time", T0 + 39 * STEP}, {"trend", trend}, {"price", rc.s.c[39]},
                                              {"move", 0.0 * trend}, {"bars", 0}, {"open", true}})
                                            .dump());
    // The only flip is still open, and open legs are not scored.
    EXPECT_EQ(row["record"]["signals"], 0);
  }
}

TEST(ScanRow, FlipsAreScoredOnCloses) {
  Json candles = flat(40, 100.0);
  RowCase rc(candles);
  // Up at bar 10 (close 100 -> 110 at bar 20), flat at 20, down at 25 (100 -> 100 at 30),
  // up at 30, open to the newest close.
  rc.s.c[20] = 110.0;
  rc.s.c[39] = 95.0;
  rc.s.trends.assign(40, 0);
  for (int i = 10; i < 20; ++i) rc.s.trends[i] = 1;
  for (int i = 25; i < 30; ++i) rc.s.trends[i] = -1;
  for (int i = 30; i < 40; ++i) rc.s.trends[i] = 1;
  const Json row = rc.row();
  // Scored are the up leg, +10, and the down leg, 0: one win in two is 50.0, and 10 / 2 gives 5.0.
  // The flat leg and the open leg, now at -5, stay out.
  EXPECT_EQ(row["record"].dump(), R"({"signals":2,"wins":1,"winRate":50.0,"avgMove":5.0,"bars":40})");
  EXPECT_EQ(row["history"].size(), 4u);
  // History runs from the newest flip back, so entries 0 to 3 are the flips at bars 30, 25, 20 and
  // 10.
  EXPECT_EQ(row["history"][0]["open"], true);
  EXPECT_EQ(row["history"][0]["move"], -5.0);
  EXPECT_EQ(row["history"][1]["move"], 0.0);   // the down leg: 100 to 100, no win
  EXPECT_EQ(row["history"][2]["move"], nullptr);  // the flip to flat
  EXPECT_EQ(row["history"][3]["move"], 10.0);
  EXPECT_EQ(row["history"][3]["bars"], 10);
  EXPECT_EQ(row["dit"], 9);
  EXPECT_EQ(row["signal"]["bars"], 9);
  EXPECT_EQ(row["signal"]["move"], -5.0);
}

TEST(ScanRow, HistoryKeepsTheSixNewestFlips) {
  RowCase rc(walk(40));
  // The trend changes at every third bar from 3 to 39, which makes 13 flips. The six newest are at
  // bars 39, 36, 33, 30, 27 and 24.
  for (std::size_t i = 0; i < 40; ++i) rc.s.trends[i] = (i / 3) % 2 == 0 ? 1 : -1;
  const Json row = rc.row();
  ASSERT_EQ(row["history"].size(), 6u);
  EXPECT_EQ(row["history"][0]["time"], T0 + 39 * STEP);
  EXPECT_EQ(row["history"][5]["time"], T0 + 24 * STEP);
  // The record covers the whole history, not just the six listed: 13 flips less the open one.
  EXPECT_EQ(row["record"]["signals"], 12);
}

TEST(ScanRow, Divergence) {
  struct {
    const char* name;
    double close_then, close_now, rsi_then, rsi_now;
    std::int64_t lookback;
    int want;
  } cases[] = {
      {"lower close, higher RSI", 100, 90, 40, 45, 10, 1},
      {"higher close, lower RSI", 90, 100, 45, 40, 10, -1},
      {"equal closes", 100, 100, 40, 45, 10, 0},
      {"window before the first bar", 100, 90, 40, 45, 50, 0},
  };
  for (const auto& c : cases) {
    RowCase rc(walk(30));
    rc.p.div_lookback = c.lookback;
    // The newest bar is 29, so a lookback of 10 compares with bar 19. A lookback of 50 has no such
    // bar; index 0 then only keeps the writes below in range.
    const std::size_t then = c.lookback <= 29 ? static_cast<std::size_t>(29 - c.lookback) : 0;
    rc.s.c[then] = c.close_then;
    rc.s.c[29] = c.close_now;
    rc.s.rsi[then] = c.rsi_then;
    rc.s.rsi[29] = c.rsi_now;
    EXPECT_EQ(rc.row()["div"], c.want) << c.name;
  }
  RowCase rc(walk(30));
  // Divergence needs an RSI at both ends; a missing one gives 0, whatever the closes do.
  rc.s.rsi[19] = std::nullopt;
  EXPECT_EQ(rc.row()["div"], 0);
}

TEST(ScanRow, RelativeVolumes) {
  RowCase rc(walk(40));
  // An average below 1 separates the two ratios: the row divides by at least 1, so 2.0 / 1.0 is
  // 2.0, while the signal divides by the average itself, 2.0 / 0.5 or 4.0. The flip on bar 39
  // makes both read the same bar.
  rc.s.vol_avg[39] = 0.5;
  rc.s.v[39] = 2.0;
  rc.s.trends.assign(40, 0);
  rc.s.trends[39] = 1;
  Json row = rc.row();
  EXPECT_EQ(row["rvol"], 2.0);
  EXPECT_EQ(row["signal"]["rvol"], 4.0);
  EXPECT_EQ(row["vol"], 1);
  // Without any volume: no spike and no relative volumes.
  Json candles = walk(40);
  for (auto& c : candles) c["volume"] = 0;
  row = engine(candles, params(Json::object()));
  EXPECT_EQ(row["vol"], 0);
  EXPECT_EQ(row["rvol"], nullptr);
  EXPECT_EQ(row["signal"]["rvol"], nullptr);
}

TEST(ScanRow, ZeroClosesGiveZeroChanges) {
  RowCase rc(walk(30));
  // Each zero is the base of the next bar's change. hist covers bars 25 to 29, so the zero at 28
  // shows in entry 4 and in chg, and the zero at 26 in entry 2.
  rc.s.c[28] = 0.0;
  rc.s.c[26] = 0.0;
  const Json row = rc.row();
  EXPECT_EQ(row["chg"], 0.0);
  EXPECT_EQ(row["hist"][2], 0.0);
  EXPECT_EQ(row["hist"][4], 0.0);
  EXPECT_EQ(row["hist"].size(), 5u);
  EXPECT_EQ(row["spark"].size(), 30u);
}

// The parts agree with each other: seven votes up and two down give net 5, and the signal's
// strength, 49.0, is the spark value 15 bars before the last. The one scored leg is the down leg
// from 90.75 to 81.59, a gain of 10.1 percent in its direction.
const char* const GOLDEN =
    R"({"price":85.59220610302494,"chg":1.712617334555615,"rsi":57.12971540308452,"mom":0.8642436452187496,"adx":25.25656442422486,"diPlus":22.506848045869635,"diMinus":12.802048617273805,"ema":84.60719000612173,"trend":1,"prevTrend":1,"strength":45.7)"
    R"(,"sig":{"m":1,"h":1,"r":1,"s":-1,"c":1,"o":-1,"v":1,"f":1,"conf":1},"net":5)"
    R"(,"bull":7.0,"bear":2.0,"vol":0,"div":0,"rvol":0.4751852552810494,"dit":15)"
    R"(,"spark":[71.5,76.0,79.8,80.0,79.0,73.5,53.0,51.6,37.0,43.3,40.6,32.4,30.4,45.8,49.0,59.5,59.4,61.0,61.0,57.9,65.1,67.6,66.5,60.9,40.9,47.3,47.4,24.7,24.1,45.7])"
    R"(,"time":1745971200,"bars":120,"trendFlipAt":1744675200)"
    R"(,"signal":{"time":1744675200,"price":84.9467430771102,"trend":1,"bars":15,"move":0.76,"stop":82.00746710316783,"rvol":0.6672019855463903,"strength":49.0,"pending":0,"forming":false,"logic":"pro"})"
    R"(,"record":{"signals":1,"wins":1,"winRate":100.0,"avgMove":10.1,"bars":120})"
    R"(,"history":[{"time":1744675200,"trend":1,"price":84.9467430771102,"move":0.76,"bars":15,"open":true},{"time":1744416000,"trend":0,"price":81.58714913097651,"move":null,"bars":3,"open":false},{"time":1740182400,"trend":-1,"price":90.74969154615428,"move":10.1,"bars":49,"open":false}])"
    R"(,"hist":[0.691,-0.001,0.394,-0.5,1.713]})";

// A fixed series pins the 27 keys in order, with their kinds.
TEST(ScanRow, GoldenRow) {
  const Json row = engine(walk(120, 21), params(Json::object()));
  EXPECT_EQ(common::dump(row, common::compact_text()), GOLDEN);
}

// A thread's engine calls reuse their buffers: a call's row must not depend on the calls
// before it, a failed one included, nor on the candles' form.
TEST(ScanRow, EngineCallsLeaveNothingBehind) {
  Json bad_volume = walk(50, 3);
  bad_volume[10]["volume"] = "lots";
  // The lengths differ widely, so a value left over from a longer series would show in the row of
  // a shorter one.
  const std::vector<Json> sets = {walk(300, 1), walk(40, 2), walk(120, 5, 20.0), walk(31, 9)};
  for (const char* logic : {"pro", "classic"}) {
    const Json p = params(Json{{"logic", logic}});
    std::vector<std::string> fresh;
    for (const Json& c : sets) {
      const common::CandleTable table = common::candle_table(c);
      const detail::Scan s = scan_of(c, p, true);
      fresh.push_back(detail::scan_row(s, detail::scan_settings(p), true, table, detail::usable_bars(table)).dump());
      EXPECT_EQ(engine(c, p, NewestBar::forming).dump(), fresh.back()) << logic << " " << c.size();
    }
    EXPECT_THROW(engine(bad_volume, p), common::ValueError);
    // Goes through the sets backwards after the failed call, so the lengths now run 31, 120, 40,
    // 300. The unsigned index is tested before it is decremented, which ends the loop after set 0.
    for (std::size_t k = sets.size(); k-- > 0;) {
      EXPECT_EQ(engine(sets[k], p, NewestBar::forming).dump(), fresh[k]) << logic << " " << k;
      EXPECT_EQ(engine(common::candle_table(sets[k]), p, NewestBar::forming).dump(), fresh[k]) << logic << " " << k;
    }
  }
}

}  // namespace
}  // namespace screener
