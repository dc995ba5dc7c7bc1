/*
 * Checks footprint_from_ticks, which builds footprint bars from single trades, and
 * tick_rule_sides, which derives sides from price moves. Most tests fill a Tape, pass its view
 * with a grid from minutes, and compare the JSON reply or expect a ValueError with a set sentence.
 * They follow a tick through the steps of the build: sorting by time, dropping unusable prices,
 * keeping the newest bars, picking the row size, and adding prints and window statistics. The
 * views point into the Tape, so it has to outlive the call and must not grow while a view is in
 * use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "order_flow/footprint/footprint.hpp"
#include "order_flow/pellum/trade_arrays.hpp"
#include "testing/sentences.hpp"

namespace footprint {
namespace {

using common::Json;
using testing_support::throws_sentence;

// Owned tick arrays for a call.
struct Tape {
  std::vector<std::int64_t> t;
  std::vector<double> p, v;
  std::vector<std::int8_t> s;
  // Appends to all four arrays at once, which keeps their lengths equal as footprint_from_ticks
  // demands.
  void add(std::int64_t time, double price, double volume, std::int8_t side) {
    t.push_back(time), p.push_back(price), v.push_back(volume), s.push_back(side);
  }
  Ticks view() const { return {t, p, v, s}; }
};

Grid minutes(Json row, std::int64_t limit = 300) {
  return Grid{.interval = 60, .row = std::move(row), .tick = 0.0, .limit = limit};
}

// In doubles 1.15 / 0.05 comes out just below 23, so a plain floor would put the tick in row 22
// and report 1.10. The tick at 30 belongs to the bar that starts at 0.
TEST(FromTicks, ReplyShapeAndOneTickInRow23) {
  Tape tape;
  tape.add(30, 1.15, 1.0, 1);
  const Json reply = footprint_from_ticks(tape.view(), minutes(0.05));
  EXPECT_EQ(reply, common::parse(R"({"bars": [{"time": 0, "open": 1.15, "high": 1.15, "low": 1.15, "close": 1.15,
      "volume": 1.0, "buy": 1.0, "sell": 0.0, "delta": 1.0, "poc": 1.15, "levels": [[1.15, 0.0, 1.0]],
      "prints": [], "pstat": [1.0, 0.0]}], "meta": {"rowSize": 0.05, "bars": 1, "printsLookback": 100}})"))
      << common::dump(reply);
  EXPECT_EQ(testing_support::keys_of(reply["meta"]), (std::vector<std::string>{"rowSize", "bars", "printsLookback"}));
  EXPECT_EQ(testing_support::keys_of(reply["bars"][0]).back(), "pstat");
}

TEST(FromTicks, OrderOfTicksDoesNotMatterEqualTimesKeepTheirs) {
  Tape ordered, shuffled;
  ordered.add(0, 10.0, 1, 1);
  ordered.add(5, 10.5, 2, -1);
  ordered.add(5, 11.0, 3, 1);
  ordered.add(70, 12.0, 4, -1);
  ordered.add(70, 11.5, 5, 1);
  // Index 1 still comes before 2, and 3 before 4, so ticks of equal time keep their relative
  // order. The stable sort can then restore the original sequence exactly.
  for (std::size_t i : {3, 1, 4, 0, 2}) shuffled.add(ordered.t[i], ordered.p[i], ordered.v[i], ordered.s[i]);
  shuffled.add(3, std::nan(""), 9, 1);  // dropped after the sort
  const Json a = footprint_from_ticks(ordered.view(), minutes(0.5));
  EXPECT_EQ(footprint_from_ticks(shuffled.view(), minutes(0.5)), a);
  EXPECT_EQ(a["bars"][0]["close"], 11.0);  // the later of the two ticks at 5
  // Of the two ticks at 70, the one given first opens the bar and the other closes it.
  EXPECT_EQ(a["bars"][1]["open"], 12.0);
  EXPECT_EQ(a["bars"][1]["close"], 11.5);
}

TEST(FromTicks, UnpricedTicksAreDropped) {
  Tape tape;
  // None of these is a finite price above 0, so no tick is left and the call throws.
  for (double bad : {0.0, -3.0, std::nan(""), double{INFINITY}}) tape.add(0, bad, 100, 1);
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { footprint_from_ticks(tape.view(), minutes(1)); }, kNoTicks));
  // The temporary Tape lives until the whole call expression ends, so its view stays valid.
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { footprint_from_ticks(Tape{}.view(), minutes(1)); }, kNoTicks));
  tape.add(1, 5.0, 2, -1);
  const Json reply = footprint_from_ticks(tape.view(), minutes(1));
  // The low and the volume of 2 show that the dropped ticks, with 100 each, touched neither prices
  // nor volume.
  EXPECT_EQ(reply["bars"][0]["low"], 5.0);
  EXPECT_EQ(reply["bars"][0]["volume"], 2.0);
}

TEST(FromTicks, AutomaticRowForZeroNullOrNegative) {
  Tape tape;
  tape.add(0, 100.0, 1, 1);
  tape.add(1, 101.0, 1, 1);
  // All three count as no given row, and the height of 1 leads to 0.1.
  for (const Json& row : {Json(0), Json(nullptr), Json(-1)}) {
    EXPECT_EQ(footprint_from_ticks(tape.view(), minutes(row))["meta"]["rowSize"], Json(0.1)) << row;
  }
  EXPECT_EQ(footprint_from_ticks(tape.view(), minutes(2.5))["meta"]["rowSize"], Json(2.5));
}

TEST(FromTicks, SideZeroAddsToNeither) {
  Tape tape;
  tape.add(0, 10.0, 4, 0);
  tape.add(1, 10.0, 1, -1);
  const Json bar = footprint_from_ticks(tape.view(), minutes(1))["bars"][0];
  EXPECT_EQ(bar["levels"], common::parse("[[10.0, 1.0, 0.0]]"));
  // Volume is 1, not 5: the tick with side 0 adds 0 to both the bought and the sold column.
  EXPECT_EQ(bar["volume"], 1.0);
}

TEST(FromTicks, OlderBarsLeaveStatisticsAndRowSize) {
  // A wide, heavy first minute; the newest two minutes alone decide rows and prints.
  Tape tape;
  tape.add(0, 50.0, 1000, 1);
  tape.add(1, 150.0, 1000, 1);
  // Ten ticks at 60 to 69, priced 100.0 to 100.9, give this minute a height of 0.9.
  for (int i = 0; i < 10; ++i) tape.add(60 + i, 100.0 + 0.1 * i, 1, 1);
  tape.add(125, 100.5, 1, -1);
  const Json reply = footprint_from_ticks(tape.view(), minutes(nullptr, 2));
  ASSERT_EQ(reply["meta"]["bars"], 2);
  EXPECT_EQ(reply["bars"][0]["time"], 60);
  EXPECT_EQ(reply["meta"]["rowSize"], Json(0.1));  // 0.9 / 14 made nice; the first minute's 100 would give 10
  // The kept ticks all have size 1, so the mean is 1 and the deviation 0; the two sizes of 1000
  // would have raised both.
  EXPECT_EQ(reply["bars"][1]["pstat"], common::parse("[1.0, 0.0]"));
}

TEST(FromTicks, NanSizeGivesNullStatisticsAndNoPrints) {
  Tape tape;
  for (int i = 0; i < 10; ++i) tape.add(i, 10.0, 1, 1);
  tape.add(20, 10.0, 80, 1);
  // Ticks are filtered by price alone, so one with a NaN volume stays and reaches the statistics.
  // stat_json then writes null, and even the 80 is not listed as a print.
  tape.add(21, 10.0, std::nan(""), 1);
  const Json bar = footprint_from_ticks(tape.view(), minutes(1))["bars"][0];
  EXPECT_EQ(bar["pstat"], common::parse("[null, null]"));
  EXPECT_EQ(bar["prints"], Json::array());
}

TEST(FromTicks, BigPrintsAreAttachedPerBar) {
  Tape tape;
  for (int i = 0; i < 20; ++i) tape.add(i, 10.0, 1, 1);
  tape.add(30, 10.25, 50, -1);
  const Json bar = footprint_from_ticks(tape.view(), minutes(0.5))["bars"][0];
  // A print is [side, price, size] and carries the tick's own price 10.25, not its row's price
  // 10.0.
  EXPECT_EQ(bar["prints"], common::parse("[[-1, 10.25, 50.0]]"));
  // The 21 sizes add up to 20 + 50 = 70, and 70 / 21 rounds to 3.33333 at six significant digits.
  EXPECT_EQ(bar["pstat"][0], 3.33333);
}

// The two prices lie 10 apart, which is 1e10 rows of 1e-9 and so past 2^32. With rows of 1e-15 the
// index itself would be 1e20, beyond int64, so row_of throws before the span is looked at.
TEST(FromTicks, RefusesWhatHasNoFootprint) {
  Tape tape;
  tape.add(0, 100000.0, 1, 1);
  tape.add(1, 100010.0, 1, 1);
  struct {
    const char* name;
    Ticks ticks;
    Grid grid;
    const char* sentence;
  } cases[] = {
      {"rows spanning 2^32", tape.view(), minutes(1e-9), kRowTooSmall},
      {"a row index past int64", tape.view(), minutes(1e-15), kRowTooSmall},
      {"unequal lengths", Ticks{tape.t, tape.p, std::span<const double>(tape.v).first(1), tape.s}, minutes(1),
       "The footprint needs one price, volume and side for every tick time."},
      {"interval 0", tape.view(), Grid{.interval = 0, .row = 1}, "The footprint bar interval must be above 0."},
      {"interval below 0", tape.view(), Grid{.interval = -60, .row = 1}, "The footprint bar interval must be above 0."},
      // The automatic row over a subnormal tick would count infinitely many ticks.
      {"automatic row on a subnormal tick", tape.view(), Grid{.interval = 60, .row = nullptr, .tick = 1e-320},
       "The footprint row size needs a finite height and tick."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { footprint_from_ticks(c.ticks, c.grid); }, c.sentence))
        << c.name;
  }
}

TEST(FromTicks, TakesTheTradeStoresArraysAsTheyAre) {
  // Times in milliseconds, so the grid is in milliseconds too.
  const pellum::TradeArrays trades =
      pellum::make_trade_arrays({1, 2, 3}, {1000, 59000, 61000}, {10.0, 10.5, 10.0}, {1.0, 2.0, 3.0}, {1, -1, 1});
  // Spans over the store's arrays, so trades has to stay alive until the call returns.
  const Ticks ticks{trades.t.span(), trades.p.span(), trades.q.span(), trades.side.span()};
  const Json reply = footprint_from_ticks(ticks, Grid{.interval = 60000, .row = 0.5, .limit = 300});
  ASSERT_EQ(reply["meta"]["bars"], 2);
  // The times 1000 and 59000 share the first bar: 1 bought at 10.0 and 2 sold at 10.5.
  EXPECT_EQ(reply["bars"][0]["levels"], common::parse("[[10.0, 0.0, 1.0], [10.5, 2.0, 0.0]]"));
  EXPECT_EQ(reply["bars"][1]["time"], 60000);
}

// The first tick counts as bought, and an unchanged price repeats the last side. Around a NaN both
// moves are NaN and neither comparison holds, so in 5, 4, NaN, 6 the last tick stays at -1
// although 6 is above 4.
TEST(TickRuleSides, SignOfTheMoveRepeatedOverUnchangedTicks) {
  using V = std::vector<double>;
  using S = std::vector<std::int8_t>;
  struct {
    V prices;
    S want;
  } cases[] = {
      {{}, {}},
      {{5}, {1}},
      {{5, 5, 6, 6, 5, 5}, {1, 1, 1, 1, -1, -1}},
      {{5, 4, 4, 6}, {1, -1, -1, 1}},
      {{5, 4, std::nan(""), 6}, {1, -1, -1, -1}},
  };
  for (const auto& c : cases) EXPECT_EQ(tick_rule_sides(c.prices), c.want) << ::testing::PrintToString(c.prices);
}

}  // namespace
}  // namespace footprint
