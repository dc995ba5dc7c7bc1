/*
 * Runs the look-ahead audit on made-up random-walk candles and checks how many cut points it
 * takes, what it finds there and what it does to the generator. The audit skips 270 bars before
 * its first cut and leaves the last bar uncut, so n bars offer n - 271 cut points. Histories
 * without a planted peek must give 0 mismatches. One test plants a peeking series in the full data
 * set to prove that a difference is counted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/errors.hpp"
#include "evolution/data/cache.hpp"
#include "evolution/report/report.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

Json cross_genome() {
  return {{"trigger", {{"type", "ema_cross"}, {"fast", 5}, {"slow", 20}}},
          {"filters", Json::array({Json{{"type", "rsi_zone"}, {"n", 14}, {"cap", 70}}})},
          {"side", "both"},
          {"stop", {{"type", "swing"}, {"n", 10}}},
          {"target", 2.0},
          {"trail", 0.0},
          {"maxBars", 0}};
}

Data walk_data(std::size_t n) { return test_data::data_of(test_data::walk(n, 900), "world", 900); }

TEST(LookaheadAudit, ShortHistoriesAreNotCutAndLeaveTheGeneratorAlone) {
  // 271 is the longest history with no cut point: 271 - 271 = 0. The audit then returns before it
  // samples, so the next draw equals that of an unused generator with the same seed.
  for (std::size_t n : {100u, 271u}) {
    const Data d = walk_data(n);
    common::Mt19937 rng(5), fresh(5);
    const LookAhead got = lookahead_audit(d, cross_genome(), 1.0, rng);
    EXPECT_EQ(got.to_json().dump(), R"({"checked":0,"mismatches":0})") << n;
    EXPECT_EQ(rng.next_u32(), fresh.next_u32()) << n;
  }
}

TEST(LookaheadAudit, CountsItsCutPoints) {
  // The wanted count is the smaller of checks and n - 271: 280 bars offer 9 cuts, so 12 checks
  // give 9, while 600 bars offer 329 and give all 12.
  const struct {
    std::size_t n;
    std::int64_t checks;
    std::int64_t want;
  } cases[] = {{272, 12, 1}, {272, 0, 0}, {272, 1, 1}, {280, 12, 9}, {600, 12, 12}, {600, 3, 3}};
  for (const auto& c : cases) {
    const Data d = walk_data(c.n);
    common::Mt19937 rng(9);
    const LookAhead got = lookahead_audit(d, cross_genome(), 1.0, rng, c.checks);
    EXPECT_EQ(got.checked, c.want) << c.n << " / " << c.checks;
    EXPECT_EQ(got.mismatches, 0) << c.n << " / " << c.checks;
  }
  common::Mt19937 rng(9);
  EXPECT_EQ(testing_support::error_of<common::ValueError>(
                [&] { lookahead_audit(walk_data(300), cross_genome(), 1.0, rng, -1); }),
            "The audit's checks must be 0 or more, not -1.");
}

TEST(LookaheadAudit, FindsASignalThatReadsLaterBars) {
  // The planted series must be stored before the audit asks for the same key. Cut histories are
  // new data sets built from candles alone, so they work out their own EMA and disagree with the
  // planted one.
  const Data d = walk_data(600);
  // The fast EMA of the full history is made to peek three bars ahead.
  d.get<std::vector<double>>(series_key("ema", {SeriesArg(std::int64_t{5})}), [&] {
    std::vector<double> ahead(d.n());
    for (std::size_t i = 0; i < d.n(); ++i) ahead[i] = d.c()[std::min(i + 3, d.n() - 1)];
    return ahead;
  });
  common::Mt19937 rng(3);
  const LookAhead got = lookahead_audit(d, cross_genome(), 1.0, rng, 40);
  EXPECT_EQ(got.checked, 40);
  EXPECT_GT(got.mismatches, 0);
}

// A first candle stamped inside the first second of 1970 is kept at second 0; the cut
// histories keep it too, so every cut bar sits where it sits in the full history.
TEST(LookaheadAudit, ABarKeptAtSecondZeroStaysInTheCutHistories) {
  // All three times fall to second 0 when kept as whole seconds. The audit hands such a bar back
  // as 0.5, since a time of 0 would be refused and bar k would no longer sit at place k.
  for (const double first : {0.5, 1e-9, 0.999999}) {
    common::Json bars = test_data::records(test_data::walk(300, 900, 0));
    bars[0]["time"] = first;
    const Data d(bars, "world", 900);
    ASSERT_EQ(d.n(), 300u) << first;
    ASSERT_EQ(d.t()[0], 0) << first;
    common::Mt19937 rng(9);
    const LookAhead got = lookahead_audit(d, cross_genome(), 1.0, rng);
    EXPECT_EQ(got.checked, 12) << first;
    EXPECT_EQ(got.mismatches, 0) << first;
  }
}

TEST(LookaheadAudit, TheSameGeneratorStateGivesTheSameCuts) {
  const Data d = walk_data(700);
  common::Mt19937 a(21), b(21);
  lookahead_audit(d, cross_genome(), 1.0, a);
  lookahead_audit(d, cross_genome(), 1.0, b);
  EXPECT_EQ(a.next_u32(), b.next_u32());
}

}  // namespace
}  // namespace marnix
