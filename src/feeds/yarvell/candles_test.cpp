/*
 * Checks how candles_of turns a chart reply into candles, using replies built in memory. Most
 * cases lay rows around one fixed moment, kStamp, and compare bar times as offsets from it.
 * Several then damage the reply by hand, with short lists, nulls or wrong types, because this
 * lenient path must skip or default such values and not throw. The last one fixes the JSON text
 * made from the candles.
 */
#include <gtest/gtest.h>

#include "feeds/yarvell/test_fixtures.hpp"
#include "feeds/yarvell/yarvell.hpp"

namespace yarvell {
namespace {

using fixtures::chart_result;
using fixtures::Row;

// 2024-01-08 00:00 IST, and 03:43:20 IST of that day.
constexpr std::int64_t kMidnight = 1704652200;
// This is 13400 seconds after midnight and 20 seconds past a full minute, so with 60-second bars
// the row starts at kStamp - 20.
constexpr std::int64_t kStamp = kMidnight + 3 * 3600 + 43 * 60 + 20;

// Prices are plain doubles here, so a row with a null price has to be written as a Row directly.
// The time is Json to allow fractions.
Row row(Json t, double o, double h, double l, double c, Json v = nullptr) {
  return Row{t, o, h, l, c, v};
}

TEST(YarvellCandles, EmptyOrMissingParts) {
  EXPECT_TRUE(candles_of(Json::object()).empty());
  EXPECT_TRUE(candles_of(Json{{"timestamp", nullptr}}).empty());
  EXPECT_TRUE(candles_of(Json{{"timestamp", {1, 2}}, {"indicators", nullptr}}).empty());
  EXPECT_TRUE(candles_of(Json{{"timestamp", {1, 2}}, {"indicators", {{"quote", "x"}}}}).empty());
  EXPECT_TRUE(candles_of(Json::array()).empty());
}

// From 03:43:20 the 300-second bar goes back 200 seconds to 03:40:00. The hourly bar starts at
// 03:15, not 03:00, because bars are counted from the session opening. Zero seconds means a daily
// bar, which starts at IST midnight.
TEST(YarvellCandles, GridStartsAtTheOpenOrIstMidnight) {
  const Json result = chart_result({row(kStamp, 10, 11, 9, 10.5)});
  struct {
    std::int64_t seconds;
    std::int64_t want;
  } cases[] = {
      {300, kMidnight + 3 * 3600 + 40 * 60},
      {3600, kMidnight + 3 * 3600 + 15 * 60},
      {60, kMidnight + 3 * 3600 + 43 * 60},
      {0, kMidnight},
  };
  for (const auto& c : cases) {
    auto got = candles_of(result, c.seconds);
    ASSERT_EQ(got.size(), 1u) << c.seconds;
    EXPECT_EQ(got[0].time, c.want) << c.seconds;
  }
  // A fraction of a second is dropped before the grid.
  EXPECT_EQ(candles_of(chart_result({row(kStamp + 0.9, 10, 11, 9, 10)}), 1)[0].time, kStamp);
}

// A null high, a zero open and a negative low each drop their row, leaving the first and the last.
// The last must still be read, so a bad row may not end the walk.
TEST(YarvellCandles, SkipsRowsWithoutAPriceAndReadsOn) {
  const Json result = chart_result({
      row(kStamp, 10, 11, 9, 10, 5),
      Row{kStamp + 60, 10, nullptr, 9, 10, 5},
      row(kStamp + 120, 0, 11, 9, 10, 5),
      row(kStamp + 180, 10, 11, -1, 10, 5),
      row(kStamp + 240, 12, 13, 11, 12, 7),
  });
  auto got = candles_of(result, 60);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].time, kStamp - 20 + 240);
  EXPECT_EQ(got[1].volume, 7.0);
}

// Ten rows with nine closes give nine candles. Rows are a minute apart with 60-second bars, so
// none are folded together and the count shows exactly how many were read.
TEST(YarvellCandles, StopsAtTheShortestPriceList) {
  std::vector<Row> rows;
  for (int i = 0; i < 10; ++i) rows.push_back(row(kStamp + 60 * i, 10, 11, 9, 10, 1));
  Json result = chart_result(rows);
  result["indicators"]["quote"][0]["close"].erase(9);
  EXPECT_EQ(candles_of(result, 60).size(), 9u);
  // A null inside a list is a skipped row, not the end.
  result["indicators"]["quote"][0]["close"][2] = nullptr;
  EXPECT_EQ(candles_of(result, 60).size(), 8u);
}

// The volume list does not limit the row count: two entries for three rows still give three
// candles. A null entry, an entry past the end and a missing list all read as zero.
TEST(YarvellCandles, VolumeIsZeroWhereTheSourceHasNone) {
  Json result = chart_result({row(kStamp, 10, 11, 9, 10, 3), row(kStamp + 60, 10, 11, 9, 10, 4),
                              row(kStamp + 120, 10, 11, 9, 10, 0)});
  result["indicators"]["quote"][0]["volume"] = Json::array({3, nullptr});
  auto shorter = candles_of(result, 60);
  ASSERT_EQ(shorter.size(), 3u);
  EXPECT_EQ(shorter[0].volume, 3.0);
  EXPECT_EQ(shorter[1].volume, 0.0);
  EXPECT_EQ(shorter[2].volume, 0.0);
  result["indicators"]["quote"][0].erase("volume");
  for (const auto& c : candles_of(result, 60)) EXPECT_EQ(c.volume, 0.0);
}

// Both rows fall into the bar starting at 03:40:00. The open stays from the first row, the close
// comes from the second, and high and low widen to cover both.
TEST(YarvellCandles, FoldsTheRepeatedFormingBar) {
  const Json result = chart_result({
      row(kStamp - 200, 10, 12, 9, 11, 100),  // 03:40:00 IST
      row(kStamp, 11, 14, 8, 13, 60),         // 03:43:20 IST, the forming bar repeated
  });
  auto got = candles_of(result, 300);
  ASSERT_EQ(got.size(), 1u);
  const Candle& c = got[0];
  EXPECT_EQ(c.time, kStamp - 200);
  EXPECT_EQ(c.open, 10.0);
  EXPECT_EQ(c.high, 14.0);
  EXPECT_EQ(c.low, 8.0);
  EXPECT_EQ(c.close, 13.0);
  EXPECT_EQ(c.volume, 100.0);  // the larger, not the sum
}

// The second row is ten minutes earlier than the first. Rows are not sorted, so it is dropped and
// the first candle stays unchanged.
TEST(YarvellCandles, DropsARowThatGoesBackInTime) {
  auto got = candles_of(chart_result({row(kStamp + 600, 10, 11, 9, 10), row(kStamp, 20, 21, 19, 20)}), 60);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].close, 10.0);
}

// The given high of 2.5 lies below the given low of 2.7, so the extremes must come from all four
// prices. The double nearest 2.675 is slightly below it, hence 2.67 for the open.
TEST(YarvellCandles, HighAndLowSpanAllFourPricesAndRoundHalfEven) {
  auto got = candles_of(chart_result({row(kStamp, 2.675, 2.5, 2.7, 2.6751)}), 60);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].open, 2.67);
  EXPECT_EQ(got[0].high, 2.7);
  EXPECT_EQ(got[0].low, 2.5);
  EXPECT_EQ(got[0].close, 2.68);
}

// Callers of chart() share one reply, so building candles must not alter it. The two rows fall in
// the same minute, which makes the folding step run as well.
TEST(YarvellCandles, LeavesTheSharedRecordAlone) {
  const Json result = chart_result({row(kStamp, 10, 11, 9, 10), row(kStamp + 10, 10, 12, 9, 11)});
  const Json before = result;
  candles_of(result, 60);
  EXPECT_EQ(result, before);
}

// The text stamp and the one too large for 64 bits lose their rows; the unreadable volume only
// becomes zero, so the third row survives.
TEST(YarvellCandles, OddValuesNeverCrash) {
  Json result = chart_result({row(kStamp, 10, 11, 9, 10, 1), row(kStamp + 60, 10, 11, 9, 10, 1),
                              row(kStamp + 120, 10, 11, 9, 10, 1)});
  result["timestamp"][0] = "soon";
  result["timestamp"][1] = 1e300;
  result["indicators"]["quote"][0]["volume"][2] = "many";
  auto got = candles_of(result, 7);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].volume, 0.0);
  EXPECT_EQ(candles_of(result, -300).size(), 1u);
}

// The keys keep the order in which candle_json sets them. The time is kStamp - 20 as a whole
// number, while prices and volume print as doubles.
TEST(YarvellCandles, JsonKeysInOrder) {
  auto j = candles_json(candles_of(chart_result({row(kStamp, 10, 11, 9, 10, 3)}), 60));
  EXPECT_EQ(j.dump(), "[{\"time\":1704665580,\"open\":10.0,\"high\":11.0,\"low\":9.0,"
                      "\"close\":10.0,\"volume\":3.0}]");
}

}  // namespace
}  // namespace yarvell
