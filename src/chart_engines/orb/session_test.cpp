/*
 * Checks single sessions through the whole analyse call: which bars make the range, when it counts
 * as formed, which bar breaks it and what is measured from there to the end of the day. Most tests
 * put ten quiet bars and a shared three-bar range in front of a few rows of their own, then read
 * the latest session of the reply. The shared range runs from 100 to 105, so one R is 5 points and
 * expected figures can be worked out by hand. Other tests build their own candles for longer bars,
 * flat days, midnight and extreme prices.
 */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "chart_engines/orb/orb.hpp"
#include "chart_engines/orb/test_candles.hpp"
#include "common/errors.hpp"
#include "testing/sentences.hpp"

namespace orb {
namespace {

using common::Json;
using namespace test_candles;

// Ten five-minute bars before a 09:15 session: they belong to neither the range nor after.
Json before_session() {
  // Ten bars meet the minimum chart length on their own, so a test may add just a few rows. They
  // run from 08:25 to 09:10, and their 150 and 50 would show at once in the range if they leaked
  // into it.
  Json candles = Json::array();
  for (int i = 0; i < 10; ++i) candles.push_back(candle(at(0, 8, 25) + i * 300, 150.0, 50.0, 102.0));
  return candles;
}

// The latest session of day 0 (UTC clock, 09:15 start, 15 minutes) after ten quiet bars.
Json session_of(const std::vector<Row>& rows, Json extra = Json::object()) {
  // The quiet bars must come first, since analyse refuses charts whose bars run backwards.
  Json candles = before_session();
  add_day(candles, 0, rows);
  return analyse(candles, utc(std::move(extra)))["sessions"].back();
}

// The high of 105 comes from the first bar and the low of 100 from the second. That makes the
// midpoint 102.5 and the width 5, and the last close of 104 is the base for widthPct.
const std::vector<Row> RANGE = {{9, 15, 105.0, 101.0, 104.0}, {9, 20, 104.0, 100.0, 103.0}, {9, 25, 104.5, 101.0, 104.0}};

std::vector<Row> range_then(std::vector<Row> after) {
  std::vector<Row> rows = RANGE;
  rows.insert(rows.end(), after.begin(), after.end());
  return rows;
}

// The best high gives (112 - 105) / 5 = 1.4 and the worst low (105 - 103.5) / 5 = 0.3. The move of
// 7 points covers the targets at 2.5 and 5 but not the one at 10. The last close gives (107 - 105)
// / 5 = 0.4, and widthPct is 5 / 104 * 100 = 4.808.
TEST(Breakout, WorkedLongBreakout) {
  Json s = session_of(range_then({{9, 30, 104.0, 101.0, 103.0},    // inside
                                  {9, 35, 106.5, 104.0, 106.0},    // breakout; its own low is no retest
                                  {9, 40, 107.0, 104.9, 106.8},    // retest
                                  {9, 45, 112.0, 106.0, 111.0},    // best high
                                  {9, 50, 111.0, 103.5, 104.8},    // false break, worst low
                                  {9, 55, 108.0, 104.5, 107.0}}));  // last close
  Json want_breakout{{"time", at(0, 9, 35)}, {"side", "long"},   {"dir", 1},       {"price", 106.0},
                     {"level", 105.0},       {"bars", 5},        {"mfeR", 1.4},    {"maeR", 0.3},
                     {"hit", {true, true, false}}, {"failedTime", at(0, 9, 50)}, {"retestTime", at(0, 9, 40)},
                     {"closeR", 0.4}};
  // Comparing the written text checks key order and number types as well as values.
  EXPECT_EQ(s["breakout"].dump(), want_breakout.dump());
  Json want_session{{"day", 20041},          {"label", "14 Nov"},       {"high", 105.0},   {"low", 100.0},
                    {"mid", 102.5},          {"width", 5.0},            {"widthPct", 4.808},
                    {"fromTime", at(0, 9, 15)}, {"toTime", at(0, 9, 30)}, {"endTime", at(0, 10, 0)},
                    {"formed", true},        {"bars", 3},               {"breakout", want_breakout},
                    {"targets", {{"up", {107.5, 110.0, 115.0}}, {"down", {97.5, 95.0, 90.0}}}}};
  EXPECT_EQ(s.dump(), want_session.dump());
}

// High, low, width and level keep the integer type of the bars. Mid and price are floats by
// nature, and a float multiple makes a float target, so 105 + 1.0 * 5 is written 110.0.
TEST(Breakout, IntegerPricesStayIntegers) {
  Json candles = before_session();
  for (int i = 0; i < 3; ++i) candles.push_back(candle(at(0, 9, 15) + i * 300, 105 - i, 100 + i, 104));
  candles.push_back(candle(at(0, 9, 30), 107, 104, 106));
  Json s = analyse(candles, utc())["sessions"].back();
  EXPECT_EQ(s["high"].dump(), "105");
  EXPECT_EQ(s["low"].dump(), "100");
  EXPECT_EQ(s["width"].dump(), "5");
  EXPECT_EQ(s["mid"].dump(), "102.5");
  EXPECT_EQ(s["widthPct"].dump(), "4.808");
  EXPECT_EQ(s["targets"].dump(), R"({"up":[107.5,110.0,115.0],"down":[97.5,95.0,90.0]})");
  EXPECT_EQ(s["breakout"]["level"].dump(), "105");
  EXPECT_EQ(s["breakout"]["price"].dump(), "106.0");
  // The top bound of a multiple is the integer 20, so integer targets stay integers too.
  s = analyse(candles, utc({{"t3", 50}}))["sessions"].back();
  // The setting 50 is clamped to 20, and 105 + 20 * 5 = 205 without a decimal point.
  EXPECT_EQ(s["targets"]["up"][2].dump(), "205");
}

// The range spans the bars that are present: fromTime is the start of the first and toTime the end
// of the last. With data from 09:20 it starts at 09:20, and when the 09:25 bar is missing it ends
// at 09:25, though the range is still formed by the 09:30 bar.
TEST(Range, WindowAndFallback) {
  struct {
    const char* name;
    std::vector<Row> rows;
    int bars;
    std::int64_t from, to;
    bool formed;
    Json breakout_time;
  } cases[] = {
      {"5m from the start; the bar at the range end is the first candidate",
       range_then({{9, 30, 106.0, 104.0, 105.5}}), 3, at(0, 9, 15), at(0, 9, 30), true, at(0, 9, 30)},
      {"5m data that begins at 09:20",
       {{9, 20, 104.0, 100.0, 103.0}, {9, 25, 105.0, 101.0, 104.0}, {9, 30, 104.0, 101.0, 103.0}},
       2, at(0, 9, 20), at(0, 9, 30), true, nullptr},
      {"only 09:15 and 09:20 loaded: still building",
       {{9, 15, 105.0, 101.0, 104.0}, {9, 20, 104.0, 100.0, 103.0}}, 2, at(0, 9, 15), at(0, 9, 25), false, nullptr},
      {"a flat range bar inside a range that moves",
       {{9, 15, 101.0, 101.0, 101.0}, {9, 20, 104.0, 100.0, 103.0}, {9, 30, 99.0, 98.0, 98.5}},
       2, at(0, 9, 15), at(0, 9, 25), true, at(0, 9, 30)},
  };
  for (const auto& c : cases) {
    Json s = session_of(c.rows);
    EXPECT_EQ(s["bars"], c.bars) << c.name;
    EXPECT_EQ(s["fromTime"], c.from) << c.name;
    EXPECT_EQ(s["toTime"], c.to) << c.name;
    EXPECT_EQ(s["formed"], c.formed) << c.name;
    // Null stands for a session without a breakout, so one column covers both outcomes.
    EXPECT_EQ(s["breakout"].is_null() ? Json(nullptr) : s["breakout"]["time"], c.breakout_time) << c.name;
  }
  // While the range is building, its last bar is also the last bar of the day, so both times
  // agree.
  Json building = session_of({{9, 15, 105.0, 101.0, 104.0}, {9, 20, 104.0, 100.0, 103.0}});
  EXPECT_EQ(building["endTime"], building["toTime"]);
}

// The bars at 09:15 and 09:25 both start before 09:30. The second one lasts until 09:35, and
// toTime follows the bar and not the clock setting.
TEST(Range, TenMinuteBarsRunPastTheNominalEnd) {
  Json candles = Json::array();
  for (int i = 0; i < 12; ++i) candles.push_back(candle(at(0, 9, 15) + i * 600, 101.0 + i % 3, 99.0, 100.0));
  Json s = analyse(candles, utc())["sessions"][0];
  EXPECT_EQ(s["bars"], 2);
  EXPECT_EQ(s["toTime"], at(0, 9, 35));
}

// No hour bar starts between 09:15 and 09:30, so the 10:00 bar stands for the range. The 09:00 bar
// covers the session start but begins before it, and its high of 500 would show if it were used.
// The chart has exactly the ten bars it needs.
TEST(Range, HourBarsFallBackToTheFirstBarAfterTheStart) {
  Json candles = Json::array();
  candles.push_back(candle(at(0, 9, 0), 500.0, 1.0, 100.0));   // before the start: no part
  candles.push_back(candle(at(0, 10, 0), 105.0, 100.0, 104.0));
  candles.push_back(candle(at(0, 11, 0), 110.0, 104.0, 108.0));  // first candidate
  for (int h = 12; h < 19; ++h) candles.push_back(candle(at(0, h, 0), 104.0, 101.0, 102.0));
  Json s = analyse(candles, utc())["sessions"][0];
  EXPECT_EQ(s["bars"], 1);
  EXPECT_EQ(s["fromTime"], at(0, 10, 0));
  EXPECT_EQ(s["high"], 105.0);
  EXPECT_EQ(s["formed"], true);
  EXPECT_EQ(s["breakout"]["time"], at(0, 11, 0));
}

// 23:00 plus 120 minutes ends at minute 1500, while a local minute goes no higher than 1439. No
// bar of the day can reach the end, so the twelve bars from 23:00 stay a range under construction.
TEST(Range, EndPastMidnightNeverForms) {
  Json candles = Json::array();
  for (int i = 0; i < 24; ++i) candles.push_back(candle(at(0, 22, 0) + i * 300, 101.0 + i % 3, 99.0, 100.0));
  Json r = analyse(candles, utc({{"sessionStart", "23:00"}, {"rangeMinutes", 120}}));
  Json s = r["sessions"][0];
  EXPECT_EQ(s["bars"], 12);
  EXPECT_EQ(s["formed"], false);
  EXPECT_TRUE(s["breakout"].is_null());
  EXPECT_EQ(r["status"]["state"], "building");
}

// A day whose range has no width gives no session, and the other days are kept. When no day is
// left, the call is refused with the same sentence as for a missing start time.
TEST(Range, FlatDaysAreLeftOut) {
  Json candles = Json::array();
  for (int i = 0; i < 12; ++i) candles.push_back(candle(at(0, 9, 15) + i * 300, 100.0, 100.0, 100.0));
  for (int i = 0; i < 12; ++i) candles.push_back(candle(at(1, 9, 15) + i * 300, 101.0 + i % 3, 99.0, 100.0));
  Json r = analyse(candles, utc());
  ASSERT_EQ(r["sessions"].size(), 1u);
  EXPECT_EQ(r["sessions"][0]["day"], 20042);
  // Removes the moving second day, so that a flat one can take its place.
  candles.erase(candles.begin() + 12, candles.end());
  for (int i = 0; i < 12; ++i) candles.push_back(candle(at(1, 9, 15) + i * 300, 100.0, 100.0, 100.0));
  // Every day flat: no session.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { analyse(candles, utc()); },
      "No 09:15 session on this chart. Try another session time or time zone."));
}

// An edge must be passed, not just reached, in both modes: 105 is no break and 105.01 is one. The
// last row closes above the range after a short break, and the session still reports the short.
TEST(Breakout, SearchRules) {
  struct {
    const char* name;
    std::vector<Row> after;
    const char* mode;
    Json time;
    Json side;
  } cases[] = {
      {"wick that only reaches the high", {{9, 30, 105.0, 101.0, 104.0}}, "wick", nullptr, nullptr},
      {"wick any amount above the high", {{9, 30, 105.0, 101.0, 104.0}, {9, 35, 105.01, 101.0, 104.0}}, "wick",
       at(0, 9, 35), "long"},
      {"close rule: wick pierces, close inside", {{9, 30, 106.0, 99.0, 104.0}}, "close", nullptr, nullptr},
      {"close rule: close exactly at the high", {{9, 30, 106.0, 101.0, 105.0}}, "close", nullptr, nullptr},
      {"close below the low", {{9, 30, 101.0, 99.0, 99.5}}, "close", at(0, 9, 30), "short"},
      {"outside bar closing at the midpoint", {{9, 30, 106.0, 99.0, 102.5}}, "wick", at(0, 9, 30), "long"},
      {"outside bar closing below the midpoint", {{9, 30, 106.0, 99.0, 102.4}}, "wick", at(0, 9, 30), "short"},
      {"only the first break is followed", {{9, 30, 101.0, 99.0, 99.5}, {9, 35, 110.0, 104.0, 109.0}}, "close",
       at(0, 9, 30), "short"},
  };
  for (const auto& c : cases) {
    // These rows have up to two bars after the range, and the mode is the one setting that changes
    // between them.
    Json b = session_of(range_then(c.after), {{"breakout", c.mode}})["breakout"];
    EXPECT_EQ(b.is_null() ? Json(nullptr) : b["time"], c.time) << c.name;
    EXPECT_EQ(b.is_null() ? Json(nullptr) : b["side"], c.side) << c.name;
  }
}

// Each row alters one rule around the level at 105. A close on the level is a retest but no false
// break. Lows that stay at least 0.2 above it give a maeR of -0.2 / 5 = -0.04. Reaching a target
// counts at exact equality, as with 2.5 points for 0.5 R, and also after a false break.
TEST(Breakout, TargetsExcursionsFalseBreaksAndRetests) {
  struct {
    const char* name;
    std::vector<Row> after;
    Json cfg;
    Json want;  // the keys of the breakout record to check
  } cases[] = {
      {"breakout on the last bar", {{9, 30, 106.0, 104.0, 105.5}}, Json::object(),
       {{"bars", 1}, {"mfeR", 0.2}, {"maeR", 0.2}, {"failedTime", nullptr}, {"retestTime", nullptr}, {"closeR", 0.1}}},
      {"close exactly at the level: a retest, no false break",
       {{9, 30, 106.0, 105.5, 106.0}, {9, 35, 105.5, 105.0, 105.0}}, Json::object(),
       {{"failedTime", nullptr}, {"retestTime", at(0, 9, 35)}}},
      {"every low above the high", {{9, 30, 106.0, 105.5, 106.0}, {9, 35, 107.0, 105.2, 106.5}}, Json::object(),
       {{"retestTime", nullptr}, {"maeR", -0.04}, {"mfeR", 0.4}}},
      {"best exactly at a multiple", {{9, 30, 107.5, 105.5, 106.0}}, Json::object(),
       {{"mfeR", 0.5}, {"hit", {true, false, false}}}},
      {"multiples out of order", {{9, 30, 110.0, 105.5, 106.0}}, {{"t1", 3.0}, {"t2", 1.0}},
       {{"hit", {false, true, false}}}},
      {"a target reached after the false break counts",
       {{9, 30, 106.0, 104.5, 106.0}, {9, 35, 106.0, 104.0, 104.5}, {9, 40, 116.0, 104.0, 115.0}}, Json::object(),
       {{"failedTime", at(0, 9, 35)}, {"retestTime", at(0, 9, 35)}, {"mfeR", 2.2}, {"hit", {true, true, true}}}},
      {"short mirror",
       {{9, 30, 100.5, 98.0, 99.0}, {9, 35, 100.2, 97.0, 99.5}, {9, 40, 99.0, 90.0, 91.0}, {9, 45, 101.0, 99.0, 100.5}},
       Json::object(),
       {{"side", "short"}, {"dir", -1}, {"level", 100.0}, {"bars", 4}, {"mfeR", 2.0}, {"maeR", 0.2},
        {"hit", {true, true, true}}, {"failedTime", at(0, 9, 45)}, {"retestTime", at(0, 9, 35)}, {"closeR", -0.1}}},
  };
  // Targets are judged one by one, so with multiples 3, 1 and 2 a move of 5 points hits just the
  // second. In the short row the low of 90 gives (100 - 90) / 5 = 2.0, and the close at 100.5
  // gives a closeR of -0.1.
  for (const auto& c : cases) {
    Json b = session_of(range_then(c.after), c.cfg)["breakout"];
    // Stops here when there is no breakout, since the loop below reads its keys.
    ASSERT_TRUE(b.is_object()) << c.name;
    for (auto& [key, want] : c.want.items()) EXPECT_EQ(b[key].dump(), want.dump()) << c.name << ": " << key;
  }
}

// The percentage would divide by the last range close, which is 0 here. Only that figure is lost,
// and the width of 2 is still reported.
TEST(Breakout, LastRangeCloseOfZeroLeavesWidthPctNull) {
  Json s = session_of({{9, 15, 1.0, -1.0, 0.0}, {9, 20, 0.5, -0.5, 0.0}, {9, 30, 0.5, -0.5, 0.0}});
  EXPECT_TRUE(s["widthPct"].is_null());
  EXPECT_EQ(s["width"], 2.0);
}

// The first width is 2e308, past the largest double, so it becomes infinite. The best move stays
// finite and gives 0 when divided by it, but the worst move overflows too, and infinity over
// infinity has no value, hence null for maeR.
TEST(Breakout, ExtremePricesNeverBreakTheCall) {
  Json candles = before_session();
  candles.push_back(candle(at(0, 9, 15), 1e308, -1e308, 0.0));
  candles.push_back(candle(at(0, 9, 30), 1.7e308, -1e308, 1.5e308));
  Json s = analyse(candles, utc())["sessions"].back();
  EXPECT_TRUE(s["width"].is_null());  // the width overflows: no value to send
  EXPECT_TRUE(s["breakout"]["maeR"].is_null());
  EXPECT_EQ(s["breakout"]["mfeR"], 0.0);

  candles = before_session();
  // Both edges fit 64 bits but their difference does not, so the width moves to floating point
  // while the high stays exact. The sum of the edges is 0, so mid is 0.0. The clamped integer
  // multiple 20 then meets a float width.
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  candles.push_back(candle(at(0, 9, 15), big, -big, 0));
  candles.push_back(candle(at(0, 9, 30), big, -big, big));
  s = analyse(candles, utc({{"t1", 50}}))["sessions"].back();
  EXPECT_EQ(s["high"], big);
  EXPECT_TRUE(s["width"].is_number_float());  // past 64 bits the width is a float
  EXPECT_EQ(s["mid"], 0.0);
}

}  // namespace
}  // namespace orb
