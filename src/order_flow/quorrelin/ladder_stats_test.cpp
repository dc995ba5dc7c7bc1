/*
 * Runs small charts through the whole ladder analysis and compares the stats, ladder and footprint
 * parts of the reply with hand-worked values. The charts come from the LadderChart fixture:
 * settings and bars go in first, samples are then placed by time and price, and run() gives the
 * reply as JSON. Most tests share a span of 80 to 110 cut into 30 rows, so row numbers can be read
 * straight from prices. Numbers are compared exactly, without a tolerance, so a change in the
 * order of arithmetic can fail a test.
 */
#include <gtest/gtest.h>

#include "order_flow/quorrelin/ladder_fixture.hpp"

namespace quorrelin {
namespace {

using common::Json;
using testing_support::LadderChart;

// Bars start 60 apart from time 0, all with high 110 and low 80. Thirty rows over that span make
// the step 1, so row r runs from 110 - r down to 109 - r, and price 100 falls in row 10.
LadderChart rows30(double close = 95, int bars = 3) {
  LadderChart chart;
  chart.cfg = {{"rows", 30}};
  for (int i = 0; i < bars; ++i) chart.row(i * 60, 95, 110, 80, close);
  return chart;
}

// The stats keys that the split of buy and sell volume decides.
Json split_of(const Json& stats) {
  Json out = Json::object();
  for (const char* k : {"buyPct", "sellPct", "netDelta", "ratio", "bias", "conviction"}) out[k] = stats[k];
  return out;
}

// With no volume buyPct falls back to 0, so conviction is |0 - 50| * 2 = 100, the same as for a
// one-sided tape. A net of 0 counts as bias 1, and ratio is null whenever nothing was sold.
TEST(LadderStats, TheSplitOfBuyersAndSellers) {
  const struct {
    const char* name;
    double buy, sell;
    const char* want;
  } cases[] = {
      {"no volume", 0, 0,
       R"({"buyPct": 0.0, "sellPct": 0.0, "netDelta": 0.0, "ratio": null, "bias": 1, "conviction": 100.0})"},
      {"buys only", 4, 0,
       R"({"buyPct": 100.0, "sellPct": 0.0, "netDelta": 4.0, "ratio": null, "bias": 1, "conviction": 100.0})"},
      {"sells only", 0, 4,
       R"({"buyPct": 0.0, "sellPct": 100.0, "netDelta": -4.0, "ratio": 0.0, "bias": -1, "conviction": 100.0})"},
      {"equal", 2, 2,
       R"({"buyPct": 50.0, "sellPct": 50.0, "netDelta": 0.0, "ratio": 1.0, "bias": 1, "conviction": 0.0})"},
      {"75 against 25", 75, 25,
       R"({"buyPct": 75.0, "sellPct": 25.0, "netDelta": 50.0, "ratio": 3.0, "bias": 1, "conviction": 50.0})"},
  };
  for (const auto& c : cases) {
    LadderChart chart = rows30();
    chart.sample(120, 100, c.buy, 1).sample(121, 90, c.sell, -1);
    EXPECT_EQ(split_of(chart.run()["stats"]), Json::parse(c.want)) << c.name;
  }
}

// The samples carry trade counts but zero volume, so buyers and sellers are still 2 each. With all
// row volumes tied at 0 the chosen rows are the first, whose top is 110.
TEST(LadderStats, WithoutVolumeThePocIsTheTopRowAndUnmarked) {
  LadderChart chart = rows30();
  chart.sample(120, 100, 0, 1, 2.0).sample(121, 90, 0, -1, 1.0).sample(122, 90, 0, -1, 1.0);
  const Json reply = chart.run();
  const Json& stats = reply["stats"];
  EXPECT_EQ(stats["buyers"], 2.0);
  EXPECT_EQ(stats["sellers"], 2.0);
  EXPECT_EQ(stats["pocVol"], 0.0);
  EXPECT_EQ(stats["poc"], 110.0);
  EXPECT_EQ(stats["maxBuy"], 110.0);
  EXPECT_EQ(stats["maxSell"], 110.0);
  for (const Json& r : reply["ladder"]) EXPECT_EQ(r["poc"], false);
}

TEST(LadderStats, TheWholeSummaryAndARecord) {
  LadderChart chart = rows30();
  // Sellers exit after the bullish oldest bar; buyers come back after a bearish one, and
  // sellers enter there too.
  chart.sample(0, 100, 3, 1).sample(60, 99.5, 1, -1).sample(61, 99.2, 1, -1).sample(120, 95, 2, 1, 4.0);
  chart.sample(121, 90, 1.5, -1);
  const Json reply = chart.run();
  // Buys are 3 + 2 = 5 and sells 1 + 1 + 1.5 = 3.5. The largest count, 4, belongs to the buy at
  // 95, while the largest volume, 3, belongs to the buy at 100.
  EXPECT_EQ(reply["stats"], Json::parse(R"({"buyers": 5.0, "sellers": 3.0, "contracts": 8.5, "open": 1.5,
      "buyPct": 58.82352941176471, "sellPct": 41.17647058823529, "netDelta": 1.5, "ratio": 1.4285714285714286,
      "bias": 1, "conviction": 17.64705882352942, "poc": 100.0, "pocVol": 5.0, "maxBuy": 100.0, "maxSell": 100.0,
      "stacked": 0, "maxCount": 4.0, "maxVol": 3.0, "maxOpen": 1.5, "maxDelta": 2.0})"));
  // Row 10 covers prices above 99 up to 100, so it gathers the samples at 100, 99.5 and 99.2: 3
  // bought, 2 sold, delta 1.
  EXPECT_EQ(reply["ladder"][10], Json::parse(R"({"top": 100.0, "bottom": 99.0, "buyCount": 1.0, "buyVol": 3.0,
      "buyOpen": 0.0, "sellCount": 2.0, "sellVol": 2.0, "sellOpen": 0.0, "delta": 1.0, "imbalance": 0,
      "stacked": false, "poc": true, "price": false, "hot": 0.6})"));
  EXPECT_EQ(reply["ladder"][15]["price"], true);
  EXPECT_EQ(reply["ladder"][20]["sellOpen"], 1.5);
}

TEST(LadderStats, RecordsRunFromTheTopAndMarkTheClose) {
  LadderChart eight;
  eight.cfg = {{"rows", 8}};
  for (int i = 0; i < 3; ++i) eight.row(i * 60, 1, 1.7, 0.1, 1);
  eight.sample(0, 1, 1, 1);
  const Json ladder = eight.run()["ladder"];
  ASSERT_EQ(ladder.size(), 8U);
  // This step is not exact in binary, so the expected tops repeat the code's own multiply and
  // subtract; adding up steps could differ in the last bit.
  const double step = (1.7 - 0.1) / 8;
  EXPECT_EQ(ladder[0]["top"], 1.7);
  for (std::size_t i = 0; i < 8; ++i) {
    const double top = 1.7 - static_cast<double>(i) * step;
    EXPECT_EQ(ladder[i]["top"], top) << i;
    EXPECT_EQ(ladder[i]["bottom"], top - step) << i;
  }
  const struct {
    double close;
    std::vector<int> marked;
  } cases[] = {{107, {3}}, {106.5, {3}}, {111, {}}, {80, {}}, {110, {0}}};
  // Only the close changes here; the span stays 80 to 110. A close of 110 sits on the top edge of
  // row 0 and is marked, while 80 sits on the excluded bottom of row 29 and is not.
  for (const auto& c : cases) {
    LadderChart chart = rows30(c.close);
    chart.sample(120, 100, 1, 1);
    std::vector<int> got;
    const Json l = chart.run()["ladder"];
    for (std::size_t i = 0; i < l.size(); ++i) {
      // Collecting the marked rows, instead of checking one, also catches a close marked twice.
      if (l[i]["price"].get<bool>()) got.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(got, c.marked) << c.close;
  }
}

// Buys fill rows 0 to 2 and sells rows 10 to 13, so two runs give 3 + 4 = 7 rows.
TEST(LadderStats, StackedCountsRowsNotRuns) {
  LadderChart chart = rows30();
  for (int r : {0, 1, 2}) chart.sample(120, 109.5 - r, 1, 1);
  for (int r : {10, 11, 12, 13}) chart.sample(120, 109.5 - r, 1, -1);
  EXPECT_EQ(chart.run()["stats"]["stacked"], 7);
}

TEST(LadderFootprint, TheSixNewestBarsAndTheirCells) {
  const struct {
    int bars;
    std::size_t records;
  } counts[] = {{3, 3}, {4, 4}, {5, 5}, {6, 6}, {9, 6}};
  // At nine bars the footprint keeps six: its first time is (9 - 6) * 60 = 180 and its last 480.
  for (const auto& c : counts) {
    LadderChart chart = rows30(95, c.bars);
    for (int i = 0; i < c.bars; ++i) chart.sample(i * 60, 100, 1, 1);
    const Json fp = chart.run()["footprint"];
    ASSERT_EQ(fp.size(), c.records) << c.bars;
    EXPECT_EQ(fp.back()["time"], (c.bars - 1) * 60) << c.bars;
    EXPECT_EQ(fp.front()["time"], (c.bars - static_cast<int>(c.records)) * 60) << c.bars;
  }
}

TEST(LadderFootprint, CellsSumFirstAndRoundOnce) {
  // A cell is row, sell volume, buy volume. Prices outside the span go to the nearest row, and 80
  // belongs to row 29 although a close there marks no row. Two sells of 1.005 make 2.01 only when
  // summed first, since each alone rounds to 1.0. Tiny volumes keep their cell after rounding to
  // 0, but a zero volume makes none.
  const struct {
    const char* name;
    std::vector<std::tuple<double, double, int>> samples;  // price, volume, side
    const char* cells;
  } cases[] = {
      {"buy and sell in row 10", {{100.0, 2.0, 1}, {99.6, 1.25, -1}}, "[[10, 1.25, 2.0]]"},
      {"above the span", {{111.0, 0.5, -1}}, "[[0, 0.5, 0.0]]"},
      {"on the span's low", {{80.0, 3.0, 1}}, "[[29, 0.0, 3.0]]"},
      {"tiny volumes", {{100.0, 0.003, -1}, {100.0, 0.001, 1}}, "[[10, 0.0, 0.0]]"},
      {"side 0 sells", {{100.0, 1.0, 0}}, "[[10, 1.0, 0.0]]"},
      {"two sells of 1.005", {{100.0, 1.005, -1}, {100.0, 1.005, -1}}, "[[10, 2.01, 0.0]]"},
      {"ties to even", {{100.0, 0.125, -1}, {100.0, 0.375, 1}}, "[[10, 0.12, 0.38]]"},
      {"no volume", {{100.0, 0.0, 1}}, "[]"},
      {"rows ascending", {{81.5, 1.0, 1}, {109.0, 1.0, 1}}, "[[1, 0.0, 1.0], [28, 0.0, 1.0]]"},
  };
  for (const auto& c : cases) {
    LadderChart chart = rows30();
    chart.sample(0, 95, 1, 1);
    for (const auto& [price, vol, side] : c.samples) chart.sample(120, price, vol, side);
    const Json fp = chart.run()["footprint"];
    ASSERT_EQ(fp.size(), 3U) << c.name;
    // Samples fall only in the first and last bars, so the middle one shows that a bar without
    // flow keeps its record, with empty cells.
    EXPECT_EQ(fp[1], Json::parse(R"({"time": 60, "open": 95.0, "close": 95.0, "cells": []})")) << c.name;
    EXPECT_EQ(fp[2]["cells"], Json::parse(c.cells)) << c.name;
  }
}

// Bar 0 drops out of the footprint, so its 5 contracts appear in no cell, yet the stats still
// count 5 + 1 = 6.
TEST(LadderFootprint, TheSeventhNewestBarIsNeverShown) {
  LadderChart chart = rows30(95, 7);
  chart.sample(0, 100, 5, 1).sample(60, 100, 1, 1);
  const Json reply = chart.run();
  ASSERT_EQ(reply["footprint"].size(), 6U);
  EXPECT_EQ(reply["footprint"][0]["time"], 60);
  EXPECT_EQ(reply["footprint"][0]["cells"], Json::parse("[[10, 0.0, 1.0]]"));
  EXPECT_EQ(reply["stats"]["contracts"], 6.0);  // the oldest bar is in the lookback all the same
}

}  // namespace
}  // namespace quorrelin
