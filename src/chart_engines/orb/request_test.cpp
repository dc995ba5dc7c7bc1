/*
 * Checks how a chart request is read: clock times, day names, the cut into local days, accepted
 * candles, the bar step and the settings. The first tests call the detail stages directly, while
 * the later ones run analyse on built candles and compare its reply or the sentence of its
 * refusal. Sentences are compared whole, so a refusal for another reason does not pass. The order
 * of the checks is fixed too, with candle refusals coming before settings refusals.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "chart_engines/orb/orb.hpp"
#include "chart_engines/orb/stages.hpp"
#include "chart_engines/orb/test_candles.hpp"
#include "common/errors.hpp"
#include "testing/sentences.hpp"

namespace orb {
namespace {

using common::Json;
using namespace test_candles;

// An accepted call yields "no refusal", which matches no expected sentence, so the comparison
// fails with readable text. Exceptions other than ValueError pass through and fail the test.
std::string refusal(const Json& candles, const Json& cfg) {
  try {
    analyse(candles, cfg);
  } catch (const common::ValueError& e) {
    return e.what();
  }
  return "no refusal";
}

const char* const SHORT = "Open Range needs at least 10 candles.";
const char* const INTRADAY = "Open Range works on intraday charts (1m to 4h), not on daily or bigger ones.";

// The default 7 is the time of no valid row, so a 7 means the text was refused. A number reads as
// hours and minutes, not as a decimal hour: 9.3 is 9:03, or 543. Minutes past 59 carry over, so
// 9:75 gives 540 + 75 = 615, but hour 24 is refused.
TEST(Minutes, ReadsClockTimes) {
  struct {
    Json text;
    std::int64_t want;
  } cases[] = {
      {"09:15", 555}, {"9:15", 555}, {"9.15", 555}, {"09:15:30", 555}, {9.15, 555}, {9.3, 543},
      {9.0, 540},     {"9:75", 615}, {" +9 : 15 ", 555}, {"0:0", 0}, {"23:59", 1439},
      {"930", 7},     {930, 7},      {9, 7},       {"24:00", 7},    {"-1:00", 7}, {"9:", 7},
      {nullptr, 7},   {true, 7},     {"9:1e1", 7}, {"99999999999999999:1", 7}, {"- 9:15", 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::_minutes(c.text, 7), c.want) << c.text.dump();
  }
}

// Days count from 1 January 1970. Day 59 is 1 March because 1970 has no leap day, while 19782
// falls on the leap day of 2024. The last two rows reach the years 0 and 9999.
TEST(DayName, WritesDayAndEnglishMonth) {
  struct {
    std::int64_t day;
    const char* want;
  } cases[] = {{0, "01 Jan"}, {31, "01 Feb"}, {59, "01 Mar"}, {-1, "31 Dec"}, {19782, "29 Feb"},
               {20041, "14 Nov"}, {-719468, "01 Mar"}, {2932896, "31 Dec"}};
  for (const auto& c : cases) EXPECT_EQ(detail::_day_name(c.day), c.want) << c.day;
}

// Prices stay 0 and time_value stays null, so these bars suit only stages that work from time
// alone.
std::vector<detail::Bar> bars_at(const std::vector<std::int64_t>& times) {
  std::vector<detail::Bar> bars(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) bars[i].time = times[i];
  return bars;
}

TEST(SessionDays, CutAtLocalMidnight) {
  // 18:29 UTC is still 14 Nov at +05:30; 18:30 opens 15 Nov.
  auto days = detail::_session_days(bars_at({at(0, 18, 0), at(0, 18, 29), at(0, 18, 30), at(0, 18, 45)}), 330);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].day, 20041);
  // The group is half open, so last minus first is its number of bars.
  EXPECT_EQ(days[0].last - days[0].first, 2u);
  EXPECT_EQ(days[1].day, 20042);
  EXPECT_EQ(detail::_day_name(days[1].day), "15 Nov");
}

// Groups are runs of neighbouring bars, not a collection by date. The third bar goes back to the
// first day but still opens its own group, so a day number can occur twice.
TEST(SessionDays, OutOfOrderBarsOpenNewGroups) {
  auto days = detail::_session_days(bars_at({at(0, 10, 0), at(1, 10, 0), at(0, 11, 0)}), 0);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].day, days[2].day);
}

// Plain integer division would cut toward zero and put second -1 into day 0. Flooring gives -1 /
// 86400 = day -1 and -86401 / 86400 = day -2.
TEST(SessionDays, NegativeTimesFloorToEarlierDays) {
  auto days = detail::_session_days(bars_at({-86401, -1, 0}), 0);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].day, -2);
  EXPECT_EQ(days[1].day, -1);
  EXPECT_EQ(days[2].day, 0);
  EXPECT_EQ(detail::local_minute(-60, 0), 1439);
  // 03:45 UTC is minute 225, and 225 + 330 = 555, which is 09:15 local time.
  EXPECT_EQ(detail::local_minute(at(0, 3, 45), 330), 555);
}

TEST(Candles, BadEntriesAreSkippedAndCountNowhere) {
  Json candles = around_the_clock(1);
  candles.erase(candles.begin() + 9, candles.end());  // nine good bars
  // With nine good bars, a single one of these entries being counted would reach the minimum of
  // ten and change the refusal.
  Json bad = Json::array({
      Json::array({1, 2, 3}), "bar", nullptr, 5,
      Json{{"time", at(0, 1, 0)}, {"open", 1}, {"high", 2}, {"low", 1}},
      Json{{"time", at(0, 1, 0)}, {"open", 1}, {"high", "2"}, {"low", 1}, {"close", 1}},
      Json{{"time", at(0, 1, 0)}, {"open", 1}, {"high", NAN}, {"low", 1}, {"close", 1}},
      Json{{"time", at(0, 1, 0)}, {"open", 1}, {"high", INFINITY}, {"low", 1}, {"close", 1}},
      Json{{"time", "1731542400"}, {"open", 1}, {"high", 2}, {"low", 1}, {"close", 1}},
      Json{{"open", 1}, {"high", 2}, {"low", 1}, {"close", 1}},
  });
  for (const auto& b : bad) candles.push_back(b);
  EXPECT_EQ(refusal(candles, utc()), SHORT);
  EXPECT_EQ(refusal(Json::object(), utc()), SHORT);
  EXPECT_EQ(refusal(nullptr, utc()), SHORT);

  Json twelve = around_the_clock(1);
  twelve.erase(twelve.begin() + 12, twelve.end());
  // Twelve entries less three without a close leave nine usable bars, one too few.
  for (int i = 0; i < 3; ++i) twelve[i]["close"] = nullptr;
  EXPECT_EQ(refusal(twelve, utc()), SHORT);
}

// The cap drops the oldest 10112 bars. A NaN time among the kept bars would be refused, so getting
// a reply shows that the cut comes before the times are checked.
TEST(Candles, OnlyTheLast40000AreUsed) {
  Json candles = around_the_clock(174);  // 50112 bars
  candles[0]["time"] = NAN;              // beyond the cap, so never read
  Json r = analyse(candles, utc());
  EXPECT_EQ(r["bars"], 40000);
  EXPECT_EQ(r["step"], 300);
}

// Eleven bars give five gaps of 60 and five of 300. Index 5 of the ten sorted gaps is 300, where
// the lower middle would be 60.
TEST(Step, IsTheUpperMiddleOfTheSortedDifferences) {
  Json candles = Json::array();
  std::int64_t t = at(0, 9, 15);
  for (int i = 0; i < 11; ++i) {
    candles.push_back(candle(t, 101 + i % 3, 99, 100));
    t += i < 5 ? 60 : 300;
  }
  EXPECT_EQ(analyse(candles, utc())["step"], 300);
}

// Steps of a full day, of zero and below zero share one refusal. Newest-first bars have gaps of
// -300, so they land there too, while 12 hours still passes.
TEST(Step, RefusesDailyChartsAndBarsOutOfOrder) {
  auto chart = [](std::int64_t gap, bool newest_first) {
    Json candles = Json::array();
    for (int i = 0; i < 12; ++i) {
      std::int64_t k = newest_first ? 11 - i : i;
      candles.push_back(candle(at(0, 9, 0) + k * gap, 101 + i % 3, 99, 100));
    }
    return candles;
  };
  EXPECT_EQ(refusal(chart(86400, false), utc()), INTRADAY);
  EXPECT_EQ(refusal(chart(0, false), utc()), INTRADAY);
  EXPECT_EQ(refusal(chart(300, true), utc()), INTRADAY);
  EXPECT_EQ(analyse(chart(4 * 3600, false), utc())["step"], 4 * 3600);
  EXPECT_EQ(analyse(chart(12 * 3600, false), utc())["step"], 12 * 3600);
}

// Two overnight gaps of 80700 seconds stand among 57 gaps of 300, so the middle one stays 300
// where a mean would grow.
TEST(Step, OvernightGapsDoNotMoveIt) {
  Json candles = Json::array();
  for (int day = 0; day < 3; ++day) {
    for (int i = 0; i < 20; ++i) candles.push_back(candle(at(day, 9, 15) + i * 300, 101 + i % 3, 99, 100));
  }
  EXPECT_EQ(analyse(candles, utc())["step"], 300);
}

TEST(Time, UnusableTimesGetASentence) {
  const char* const want = "Open Range needs every candle time to be a finite number of seconds.";
  // These are numbers, so the candle is not skipped as one with a text time is. The last two are
  // finite but do not fit a signed 64-bit second count.
  for (Json bad : {Json(NAN), Json(INFINITY), Json(-INFINITY), Json(1e300), Json(18446744073709551615ULL)}) {
    Json candles = around_the_clock(1);
    candles[100]["time"] = bad;
    EXPECT_EQ(refusal(candles, utc()), want) << bad.dump();
  }
  // Fractions of a second are cut toward zero.
  Json candles = around_the_clock(1);
  // Rounding would move each time up one second, so an exact 09:15 shows the cut.
  for (auto& c : candles) c["time"] = c["time"].get<double>() + 0.9;
  EXPECT_EQ(analyse(candles, utc())["sessions"][0]["fromTime"], at(0, 9, 15));
}

// Null does not stand for an empty record: an empty object takes the defaults, null is refused.
TEST(Settings, MustBeARecord) {
  for (Json cfg : {Json(nullptr), Json::array(), Json(5)}) {
    EXPECT_EQ(refusal(around_the_clock(1), cfg), "Open Range settings must be a record.") << cfg.dump();
  }
  // The candle refusals come first.
  EXPECT_EQ(refusal(Json::array(), nullptr), SHORT);
}

// Whole-number settings are cut toward zero, so -330.9 gives -330, and then clamped. Unreadable
// values take the default instead of a bound. The mode ignores case but not a trailing space.
TEST(Settings, ReadClampedAndEchoed) {
  struct {
    const char* key;
    Json value;
    Json want;
  } cases[] = {
      {"tzMinutes", "330", 330},       {"tzMinutes", 330.9, 330},    {"tzMinutes", -330.9, -330},
      {"tzMinutes", 1000, 840},        {"tzMinutes", -1000, -720},   {"tzMinutes", "abc", 330},
      {"tzMinutes", nullptr, 330},     {"tzMinutes", NAN, 330},      {"days", 0, 1},
      {"days", 500, 120},              {"days", 2.7, 2},             {"t1", 0.05, 0.1},
      {"t1", 25, 20},                  {"t1", 0.125, 0.12},          {"t1", "1.5", 1.5},
      {"t2", nullptr, 1.0},            {"breakout", "WICK", "wick"}, {"breakout", "wick ", "close"},
      {"breakout", "high", "close"},   {"breakout", 1, "close"},     {"breakout", nullptr, "close"},
      {"sessionStart", "9:75", "10:15"}, {"sessionStart", "bad", "09:15"}, {"sessionStart", 9.3, "09:03"},
      {"rangeMinutes", 0, 1},          {"rangeMinutes", 999, 720},   {"rangeMinutes", 30.5, 30},
  };
  Json candles = around_the_clock(2);
  for (const auto& c : cases) {
    Json cfg = Json::object();
    cfg[c.key] = c.value;
    Json echo = analyse(candles, cfg)["settings"];
    std::string row = std::string(c.key) + "=" + c.value.dump();
    // Comparing the written text also checks the number type, since 20 and 20.0 are written
    // differently.
    EXPECT_EQ(echo[c.key].dump(), c.want.dump()) << row;
  }
}

TEST(Settings, EchoKeysInOrder) {
  Json echo = analyse(around_the_clock(2), Json::object())["settings"];
  EXPECT_EQ(echo.dump(),
            R"({"tzMinutes":330,"sessionStart":"09:15","rangeMinutes":15,"breakout":"close","days":10,)"
            R"("t1":0.5,"t2":1.0,"t3":2.0})");
}

TEST(Reply, KeysInOrderAndDaysLimitOnlyTheListing) {
  Json r = analyse(around_the_clock(30), utc({{"days", 10}}));
  const std::vector<std::string> keys = testing_support::keys_of(r);
  EXPECT_EQ(keys, (std::vector<std::string>{"sessions", "status", "stats", "bars", "step", "settings"}));
  ASSERT_EQ(r["sessions"].size(), 10u);
  // The newest of the 30 days comes last in the listing.
  EXPECT_EQ(r["sessions"][9]["day"], 20041 + 29);
  EXPECT_EQ(r["stats"]["sessions"], 29);  // every earlier formed session, listed or not
}

TEST(Reply, NoSessionNamesTheStart) {
  Json candles = Json::array();
  // The 97th bar starts at 96 * 5 = 480 minutes, or 08:00, so no bar reaches even the 08:05 start.
  // The sentence shows that start padded to two digits.
  for (int i = 0; i < 97; ++i) candles.push_back(candle(at(0, 0, 0) + i * 300, 101 + i % 3, 99, 100));
  EXPECT_EQ(refusal(candles, utc()), "No 09:15 session on this chart. Try another session time or time zone.");
  EXPECT_EQ(refusal(candles, utc({{"sessionStart", "8:05"}})),
            "No 08:05 session on this chart. Try another session time or time zone.");
}

}  // namespace
}  // namespace orb
