/*
 * Checks how samples become price rows: the mapping of a price to its row, the imbalance and
 * stacked marks, the tape trail, the row of largest volume and the open volumes. The charts share
 * one grid, 110 down to 80 in steps of 1.0, so a row number can be worked out from a price by
 * hand. Most cases read the rounded JSON reply; the trail is also computed by calling the inner
 * steps in their order, from kept rows through bar table and flow to price rows, to compare exact
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "order_flow/quorrelin/ladder.hpp"
#include "order_flow/quorrelin/ladder_fixture.hpp"

namespace quorrelin {
namespace {

using common::Json;
using testing_support::kNaN;
using testing_support::LadderChart;

// Bars spanning 110 to 80 in 30 rows of 1.0; the samples go into bar `bar`.
LadderChart rows30(int bars = 3, double close = 95) {
  // The bars start at 0, 60, 120 and so on, so with the default three a sample at 120 falls into
  // the last one.
  LadderChart chart;
  chart.cfg = {{"rows", 30}};
  for (int i = 0; i < bars; ++i) chart.row(i * 60, 95, 110, 80, close);
  return chart;
}

// The middle of row r.
double in_row(int r) { return 110.0 - r - 0.5; }

// Lists, from the top down, the rows whose field is true or not zero; it takes boolean and numeric
// fields alike.
std::vector<int> rows_with(const Json& ladder, const char* key) {
  std::vector<int> out;
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    const Json& v = ladder[i][key];
    if (v.is_boolean() ? v.get<bool>() : v.get<double>() != 0) out.push_back(static_cast<int>(i));
  }
  return out;
}

TEST(LadderRows, PricesMapToRowsWithoutTolerance) {
  // The row is floor((110 - price) / 1.0), held to 0 to 29. So 95.25 gives 14.75 and row 14, and
  // 100.0, exactly on an edge, belongs to row 10, which begins there. The low 80.0 gives 30 and is
  // held to 29, as prices outside the span, even infinite ones, go to the nearest end row.
  const struct {
    double price;
    int row;
  } cases[] = {{110.0, 0}, {109.5, 0}, {100.0, 10}, {95.25, 14}, {80.0, 29}, {111.0, 0}, {79.0, 29},
               {INFINITY, 0}, {-INFINITY, 29}};
  for (const auto& c : cases) {
    LadderChart chart = rows30();
    chart.sample(120, c.price, 1, 1);
    const Json ladder = chart.run()["ladder"];
    ASSERT_EQ(ladder.size(), 30U);
    EXPECT_EQ(rows_with(ladder, "buyVol"), std::vector<int>{c.row}) << c.price;
  }
  EXPECT_EQ(detail::price_row(kNaN, 110, 1, 30), std::nullopt);
}

TEST(LadderRows, APriceThatIsNoNumberIsLeftOutOfTheRows) {
  LadderChart chart = rows30();
  // The NaN sample has volume 5, so the total of 1.0 shows that it was left out. It must not light
  // row 0 in the trail either.
  chart.sample(120, kNaN, 5, 1).sample(120, 100, 1, -1);
  const Json reply = chart.run();
  EXPECT_EQ(reply["stats"]["contracts"], 1.0);
  EXPECT_EQ(rows_with(reply["ladder"], "hot"), std::vector<int>{10});
  EXPECT_EQ(reply["footprint"].back()["cells"], Json::parse("[[10, 1.0, 0.0]]"));
}

TEST(LadderRows, Imbalances) {
  // The numbers 0, 1 and 2 mean none, buy and sell. The test is strict: 3 against 1 at ratio 3 is
  // no imbalance, 3.1 is. For sells, 7 exceeds 2 * 3 = 6. A side with no volume opposite needs
  // only to be above 0.
  const struct {
    double buy, sell;
    int imbalance;
  } cases[] = {{5, 0, 1}, {0, 0, 0}, {3, 1, 0}, {3.1, 1, 1}, {2, 7, 2}, {0.0, 0.4, 2}};
  for (const auto& c : cases) {
    LadderChart chart = rows30();
    chart.cfg["imbRatio"] = 3;
    chart.sample(120, 100, c.buy, 1).sample(121, 100, c.sell, -1);
    EXPECT_EQ(chart.run()["ladder"][10]["imbalance"], c.imbalance) << c.buy << " against " << c.sell;
  }
}

TEST(LadderRows, StackedRuns) {
  // A gap ends a run, so two and two around an empty row do not make three. A change of side ends
  // it as well: in the second case the lone 2 is too short, while rows 1 to 3 and 4 to 6 are
  // separate runs that both count. The run at 27 to 29 touches the last row and must still be
  // closed.
  const struct {
    std::int64_t stack;
    std::vector<int> imb;  // from row `first` down
    int first;
    std::vector<int> stacked;
  } cases[] = {
      {3, {1, 1, 1, 0, 2, 2}, 0, {0, 1, 2}},
      {3, {2, 1, 1, 1, 2, 2, 2}, 0, {1, 2, 3, 4, 5, 6}},
      {3, {1, 1, 0, 1, 1}, 0, {}},
      {3, {2, 2, 2}, 27, {27, 28, 29}},
      {2, {1, 1}, 5, {5, 6}},
      {2, {1, 0, 2}, 5, {}},
  };
  for (const auto& c : cases) {
    LadderChart chart = rows30();
    chart.cfg["imbStack"] = c.stack;
    for (std::size_t i = 0; i < c.imb.size(); ++i) {
      // One sample on a single side is enough to make that row imbalanced; a 0 leaves the row
      // empty.
      if (c.imb[i]) chart.sample(120, in_row(c.first + static_cast<int>(i)), 1, c.imb[i] == 1 ? 1 : -1);
    }
    const Json reply = chart.run();
    EXPECT_EQ(rows_with(reply["ladder"], "stacked"), c.stacked) << c.stack << " from " << c.first;
    // The figure counts rows, not runs: the second case gives 6.
    EXPECT_EQ(reply["stats"]["stacked"], static_cast<std::int64_t>(c.stacked.size()));
  }
}

TEST(LadderRows, TheTapeTrailLightsTheNewestRows) {
  LadderChart chart = rows30();
  chart.cfg["trailLen"] = 6;
  // The newest six samples are in rows 9, 9, 8, 7, 7 and 6, with heats falling from 1.0 by a sixth
  // each. A row hit twice keeps its larger heat, so row 7 has 0.5 and not 1/3. Rows 4 and 5 are
  // too old and stay at 0.
  for (int r : {4, 4, 5, 5, 6, 7, 7, 8, 9, 9}) chart.sample(120, in_row(r), 1, 1);
  const common::CandleTable t = common::candle_table(chart.rows);
  const detail::BarTable bars = detail::bar_table(t, detail::kept_rows(t));
  const LadderSettings set = read_ladder_settings(chart.cfg);
  const detail::BarFlow flow =
      detail::bar_flow(samples_from_json(chart.samples(), SampleKeys::kAll), bars, t, 60, 0, set);
  const detail::PriceRows rows = detail::price_rows(bars, flow, set);
  // The wanted heats are written as the same expressions the code evaluates, because the
  // comparison is exact and 1.0 / 6 may differ from 1.0 - 5.0 / 6 in the last bit.
  Series want(30, 0.0);
  want[9] = 1.0;
  want[8] = 1.0 - 2.0 / 6;
  want[7] = 0.5;
  want[6] = 1.0 - 5.0 / 6;
  EXPECT_EQ(rows.hot, want);
  const Json ladder = chart.run()["ladder"];
  EXPECT_EQ(ladder[8]["hot"], 0.667);
  EXPECT_EQ(ladder[6]["hot"], 0.167);

  // The heat is divided by the number of samples found, not by the trail length: two samples give
  // 1.0 and 0.5 although the default length is 6.
  const struct {
    int older, newer;
    std::vector<double> hot;  // rows 3 and 4
  } pairs[] = {{3, 4, {0.5, 1.0}}, {4, 4, {0.0, 1.0}}};
  for (const auto& c : pairs) {
    LadderChart two = rows30();
    two.sample(120, in_row(c.older), 1, 1).sample(121, in_row(c.newer), 1, 1);
    const Json l = two.run()["ladder"];
    EXPECT_EQ(l[3]["hot"], c.hot[0]) << c.older << c.newer;
    EXPECT_EQ(l[4]["hot"], c.hot[1]) << c.older << c.newer;
  }
  LadderChart five_sixths = rows30();
  for (int r : {1, 1, 1, 1, 2, 3}) five_sixths.sample(120, in_row(r), 1, 1);
  EXPECT_EQ(five_sixths.run()["ladder"][2]["hot"], 0.833);
}

TEST(LadderRows, PocTiesAndOpenVolumes) {
  LadderChart ties = rows30();
  // Rows 3 and 7 both total 2, and the tie goes to the smaller index, the higher price, whatever
  // the order in time. Row 3 has its top at 110 - 3 = 107.
  ties.sample(120, in_row(7), 2, 1).sample(121, in_row(3), 2, -1).sample(122, in_row(5), 1, 1);
  const Json reply = ties.run();
  EXPECT_EQ(rows_with(reply["ladder"], "poc"), std::vector<int>{3});
  EXPECT_EQ(reply["stats"]["poc"], 107.0);
  EXPECT_EQ(reply["stats"]["poc"], reply["ladder"][3]["top"]);
  EXPECT_EQ(reply["stats"]["maxBuy"], 103.0);
  EXPECT_EQ(reply["stats"]["maxSell"], 107.0);

  // Bar 1 is bullish, so bar 2's buys entered and its sells exited.
  LadderChart open = rows30();
  open.sample(0, 100, 4, 1).sample(1, 90, 1, 1).sample(60, 85, 1, 1).sample(120, 100, 1, 1).sample(121, 100, 5, -1);
  const Json l = open.run()["ladder"];
  EXPECT_EQ(l[10]["buyVol"], 5.0);  // 4 sellers exited in the oldest bar, 1 buyer entered
  EXPECT_EQ(l[10]["buyOpen"], 0.0);  // 1 entered less 5 exited
  // 0 sellers entered less 4 exited, held at 0.
  EXPECT_EQ(l[10]["sellOpen"], 0.0);
  EXPECT_EQ(l[20]["buyVol"], 1.0);  // sellers exited only
  EXPECT_EQ(l[20]["buyOpen"], 0.0);
  EXPECT_EQ(l[20]["sellOpen"], 0.0);
  EXPECT_EQ(l[25]["buyOpen"], 1.0);  // buyers entered after a bullish bar
  LadderChart entered = rows30();
  // The volume 0.25 still counts as one whole trade, since counts and volumes are summed apart.
  entered.sample(0, 100, 1, -1).sample(1, 100, 0.25, 1);
  const Json e = entered.run()["ladder"][10];
  EXPECT_EQ(e["sellOpen"], 0.75);  // sellers entered 1 less sellers exited 0.25
  EXPECT_EQ(e["buyCount"], 1.0);
  EXPECT_EQ(e["sellCount"], 1.0);
}

}  // namespace
}  // namespace quorrelin
