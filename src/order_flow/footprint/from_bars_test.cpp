/*
 * Checks footprint_from_bars, which turns minute candles into footprint bars holding sold and
 * bought volume per price row. The tests build records with minute and a grid with hourly or a
 * Grid literal, then compare parts of the JSON reply or expect a ValueError with a set sentence.
 * They cover refusals, the limit on cells, the split of a minute's volume over rows and sides, the
 * reply's shape, the automatic row size, and which records and bars count. With an interval of
 * 3600, times 0 to 3599 fall into the first bar.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "order_flow/footprint/footprint.hpp"
#include "testing/sentences.hpp"

namespace footprint {
namespace {

using common::Json;
using testing_support::throws_sentence;

// The record has no "buy" field, so the split into bought and sold volume has to come from the
// prices unless a test adds one.
Json minute(std::int64_t t, double o, double h, double l, double c, double v) {
  return Json{{"time", t}, {"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", v}};
}

// The row is a Json so that tests can also pass null, text or a negative number.
Grid hourly(Json row, double tick = 0.0) {
  return Grid{.interval = 3600, .row = std::move(row), .tick = tick, .limit = 300};
}

// The malformed records fail in different ways: one lacks its volume, one has its high under its
// low, one has a NaN close and two are no records at all, so no minute is left. With limit 1 just
// the bar at 3600 is kept, and its volume is 0, so the older 50 does not help. Prices 1 and 1e8
// over rows of 0.01 lie about 1e10 rows apart, past 2^32, though each minute fills a single row.
TEST(FromBars, SentencesInStepOrder) {
  struct {
    const char* name;
    Json candles;
    Grid grid;
    const char* sentence;
  } cases[] = {
      {"empty list", Json::array(), hourly(1.0), kNoMinuteData},
      {"only malformed", Json::array({Json{{"time", 0}, {"open", 1}, {"high", 2}, {"low", 1}, {"close", 1}},
                                      minute(0, 1, 1, 2, 1, 5), minute(0, 1, 2, 1, NAN, 5), "x", nullptr}),
       hourly(1.0), kNoMinuteData},
      {"newest bar without volume", Json::array({minute(0, 1, 2, 1, 1, 50), minute(3600, 1, 2, 1, 1, 0)}),
       Grid{.interval = 3600, .row = 1.0, .limit = 1}, kNoVolume},
      {"negative volume counts as none", Json::array({minute(0, 1, 2, 1, 1, -5)}), hourly(1.0), kNoVolume},
      {"one minute over 3,000,001 rows", Json::array({minute(0, 0, 3000000, 0, 1, 5)}), hourly(1.0), kRowTooSmall},
      {"a row index past int64", Json::array({minute(0, 1e300, 1e300, 1e300, 1e300, 5)}), hourly(1.0), kRowTooSmall},
      {"rows spanning 2^32", Json::array({minute(0, 1, 1, 1, 1, 5), minute(60, 1e8, 1e8, 1e8, 1e8, 5)}),
       hourly(0.01), kRowTooSmall},
      {"a candles record", Json::object(), hourly(1.0), "The footprint candles must be a list of candle records."},
      {"a text row", Json::array({minute(0, 1, 2, 1, 1, 5)}), hourly("1"),
       "The footprint row size must be a number, or 0 for the automatic size."},
      {"interval 0", Json::array({minute(0, 1, 2, 1, 1, 5)}), Grid{.interval = 0, .row = 1.0},
       "The footprint bar interval must be above 0."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { footprint_from_bars(c.candles, c.grid); }, c.sentence))
        << c.name;
  }
}

// 3000 minutes over rows 0..999 of 0.5: exactly MAX_CELLS entries, merged into 1000 cells.
Json at_max_cells() {
  Json candles = Json::array();
  // The times are one second apart and end at 2999, so all records land in the same hourly bar.
  // The high of 499.5 over 0.5 is row 999, which gives 3000 * 1000 = 3,000,000 entries.
  for (std::int64_t i = 0; i < 3000; ++i) candles.push_back(minute(i, 0, 499.5, 0, 250, 2));
  return candles;
}

TEST(FromBars, ExactlyMaxCellsPassesOneMoreFails) {
  Json candles = at_max_cells();
  const Json reply = footprint_from_bars(candles, hourly(0.5));
  EXPECT_EQ(reply["bars"][0]["levels"].size(), 1000u);
  EXPECT_EQ(reply["bars"][0]["volume"], 6000.0);
  // Time 3000 is still in the first hour and the flat price 1 fills just row 2, so this adds a
  // single entry beyond the limit.
  candles.push_back(minute(3000, 1, 1, 1, 1, 2));
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { footprint_from_bars(candles, hourly(0.5)); }, kRowTooSmall));
}

// The single bar's levels and totals of one minute.
struct Split {
  const char* name;
  Json candle;
  // JSON text of [price, sold, bought] triples, from the lowest row up.
  const char* levels;
  double buy, sell;
};

TEST(FromBars, OneMinuteSpreadAndSplit) {
  // The close is halfway between low and high, so a split by price gives 50 and 50. That sets it
  // apart from a "buy" of 30, which gives 30 and 70; the unusable values 120, -1 and "30" fall
  // back to the even split.
  Json with_buy = minute(0, 100, 101, 100, 100.5, 100);
  auto buy = [&](Json b) {
    Json c = with_buy;
    c["buy"] = std::move(b);
    return c;
  };
  const Split cases[] = {
      {"rows 200 to 202, a third each", minute(0, 100, 101, 100, 101, 90), "[[100.0, 0.0, 30.0], [100.5, 0.0, 30.0], [101.0, 0.0, 30.0]]", 90, 0},
      {"close at the low: all sold", minute(0, 100, 101, 100, 100, 90), "[[100.0, 30.0, 0.0], [100.5, 30.0, 0.0], [101.0, 30.0, 0.0]]", 0, 90},
      {"flat minute: half and half", minute(0, 100.2, 100.2, 100.2, 100.2, 10), "[[100.0, 5.0, 5.0]]", 5, 5},
      {"buy 30 of 100", buy(30), "[[100.0, 23.3333, 10.0], [100.5, 23.3333, 10.0], [101.0, 23.3333, 10.0]]", 30, 70},
      {"buy 120 over the volume", buy(120), "[[100.0, 16.6667, 16.6667], [100.5, 16.6667, 16.6667], [101.0, 16.6667, 16.6667]]", 50, 50},
      {"buy -1", buy(-1), "[[100.0, 16.6667, 16.6667], [100.5, 16.6667, 16.6667], [101.0, 16.6667, 16.6667]]", 50, 50},
      {"buy as text", buy("30"), "[[100.0, 16.6667, 16.6667], [100.5, 16.6667, 16.6667], [101.0, 16.6667, 16.6667]]", 50, 50},
      {"text fields read as numbers", Json{{"time", "0"}, {"open", "100"}, {"high", "101"}, {"low", "100"}, {"close", "101"}, {"volume", "90"}},
       "[[100.0, 0.0, 30.0], [100.5, 0.0, 30.0], [101.0, 0.0, 30.0]]", 90, 0},
  };
  for (const Split& c : cases) {
    const Json reply = footprint_from_bars(Json::array({c.candle}), hourly(0.5));
    const Json& bar = reply["bars"][0];
    EXPECT_EQ(bar["levels"], common::parse(c.levels)) << c.name << " " << common::dump(bar["levels"]);
    EXPECT_EQ(bar["buy"], c.buy) << c.name;
    // Totals are not sums of the rounded levels: for a buy of 30, three times 23.3333 is 69.9999,
    // yet sell must be exactly 70.
    EXPECT_EQ(bar["sell"], c.sell) << c.name;
  }
}

TEST(FromBars, ReplyShapeAndBarPrices) {
  // Two hours; the second hour's minutes arrive first, and two minutes share one time.
  const Json candles = Json::array({minute(3600, 20, 22, 19, 21, 10), minute(3660, 21, 23, 20, 22, 10),
                                    minute(0, 10, 11, 9, 10, 4), minute(60, 10, 12, 10, 11, 4),
                                    minute(60, 11, 11.5, 10.5, 11.5, 4)});
  const Json reply = footprint_from_bars(candles, hourly(1));
  // Comparing vectors pins the order of the keys as well as their names.
  EXPECT_EQ(testing_support::keys_of(reply), (std::vector<std::string>{"bars", "meta"}));
  EXPECT_EQ(reply["meta"], common::parse(R"({"rowSize": 1, "bars": 2})"));
  EXPECT_EQ(testing_support::keys_of(reply["bars"][0]),
            (std::vector<std::string>{"time", "open", "high", "low", "close", "volume", "buy", "sell", "delta",
                                      "poc", "levels"}));
  // The earlier hour comes first in the reply although its records came last in the input.
  const Json& first = reply["bars"][0];
  EXPECT_EQ(first["time"], 0);
  EXPECT_EQ(first["open"], 10.0);
  EXPECT_EQ(first["high"], 12.0);
  EXPECT_EQ(first["low"], 9.0);
  EXPECT_EQ(first["close"], 11.5);  // the later of the two minutes at 60
  // Three minutes of 4 each; the two that share time 60 both count.
  EXPECT_EQ(first["volume"], 12.0);
  EXPECT_EQ(reply["bars"][1]["time"], 3600);
  EXPECT_EQ(reply["bars"][1]["close"], 22.0);
}

TEST(FromBars, AutomaticRowForNullZeroOrNegative) {
  const Json candles = Json::array({minute(0, 100, 101, 100, 101, 90)});
  for (const Json& row : {Json(nullptr), Json(0), Json(-1)}) {
    const Json reply = footprint_from_bars(candles, hourly(row, 0.05));
    EXPECT_EQ(reply["meta"]["rowSize"], Json(0.1)) << row;  // 1 / 14 made nice
  }
  // A positive row is used as given, even below the tick of 0.05. Prices 100 to 101 over 0.01 are
  // rows 10000 to 10100, which makes 101 levels.
  const Json fine = footprint_from_bars(candles, hourly(0.01, 0.05));
  EXPECT_EQ(fine["meta"]["rowSize"], Json(0.01));
  EXPECT_EQ(fine["bars"][0]["levels"].size(), 101u);
}

TEST(FromBars, InfiniteTimeIsSkipped) {
  Json bad = minute(0, 1, 2, 1, 1, 5);
  // Set afterwards because minute takes an integer time, which cannot hold infinity.
  bad["time"] = INFINITY;
  const Json reply = footprint_from_bars(Json::array({bad, minute(120, 1, 2, 1, 2, 5)}), hourly(1.0));
  // Stops here on a wrong count, since the next line reads the first bar. A volume of 10 there
  // would mean the record with the infinite time was counted.
  ASSERT_EQ(reply["bars"].size(), 1u);
  EXPECT_EQ(reply["bars"][0]["volume"], 5.0);
}

TEST(FromBars, OlderVolumeDoesNotCountOutsideTheNewestBars) {
  // One minute in each of three hours; limit 2 leaves out the bar at 0 with its volume of 50.
  const Json candles = Json::array({minute(0, 1, 2, 1, 1, 50), minute(3600, 5, 6, 4, 5, 8), minute(7200, 5, 6, 4, 6, 8)});
  const Json reply = footprint_from_bars(candles, Grid{.interval = 3600, .row = 1, .limit = 2});
  ASSERT_EQ(reply["bars"].size(), 2u);
  EXPECT_EQ(reply["bars"][0]["time"], 3600);
  // The count in meta is that of the bars kept, not of the hours in the input.
  EXPECT_EQ(reply["meta"]["bars"], 2);
}

}  // namespace
}  // namespace footprint
