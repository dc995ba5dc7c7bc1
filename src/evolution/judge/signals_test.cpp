#include "evolution/judge/signals.hpp"

#include <gtest/gtest.h>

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
using testing_support::throws_sentence;

constexpr std::size_t W = static_cast<std::size_t>(WARMUP);

// One-minute bars on the closes, half a point above and below.
Data on_closes(const std::vector<double>& closes, const std::string& segment = "crypto") {
  std::vector<Bar> bars;
  for (std::size_t k = 0; k < closes.size(); ++k) {
    const double c = closes[k];
    bars.push_back({kDay0 + 60 * static_cast<std::int64_t>(k), c, c + 0.5, c - 0.5, c, 10.0});
  }
  return test_data::data_of(bars, segment);
}

std::vector<double> zigzag(std::size_t n) {
  std::vector<double> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back(k % 4 < 2 ? 100.0 : 101.0);
  return out;
}

Json genome(const Json& trigger, Json filters = Json::array(), const char* side = "both",
            Json stop = Json{{"type", "atr"}, {"k", 1.5}}) {
  return Json{{"trigger", trigger}, {"filters", std::move(filters)}, {"side", side}, {"stop", std::move(stop)}};
}

const Json kCross = Json{{"type", "ema_cross"}, {"fast", 1}, {"slow", 3}};

std::size_t count(const Mask& m) {
  std::size_t k = 0;
  for (auto x : m) k += x;
  return k;
}

TEST(Signals, WarmUpAndSessionRules) {
  for (std::size_t n : {std::size_t{1}, W, W + 80}) {
    const Data d = on_closes(zigzag(n));
    for (EntryRules rules : {EntryRules::kSessions, EntryRules::kRaw}) {
      const EntrySignals s = signals(d, genome(kCross), 1.0, rules);
      ASSERT_EQ(s.L.size(), n);
      ASSERT_EQ(s.dist.size(), n);
      for (std::size_t i = 0; i < std::min(n, W); ++i) EXPECT_FALSE(s.L[i] || s.S[i]) << n << " at " << i;
      if (n > W) {
        EXPECT_GT(count(s.L) + count(s.S), 0U);
      }
    }
  }
  // The last bar signals only in raw mode; dist does not depend on the mode.
  std::vector<double> closes = zigzag(W + 40);
  closes[closes.size() - 2] = 99;
  closes.back() = 103;
  const Data d = on_closes(closes);
  const EntrySignals raw = signals(d, genome(kCross), 1.0, EntryRules::kRaw);
  const EntrySignals ruled = signals(d, genome(kCross), 1.0);
  EXPECT_TRUE(raw.L.back());
  EXPECT_FALSE(ruled.L.back());
  EXPECT_EQ(raw.dist, ruled.dist);
  for (std::size_t i = 0; i < d.n(); ++i) EXPECT_EQ(ruled.L[i], raw.L[i] & d.entry_ok()[i]) << i;
}

TEST(Signals, UnknownTriggerAndAtrStop) {
  const Data d = on_closes(zigzag(W + 30));
  const EntrySignals s = signals(d, genome(Json{{"type", "moonphase"}}), 1.0);
  EXPECT_EQ(count(s.L) + count(s.S), 0U);
  const auto atr = d.atr(14);
  for (std::size_t i = 0; i < d.n(); ++i) EXPECT_EQ(s.dist[i], (*atr)[i] * 1.5) << i;
}

TEST(Signals, SwingStopAndSide) {
  const Data d = on_closes(zigzag(W + 30));
  const Json swing{{"type", "swing"}, {"n", 10}};
  const EntrySignals s = signals(d, genome(kCross, Json::array(), "both", swing), 1.0);
  const auto atr = d.atr(14);
  const auto lw = d.lowest(10);
  const auto hw = d.highest(10);
  // Past the warm-up (and before the last bar) the flags are those the distance was picked by.
  for (std::size_t i = W; i + 1 < d.n(); ++i) {
    const double want = s.L[i] ? std::max(d.c()[i] - (*lw)[i], (*atr)[i]) : std::max((*hw)[i] - d.c()[i], (*atr)[i]);
    EXPECT_EQ(s.dist[i], want) << i;
    EXPECT_GE(s.dist[i], (*atr)[i]) << i;
  }
  const EntrySignals shorts = signals(d, genome(kCross, Json::array(), "short", swing), 1.0);
  EXPECT_EQ(count(shorts.L), 0U);
  EXPECT_EQ(shorts.S, s.S);
  for (std::size_t i = 0; i < d.n(); ++i) EXPECT_EQ(shorts.dist[i], std::max((*hw)[i] - d.c()[i], (*atr)[i])) << i;
  const EntrySignals longs = signals(d, genome(kCross, Json::array(), "long"), 1.0);
  EXPECT_EQ(count(longs.S), 0U);
}

TEST(Signals, FiltersOnlyRemove) {
  const Data d = on_closes(zigzag(W + 60));
  const EntrySignals plain = signals(d, genome(kCross), 1.0);
  const Json filters =
      Json::array({Json{{"type", "trend"}, {"n", 50}}, Json{{"type", "window"}, {"start", 0}, {"len", 230}}});
  const EntrySignals narrowed = signals(d, genome(kCross, filters), 1.0);
  for (std::size_t i = 0; i < d.n(); ++i) {
    EXPECT_LE(narrowed.L[i], plain.L[i]) << i;
    EXPECT_LE(narrowed.S[i], plain.S[i]) << i;
  }
  EXPECT_LT(count(narrowed.L) + count(narrowed.S), count(plain.L) + count(plain.S));
}

TEST(Signals, DonchianBreaksAboveTheChannelBefore) {
  std::vector<double> closes(W + 10, 100.0);
  closes[W + 2] = 100.5;  // equal to the highest high before: no break
  closes[W + 3] = 101.2;  // above it, after a close at the channel: a break
  closes[W + 4] = 102.0;  // above again, but the close before was above its channel
  const Data d = on_closes(closes);
  const EntrySignals s = signals(d, genome(Json{{"type", "donchian"}, {"n", 20}}), 1.0);
  EXPECT_FALSE(s.L[W + 2]);
  EXPECT_TRUE(s.L[W + 3]);
  EXPECT_FALSE(s.L[W + 4]);
  EXPECT_EQ(count(s.L), 1U);
}

// Flat closes (band width 0, rank 0 from bar 100) with a tiny wobble from `quiet_ends` bars
// before bar k on (widths above all earlier ones, rank near 100), and a jump at bar k that
// closes above the six-bar band.
Data squeeze_bars(std::size_t k, std::size_t quiet_ends) {
  std::vector<double> closes(k + 3, 100.0);
  closes[k - quiet_ends + 1] = 100.001;
  closes[k] = 110.0;
  return on_closes(closes);
}

TEST(Signals, SqueezeLooksAtTheFiveBarsBefore) {
  const std::size_t k = W + 20;
  const auto fired = [&](std::size_t quiet_ends, double pct) {
    const Json t{{"type", "squeeze"}, {"n", 6}, {"pct", pct}};
    return signals(squeeze_bars(k, quiet_ends), genome(t), 1.0).L[k] != 0;
  };
  EXPECT_TRUE(fired(5, 10));   // the rank was low five bars before
  EXPECT_FALSE(fired(6, 10));  // six bars before is too long ago
  EXPECT_FALSE(fired(5, 0));   // a rank equal to pct is not quiet
}

TEST(Signals, RenkoTurnsFireOnce) {
  std::vector<double> closes(W + 2, 100.0);
  for (double c : {104.0, 111.0, 125.0, 131.0, 108.0, 100.0}) closes.push_back(c);
  const Data d = on_closes(closes);
  const EntrySignals s = signals(d, genome(Json{{"type", "renko"}, {"mult", 2}}), 5.0);
  EXPECT_EQ(count(s.L), 1U);
  EXPECT_TRUE(s.L[W + 3]);  // the first brick up, from 0
  EXPECT_EQ(count(s.S), 1U);
  EXPECT_TRUE(s.S[W + 6]);  // two bricks down from 130
}

TEST(Signals, OrbAfterTheRange) {
  // Fifteen-minute bars whose UTC day starts at bar WARMUP + 4.
  std::vector<Bar> bars;
  const std::int64_t first = kDay0 - 900 * static_cast<std::int64_t>(W + 4);
  for (std::size_t k = 0; k < W + 10; ++k) {
    bars.push_back({first + 900 * static_cast<std::int64_t>(k), 100, 101, 99, 100});
  }
  bars[W + 6].c = 100.8;  // the third bar closes inside its own span
  bars[W + 7].c = 101.5;  // the fourth breaks the range high of 101
  const Data d = test_data::data_of(bars, "crypto", 900);
  const EntrySignals s = signals(d, genome(Json{{"type", "orb"}, {"bars", 3}}), 1.0);
  EXPECT_EQ(count(s.L), 1U);
  EXPECT_TRUE(s.L[W + 7]);
}

TEST(Signals, RsiCrossNeedsStrictlyAboveTheLevel) {
  const Data d = on_closes(zigzag(W + 40));
  const auto r = d.rsi(5);
  std::size_t up = W + 1;
  while (!((*r)[up] > (*r)[up - 1])) ++up;
  const auto fires = [&](double level) {
    return signals(d, genome(Json{{"type", "rsi_cross"}, {"n", 5}, {"level", level}}), 1.0, EntryRules::kRaw).L[up];
  };
  EXPECT_TRUE(fires((*r)[up - 1]));  // from the level to above it
  EXPECT_FALSE(fires((*r)[up]));     // up to the level exactly
}

TEST(Signals, Refusals) {
  const Data d = on_closes(zigzag(W + 5));
  const struct {
    const char* name;
    Json g;
    const char* sentence;
  } rows[] = {
      {"no trigger", Json{{"filters", Json::array()}, {"side", "both"}, {"stop", {{"type", "atr"}, {"k", 1}}}},
       "The genome has no \"trigger\"."},
      {"no parameter", genome(Json{{"type", "ema_cross"}, {"fast", 5}}), "The trigger \"ema_cross\" has no \"slow\"."},
      {"period 0", genome(Json{{"type", "donchian"}, {"n", 0}}),
       "The trigger \"donchian\"'s \"n\" must be a whole number of bars from 1 to 1000000, not 0."},
      {"period NaN text", genome(Json{{"type", "rsi_cross"}, {"n", "x"}, {"level", 30}}),
       "The trigger \"rsi_cross\"'s \"n\" must be a whole number of bars from 1 to 1000000, not 'x'."},
      {"filter period", genome(kCross, Json::array({Json{{"type", "trend"}, {"n", 1e12}}})),
       "The filter \"trend\"'s \"n\" must be a whole number of bars from 1 to 1000000, not 1000000000000.0."},
      {"renko box", genome(Json{{"type", "renko"}, {"mult", -1}}),
       "The trigger \"renko\"'s renko box (box 1.0 times \"mult\") must be a finite number above 0."},
      {"swing n", genome(kCross, Json::array(), "both", Json{{"type", "swing"}}), "The swing stop has no \"n\"."},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { signals(d, r.g, 1.0); }, r.sentence)) << r.name;
  }
}

}  // namespace
}  // namespace marnix
