/*
 * Checks the breakout record and the live status. The statistics tests mostly build Session values
 * by hand, so that each count and mean can be set directly, while the status tests mostly send
 * candles through analyse and read the reply. In both, the last session is the latest one and
 * stays out of the statistics, which is why many lists end with an extra session.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "chart_engines/orb/orb.hpp"
#include "chart_engines/orb/stages.hpp"
#include "chart_engines/orb/test_candles.hpp"

namespace orb {
namespace {

using common::Json;
using namespace test_candles;
using detail::Breakout;
using detail::Num;
using detail::Session;

const std::array<Num, 3> MULTIPLES{Num::of_float(0.5), Num::of_float(1.0), Num::of_float(2.0)};

// A formed session with a range of 100 to 105. The width in percent is set on its own and need not
// match those prices, which lets a test choose the mean it wants.
Session finished(double width_pct = 1.0) {
  Session s;
  s.formed = true;
  s.widthPct = width_pct;
  s.high = Num::of_float(105.0);
  s.low = Num::of_float(100.0);
  s.width = Num::of_float(5.0);
  return s;
}

Session broken(int dir, std::array<bool, 3> hit, bool failed, bool retested, double mfe = 1.0, double close = 0.5) {
  Session s = finished();
  Breakout b;
  b.dir = dir;
  b.hit = hit;
  // stats_of looks only at whether these times are present, so the values 1 and 2 carry no
  // meaning.
  if (failed) b.failedTime = 1;
  if (retested) b.retestTime = 2;
  b.mfeR = mfe;
  b.closeR = close;
  s.breakout = b;
  return s;
}

TEST(Stats, OneSessionCountsNothing) {
  // The only session is also the latest, so nothing is left to count. The multiples are still
  // reported: 0.75 as sent, the other two from the defaults.
  Json r = analyse(around_the_clock(1), utc({{"t1", 0.75}}));
  EXPECT_EQ(r["stats"].dump(),
            R"({"sessions":0,"breakouts":0,"noBreak":0,"long":0,"short":0,"hit":[null,null,null],)"
            R"("falseRate":null,"retestRate":null,"avgMfeR":null,"avgCloseR":null,"avgWidthPct":null,)"
            R"("multiples":[0.75,1.0,2.0]})");
  EXPECT_TRUE(r["status"]["vsAvgWidth"].is_null());
}

TEST(Stats, FormedSessionsWithoutBreakouts) {
  std::vector<Session> sessions{finished(1.0), finished(2.0), finished(0.5)};
  Session unformed = finished(9.0);
  unformed.formed = false;
  sessions.insert(sessions.begin() + 1, unformed);  // counts nowhere
  auto st = detail::stats_of(sessions, MULTIPLES);     // the last one is the latest: not counted
  EXPECT_EQ(st.sessions, 2);
  EXPECT_EQ(st.noBreak, 2);
  EXPECT_EQ(st.breakouts, 0);
  EXPECT_FALSE(st.hit[0] || st.hit[1] || st.hit[2] || st.falseRate || st.retestRate || st.avgMfeR || st.avgCloseR);
  ASSERT_TRUE(st.avgWidthPct);
  // The mean of 1.0 and 2.0. Including the unformed 9.0 or the latest 0.5 would change it.
  EXPECT_EQ(*st.avgWidthPct, 1.5);
}

TEST(Stats, PercentagesTieToEven) {
  // Eight breakouts: target 1 reached once (12.5 -> 12), target 2 three times (37.5 -> 38).
  std::vector<Session> sessions;
  // Gives five longs and three shorts, one hit on target 1, three on target 2, two failures (2 / 8
  // = 25 percent) and four retests (50 percent).
  for (int i = 0; i < 8; ++i) sessions.push_back(broken(i < 5 ? 1 : -1, {i == 0, i < 3, false}, i < 2, i < 4));
  // Takes the place of the latest session, so that all eight breakouts are counted.
  sessions.push_back(finished());
  auto st = detail::stats_of(sessions, MULTIPLES);
  EXPECT_EQ(st.hit[0], 12);
  EXPECT_EQ(st.hit[1], 38);
  EXPECT_EQ(st.hit[2], 0);
  EXPECT_EQ(st.falseRate, 25);
  EXPECT_EQ(st.retestRate, 50);
  EXPECT_EQ(st.longs, 5);
  EXPECT_EQ(st.shorts, 3);

  std::vector<Session> three{broken(1, {true, true, false}, true, true, 1.2, 0.3),
                             broken(-1, {true, false, false}, false, false, 0.4, -0.2),
                             broken(1, {false, false, false}, false, false, 0.1, 0.2), finished()};
  st = detail::stats_of(three, MULTIPLES);
  EXPECT_EQ(st.hit[0], 67);
  EXPECT_EQ(st.hit[1], 33);
  EXPECT_EQ(st.falseRate, 33);  // the failed breakout was also retested: it counts in both
  EXPECT_EQ(st.retestRate, 33);
  // (1.2 + 0.4 + 0.1) / 3 = 0.567, rounded to two decimals.
  EXPECT_EQ(st.avgMfeR, 0.57);
  EXPECT_EQ(st.avgCloseR, 0.1);
}

TEST(Status, ZeroMeanWidthAndZeroStoredWidthGiveNull) {
  std::vector<Session> sessions{finished(0.0), finished(0.0), finished(1.0)};
  auto st = detail::stats_of(sessions, MULTIPLES);
  EXPECT_EQ(st.avgWidthPct, 0.0);
  Session latest = finished(1.0);
  // The position would be (102 - 100) / 0, which is not finite and goes out as null.
  latest.width = Num::of_float(0.0);
  Json status = detail::status_json(latest, 102.0, st);
  EXPECT_TRUE(status["vsAvgWidth"].is_null());
  EXPECT_TRUE(status["positionPct"].is_null());
}

// Day 0's session, then the given bars of day 1 before its session start.
Json status_with(const std::vector<Row>& day0, const std::vector<Row>& day1 = {}) {
  Json candles = Json::array();
  // Ten bars from 08:25 to 09:10 meet the minimum of 10 candles and end before the 09:15 start.
  // Their highs of 150 and lows of 50 would show up at once if they leaked into the range.
  for (int i = 0; i < 10; ++i) candles.push_back(candle(at(0, 8, 25) + i * 300, 150.0, 50.0, 102.0));
  add_day(candles, 0, day0);
  add_day(candles, 1, day1);
  return analyse(candles, utc())["status"];
}

// Three five-minute bars fill the 15-minute range: high 105, low 100, width 5, last close 104.
const std::vector<Row> RANGE = {{9, 15, 105.0, 101.0, 104.0}, {9, 20, 104.0, 100.0, 103.0}, {9, 25, 104.5, 101.0, 104.0}};

std::vector<Row> range_then(std::vector<Row> after) {
  std::vector<Row> rows = RANGE;
  rows.insert(rows.end(), after.begin(), after.end());
  return rows;
}

// The "building" case lacks the third range bar. The "next day" cases add one bar at 08:00, before
// that day's session start, so day 0 is still the latest session while the newest close has moved
// on.
TEST(Status, States) {
  struct {
    const char* name;
    std::vector<Row> day0, day1;
    const char* want;
  } cases[] = {
      {"building", {{9, 15, 105.0, 101.0, 104.0}, {9, 20, 104.0, 100.0, 103.0}}, {}, "building"},
      {"long", range_then({{9, 30, 106.0, 104.0, 105.5}, {9, 35, 107.0, 105.5, 106.0}}), {}, "long"},
      {"short", range_then({{9, 30, 101.0, 99.0, 99.5}}), {}, "short"},
      {"failed, even back beyond the level",
       range_then({{9, 30, 106.0, 104.0, 105.5}, {9, 35, 106.0, 103.0, 104.0}, {9, 40, 110.0, 106.0, 109.0}}), {},
       "failed"},
      {"inside", range_then({{9, 30, 104.0, 101.0, 103.0}}), {}, "inside"},
      {"next day above", range_then({{9, 30, 104.0, 101.0, 103.0}}), {{8, 0, 111.0, 109.0, 110.0}}, "above"},
      {"next day below", range_then({{9, 30, 104.0, 101.0, 103.0}}), {{8, 0, 91.0, 89.0, 90.0}}, "below"},
      {"next day at the high", range_then({{9, 30, 104.0, 101.0, 103.0}}), {{8, 0, 106.0, 104.0, 105.0}}, "inside"},
      {"next day at the low", range_then({{9, 30, 104.0, 101.0, 103.0}}), {{8, 0, 101.0, 99.0, 100.0}}, "inside"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_with(c.day0, c.day1)["state"], c.want) << c.name;
}

TEST(Status, ReadsThePreviousSessionAgainstTheNewestClose) {
  // The width in percent divides by the last range close: 5 / 104 = 4.808. The upper targets add
  // 0.5, 1 and 2 widths to 105, and the lower ones subtract them from 100.
  Json status = status_with(range_then({{9, 30, 104.0, 101.0, 103.0}}), {{8, 0, 111.0, 109.0, 110.0}});
  EXPECT_EQ(status.dump(),
            R"({"state":"above","label":"14 Nov","price":110.0,"high":105.0,"low":100.0,"mid":102.5,)"
            R"("width":5.0,"widthPct":4.808,"formed":true,"toHighPct":-4.545,"toLowPct":9.091,)"
            R"("positionPct":200.0,"breakout":null,)"
            R"("targets":{"up":[107.5,110.0,115.0],"down":[97.5,95.0,90.0]},"vsAvgWidth":null})");
  status = status_with(range_then({{9, 30, 104.0, 101.0, 103.0}}), {{8, 0, 91.0, 89.0, 90.0}});
  // (90 - 100) / 5 * 100: below the range the position turns negative.
  EXPECT_EQ(status["positionPct"], -200.0);
}

TEST(Status, LastCloseOfZeroLeavesTheDistancesNull) {
  Json status = status_with(range_then({{9, 30, 104.0, 101.0, 103.0}}), {{8, 0, 1.0, -1.0, 0.0}});
  EXPECT_EQ(status["price"], 0.0);
  EXPECT_TRUE(status["toHighPct"].is_null());
  EXPECT_TRUE(status["toLowPct"].is_null());
  // (0 - 100) / 5 * 100. This one divides by the width, so it keeps its value when the price is 0.
  EXPECT_EQ(status["positionPct"], -2000.0);
}

TEST(Status, ComparesTheLatestWidthWithTheUsualOne) {
  Json candles = Json::array();
  for (int day = 0; day < 3; ++day) {
    double w = day == 2 ? 3.0 : 2.0;  // the latest range is one and a half times as wide
    for (int i = 0; i < 6; ++i) {
      // The first three bars set the range from 100 to 100 + w. The later bars stay within it and
      // close on the low, which is not a break. The range closes at 100, so w is also the width in
      // percent.
      candles.push_back(candle(at(day, 9, 15) + i * 300, i < 3 ? 100.0 + w : 101.0, 100.0, 100.0));
    }
  }
  Json r = analyse(candles, utc());
  EXPECT_EQ(r["stats"]["avgWidthPct"], 2.0);
  // The latest width of 3 percent against the mean of 2 percent from the two earlier days.
  EXPECT_EQ(r["status"]["vsAvgWidth"], 1.5);
}

}  // namespace
}  // namespace orb
