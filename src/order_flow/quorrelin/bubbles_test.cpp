/*
 * Checks the bubble engine on small made-up charts whose results can be worked out by hand, then
 * the settings reader, the tiers and the merging of volume and delta flags on their own. A Chart
 * begins without spikes and with untrusted delta; a test adds spikes and bearish bars, runs it
 * with a few settings laid over the defaults or the short horizons, and looks at the optional
 * bubble of chosen bars. Bubbles need two horizons with complete windows, so the spikes stand at
 * bar 10 or later.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"
#include "testing/sentences.hpp"

namespace quorrelin {
namespace {

using common::Json;
using testing_support::throws_sentence;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// These are the lowest lengths the settings reader lets through. Two horizons are complete from
// bar 9 on, which lets charts of 30 bars be used.
const Json kShortHorizons = {{"bubShort", 5}, {"bubMid", 10}, {"bubLong", 20}};

// A chart whose bars all span 100 to 110, bullish unless made bearish, with a strictly
// falling base volume (never over any level) and volume spikes where asked.
struct Chart {
  Series o, h, lo, c, vol, delta;
  // Starts all false, so the delta is ignored by the tiers and the candle decides the side until a
  // test sets a flag.
  Flags ok;

  explicit Chart(std::size_t nb) : o(nb, 100), h(nb, 110), lo(nb, 100), c(nb, 110), vol(nb), delta(nb, 0), ok(nb) {
    for (std::size_t i = 0; i < nb; ++i) vol[i] = 1000.0 - static_cast<double>(i) * 0.001;
  }
  Chart& spike(std::size_t i, double v = 1e6) {
    vol[i] = v;
    return *this;
  }
  // Open and close trade places while high and low stay, so the range is still 10 and the body
  // fills it, which rules out absorption.
  Chart& bear(std::size_t i) {
    o[i] = 110;
    c[i] = 100;
    return *this;
  }
  BubbleBars bars() const { return {o, h, lo, c, vol, delta, ok, std::nullopt}; }
  std::vector<std::optional<Bubble>> run(const Json& cfg, Forming forming = Forming::kClosed) const {
    return bubble_series(bars(), cfg, forming);
  }
};

Json with(Json cfg, const Json& more) {
  // Keys in more replace those in the copy, so the shared settings stay as they are for the next
  // test.
  for (const auto& [k, v] : more.items()) cfg[k] = v;
  return cfg;
}

// The tiers of the bars that got a bubble, 0 elsewhere.
std::vector<int> tiers_of(const std::vector<std::optional<Bubble>>& got) {
  std::vector<int> out;
  for (const auto& b : got) out.push_back(b ? b->tier : 0);
  return out;
}

std::vector<int> tier_list(std::size_t nb, std::initializer_list<std::pair<std::size_t, int>> at) {
  std::vector<int> out(nb, 0);
  for (const auto& [i, t] : at) out[i] = t;
  return out;
}

TEST(BubbleSeries, WarmUpNeedsTwoHorizonsWithALevel) {
  // A constant volume meets every level, so each bar with two complete windows is large.
  Chart flat(60);
  std::fill(flat.vol.begin(), flat.vol.end(), 5.0);
  const std::vector<int> got = tiers_of(flat.run(Json::object()));
  // The default horizons are 20, 50 and 100 bars. The second window is first full at index 49,
  // which leaves 60 - 49 = 11 large bars.
  EXPECT_EQ(std::find(got.begin(), got.end(), 3) - got.begin(), 49);
  EXPECT_EQ(std::count(got.begin(), got.end(), 3), 11);
  // One bar fewer than the middle horizon: the 20-bar window alone has a level, and one horizon is
  // not enough for a tier.
  Chart short_chart(49);
  std::fill(short_chart.vol.begin(), short_chart.vol.end(), 5.0);
  EXPECT_EQ(tiers_of(short_chart.run(Json::object())), std::vector<int>(49, 0));
}

TEST(BubbleSeries, TiersAreExclusiveAndKeepTheirOwnCooldown) {
  const Json one = {{"bubShort", 20}, {"bubMid", 20}, {"bubLong", 20}};
  Chart four(70);
  four.spike(60).spike(61).spike(62).spike(63);
  Chart medium(70);
  // With the 1e6 of bar 60 in its window, 1e5 reaches the medium level but not the large one, so
  // bar 61 is tier 2 between tier-3 bars.
  medium.spike(60).spike(61, 1e5).spike(62).spike(63);
  // With cooldown 3, bars 61 and 62 are 1 and 2 bars after the tier-3 hit at 60 and are dropped,
  // while 63 is 3 after it and passes. Each tier has its own last hit, so the tier-2 bar 61 is not
  // held back by bar 60. A hidden large bar does not drop to medium, because the raw tiers exclude
  // one another.
  struct {
    const char* name;
    const Chart& chart;
    Json cfg;
    std::vector<int> want;
  } cases[] = {
      {"cooldown 0", four, one, tier_list(70, {{60, 3}, {61, 3}, {62, 3}, {63, 3}})},
      {"cooldown 3", four, with(one, {{"bubCooldown", 3}}), tier_list(70, {{60, 3}, {63, 3}})},
      {"a tier-2 bar keeps its bubble", medium, with(one, {{"bubCooldown", 3}}),
       tier_list(70, {{60, 3}, {61, 2}, {63, 3}})},
      {"tier 3 hidden is no tier 2", medium, with(one, {{"bubShow3", false}}), tier_list(70, {{61, 2}})},
      {"tier 2 hidden", medium, with(one, {{"bubShow2", 0}}), tier_list(70, {{60, 3}, {62, 3}, {63, 3}})},
  };
  for (const auto& c : cases) EXPECT_EQ(tiers_of(c.chart.run(c.cfg)), c.want) << c.name;
}

TEST(BubbleSeries, FormingChangesNothing) {
  Chart chart(120);
  // Bar 119 is the last of the chart, the one a forming bar would be, and it must carry a bubble
  // for the comparison to say anything about it.
  chart.spike(70).spike(119).bear(119);
  const auto closed = chart.run(Json::object());
  const auto forming = chart.run(Json::object(), Forming::kForming);
  ASSERT_EQ(closed.size(), forming.size());
  for (std::size_t i = 0; i < closed.size(); ++i) {
    EXPECT_EQ(closed[i].has_value(), forming[i].has_value()) << i;
    if (closed[i]) {
      EXPECT_EQ(to_json(*closed[i]), to_json(*forming[i])) << i;
    }
  }
  ASSERT_TRUE(forming[119]);
}

TEST(BubbleSeries, BubblesStackOnTheirSideWithinTwoBars) {
  // Range 10 at every bar and an ATR of one bar: a = 10.
  Chart chart(30);
  chart.spike(10).spike(11).spike(12).spike(15).bear(10).bear(12).bear(15);
  const auto got = chart.run(with(kShortHorizons, {{"bubAtrLen", 1}}));
  // Average range 10 x offset 0.3 x tier-3 size 2.4 x scale 0.78 gives 5.616.
  const double off = ((10 * 0.3) * 2.4) * 0.78;
  // Bar 10 starts a run above at 110 + 7.5816. Bar 12 is two bars later, so its extra grows from
  // 0.35 to 0.8 of off and it sits at 110 + 10.1088. Bar 15 is three bars after 12 and starts
  // afresh. The buy at bar 11 uses the lower stack and does not disturb the upper one.
  struct {
    std::size_t i;
    double y;
    bool above;
  } want[] = {{10, 110 + 1.35 * off, true}, {11, 100 - 1.35 * off, false}, {12, 110 + 1.8 * off, true},
              {15, 110 + 1.35 * off, true}};
  for (const auto& w : want) {
    ASSERT_TRUE(got[w.i]) << w.i;
    EXPECT_NEAR(got[w.i]->y, w.y, 1e-9) << w.i;
    EXPECT_EQ(got[w.i]->above, w.above) << w.i;
    EXPECT_EQ(got[w.i]->side, w.above ? Side::kSell : Side::kBuy) << w.i;
  }
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& b) { return b.has_value(); }), 4);
}

TEST(BubbleSeries, TheStackNeverGrowsPastFourAtrs) {
  Chart chart(30);
  for (std::size_t i = 0; i < 30; ++i) chart.h[i] = 101;  // range 1: a = 1
  for (std::size_t i : {10U, 11U, 12U}) chart.spike(i).bear(i);
  // The opens must be set first, because both loops tell bullish from bearish by the old close of
  // 110 or 100. Afterwards bullish bars run from 100 to 101 and bearish ones from 101 to 100,
  // inside the new range.
  for (std::size_t i = 0; i < 30; ++i) chart.o[i] = chart.c[i] == 110 ? 100 : 101;
  for (std::size_t i = 0; i < 30; ++i) chart.c[i] = chart.c[i] == 110 ? 101 : 100;
  const auto got = chart.run(with(kShortHorizons, {{"bubAtrLen", 1}, {"bubOffsetAtr", 5}, {"bubScale", "Large"}}));
  const double off = ((1 * 5.0) * 2.4) * 1.25;
  // Here off is 15. The first bubble takes 0.35 x 15 = 5.25 without the cap; the next would take
  // 5.25 + 6.75 = 12 and is held at 4 x 1, and the third stays there.
  const double extra[] = {off * 0.35, 4, 4};
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(got[10 + k]);
    EXPECT_NEAR(got[10 + k]->y - (101 + off), extra[k], 1e-9) << k;
  }
}

TEST(BubbleSeries, PlacementModes) {
  Chart chart(30);
  chart.spike(20).spike(22).bear(22);
  Series anchor(30, 104.5);
  BubbleBars with_anchor = chart.bars();
  // The anchor is a span over the local series, so that series has to outlive the run that reads
  // it.
  with_anchor.anchor = std::span<const double>(anchor);
  // Without the smart offset both off and the stack are 0, so a buy sits exactly on the low and a
  // sell on the high. On the candle the side no longer matters: the y is the anchor, or the
  // mid-range (110 + 100) / 2 = 105.
  struct {
    const char* name;
    std::vector<std::optional<Bubble>> got;
    double buy_y, sell_y;
  } cases[] = {
      {"smart offset off", chart.run(with(kShortHorizons, {{"bubSmart", false}})), 100, 110},
      {"on candle, mid-range", chart.run(with(kShortHorizons, {{"bubPlace", "On candle"}})), 105, 105},
      {"on candle, anchor", bubble_series(with_anchor, with(kShortHorizons, {{"bubPlace", "On candle"}})), 104.5,
       104.5},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.got[20] && c.got[22]) << c.name;
    EXPECT_EQ(c.got[20]->y, c.buy_y) << c.name;
    EXPECT_EQ(c.got[22]->y, c.sell_y) << c.name;
  }
}

TEST(BubbleSeries, SideRules) {
  Chart chart(30);
  chart.spike(20).spike(21).spike(22).spike(23);
  chart.o[21] = chart.c[21] = 105;  // unchanged close: a buy candle
  chart.bear(22);
  std::fill(chart.ok.begin(), chart.ok.end(), true);
  chart.delta[20] = 0;    // balanced
  chart.delta[22] = 50;   // bear candle, buying flow
  chart.delta[23] = -50;  // bull candle, selling flow
  // Detection by volume alone keeps the delta values from choosing the bars, so they affect the
  // side and nothing else. The chart is captured by reference, so the flags changed further down
  // count in the later calls.
  const auto sides = [&](const char* rule) {
    const auto got =
        chart.run(with(kShortHorizons, {{"bubClass", rule}, {"bubDetect", "Volume Only"}, {"bubAbsorb", false}}));
    std::vector<Side> out;
    // With absorption switched off no bubble can have this side, so it marks a bar that got none
    // and makes the comparison fail.
    for (std::size_t i = 20; i < 24; ++i) out.push_back(got[i] ? got[i]->side : Side::kAbsorb);
    return out;
  };
  using S = Side;
  EXPECT_EQ(sides("Candle Direction"), (std::vector<Side>{S::kBuy, S::kBuy, S::kSell, S::kBuy}));
  // A delta of 0 is neither above nor below zero, so bars 20 and 21 get no side, while 22 and 23
  // follow their flow against the candle.
  EXPECT_EQ(sides("Delta Preferred"), (std::vector<Side>{S::kNeutral, S::kNeutral, S::kBuy, S::kSell}));
  // "both" is not a known rule text and falls to the agreeing rule. Bars 22 and 23 have candle and
  // flow opposed, and the other two have no flow, so all four are neutral.
  EXPECT_EQ(sides("both"), (std::vector<Side>{S::kNeutral, S::kNeutral, S::kNeutral, S::kNeutral}));
  // Without trusted delta the candle decides under every rule.
  std::fill(chart.ok.begin(), chart.ok.end(), false);
  EXPECT_EQ(sides("Delta Preferred"), (std::vector<Side>{S::kBuy, S::kBuy, S::kSell, S::kBuy}));
  EXPECT_EQ(sides("both"), (std::vector<Side>{S::kBuy, S::kBuy, S::kSell, S::kBuy}));
}

TEST(BubbleSeries, NeutralBubblesSitBelowAndPassTheTrendFilter) {
  Chart chart(30);
  chart.spike(25);
  // Trusting a delta of 0 is what makes the bar neutral; with the flag off the bullish candle
  // would make it a buy.
  chart.ok[25] = true;
  const auto got = chart.run(with(kShortHorizons, {{"bubTrend", true}, {"bubDetect", "Volume Only"}}));
  ASSERT_TRUE(got[25]);
  EXPECT_EQ(got[25]->side, Side::kNeutral);
  // Only a sell that is not absorption goes above the candle, so a bar without a side lands below.
  EXPECT_FALSE(got[25]->above);
}

TEST(BubbleSeries, TrendFilterDropsBarsAgainstTheAverage) {
  // Closes rise, so a sell bar that closes above the average is filtered out.
  Chart chart(40);
  for (std::size_t i = 0; i < 40; ++i) {
    chart.lo[i] = 100 + static_cast<double>(i);
    chart.h[i] = chart.lo[i] + 10;
    chart.o[i] = chart.lo[i];
    chart.c[i] = chart.h[i];
  }
  chart.spike(30).spike(33);
  chart.o[33] = chart.h[33];
  chart.c[33] = chart.h[33] - 1;  // a small red candle, still above the average
  // The text "false" counts as on, so the trend filter runs. Absorption must be off: bar 33 has a
  // body of 0.1 and a lower wick of 0.9 of its range, and as an absorption bar it would pass the
  // filter.
  const Json cfg = with(kShortHorizons, {{"bubTrend", "false"}, {"bubTrendLen", 5}, {"bubAbsorb", nullptr}});
  const auto got = chart.run(cfg);
  EXPECT_TRUE(got[30]);
  EXPECT_FALSE(got[33]);
  // The same bar gets its bubble once the filter is off, which shows that the filter alone removed
  // it.
  EXPECT_TRUE(chart.run(with(cfg, {{"bubTrend", false}}))[33]);
}

TEST(BubbleSeries, AbsorptionNeedsASmallBodyALongWickAndVolumeTierTwo) {
  Chart chart(30);
  chart.spike(20).spike(24);
  chart.o[20] = 104;
  chart.c[20] = 102;  // body 0.2 of the range, lower wick 0.2, upper 0.6
  chart.bear(24);
  // The body is 0.1 of the range and the upper wick 0.6, within the limits of 0.35 and 0.4.
  // Untrusted delta counts as balanced, so the volume tier is the last condition left.
  chart.o[24] = 104;
  chart.c[24] = 103;
  const auto got = chart.run(kShortHorizons);
  ASSERT_TRUE(got[20] && got[24]);
  EXPECT_EQ(got[20]->side, Side::kAbsorb);
  // The candle is bearish, yet the bubble goes below, since absorption overrides the sell side for
  // placement as well.
  EXPECT_FALSE(got[20]->above);
  EXPECT_EQ(got[24]->side, Side::kAbsorb);
  // Null switches absorption off and the falling candle makes a sell; the text "false" on the next
  // line leaves it on.
  EXPECT_EQ(chart.run(with(kShortHorizons, {{"bubAbsorb", nullptr}}))[20]->side, Side::kSell);
  EXPECT_EQ(chart.run(with(kShortHorizons, {{"bubAbsorb", "false"}}))[20]->side, Side::kAbsorb);
}

TEST(BubbleSeries, DeltaOnlyWithoutTrustedDeltaGivesNothing) {
  Chart chart(40);
  chart.spike(30);
  const auto got = chart.run(with(kShortHorizons, {{"bubDetect", "Delta Only"}}));
  EXPECT_EQ(tiers_of(got), std::vector<int>(40, 0));
  // The detection text is matched exactly, so the lower-case form falls to the either mode and the
  // volume spike is enough.
  EXPECT_EQ(tiers_of(chart.run(with(kShortHorizons, {{"bubDetect", "volume only"}})))[30], 3);
}

// A tier-3 bar whose relative volume over ten bars is `rv`, and whose delta is `pct` per cent
// of its volume (trusted).
Bubble extreme_case(double rv, double pct) {
  Chart chart(30);
  for (std::size_t i = 0; i < 30; ++i) chart.vol[i] = 100.0 - static_cast<double>(i) * 1e-9;
  // The volumes fall in a straight line, so bar 20, the middle of bars 16 to 24, equals their
  // mean.
  const double base = chart.vol[20];  // the mean of the nine bars before the spike
  // Solves rv = 10 x spike / (9 x base + spike) for the spike, as the average includes the spike's
  // own bar. For rv 2.5 it is three times the base: 300 against a mean of (900 + 300) / 10 = 120.
  // It needs rv below 10.
  const double spike = rv * 9.0 * base / (10.0 - rv);
  chart.spike(25, spike);
  chart.ok[25] = true;
  chart.delta[25] = spike * pct / 100.0;
  return *chart.run(with(kShortHorizons, {{"bubDetect", "Volume Only"}}))[25];
}

TEST(BubbleSeries, ExtremeFlowUsesTheUnroundedValues) {
  // The limits are a relative volume of 2 and the default strong delta of 22 %. 1.999 is shown as
  // 2.0 but falls short, because rounding comes after the decision; a delta of -25 % passes
  // through its absolute value.
  struct {
    const char* name;
    double rv, pct;
    bool extreme;
    double rel_vol;
  } cases[] = {
      {"rv 1.999 shows 2.0 yet is not extreme", 1.999, 30, false, 2.0},
      {"rv 2.001 is extreme", 2.001, 30, true, 2.0},
      {"delta 21.9 % against 22", 2.5, 21.9, false, 2.5},
      {"delta 25 %", 2.5, 25, true, 2.5},
      {"selling delta counts by its size", 2.5, -25, true, 2.5},
  };
  for (const auto& c : cases) {
    const Bubble b = extreme_case(c.rv, c.pct);
    EXPECT_EQ(b.extreme, c.extreme) << c.name;
    EXPECT_EQ(b.rel_vol, c.rel_vol) << c.name;
    EXPECT_EQ(b.delta_pct, common::round_to(c.pct, 2)) << c.name;
  }
}

TEST(BubbleSeries, RelativeVolumeIsZeroWhileTheMidAverageIsUndefined) {
  Chart chart(40);
  chart.spike(30);
  // A middle horizon of 300 never fills on 40 bars, so its average is undefined and the ratio is
  // reported as 0. The 5-bar and 20-bar horizons are both full at bar 30 and still give tier 3.
  const auto got = chart.run({{"bubShort", 5}, {"bubMid", 300}, {"bubLong", 20}});
  ASSERT_TRUE(got[30]);
  EXPECT_EQ(got[30]->rel_vol, 0.0);
  EXPECT_EQ(got[30]->tier, 3);
}

TEST(BubbleSeries, RecordKeepsItsKeyOrder) {
  Chart chart(30);
  chart.spike(20);
  const Json j = to_json(*chart.run(kShortHorizons)[20]);
  EXPECT_EQ(testing_support::keys_of(j),
            (std::vector<std::string>{"tier", "side", "extreme", "relVol", "deltaPct", "y", "above"}));
  // The delta is 0 here, so this also checks that a whole value stays a floating number in the
  // record.
  EXPECT_TRUE(j["relVol"].is_number_float());
  EXPECT_TRUE(j["deltaPct"].is_number_float());
}

TEST(BubbleSeries, RefusesNoBarsUnequalArraysAndSettingsThatAreNoRecord) {
  Chart chart(3);
  BubbleBars short_high = chart.bars();
  const Series two(2, 1.0);
  // The expected count comes from the closes, so the two highs are reported against 3. The absent
  // anchor is printed with that same count.
  short_high.h = two;
  const Series none;
  const Flags no_flags;
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { bubble_series({none, none, none, none, none, none, no_flags, std::nullopt}, Json::object()); },
      "The bubble engine needs at least one bar."));
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { bubble_series(short_high, Json::object()); },
      "The bar arrays must all hold 3 bars (the closes): open 3, high 2, low 3, volume 3, delta 3, delta_ok 3, "
      "anchor 3."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { chart.run(Json::array()); },
                                                  "The bubble settings must be a record."));
}

TEST(BubbleSettings, ReadsCountsNumbersTextsAndFlags) {
  const BubbleSettings d = read_bubble_settings(Json::object());
  EXPECT_EQ(d.short_len, 20);
  EXPECT_EQ(d.scale_f, 0.78);
  EXPECT_TRUE(d.absorb_on);
  EXPECT_FALSE(d.trend_on);
  EXPECT_EQ(d.detect, Detect::kEither);
  EXPECT_EQ(d.klass, SideRule::kDeltaPreferred);
  // Numbers out of range are clamped and unreadable ones take the default, as do texts for null or
  // false. A number given as a text setting becomes text: scale 2 reads as "2", matches no name
  // and gives 1.0, where null gives the default 0.78. Flags take the default only when the key is
  // missing, so null and 0 switch them off.
  struct {
    const char* name;
    Json cfg;
    std::function<bool(const BubbleSettings&)> holds;
  } cases[] = {
      {"bubShort 3 gives 5", {{"bubShort", 3}}, [](const auto& s) { return s.short_len == 5; }},
      {"bubShort text gives 20", {{"bubShort", "many"}}, [](const auto& s) { return s.short_len == 20; }},
      {"bubShort 20.9 gives 20", {{"bubShort", 20.9}}, [](const auto& s) { return s.short_len == 20; }},
      {"bubShort numeric text", {{"bubShort", " 30 "}}, [](const auto& s) { return s.short_len == 30; }},
      {"bubCooldown true gives 1", {{"bubCooldown", true}}, [](const auto& s) { return s.cooldown == 1; }},
      {"bubBigPct above the bound", {{"bubBigPct", 150}}, [](const auto& s) { return s.big_pct == 99.9; }},
      {"bubScale 2 is another text", {{"bubScale", 2}}, [](const auto& s) { return s.scale_f == 1.0; }},
      {"bubScale Tiny", {{"bubScale", "Tiny"}}, [](const auto& s) { return s.scale_f == 0.55; }},
      {"bubScale null is the default", {{"bubScale", nullptr}}, [](const auto& s) { return s.scale_f == 0.78; }},
      {"bubTrend 'false' is on", {{"bubTrend", "false"}}, [](const auto& s) { return s.trend_on; }},
      {"bubAbsorb null is off", {{"bubAbsorb", nullptr}}, [](const auto& s) { return !s.absorb_on; }},
      {"bubAbsorb [] is off", {{"bubAbsorb", Json::array()}}, [](const auto& s) { return !s.absorb_on; }},
      {"bubShow1 0 is off", {{"bubShow1", 0}}, [](const auto& s) { return !s.shown[0] && s.shown[1]; }},
      {"bubDetect exact only", {{"bubDetect", "Volume only"}}, [](const auto& s) { return s.detect == Detect::kEither; }},
      {"bubDetect both", {{"bubDetect", "Volume + Delta"}}, [](const auto& s) { return s.detect == Detect::kBoth; }},
      {"bubClass other", {{"bubClass", "Agree"}}, [](const auto& s) { return s.klass == SideRule::kAgree; }},
      {"bubPlace", {{"bubPlace", "On candle"}}, [](const auto& s) { return s.on_candle; }},
      {"bubPlace false is the default", {{"bubPlace", false}}, [](const auto& s) { return !s.on_candle; }},
      {"bubAtrLen NaN", {{"bubAtrLen", kNaN}}, [](const auto& s) { return s.atr_len == 14; }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.holds(read_bubble_settings(c.cfg))) << c.name;
}

// ---- tiers --------------------------------------------------------------------------------

BubbleSettings horizons(std::int64_t s, std::int64_t m, std::int64_t l) {
  BubbleSettings set = read_bubble_settings(Json::object());
  // The lengths are written after reading because the reader would raise 5 to 10 for the middle
  // and 20 for the long horizon; this way a series of five values is enough.
  set.short_len = s;
  set.mid_len = m;
  set.long_len = l;
  return set;
}

TEST(Tiers, AValueAtTheLevelIsOverAndOneJustBelowIsNot) {
  // At 100 % the level is the window's largest value, here the 5 before the bar.
  const BubbleSettings set = horizons(5, 5, 5);
  EXPECT_TRUE(over(Series{1, 2, 3, 5, 5}, 100, set)[4]);
  // nextafter gives the largest double below 5, the smallest possible miss, so the comparison has
  // no tolerance.
  EXPECT_FALSE(over(Series{1, 2, 3, 5, std::nextafter(5.0, 0.0)}, 100, set)[4]);
}

TEST(Tiers, AreExclusiveMaskedByOkAndKeepNaNOut) {
  const BubbleSettings set = horizons(5, 5, 5);
  // Index 4 is the clear spike, 6 is masked by its flag, 7 is NaN itself, and the five-bar windows
  // of 8 and 9 still reach back to that NaN.
  const Series x = {1, 1, 1, 1, 100, 1, 1, kNaN, 50, 50};
  const Tiers t = tiers(x, Flags{true, true, true, true, true, true, false, true, true, true}, set);
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_LE(int(t.small[i]) + int(t.medium[i]) + int(t.large[i]), 1) << i;
  }
  EXPECT_TRUE(t.large[4]);
  EXPECT_FALSE(t.large[6] || t.medium[6] || t.small[6]);  // ok is false
  EXPECT_FALSE(t.large[7] || t.medium[7] || t.small[7]);  // NaN value
  EXPECT_FALSE(t.large[8] || t.medium[8] || t.small[8]);  // its windows hold the NaN
}

TEST(Tiers, ASmallPercentAboveTheBigOneStillGivesLarge) {
  BubbleSettings set = horizons(5, 5, 5);
  // The percentages are set the wrong way round on purpose. The 5 is its window's largest value
  // and meets both levels, and large then keeps small from being set.
  set.small_pct = 99;
  set.big_pct = 70;
  const Tiers t = tiers(Series{1, 2, 3, 4, 5}, Flags(5, true), set);
  EXPECT_TRUE(t.large[4]);
  EXPECT_FALSE(t.small[4]);
}

TEST(DetectFn, MergesByTheMode) {
  // The four positions cover both flags, volume alone, delta alone and neither, so each mode shows
  // its whole truth table.
  const Flags vh = {true, true, false, false};
  const Flags dh = {true, false, true, false};
  EXPECT_EQ(detect_fn(vh, dh, Detect::kVolumeOnly), vh);
  EXPECT_EQ(detect_fn(vh, dh, Detect::kDeltaOnly), dh);
  EXPECT_EQ(detect_fn(vh, dh, Detect::kBoth), (Flags{true, false, false, false}));
  EXPECT_EQ(detect_fn(vh, dh, Detect::kEither), (Flags{true, true, true, false}));
}

}  // namespace
}  // namespace quorrelin
