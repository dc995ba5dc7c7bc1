/*
 * Checks how samples turn into per-bar flow: which bar a sample joins, what each bar sums, its
 * VWAP, its flow categories and the ladder's window. Charts are built with LadderChart. Results
 * that the reply shows are read from the reply; the VWAP, the categories and the first window bar
 * come straight from bar_flow through a helper. Expected values are mostly exact doubles, so a
 * change in how or in what order sums are formed can fail a test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/candles/candle_table.hpp"
#include "order_flow/quorrelin/ladder.hpp"
#include "order_flow/quorrelin/ladder_fixture.hpp"

namespace quorrelin {
namespace {

using common::Json;
using testing_support::LadderChart;

std::vector<std::int64_t> ticks_of(const Json& reply) {
  std::vector<std::int64_t> out;
  for (const Json& b : reply["bars"]) out.push_back(b["ticks"].get<std::int64_t>());
  return out;
}

// The stage's own arrays, where the reply does not show them (VWAP, categories, window).
detail::BarFlow flow_of(const LadderChart& c) {
  // The same stages as the entry runs, without its checks for too few rows or an empty sample
  // list.
  const common::CandleTable t = common::candle_table(c.rows);
  std::vector<std::size_t> rows = detail::kept_rows(t);
  const detail::BarTable bars = detail::bar_table(t, std::move(rows));
  return detail::bar_flow(samples_from_json(c.samples(), SampleKeys::kAll), bars, t, c.interval, c.offset,
                          read_ladder_settings(c.cfg));
}

TEST(LadderFlow, SamplesGoToTheBarOpeningAtTheirIntervalsStart) {
  // In the third case -1 and 240 fall outside the chart, and 130 belongs to the interval at 120,
  // which has no bar. 239 comes after 240 on purpose: a step back in time must leave the cached
  // interval and still find the bar at 180. In the fourth, 130 and 150 both belong to 120, and a
  // bar opening at 130 does not take them. Of two bars with equal times, the first takes both
  // samples.
  const struct {
    const char* name;
    std::vector<std::int64_t> bars;
    std::int64_t offset;
    std::vector<std::int64_t> samples;
    std::vector<std::int64_t> ticks;
  } cases[] = {
      {"120, 179, 180", {0, 60, 120, 180}, 0, {120, 179, 180}, {0, 0, 2, 1}},
      {"offset 30", {90, 150, 210}, 30, {120, 149, 150, 269}, {2, 1, 1}},
      {"before, after, missing bar", {0, 60, 180}, 0, {-1, 100, 130, 240, 239}, {0, 1, 1}},
      {"off the grid", {0, 60, 130}, 0, {130, 150}, {0, 0, 0}},
      {"equal bar times", {0, 60, 60}, 0, {60, 61}, {0, 2, 0}},
  };
  for (const auto& c : cases) {
    LadderChart chart;
    chart.offset = c.offset;
    for (std::int64_t t : c.bars) chart.row(t, 105, 110, 100, 105);
    for (std::int64_t t : c.samples) chart.sample(t, 105, 1, 1);
    EXPECT_EQ(ticks_of(chart.run()), c.ticks) << c.name;
  }
}

TEST(LadderFlow, BarSumsSidesAndVolumes) {
  LadderChart chart;
  chart.flat(4);
  chart.sample(0, 105, 2, 1).sample(1, 105, 3, 0).sample(2, 105, 0, -1);  // side 0 sells, volume 0 counts a tick
  chart.sample(60, 105, 1.5, 1).volume(1, 40);                          // a positive row volume is kept
  // Neither -3 nor null is a positive volume, so both bars fall back to buy plus sell: 0.5 for bar
  // 2 and 0 for bar 3, which has no samples.
  chart.volume(2, -3).volume(3, nullptr);
  chart.sample(120, 105, 0.5, -1);
  const Json bars = chart.run()["bars"];
  EXPECT_EQ(bars[0]["buy"], 2.0);
  EXPECT_EQ(bars[0]["sell"], 3.0);
  EXPECT_EQ(bars[0]["ticks"], 3);
  EXPECT_EQ(bars[0]["delta"], -1.0);
  EXPECT_EQ(bars[0]["volume"], 5.0);
  EXPECT_EQ(bars[1]["volume"], 40.0);
  EXPECT_EQ(bars[2]["volume"], 0.5);
  EXPECT_EQ(bars[3]["volume"], 0.0);
  EXPECT_EQ(bars[3]["ticks"], 0);
  // Numeric text counts as the row's own volume and wins over the sampled 1; false reads 0 and
  // falls back to the samples, here none.
  LadderChart text_volume;
  text_volume.flat(3).sample(0, 105, 1, 1).volume(0, "12.5").volume(1, false);
  const Json tb = text_volume.run()["bars"];
  EXPECT_EQ(tb[0]["volume"], 12.5);
  EXPECT_EQ(tb[1]["volume"], 0.0);
}

TEST(LadderFlow, TheVwapIsTheMidWithoutVolumeAndStaysInTheRange) {
  LadderChart chart;
  chart.flat(3);
  chart.sample(0, 104, 1, 1).sample(1, 108, 3, -1);  // (104 + 324) / 4 = 107
  chart.sample(60, 120, 2, 1);                       // above the high: 110
  chart.sample(120, 104, 0, 1);                      // no volume: the mid
  chart.row(180, 105, 100, 110, 105);                // low above high: the high
  // The price 50 is first raised to the low of 110 and then cut to the high of 100, so the order
  // of the two limits decides the result.
  chart.sample(180, 50, 1, 1);
  const detail::BarFlow f = flow_of(chart);
  EXPECT_EQ(f.vwap, (Series{107.0, 110.0, 105.0, 100.0}));
}

TEST(LadderFlow, CategoriesReadThePreviousBarsDelta) {
  LadderChart chart;
  chart.flat(4);
  chart.sample(0, 105, 2, 1).sample(1, 105, 1, -1);     // oldest: buy 1, sell 2; delta +1
  chart.sample(60, 105, 1, 1).sample(61, 105, 1, -1);   // after a bull bar: 0 and 3; delta 0
  chart.sample(120, 105, 1, 1).sample(121, 105, 1, 0);  // after a delta of 0: 1 and 2
  const detail::BarFlow f = flow_of(chart);
  using C = detail::FlowCat;
  EXPECT_EQ(f.cat, (std::vector<C>{C::kSellersExited, C::kSellersEntered, C::kBuyersEntered, C::kBuyersExited,
                                   C::kSellersExited, C::kSellersEntered}));
}

TEST(LadderFlow, TheSampleWindowReachesOneBarBeyondThePriceSpan) {
  LadderChart chart;
  chart.cfg = {{"lookback", 10}};
  // Eleven bars with a lookback of 10: samples count from bar 0, but the span starts at bar 1. The
  // 200 and 50 of bar 0 therefore stay out of the span while its sample is still selected.
  chart.row(0, 150, 200, 50, 150).flat(10, 60).sample(0, 150, 1, 1).sample(60, 105, 1, 1);
  const detail::BarFlow f = flow_of(chart);
  EXPECT_EQ(f.first, 0);
  EXPECT_EQ(f.span_hi, 110.0);
  EXPECT_EQ(f.span_lo, 100.0);
  EXPECT_EQ(f.step, 10.0 / 30);
  EXPECT_EQ(f.selected, 2U);
  const Json reply = chart.run();
  EXPECT_EQ(reply["spanHi"], 110.0);
  EXPECT_EQ(reply["step"], 10.0 / 30);

  LadderChart shorter;
  shorter.cfg = {{"lookback", 10}};
  // With only ten bars both starts are held at bar 0, so its high of 200 now enters the span.
  shorter.row(0, 150, 200, 50, 150).flat(9, 60).sample(0, 150, 1, 1);
  EXPECT_EQ(flow_of(shorter).span_hi, 200.0);
}

TEST(LadderFlow, AWindowWithoutHeightLeavesTheLadderEmpty) {
  const struct {
    const char* name;
    double high;
  } cases[] = {{"flat", 100.0}, {"NaN high", testing_support::kNaN}, {"infinite high", INFINITY}};
  for (const auto& c : cases) {
    LadderChart chart;
    // Only the newest bar's high varies, giving a row height of 0, NaN or infinity; each stops the
    // ladder block while the bars and cumulative deltas still come through.
    for (int i = 0; i < 3; ++i) chart.row(i * 60, 100, i == 2 ? c.high : 100, 100, 100);
    chart.sample(0, 100, 1, 1).sample(60, 100, 2, -1);
    const Json reply = chart.run();
    EXPECT_EQ(reply["ladder"], Json::array()) << c.name;
    EXPECT_EQ(reply["stats"], Json::object()) << c.name;
    EXPECT_EQ(reply["footprint"], Json::array()) << c.name;
    EXPECT_EQ(reply["bars"].size(), 3U) << c.name;
    EXPECT_EQ(reply["cumDelta"], Json({1.0, -1.0, -1.0})) << c.name;
  }
}

}  // namespace
}  // namespace quorrelin
