/*
 * Feeds small hand-made bar lists through chart_bubbles and reads the reply as a JSON record:
 * which bars count, where activity and delta come from, and how the source is labelled. Most tests
 * start from identical bars and alter a few, usually the newest, since that one has enough history
 * for a bubble. The clock is kept out by a fixed now and an interval of 0; the forming rule is
 * tested directly through forming_of instead. One test also holds the streamed text to the dumped
 * record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "order_flow/quorrelin/forming.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"
#include "testing/sentences.hpp"

namespace quorrelin {
namespace {

using common::Json;
using testing_support::throws_sentence;

const Json kShort = {{"bubShort", 5}, {"bubMid", 10}, {"bubLong", 20}};
// Must not be 0, which bubbles_over would replace with the current time.
constexpr double kNow = 1e10;

// With the default prices used below (100, 110, 100, 108) the candle estimate is volume x (108 -
// 100) / (110 - 100), so a volume of 100 gives a delta of 80.
Json bar(double open, double high, double low, double close, Json volume = 100) {
  return {{"time", 0}, {"open", open}, {"high", high}, {"low", low}, {"close", close}, {"volume", std::move(volume)}};
}

// n bars of one volume, so the newest (bar n - 1 >= 9) carries a bubble with the short horizons.
Json bars_of(std::size_t n, Json volume = 100) {
  Json out = Json::array();
  for (std::size_t i = 0; i < n; ++i) out.push_back(bar(100, 110, 100, 108, volume));
  return out;
}

// An interval of 0 makes forming_of answer closed whatever the time, so the newest bar is always
// judged as finished.
Json run(const Json& bars, const Json& cfg = kShort) { return to_json(chart_bubbles(bars, cfg, 0, kNow)); }

// Needs a reply with at least one bubble. The result points into `reply`, so with a temporary
// reply it may be used only within the same expression.
const Json& newest_bubble(const Json& reply) { return reply["bubbles"].back(); }

TEST(ChartBubbles, FewerThanFiveUsableBarsIsNotEnoughData) {
  EXPECT_EQ(run(Json::array()),
            common::parse(R"({"bubbles": [], "count": 0, "proxy": null, "source": "not enough data"})"));
  Json junk = Json::array();
  // These entries are no records, so they are skipped: count is the number of usable bars, 4, not
  // the 100 entries. A reply this short also has no "real" key, unlike one that got as far as the
  // flow.
  for (int i = 0; i < 96; ++i) junk.push_back(i % 2 ? Json("x") : Json(nullptr));
  for (int i = 0; i < 4; ++i) junk.push_back(bar(1, 2, 0.5, 1.5));
  EXPECT_EQ(run(junk), common::parse(R"({"bubbles": [], "count": 4, "proxy": null, "source": "not enough data"})"));
}

TEST(ChartBubbles, UsableBarsNeedFourFiniteNumericPrices) {
  Json bars = bars_of(12);
  // Bars 0 to 3 each lose one price in a different way (text, NaN, a missing key, null), and one
  // bad price drops the whole bar: 12 - 4 = 8.
  bars[0]["open"] = "100";
  bars[1]["close"] = std::numeric_limits<double>::quiet_NaN();
  bars[2].erase("high");
  bars[3]["low"] = nullptr;
  bars[4]["open"] = true;  // a boolean counts as the number 1
  EXPECT_EQ(run(bars)["count"], 8);
}

TEST(ChartBubbles, LooksOnlyAtTheNewestEntriesAndKeepsTheirPositions) {
  Json bars = bars_of(static_cast<std::size_t>(CHART_BUBBLE_LIMIT) + 5);
  const Json reply = run(bars, Json::object());
  EXPECT_EQ(reply["count"], CHART_BUBBLE_LIMIT);
  ASSERT_FALSE(reply["bubbles"].empty());
  EXPECT_GE(reply["bubbles"][0]["i"].get<std::int64_t>(), 5);
  // Positions count from the start of the caller's list, not of the window. The window starts at
  // entry 5, and with the default settings the first bubble falls on its fiftieth bar.
  EXPECT_EQ(reply["bubbles"][0]["i"], 5 + 49);
  EXPECT_EQ(newest_bubble(reply)["i"], CHART_BUBBLE_LIMIT + 4);
}

TEST(ChartBubbles, PositionalRowsBecomeRecords) {
  Json bars = Json::array();
  for (int i = 0; i < 9; ++i) bars.push_back(Json::array({i * 60, 100, 110, 100, 108, 100}));
  bars.push_back(Json::array({1, 2, 3, 4}));  // too short: skipped, yet counted for i
  // Items 6 to 8 are volume, delta and real. In a positional row the 1 is turned into a boolean by
  // truthiness, so it marks the delta as real; in a record the number 1 would not.
  bars.push_back(Json::array({600, 100, 110, 100, 108, 100, 7.5, 1}));
  Json reply = run(bars);
  EXPECT_EQ(reply["count"], 10);
  EXPECT_EQ(newest_bubble(reply)["i"], 10);
  EXPECT_EQ(newest_bubble(reply)["delta"], 7.5);
  EXPECT_EQ(reply["real"], 1);
  // A row of five items has volume 0 and no delta.
  Json five = Json::array();
  for (int i = 0; i < 6; ++i) five.push_back(Json::array({i, 100, 110, 100, 108}));
  reply = run(five);
  EXPECT_EQ(reply["count"], 6);
  EXPECT_EQ(reply["proxy"], "range");
}

TEST(ChartBubbles, RepairsHighAndLowAroundOpenAndClose) {
  Json bars = bars_of(10, 0);  // no volume: the activity is the true range
  // The high is raised to the open, 120, and the previous close is 108, so the true range is the
  // largest of 120 - 100 = 20, 12 and 8. With the high left at 110 it would be 10.
  bars[9] = bar(120, 110, 100, 108, 0);  // the open above the high
  const Json reply = run(bars);
  EXPECT_EQ(reply["proxy"], "range");
  EXPECT_EQ(newest_bubble(reply)["volume"], 20.0);
}

TEST(ChartBubbles, RangeProxyWhenFewerThanHalfTheBarsHaveVolume) {
  const auto proxy_of = [](std::size_t n, std::size_t with_volume) {
    Json bars = Json::array();
    for (std::size_t i = 0; i < n; ++i) bars.push_back(bar(100, 110, 100, 108, i < with_volume ? 100 : 0));
    return run(bars)["proxy"];
  };
  // The comparison is strict: 5 of 10 is not below 5.0 and keeps the volume, while 2 of 5 is below
  // 2.5 and switches to the range.
  EXPECT_EQ(proxy_of(10, 5), nullptr);
  EXPECT_EQ(proxy_of(5, 2), "range");
  EXPECT_EQ(proxy_of(5, 3), nullptr);
  EXPECT_EQ(proxy_of(10, 4), "range");
}

TEST(ChartBubbles, UnderTheProxyRealFlowIsDropped) {
  Json bars = Json::array();
  for (int i = 0; i < 10; ++i) {
    Json b = bar(100, 110, 100, 108, i < 4 ? 100 : 0);
    b["delta"] = 50;
    b["real"] = true;
    bars.push_back(b);
  }
  const Json reply = run(bars);
  EXPECT_EQ(reply["source"], "candle range (this market has no volume)");
  EXPECT_EQ(reply["real"], 0);
  // Even the four bars with volume and a marked delta are overwritten: activity is the range 110 -
  // 100 = 10, and delta is the candle estimate on it, not the given 50.
  EXPECT_EQ(newest_bubble(reply)["volume"], 10.0);
  EXPECT_EQ(newest_bubble(reply)["delta"], 10.0 * 0.8);
}

TEST(ChartBubbles, TrueRangeHasNoFloor) {
  Json bars = Json::array();
  // Open, high, low and close are equal, so the true range is 0 for each bar, the first one
  // included, which uses its own close as the previous one.
  for (int i = 0; i < 10; ++i) bars.push_back(bar(100, 100, 100, 100, 0));
  const Json reply = run(bars);
  EXPECT_EQ(reply["proxy"], "range");
  EXPECT_EQ(reply["count"], 10);
  // Every bar has activity 0: the constant series meets its levels, yet no bar's delta is trusted.
  // Only bar 9 has two horizons (5 and 10 bars) that reach back far enough.
  ASSERT_EQ(reply["bubbles"].size(), 1u);
  const Json& b = reply["bubbles"][0];
  EXPECT_EQ(b["i"], 9);
  EXPECT_EQ(b["tier"], 3);
  EXPECT_EQ(b["volume"], 0.0);
  EXPECT_EQ(b["delta"], 0.0);
}

TEST(ChartBubbles, DeltaFromGivenFlowTakerBuyOrTheCandle) {
  struct {
    const char* name;
    Json extra;
    double volume;
    double want;
  } cases[] = {
      {"buy above the volume", {{"buy", 150}}, 100, 100},
      {"negative buy", {{"buy", -5}}, 100, -100},
      {"buy 70", {{"buy", 70}}, 100, 40},
      {"given delta first", {{"delta", -3.5}, {"buy", 70}}, 100, -3.5},
      {"text delta is no number", {{"delta", "5"}}, 100, 80},
      {"the candle estimate", Json::object(), 100, 80},
      {"negative volume counts 0", {{"buy", 70}}, -100, 0},
  };
  for (const auto& c : cases) {
    Json bars = bars_of(10, c.volume);
    // Only the newest bar gets the extra fields. The buy volume is clamped to 0..volume before the
    // split 2 x buy - volume: 150 becomes 100 and gives 100, -5 becomes 0 and gives -100, and 70
    // gives 140 - 100 = 40.
    for (const auto& [k, v] : c.extra.items()) bars[9][k] = v;
    const Json reply = run(bars);
    // A volume of -100 on all ten bars is cleaned to 0, so the range takes over and the buy volume
    // is not read.
    if (c.volume <= 0) {
      EXPECT_EQ(reply["proxy"], "range") << c.name;
      continue;
    }
    ASSERT_FALSE(reply["bubbles"].empty()) << c.name;
    EXPECT_EQ(newest_bubble(reply)["delta"], c.want) << c.name;
    EXPECT_EQ(newest_bubble(reply)["i"], 9) << c.name;
  }
}

TEST(ChartBubbles, AVolumeZeroBarKeepsItsDeltaButNotItsTrust) {
  Json bars = bars_of(12);
  // Ten of the twelve bars keep their volume, well above half, so the range proxy stays off and
  // the given flow is used.
  bars[11]["volume"] = 0;
  bars[11]["delta"] = 30;
  bars[10]["volume"] = -4;
  // The buy volume is capped at the cleaned volume of 0, so the delta is 2 x 0 - 0 = 0.
  bars[10]["buy"] = 3;
  // With the volume gone from both, neither reaches a volume tier, and their delta is not trusted.
  const Json reply = run(bars);
  ASSERT_EQ(reply["bubbles"].size(), 1u);
  EXPECT_EQ(reply["bubbles"][0]["i"], 9);
  // Bar 10's taker-buy volume still counts it as real flow; bar 11's unmarked delta does not.
  EXPECT_EQ(reply["real"], 1);

  // The untrusted delta still sets the levels of the bars after it. Bar 10 (no volume, delta
  // 1000) gets no bubble; bar 11's 900 is then below its 5-bar 97th (988) and 90th (960)
  // levels and its 10-bar 90th (910), but at its 5-bar and 10-bar 75th (900 and 80): tier 1.
  // Had bar 10's delta become 0, bar 11 would be tier 3; had it become NaN, no tier at all.
  Json later = bars_of(12);
  later[10]["volume"] = 0;
  later[10]["delta"] = 1000;
  later[11]["delta"] = 900;
  Json delta_only = kShort;
  // Bar 11's last five deltas, sorted, are 80, 80, 80, 900 and 1000. The 97th level sits at 0.97 x
  // 4 = 3.88 steps, hence 900 + 0.88 x 100 = 988.
  delta_only["bubDetect"] = "Delta Only";
  const Json by_delta = run(later, delta_only);
  ASSERT_EQ(by_delta["bubbles"].size(), 2u);
  EXPECT_EQ(by_delta["bubbles"][0]["i"], 9);
  EXPECT_EQ(by_delta["bubbles"][0]["tier"], 3);
  const Json& last = by_delta["bubbles"][1];
  EXPECT_EQ(last["i"], 11);
  EXPECT_EQ(last["tier"], 1);
  EXPECT_EQ(last["delta"], 900.0);
  EXPECT_EQ(last["volume"], 100.0);
}

TEST(ChartBubbles, FlatBarEstimatesZero) {
  Json bars = bars_of(10);
  // High minus low is 0, so the estimate divides by the floor of 1e-12 and gives 0; without that
  // floor 0 / 0 would be NaN.
  bars[9] = bar(100, 100, 100, 100);
  EXPECT_EQ(newest_bubble(run(bars))["delta"], 0.0);
}

TEST(ChartBubbles, SourceSaysHowMuchOfTheFlowIsReal) {
  const auto source_with = [](std::size_t n, std::size_t real, const char* how) {
    Json bars = bars_of(n);
    for (std::size_t i = 0; i < real; ++i) {
      if (std::string(how) == "buy") {
        bars[i]["buy"] = 60;
      } else {
        bars[i]["delta"] = 10;
        if (std::string(how) == "marked") bars[i]["real"] = true;
        // A record's mark must be the boolean true. With the number 1 the delta is still used, but
        // the bar is not counted as real flow.
        if (std::string(how) == "marked 1") bars[i]["real"] = 1;
      }
    }
    return run(bars)["source"].get<std::string>();
  };
  // The full label needs at least nine tenths of the bars: 9 of 10 meets 9.0 and 8 does not; 5 of
  // 5 meets 4.5 and 4 does not.
  EXPECT_EQ(source_with(10, 9, "buy"), "real buy / sell flow");
  EXPECT_EQ(source_with(10, 8, "buy"), "real flow + candle estimate");
  EXPECT_EQ(source_with(5, 5, "marked"), "real buy / sell flow");
  EXPECT_EQ(source_with(5, 4, "marked"), "real flow + candle estimate");
  EXPECT_EQ(source_with(10, 10, "unmarked"), "candle volume \u00b7 buy / sell estimate");
  EXPECT_EQ(source_with(10, 10, "marked 1"), "candle volume \u00b7 buy / sell estimate");
}

TEST(ChartBubbles, ReplyBubblesAddPositionVolumeAndDelta) {
  const Json reply = run(bars_of(10));
  EXPECT_EQ(testing_support::keys_of(reply),
            (std::vector<std::string>{"bubbles", "count", "proxy", "source", "real"}));
  EXPECT_EQ(testing_support::keys_of(newest_bubble(reply)),
            (std::vector<std::string>{"tier", "side", "extreme", "relVol", "deltaPct", "y", "above", "i", "volume",
                                      "delta"}));
  // The volume went in as the integer 100 but is held as a double, so it comes out as a real.
  EXPECT_TRUE(newest_bubble(reply)["volume"].is_number_float());
}

TEST(ChartBubbles, TextIsTheRecordsDump) {
  Json proxy_bars = bars_of(12, 0);
  // Makes the newest true range 131.25 - 100 = 31.25, so the comparison includes a number with a
  // fraction.
  proxy_bars[11]["high"] = 131.25;
  // The three replies differ in shape: too few bars and no "real" key, volume with a null proxy,
  // and the range proxy. to_text writes its keys by hand, so a key added to or moved in to_json
  // must change there too.
  const ChartBubbles replies[] = {chart_bubbles(bars_of(3), kShort, 0, kNow), chart_bubbles(bars_of(30), kShort, 0, kNow),
                                  chart_bubbles(proxy_bars, kShort, 0, kNow)};
  for (const ChartBubbles& r : replies) {
    for (const common::WriteOptions& o : {common::default_text(), common::compact_text()}) {
      EXPECT_EQ(to_text(r, o), common::dump(to_json(r), o)) << r.source;
    }
  }
}

TEST(ChartBubbles, RefusesBarsThatAreNoListAndSettingsThatAreNoRecord) {
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { run(Json::object()); }, "The chart bars must be a list."));
  for (const Json& cfg : {Json::array(), Json(nullptr), Json("bubShort")}) {
    // Five bars are the fewest that get past the early answer and reach the settings check.
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { run(bars_of(5), cfg); },
                                                    "The bubble settings must be a record."))
        << cfg.dump();
  }
}

TEST(ChartBubbles, TooFewBarsAnswerBeforeTheSettingsAreRead) {
  const Json four = common::parse(R"({"bubbles": [], "count": 4, "proxy": null, "source": "not enough data"})");
  const Json none = common::parse(R"({"bubbles": [], "count": 0, "proxy": null, "source": "not enough data"})");
  for (const Json& cfg : {Json::array(), Json(nullptr), Json(7)}) {
    EXPECT_EQ(run(bars_of(4), cfg), four) << cfg.dump();
    EXPECT_EQ(run(Json::array(), cfg), none) << cfg.dump();
  }
}

TEST(Forming, TheNewestBarFormsUntilItsIntervalIsOver) {
  struct {
    const char* name;
    Json time;
    double interval, now;
    Forming want;
  } cases[] = {
      {"before the end", 600, 60, 659.5, Forming::kForming},
      {"at the end", 600, 60, 660, Forming::kClosed},
      {"fractional time is cut", 600.9, 60, 659.5, Forming::kForming},
      {"interval 0", 600, 0, 0, Forming::kClosed},
      {"no numeric time", "600", 60, 0, Forming::kClosed},
      {"null time", nullptr, 60, 0, Forming::kClosed},
      {"infinite time", std::numeric_limits<double>::infinity(), 60, 0, Forming::kClosed},
      {"time past 64 bits", 1e300, 60, 0, Forming::kClosed},
      {"unsigned past 64 bits", Json(UINT64_MAX), 60, 0, Forming::kClosed},
  };
  // The rejected times use a now of 0, where any accepted stamp of 0 or more would form, so closed
  // shows the time was refused. UINT64_MAX is compared before conversion, as a wrapped -1 + 60 =
  // 59 would also lie after 0.
  for (const auto& c : cases) EXPECT_EQ(detail::forming_of(c.time, c.interval, c.now), c.want) << c.name;
}

}  // namespace
}  // namespace quorrelin
