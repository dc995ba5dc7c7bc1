/*
 * Checks the divergence stage from the score arithmetic up to the finished JSON record. Most cases
 * plant two RSI swings at bars 10 and 20 of a flat series, run find_divergences with narrow swing
 * settings and look at how many records come back. Each table row changes one condition, so a
 * failure names the rule that broke. The pairs are built by pair_series, and classic_zones
 * supplies the zone lines and the trend that hidden kinds depend on.
 */
#include <gtest/gtest.h>

#include "chart_engines/rivolten/series_fixture.hpp"
#include "chart_engines/rivolten/stages.hpp"
#include "common/json/json_text.hpp"

namespace rivolten::detail {
namespace {

using fixture::classic_zones;
using fixture::flat_series;

// The first row adds 35 for depth, 11.67 for RSI, 6.25 for price and 15 for distance, 67.92 in
// all. The bear row would give 63 if depth came from the lower swing. The hidden rows start from
// 21 and land on halves: 68.5 goes to 68 and 61.5 to 62, so halves must round to even.
TEST(DivergenceScore, WorkedExampleAndTerms) {
  struct {
    const char* name;
    PairFacts f;
    std::int64_t want;
  } cases[] = {
      {"worked regular bullish", {Kind::bull, 25, 32, 100, 99, 1.0, 20, 70.0, 30.0}, 68},
      {"bull half in its zone", {Kind::bull, 37.5, 40, 100, 99, 1.0, 20, 70.0, 30.0}, 43},
      {"bear depth from the higher swing", {Kind::bear, 75, 68, 100, 101, 1.0, 20, 70.0, 30.0}, 68},
      {"missing lines read 70 and 30", {Kind::bull, 25, 32, 100, 99, 1.0, 20, std::nullopt, 0.0}, 68},
      {"hidden ties to even down", {Kind::hbull, 40, 35.5, 100, 104, 1.0, 25, 70.0, 30.0}, 68},
      {"hidden ties to even up", {Kind::hbear, 60, 64.5, 104, 100, 1.0, 26, 70.0, 30.0}, 62},
      {"distance 45", {Kind::hbear, 60, 64.5, 104, 100, 1.0, 45, 70.0, 30.0}, 62},
      {"distance 46", {Kind::hbear, 60, 64.5, 104, 100, 1.0, 46, 70.0, 30.0}, 56},
      {"every term full", {Kind::bull, 10, 40, 100, 90, 1.0, 5, 70.0, 30.0}, 100},
      {"tiny ATR fills the price term", {Kind::hbull, 40, 35.5, 100, 100 + 4e-9, 1e-9, 25, 70.0, 30.0}, 68},
  };
  for (const auto& c : cases) EXPECT_EQ(divergence_score(c.f), c.want) << c.name;
}

TEST(DivergenceGrade, Boundaries) {
  EXPECT_EQ(grade_of(100), 'A');
  EXPECT_EQ(grade_of(75), 'A');
  EXPECT_EQ(grade_of(74), 'B');
  EXPECT_EQ(grade_of(55), 'B');
  EXPECT_EQ(grade_of(54), 'C');
}

// Two RSI swings at bars 10 and 20 (left = right = 1), their price points on the swing bars.
struct Pair {
  // The prices go to the highs when `high` is set and to the lows otherwise.
  double r1, r2, price1, price2;
  bool high;
};

// A base of 0.0 means "choose for me": 60 lets RSI values such as 25 and 32 stand out as lows, 40
// lets 75 and 68 stand out as highs.
Series pair_series(const Pair& p, std::size_t n = 30, double base = 0.0) {
  if (base == 0.0) base = p.high ? 40.0 : 60.0;
  auto s = flat_series(n, base);
  s.rsi[10] = p.r1;
  s.rsi[20] = p.r2;
  auto& prices = p.high ? s.h : s.lo;
  prices[10] = p.price1;
  prices[20] = p.price2;
  return s;
}

// One bar on each side makes a single planted value a swing; the remaining settings keep their
// defaults.
Settings near_settings() {
  Settings cfg;
  cfg.left = 1;
  cfg.right = 1;
  return cfg;
}

// The hidden rows repeat the same pair under different trends, so only the trend decides them.
// Equal prices fail the price distance test before classify is reached, while the "same direction"
// row gets through to classify and receives no kind.
TEST(Divergences, TheFourKindsWithTheirContext) {
  struct {
    const char* name;
    Pair pair;
    int trend;
    const char* want;  // nullptr: none
  } cases[] = {
      {"regular bullish", {25, 32, 100, 99, false}, 0, "bull"},
      {"hidden bullish in an uptrend", {32, 25, 99, 100, false}, 1, "hbull"},
      {"hidden bullish without trend", {32, 25, 99, 100, false}, 0, nullptr},
      {"hidden bullish in a downtrend", {32, 25, 99, 100, false}, -1, nullptr},
      {"regular bearish", {75, 68, 400, 401, true}, 0, "bear"},
      {"hidden bearish in a downtrend", {68, 75, 401, 400, true}, -1, "hbear"},
      {"hidden bearish without trend", {68, 75, 401, 400, true}, 0, nullptr},
      {"equal prices", {25, 32, 100, 100, false}, 0, nullptr},
      {"equal RSI", {25, 25, 100, 99, false}, 0, nullptr},
      {"same direction", {25, 32, 99, 100, false}, 0, nullptr},
  };
  for (const auto& c : cases) {
    auto s = pair_series(c.pair);
    auto out = find_divergences(s, classic_zones(s.size(), c.trend), near_settings());
    if (!c.want) {
      EXPECT_TRUE(out.empty()) << c.name;
      continue;
    }
    // Stops the test here on a wrong count, because out[0] is read next.
    ASSERT_EQ(out.size(), 1u) << c.name;
    auto j = to_json(out[0]);
    EXPECT_EQ(j["kind"], c.want) << c.name;
    EXPECT_EQ(j["i1"], 10) << c.name;
    EXPECT_EQ(j["i2"], 20) << c.name;
  }
}

// The limit itself is refused on both sides: 50 is neither below nor above 50.
TEST(Divergences, RegularKindsNeedTheSecondSwingPastFifty) {
  auto bull = pair_series({45, 50, 100, 99, false}, 30, 70.0);
  EXPECT_TRUE(find_divergences(bull, classic_zones(30), near_settings()).empty());
  // Only this value changes, which shows that the 50 alone kept the pair out.
  bull.rsi[20] = 49.99;
  EXPECT_EQ(find_divergences(bull, classic_zones(30), near_settings()).size(), 1u);
  auto bear = pair_series({55, 50, 400, 401, true}, 30, 30.0);
  EXPECT_TRUE(find_divergences(bear, classic_zones(30), near_settings()).empty());
}

// An uptrend serves both pairs: the hidden bullish one requires it and the regular one ignores it.
TEST(Divergences, SwitchesTurnKindsOff) {
  auto regular = pair_series({25, 32, 100, 99, false});
  auto hidden = pair_series({32, 25, 99, 100, false});
  auto up = classic_zones(30, 1);
  auto cfg = near_settings();
  cfg.want_hidden = false;
  EXPECT_TRUE(find_divergences(hidden, up, cfg).empty());
  EXPECT_EQ(find_divergences(regular, up, cfg).size(), 1u);
  cfg.want_hidden = true;
  cfg.want_regular = false;
  EXPECT_TRUE(find_divergences(regular, up, cfg).empty());
  EXPECT_EQ(find_divergences(hidden, up, cfg).size(), 1u);
}

// With ATR 10 the price limit is 1, so 1 passes and 0.5 fails. With ATR 0 the limit is a tenth of
// 1e-9, so 1e-6 passes and 5e-11 fails.
TEST(Divergences, ThresholdsAreInclusive) {
  struct {
    const char* name;
    Pair pair;
    double atr;
    bool want;
  } cases[] = {
      {"RSI difference exactly the minimum", {25, 27, 100, 99, false}, 1.0, true},
      {"RSI difference below the minimum", {25, 26.5, 100, 99, false}, 1.0, false},
      {"price difference exactly a tenth of ATR", {25, 32, 100, 99, false}, 10.0, true},
      {"price difference below a tenth of ATR", {25, 32, 100, 99.5, false}, 10.0, false},
      {"zero ATR counts as 1e-9", {25, 32, 100, 100 - 1e-6, false}, 0.0, true},
      {"below a tenth of the stand-in ATR", {25, 32, 100, 100 - 5e-11, false}, 0.0, false},
  };
  for (const auto& c : cases) {
    auto s = pair_series(c.pair);
    s.atr.assign(s.size(), c.atr);
    auto out = find_divergences(s, classic_zones(s.size()), near_settings());
    EXPECT_EQ(out.size(), c.want ? 1u : 0u) << c.name;
  }
}

// The planted gap is 10 bars. With minBars 40 and maxBars 20 the pair is skipped as too near, and
// the history then runs out.
TEST(Divergences, GapLimitsAndTheWalkPastNearSwings) {
  struct {
    const char* name;
    int min_bars, max_bars;
    bool want;
  } cases[] = {
      {"gap exactly minBars", 10, 60, true},
      {"gap exactly maxBars", 5, 10, true},
      {"gap past maxBars", 5, 9, false},
      {"gap below minBars", 11, 60, false},
      {"minBars above maxBars", 40, 20, false},
  };
  for (const auto& c : cases) {
    auto s = pair_series({25, 32, 100, 99, false});
    auto cfg = near_settings();
    cfg.min_bars = c.min_bars;
    cfg.max_bars = c.max_bars;
    auto out = find_divergences(s, classic_zones(s.size()), cfg);
    EXPECT_EQ(out.size(), c.want ? 1u : 0u) << c.name;
  }
  // a swing low at bar 17 is too near to bar 20 and is skipped; bar 10 still pairs
  auto s = pair_series({25, 32, 100, 99, false});
  // At bar 17 the line from 25 to 32 stands at 29.9, so 45 lies above it and does not block the
  // pair from bar 10.
  s.rsi[17] = 45.0;
  auto out = find_divergences(s, classic_zones(s.size()), near_settings());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].i1, 10);
}

TEST(Divergences, LineOfSightRejectsACrossing) {
  // The line between the swings stands at 27.8 at bar 14 and 28.5 at bar 15, so an RSI of 20 cuts
  // through it.
  auto s = pair_series({25, 32, 100, 99, false});
  s.rsi[14] = s.rsi[15] = 20.0;  // a flat bottom below the line; bar 14 is its swing
  auto cfg = near_settings();
  cfg.min_bars = 7;  // bar 14 is too near to be paired itself
  EXPECT_TRUE(find_divergences(s, classic_zones(s.size()), cfg).empty());
}

TEST(Divergences, ConfirmedRightBarsLaterWithItsRecord) {
  auto s = pair_series({25.004, 32.125, 100, 99, false}, 30);
  s.lo[11] = 100.5;  // not below the swing bar's own low
  s.lo[8] = 99.6;    // two bars back and lower: the price point moves to bar 8
  auto cfg = near_settings();
  cfg.right = 2;
  s.rsi[21] = s.rsi[22] = 40.0;
  auto out = find_divergences(s, classic_zones(s.size()), cfg);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(common::dump(to_json(out[0])),
            R"({"kind": "bull", "side": "buy", "hidden": false, "i1": 10, "i2": 20, )"
            R"("fromTime": 1600, "toTime": 2200, "time": 2320, "confirmIndex": 22, )"
            R"("rsi1": 25.0, "rsi2": 32.12, "price1": 99.6, "price2": 99.0, )"
            R"("priceTime1": 1480, "priceTime2": 2200, "score": 66, "grade": "B"})");

  // The last bar is now 21, so the latest bar tried as a swing is 19 and bar 20 never gets its
  // turn.
  s.c.resize(22);  // the chart ends one bar before the confirmation
  s.h.resize(22);
  s.lo.resize(22);
  s.t.resize(22);
  s.rsi.resize(22);
  s.atr.resize(22);
  EXPECT_TRUE(find_divergences(s, classic_zones(22), cfg).empty());
}

// Bar 30 could reach back to bar 10 as well, but the nearest fitting swing wins, so its partner is
// bar 20.
TEST(Divergences, ASecondSwingCanOpenTheNextPair) {
  auto s = pair_series({25, 32, 100, 99, false}, 40);
  s.rsi[30] = 38.0;
  s.lo[30] = 98.0;
  auto out = find_divergences(s, classic_zones(s.size()), near_settings());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].i1, 20);
  EXPECT_EQ(out[1].i2, 30);
}

}  // namespace
}  // namespace rivolten::detail
