/*
 * Checks how weekly() folds daily candles into one record per week, counted from Monday in IST.
 * The candle() helper builds the input, and the tests cover the folded values, the week
 * boundaries, volumes, single candles and error messages. Several compare dumped JSON, because 10
 * and 10.0 are equal as numbers but print differently, which shows which candle a value came from.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "screener/screener.hpp"

namespace screener {
namespace {

// Monday 30 December 2024, 00:00 IST.
constexpr std::int64_t MONDAY = 1735516800 - 19800;
constexpr std::int64_t DAY = 86400;

Json candle(std::int64_t time, double high, double low, double close, const Json& volume = nullptr) {
  Json c = {{"time", time}, {"open", close}, {"high", high}, {"low", low}, {"close", close}};
  if (!volume.is_null()) c["volume"] = volume;
  return c;
}

TEST(Weekly, FoldsRunsOfOneWeek) {
  Json week = Json::array();
  // The highs run from 10 to 14, the lows from 5 to 1 and the closes from 7 to 11. With day 2's
  // high raised to 20, the week has high 20, low 1.0, close 11.0 and volume 5 * 100 = 500.0, while
  // open and oi stay those of the first day.
  for (int d = 0; d < 5; ++d) week.push_back(candle(MONDAY + d * DAY, 10 + d, 5 - d, 7 + d, 100));
  week[0]["open"] = 6;
  week[0]["oi"] = 42;
  week[2]["high"] = 20;
  EXPECT_EQ(weekly(week).dump(),
            R"([{"time":1735497000,"open":6,"high":20,"low":1.0,"close":11.0,"volume":500.0,"oi":42}])");
}

TEST(Weekly, WeekBoundariesInIst) {
  // MONDAY + 7 * DAY is the next Monday at 00:00 IST, so one second less is still in the old week.
  // In the last case the third candle belongs to the first week again but opens a third record,
  // since weekly() compares a candle only with the week it is folding.
  struct {
    const char* name;
    std::vector<std::int64_t> times;
    std::size_t weeks;
  } cases[] = {
      {"empty", {}, 0},
      {"Sunday 18:30 UTC opens the next week", {MONDAY + 6 * DAY - 1, MONDAY + 7 * DAY}, 2},
      {"a second earlier stays", {MONDAY + 6 * DAY - 2, MONDAY + 7 * DAY - 1}, 1},
      {"ISO week 1 of 2025 spans New Year", {MONDAY, MONDAY + 2 * DAY, MONDAY + 6 * DAY}, 1},
      {"29 December 2024 is the week before", {MONDAY - DAY, MONDAY}, 2},
      {"weekend days join their Monday", {MONDAY, MONDAY + 5 * DAY, MONDAY + 6 * DAY + 3600}, 1},
      {"only neighbours join", {MONDAY, MONDAY + 7 * DAY, MONDAY + DAY}, 3},
  };
  for (const auto& c : cases) {
    Json daily = Json::array();
    for (auto t : c.times) daily.push_back(candle(t, 2, 1, 1.5));
    EXPECT_EQ(weekly(daily).size(), c.weeks) << c.name;
  }
}

TEST(Weekly, Volumes) {
  // Joining candles gives a float sum in which a missing volume counts as 0, "5" as 5 and true as
  // 1. A lone candle is never summed, so its 100 stays an integer and an absent volume stays
  // absent.
  struct {
    std::vector<Json> volumes;  // null: no volume key
    const char* want;           // the week's volume as JSON, or "absent"
  } cases[] = {
      {{100, nullptr, 50}, "150.0"}, {{100, -20}, "80.0"}, {{0, 0}, "0.0"},     {{"5", 2.5}, "7.5"},
      {{100}, "100"},                {{nullptr}, "absent"}, {{true, 1}, "2.0"},
  };
  for (const auto& c : cases) {
    Json daily = Json::array();
    for (std::size_t i = 0; i < c.volumes.size(); ++i) {
      daily.push_back(candle(MONDAY + static_cast<std::int64_t>(i) * DAY, 2, 1, 1.5, c.volumes[i]));
    }
    const Json w = weekly(daily);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].contains("volume") ? w[0]["volume"].dump() : "absent", c.want) << daily.dump();
  }
}

TEST(Weekly, SingleCandleWeekIsAnExactCopyAndTiesKeepTheWeek) {
  // The fractional time and the missing high and low pass because only a second candle in the week
  // makes the fold read the prices.
  const Json lone = Json::parse(R"([{"time": 1735497000.7, "open": 1, "close": 2, "x": [1]}])");
  EXPECT_EQ(weekly(lone), lone);
  const Json tie = Json::array({candle(MONDAY, 10, 5, 7), candle(MONDAY + DAY, 10, 5, 8)});
  Json first = tie;
  // The integers 10 and 5 equal the second day's 10.0 and 5.0, so the dumps show that a tie keeps
  // the earlier value.
  first[0]["high"] = 10;
  first[0]["low"] = 5;
  const Json w = weekly(first);
  EXPECT_EQ(w[0]["high"].dump(), "10");
  EXPECT_EQ(w[0]["low"].dump(), "5");
  EXPECT_EQ(w[0]["close"].dump(), "8.0");
}

TEST(Weekly, BadCandlesAreRefused) {
  // A fold reads high, low, close and volume in that order, so each two-candle row is valid up to
  // the field its message names.
  struct {
    const char* daily;
    const char* want;
  } cases[] = {
      {"{}", "The daily candles must be a list."},
      {"[1]", "Every daily candle must be a record."},
      {R"([{"open": 1}])", "A daily candle has no time."},
      {R"([{"time": "abc"}])", "A daily candle's time is not a whole number of seconds."},
      {R"([{"time": [1]}])", "The daily candle's time must be a number."},
      {R"([{"time": 1e15}])", "The date lies outside the years 1 to 9999."},
      {R"([{"time": 1735497000, "high": 2, "low": 1}, {"time": 1735497000, "low": 1, "close": 1}])",
       "A daily candle has no high."},
      {R"([{"time": 1735497000, "high": 2}, {"time": 1735497000, "high": 2, "low": 1, "close": 1}])",
       "A daily candle has no low."},
      {R"([{"time": 1735497000, "high": 2, "low": 1}, {"time": 1735497000, "high": "x", "low": 1, "close": 1}])",
       "A daily candle's high must be a number."},
      {R"([{"time": 1735497000, "high": 2, "low": 1}, {"time": 1735497000, "high": 2, "low": 1}])",
       "A daily candle has no close."},
      {R"([{"time": 1735497000, "high": 2, "low": 1}, {"time": 1735497000, "high": 2, "low": 1, "close": 1, "volume": "x"}])",
       "A daily candle's volume must be a number."},
  };
  for (const auto& c : cases) {
    try {
      weekly(Json::parse(c.daily));
      ADD_FAILURE() << "no error for " << c.daily;
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), c.want) << c.daily;
    }
  }
}

}  // namespace
}  // namespace screener
