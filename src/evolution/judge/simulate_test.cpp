/*
 * Drives the trade engine over small hand-made bar lists and checks the bars, side, result and
 * exit reason of the trades it returns. The helpers build flat warm-up bars, put signals on chosen
 * bars and call the engine with defaults that cover the whole data at no cost. With an entry at
 * 100 and the default stop distance of 2, a long has its stop at 98, 1R at 102 and a target gene
 * of 2 at 104, so the expected results can be worked out by hand.
 */
#include "evolution/judge/simulate.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;
using test_data::Bar;
using test_data::kDay0;

struct Row {
  double o, h, l, c;
};

// WARMUP quiet bars at 100, then `rows`, one minute apart ("crypto": no forced exits).
Data after_warmup(const std::vector<Row>& rows, const std::string& segment = "crypto") {
  // The engine takes no signal before bar WARMUP, so row 0 is the first bar whose signal can count
  // and row 1 the first possible entry.
  std::vector<Bar> bars;
  for (std::int64_t k = 0; k < WARMUP; ++k) bars.push_back({kDay0 + 60 * k, 100, 100, 100, 100});
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    bars.push_back({kDay0 + 60 * (WARMUP + static_cast<std::int64_t>(k)), r.o, r.h, r.l, r.c});
  }
  return test_data::data_of(bars, segment);
}

// The bar limit is taken as JSON so that a test can pass a fraction or text as well as a whole
// number.
Json genome(double target, double trail = 0.0, Json max_bars = 0) {
  return Json{{"target", target}, {"trail", trail}, {"maxBars", max_bars}};
}

// Signals on the given bars (long for +1, short for -1, both for 2) with one stop distance.
struct Marks {
  Mask L, S;
  std::vector<double> dist;
};
Marks marks(const Data& d, std::initializer_list<std::pair<std::int64_t, int>> at, double dist = 2.0) {
  Marks m{Mask(d.n(), 0), Mask(d.n(), 0), std::vector<double>(d.n(), dist)};
  for (const auto& [bar, side] : at) {
    if (side == 1 || side == 2) m.L[static_cast<std::size_t>(bar)] = 1;
    if (side == -1 || side == 2) m.S[static_cast<std::size_t>(bar)] = 1;
  }
  return m;
}

SimResult run(const Data& d, const Json& g, const Marks& m, double cost_pct = 0.0, std::int64_t lo = 0,
              std::int64_t hi = 1000000, double max_cost = 0.2) {
  return simulate(d, g, m.L, m.S, m.dist, lo, hi, cost_pct, max_cost);
}

constexpr std::int64_t W = WARMUP;

TEST(Simulate, WorkedExample) {
  const Data d =
      after_warmup({{100, 100, 100, 100}, {100, 101, 99.5, 100}, {100.5, 104.5, 99, 103}, {103, 103, 103, 103}});
  // Entry is at 100 on bar W + 1, which reaches no level. Bar W + 2 stays above the stop with its
  // low of 99, and its high of 104.5 passes both 102 and 104, so it books 0.5 + 0.5 * 2 = 1.5R,
  // less 0.05R of costs.
  const SimResult won = run(d, genome(2.0), marks(d, {{W, 1}}), 0.05);
  ASSERT_EQ(won.trades.size(), 1U);
  const SimTrade& t = won.trades[0];
  EXPECT_EQ(t.e, W + 1);
  EXPECT_EQ(t.j, W + 2);
  EXPECT_EQ(t.go, 1);
  EXPECT_EQ(t.r, 1.5 - 2.0 * 0.05 / 100.0 * 100.0 / 2.0);
  EXPECT_NEAR(t.r, 1.45, 1e-12);
  EXPECT_EQ(t.entry, 100.0);
  EXPECT_EQ(t.risk, 2.0);
  EXPECT_EQ(t.why, Exit::kTarget);
  // The entry bar's low of 97.5 goes through the stop at 98, so the full size loses 1R and costs
  // take 0.05R more.
  const Data lost = after_warmup({{100, 100, 100, 100}, {100, 101, 97.5, 98}, {98, 98, 98, 98}});
  const SimResult stopped = run(lost, genome(2.0), marks(lost, {{W, 1}}), 0.05);
  ASSERT_EQ(stopped.trades.size(), 1U);
  EXPECT_NEAR(stopped.trades[0].r, -1.05, 1e-12);
  EXPECT_EQ(stopped.trades[0].why, Exit::kStop);
  // The bar numbers are absolute, so this text also depends on WARMUP being 220.
  EXPECT_EQ(sim_record(won).dump(), R"({"trades":[[221,222,1,1.45,100.0,2.0,"target"]],"skips":0})");
}

struct Case {
  const char* name;
  std::vector<Row> rows;
  std::vector<std::pair<std::int64_t, int>> signals;  // bar offsets after WARMUP
  Json g;
  // The trades as (entry offset, exit offset, go, R before costs, why).
  std::vector<std::tuple<std::int64_t, std::int64_t, int, double, Exit>> want;
  std::int64_t skips = 0;
  double cost_pct = 0.0;
  std::int64_t lo = 0;
};

TEST(Simulate, EdgeCases) {
  const Row flat{100, 100, 100, 100};
  const Row quiet{100, 100.5, 99.5, 100};
  // In the gap case the open of 97 lies below the stop: (97 - 100) / 2 = -1.5R. Once the half is
  // taken the stop rests at 100, so a low of 99.9 ends the trade although the same bar's high of
  // 105 passes the target, and only the 0.5 booked earlier remains. The cost rows sit at and above
  // the default limit of 0.2R: 0.25 per cent costs 0.25R and is skipped, 0.2 per cent costs 0.2R
  // and is taken.
  const std::vector<Case> cases = {
      {"both flags trade long", {flat, quiet, quiet}, {{0, 2}}, genome(2.0), {{1, 2, 1, 0.0, Exit::kEnd}}},
      {"short",
       {flat, {100, 100.5, 97, 98}, quiet},
       {{0, -1}},
       genome(1.0),
       {{1, 1, -1, 0.5 + 0.5 * 1.0, Exit::kTarget}}},
      {"the last signal bar closes at the end",
       {flat, quiet, {100, 100.5, 99.5, 100.4}},
       {{1, 1}, {2, 1}},
       genome(2.0),
       {{2, 2, 1, 0.4 / 2.0, Exit::kEnd}}},
      {"gap beyond the stop", {flat, quiet, {97, 97.5, 96, 97}}, {{0, 1}}, genome(2.0), {{1, 2, 1, -1.5, Exit::kGap}}},
      {"open exactly at the stop",
       {flat, quiet, {98, 99, 97.5, 98}},
       {{0, 1}},
       genome(2.0),
       {{1, 2, 1, -1.0, Exit::kGap}}},
      {"stop and 1R on one bar: the stop",
       {flat, {100, 102.5, 97.5, 100}, quiet},
       {{0, 1}},
       genome(2.0),
       {{1, 1, 1, -1.0, Exit::kStop}}},
      {"half, then the entry: breakeven",
       {flat, {100, 102.5, 99.5, 101}, {101, 103, 99.8, 101}, quiet},
       {{0, 1}},
       genome(2.0),
       {{1, 2, 1, 0.5, Exit::kBreakeven}}},
      {"after the half, entry and target on one bar: breakeven",
       {flat, {100, 102.5, 99.5, 101}, {101, 105, 99.9, 101}},
       {{0, 1}},
       genome(2.0),
       {{1, 2, 1, 0.5, Exit::kBreakeven}}},
      {"maxBars 1", {flat, quiet, quiet}, {{0, 1}}, genome(2.0, 0.0, 1), {{1, 1, 1, 0.0, Exit::kTime}}},
      {"maxBars cut below 0 acts as 1",
       {flat, quiet, quiet},
       {{0, 1}},
       genome(2.0, 0.0, -2.5),
       {{1, 1, 1, 0.0, Exit::kTime}}},
      {"maxBars 3",
       {flat, quiet, quiet, quiet, quiet, quiet},
       {{0, 1}},
       genome(2.0, 0.0, 3),
       {{1, 3, 1, 0.0, Exit::kTime}}},
      {"maxBars 0 never acts",
       {flat, quiet, quiet, quiet},
       {{0, 1}},
       genome(2.0, 0.0, 0),
       {{1, 3, 1, 0.0, Exit::kEnd}}},
      {"signals inside a trade are passed over; one on the exit bar counts",
       {flat, quiet, quiet, quiet, quiet, quiet},
       {{0, 1}, {1, -1}, {2, 1}, {3, 1}},
       genome(2.0, 0.0, 2),
       {{1, 2, 1, 0.0, Exit::kTime}, {3, 4, 1, 0.0, Exit::kTime}}},
      {"lo below the warm-up",
       {flat, quiet, quiet},
       {{-1, 1}, {0, 1}},
       genome(2.0),
       {{1, 2, 1, 0.0, Exit::kEnd}},
       0,
       0.0,
       5},
      {"cost in R above the limit is skipped", {flat, quiet, quiet}, {{0, 1}}, genome(2.0), {}, 1, 0.25},
      {"cost in R equal to the limit is taken",
       {flat, quiet, quiet},
       {{0, 1}},
       genome(2.0),
       {{1, 2, 1, 0.0, Exit::kEnd}},
       0,
       0.2},
  };
  for (const Case& c : cases) {
    const Data d = after_warmup(c.rows);
    Marks m{Mask(d.n(), 0), Mask(d.n(), 0), std::vector<double>(d.n(), 2.0)};
    // A case may hold several signals. With a limit of 2 bars, the trade signalled at offset 0
    // runs over offsets 1 and 2: the signal at 1 is ignored, while the one at 2, the exit bar,
    // enters at 3.
    for (const auto& [at, side] : c.signals) {
      const auto bar = static_cast<std::size_t>(W + at);
      if (side == 1 || side == 2) m.L[bar] = 1;
      if (side == -1 || side == 2) m.S[bar] = 1;
    }
    const SimResult got = run(d, c.g, m, c.cost_pct, c.lo);
    EXPECT_EQ(got.skips, c.skips) << c.name;
    // A wrong count must stop the test here, because the loop below indexes both lists together.
    ASSERT_EQ(got.trades.size(), c.want.size()) << c.name;
    for (std::size_t k = 0; k < c.want.size(); ++k) {
      const auto& [e, j, go, booked, why] = c.want[k];
      const SimTrade& t = got.trades[k];
      EXPECT_EQ(t.e, W + e) << c.name;
      EXPECT_EQ(t.j, W + j) << c.name;
      EXPECT_EQ(t.go, go) << c.name;
      const double cost_r = 2.0 * c.cost_pct / 100.0 * t.entry / t.risk;
      EXPECT_NEAR(t.r, booked - cost_r, 1e-9) << c.name;
      EXPECT_EQ(exit_text(t.why), exit_text(why)) << c.name;
    }
  }
}

TEST(Simulate, TrailAfterTheHalf) {
  // The target of 3 lies at 106, out of reach of these bars. The high of 102.5 on bar W + 2 takes
  // the half, and that bar's close of 102 sets the first trailed stop.
  const Data d = after_warmup({{100, 100, 100, 100},
                               {100, 100.4, 99.6, 100},
                               {100, 102.5, 100.5, 102},
                               {102, 103.5, 102, 103.5},
                               {103.5, 103.6, 101, 101}});
  const auto atr = d.lists()->atr;
  const SimResult got = run(d, genome(3.0, 1.0), marks(d, {{W, 1}}));
  ASSERT_EQ(got.trades.size(), 1U);
  // The stop trails only after the half at bar W + 2, and only upwards.
  const double after_half = 102 - (1 * 1.0) * atr[W + 2];
  const double trailed = std::max(after_half, 103.5 - (1 * 1.0) * atr[W + 3]);
  EXPECT_EQ(got.trades[0].j, W + 4);
  EXPECT_EQ(got.trades[0].why, Exit::kTrail);
  // The half booked at 1R plus the other half closed at the trailed stop. The last bar opens at
  // 103.5, above that stop, so this is a trail exit and no gap.
  EXPECT_EQ(got.trades[0].r, 0.5 + 0.5 * (trailed - 100.0) * 1 / 2.0);
  // Without a trail the same bars end at the entry price.
  const SimResult flat = run(d, genome(3.0), marks(d, {{W, 1}}));
  // With a trail of 0 the stop rests at 100, which the later lows of 102 and 101 do not touch, so
  // the last bar's close ends the trade.
  EXPECT_EQ(flat.trades[0].why, Exit::kEnd);
}

TEST(Simulate, ForcedExitsAndStretches) {
  // "world" one-minute bars with a gap after bar WARMUP + 2: that bar ends its session.
  std::vector<Bar> bars;
  for (std::int64_t k = 0; k < W + 3; ++k) bars.push_back({kDay0 + 60 * k, 100, 100.5, 99.5, 100});
  for (std::int64_t k = 0; k < 3; ++k) bars.push_back({kDay0 + 60 * (W + 3) + 3600 + 60 * k, 100, 100.5, 99.5, 100});
  const Data d = test_data::data_of(bars, "world");
  ASSERT_TRUE(d.force_exit()[W + 2]);
  const auto m = marks(d, {{W, 1}, {W + 1, 1}, {W + 2, 1}});
  // Entry is on W + 1, so bar W + 2 is both the session's last bar and the second bar of a limit
  // of 2. The forced exit takes precedence in the reported reason.
  const SimResult forced = run(d, genome(2.0, 0.0, 2), m);
  ASSERT_EQ(forced.trades.size(), 2U);
  EXPECT_EQ(forced.trades[0].j, W + 2);
  EXPECT_EQ(forced.trades[0].why, Exit::kSession);  // also the bar limit
  // The signal inside the trade is passed over; the one on its exit bar enters next.
  EXPECT_EQ(forced.trades[1].e, W + 3);
  // hi cuts the stretch: the last bar of [lo, hi) closes with "end"; signals at hi - 1 are no candidates.
  const SimResult cut = run(d, genome(2.0), marks(d, {{W, 1}}), 0.0, 0, W + 2);
  ASSERT_EQ(cut.trades.size(), 1U);
  EXPECT_EQ(cut.trades[0].j, W + 1);
  EXPECT_EQ(cut.trades[0].why, Exit::kEnd);
  // With one bar less, the signal on W has no entry bar left inside the stretch.
  EXPECT_TRUE(run(d, genome(2.0), marks(d, {{W, 1}}), 0.0, 0, W + 1).trades.empty());
  // Stretches far outside the bars hold no trade, without overflowing the bar arithmetic.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The smallest `hi` is cut to 0 and the smallest `lo` raised to WARMUP. With the largest `lo`
  // the scan's bound equals its start, so it ends before anything is added to the index.
  EXPECT_TRUE(run(d, genome(2.0), m, 0.0, kMin, kMin).trades.empty());
  EXPECT_TRUE(run(d, genome(2.0), m, 0.0, kMax, kMax).trades.empty());
  EXPECT_EQ(run(d, genome(2.0), m, 0.0, kMin, kMax).trades.size(), 2U);
}

TEST(Simulate, Refusals) {
  const Data d = after_warmup({{100, 100, 100, 100}, {100, 100, 100, 100}});
  const auto m = marks(d, {{W, 1}});
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] {
        run(d, Json{{"target", 2.0}, {"trail", 0.0}}, m);
      },
      "The genome has no \"maxBars\"."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { run(d, genome(2.0, 0.0, "soon"), m); }, "The genome's \"maxBars\" must be a whole number, not 'soon'."));
  // One array of the wrong length is enough for a refusal; 222 is the warm-up plus the two rows.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { simulate(d, genome(2.0), Mask(3, 0), m.S, m.dist, 0, 1000, 0.0); },
      "The signal arrays must have one entry per bar (222)."));
  // A stop distance of 0, NaN or infinity drops the signal without counting it.
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    // The first three values fail the test for a risk above 0, infinity the one for a finite risk.
    const SimResult r = run(d, genome(2.0), marks(d, {{W, 1}}, bad));
    EXPECT_TRUE(r.trades.empty()) << bad;
    EXPECT_EQ(r.skips, 0) << bad;
  }
}

}  // namespace
}  // namespace marnix
