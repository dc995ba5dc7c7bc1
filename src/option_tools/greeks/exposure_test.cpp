/*
 * Drives the gex, skew and corvane tools through run_tool on small hand-built chains and checks
 * the strikes shown, the resampled times and the null handling. The three-minute day has a hole
 * between its first two snapshots, which gives the interval and gap checks something to find. The
 * corvane tests also watch the engine's call counter and the GAMMA() cache that the tool shares
 * between requests, and the last test puts a cache of its own under eight threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "common/json/json_text.hpp"
#include "option_tools/greeks/greek_tools.hpp"
#include "option_tools/greeks/greeks_fixture.hpp"
#include "platform/corvane/corvane.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using greek_fixtures::at;
using greek_fixtures::chain;
using greek_fixtures::Day;
using greek_fixtures::run_tool;

using testing_support::keys_of;

// Minutes 0, 7 and 9 after the open, with the last one shown. Its spot of 24060 makes 24050 the
// at-the-money strike.
Day three_minutes() {
  Day day;
  day.series = {chain(at(0), 24010.0), chain(at(7), 24030.0), chain(at(9), 24060.0)};
  day.shown = day.series.back();
  return day;
}

class GexTool : public fixtures::DataDirTest {};

TEST_F(GexTool, FilterDecidesTheStrikesShown) {
  Day day = three_minutes();
  // Whole-chain values give all seven strikes. "ALL" is not one of them: it is unreadable as a
  // number, falls back to 10 each side, and that still covers the chain. 0.5 and -3 are raised to
  // 1 each side, hence three strikes.
  const struct {
    Json filter;
    std::size_t strikes;
  } cases[] = {{nullptr, 7}, {"all", 7}, {0, 7}, {"0", 7}, {0.0, 7}, {"ALL", 7}, {0.5, 3}, {-3, 3}, {1, 3}, {2, 5},
               {500, 7}};
  for (const auto& c : cases) {
    Json params = Json::object();
    if (!c.filter.is_null()) params["filter"] = c.filter;
    const Json r = run_tool(day, "gex", params);
    EXPECT_EQ(r["strikes"].size(), c.strikes) << common::dump(c.filter);
    EXPECT_EQ(r["net"].size(), c.strikes) << common::dump(c.filter);
  }
  const Json one = run_tool(day, "gex", {{"filter", 1}});
  EXPECT_EQ(one["strikes"], Json({24000, 24050, 24100})) << "around the ATM by spot, as stored";
  const Json all = run_tool(day, "gex", Json::object());
  EXPECT_EQ(one["kpi"], all["kpi"]) << "the totals are whole-chain whatever the band";
  EXPECT_EQ(keys_of(all), (std::vector<std::string>{"strikes", "net", "abs", "ce", "pe", "kpi", "series", "unit", "meta"}));
  EXPECT_EQ(keys_of(all["kpi"]), (std::vector<std::string>{"net", "abs", "callWall", "putWall", "flip"}));
  EXPECT_EQ(all["unit"], "Rs crore per 1% move");
}

TEST_F(GexTool, IntervalPoints) {
  Day day = three_minutes();
  const struct {
    Json interval;
    // At the default 5, minutes 7 and 9 share a slot and the later one stands for it. At 15 all
    // three share one slot. 0 gives the same points as the default, while 0.7 and -2 give the same
    // as 1.
    std::vector<double> ts;
  } cases[] = {{nullptr, {at(0), at(9)}}, {0, {at(0), at(9)}}, {"15", {at(9)}}, {1, {at(0), at(7), at(9)}},
               {0.7, {at(0), at(7), at(9)}}, {-2, {at(0), at(7), at(9)}}};
  for (const auto& c : cases) {
    Json params = Json::object();
    if (!c.interval.is_null()) params["interval"] = c.interval;
    EXPECT_EQ(run_tool(day, "gex", params)["series"]["ts"], Json(c.ts)) << common::dump(c.interval);
  }
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { run_tool(day, "gex", {{"interval", "x"}}); }, "The interval must be a whole number, not 'x'."));
  // Only the series is cleared; the shown snapshot remains, so the strikes are still listed.
  day.series.clear();
  const Json empty = run_tool(day, "gex", Json::object());
  EXPECT_EQ(empty["series"], (Json{{"ts", Json::array()}, {"net", Json::array()}, {"abs", Json::array()},
                                   {"spot", Json::array()}}));
  EXPECT_EQ(empty["strikes"].size(), 7u);
}

TEST_F(GexTool, NullGammaShowsNull) {
  Day day = three_minutes();
  Json rec = quendal::to_json(*chain(at(9), 24060.0));
  // Position 3 is strike 24000, the first of the three shown with one strike each side of 24050.
  // Losing the call's IV takes the call figure and the net with it, but leaves the put's.
  rec["ce"]["iv"][3] = nullptr;
  day.shown = std::make_shared<ChainSnapshot>(quendal::from_json(rec));
  const Json r = run_tool(day, "gex", {{"filter", 1}});
  EXPECT_EQ(r["strikes"][0], 24000);
  EXPECT_TRUE(r["net"][0].is_null());
  EXPECT_TRUE(r["ce"][0].is_null());
  EXPECT_FALSE(r["pe"][0].is_null());
}

class SkewTool : public fixtures::DataDirTest {};

TEST_F(SkewTool, KnobsAndTheOutOfTheMoneySide) {
  Day day = three_minutes();
  const struct {
    Json strikes;
    // 1 and 3.9 both give six rows, as three strikes each side of 24050 would: 23900 up to 24150,
    // where the chain ends. The unreadable "x" gives the same seven rows as no knob.
    std::size_t rows;
  } cases[] = {{nullptr, 7}, {1, 6}, {500, 7}, {"x", 7}, {3.9, 6}};
  for (const auto& c : cases) {
    Json params = Json::object();
    if (!c.strikes.is_null()) params["strikes"] = c.strikes;
    EXPECT_EQ(run_tool(day, "skew", params)["rows"].size(), c.rows) << common::dump(c.strikes);
  }
  // Spot 24060 (ATM 24050) with a forward of 24070: 24050 is below the forward.
  const Json r = run_tool(day, "skew", Json::object());
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"rows", "skew", "fwd", "series", "meta"}));
  EXPECT_EQ(keys_of(r["rows"][0]), (std::vector<std::string>{"strike", "ce", "pe", "otm", "ceDelta", "peDelta"}));
  EXPECT_EQ(r["fwd"], 24070.0);
  // Row 4 is 24050. It lies below the forward of 24070, so the put is the out-of-the-money side.
  const Json& below = r["rows"][4];
  EXPECT_EQ(below["strike"], 24050);
  EXPECT_EQ(below["otm"], below["pe"]);
  EXPECT_EQ(r["series"]["ts"], Json({at(0), at(9)}));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { run_tool(day, "skew", {{"interval", "2.5"}}); }, "The interval must be a whole number, not '2.5'."));

  Json rec = quendal::to_json(*chain(at(9), 24060.0));  // fresh: no Greeks memo yet
  rec["fwd"] = 24050;  // a strike exactly at the forward takes the call's IV
  // Position 4 is 24050, now equal to the forward. The call's 0.2 differs from the put's 0.125, so
  // an `otm` of 20.0 proves which side was taken.
  rec["ce"]["iv"][4] = 0.2;
  rec["pe"]["iv"][3] = 0.0;  // a put without IV below the forward
  day.shown = std::make_shared<ChainSnapshot>(quendal::from_json(rec));
  // Three strikes each side start the rows at 23900, so row 3 is 24050 and row 2 is 24000, the
  // strike whose put IV was set to zero.
  const Json at_fwd = run_tool(day, "skew", {{"strikes", 3}});
  EXPECT_EQ(at_fwd["rows"][3]["strike"], 24050);
  EXPECT_EQ(at_fwd["rows"][3]["otm"], 20.0);
  EXPECT_TRUE(at_fwd["rows"][2]["pe"].is_null());
  EXPECT_TRUE(at_fwd["rows"][2]["otm"].is_null());
  EXPECT_TRUE(at_fwd["rows"][2]["peDelta"].is_null());
  EXPECT_FALSE(at_fwd["rows"][2]["ceDelta"].is_null());
  EXPECT_EQ(at_fwd["fwd"], 24050) << "the forward as stored";
}

class CorvaneTool : public fixtures::DataDirTest {};

TEST_F(CorvaneTool, CachedByMinutesAndClampedSettings) {
  Day day = three_minutes();
  // The checks below measure growth from this count, not its absolute value.
  const int before = corvane::calls().analyse;
  const Json first = run_tool(day, "corvane", Json::object());
  EXPECT_EQ(keys_of(first),
            (std::vector<std::string>{"strikes", "step", "lot", "ts", "spot", "gex", "net", "zero", "levels", "em",
                                      "flows", "flowCount", "flowThr", "delta", "prem", "cvol", "pvol", "gaps",
                                      "settings", "unit", "meta"}));
  EXPECT_EQ(first["ts"], Json({static_cast<std::int64_t>(at(0)), static_cast<std::int64_t>(at(7)),
                               static_cast<std::int64_t>(at(9))}));
  EXPECT_EQ(first["gaps"], 7) << "six minutes missing before 09:22, one before 09:24";
  EXPECT_TRUE(first["prem"][0].is_number_float()) << "rounded lists stay floats at 0 decimals";
  EXPECT_EQ(first["gex"][0].size(), first["strikes"].size());
  EXPECT_EQ(first["settings"]["minPremium"], 2500000.0);
  EXPECT_EQ(run_tool(day, "corvane", Json::object()), first) << "served from the cache";
  EXPECT_EQ(corvane::calls().analyse, before + 1);
  // -5 is clamped to 0 and shares an entry with 0; 100 and 120 both become 99.999. Four requests
  // therefore add two analyses.
  run_tool(day, "corvane", {{"minPremium", -5}});
  run_tool(day, "corvane", {{"minPremium", 0}});
  run_tool(day, "corvane", {{"flowPct", 100}});
  run_tool(day, "corvane", {{"flowPct", 120}});
  EXPECT_EQ(corvane::calls().analyse, before + 3) << "clamped-equal settings share one entry";
  // Taken before the five new settings below. Each of those stores one more entry, and with room
  // for six the oldest key has to go.
  const std::string first_key = GAMMA().keys().front();
  for (double iv : {0.5, 1.0, 2.0, 3.0, 4.0}) run_tool(day, "corvane", {{"ivMove", iv}});
  const auto keys = GAMMA().keys();
  EXPECT_EQ(keys.size(), 6u);
  EXPECT_EQ(std::find(keys.begin(), keys.end(), first_key), keys.end()) << "the first stored goes first";
  // The source is the last element of the key's array, so the key ends with it and the closing
  // bracket.
  EXPECT_EQ(keys.back().back(), ']');
  EXPECT_NE(keys.back().find("\"dhan\"]"), std::string::npos) << "the source is part of the key";
}

// An empty series makes the tool analyse the shown snapshot as a day of one minute, which can have
// no gap.
TEST_F(CorvaneTool, NoSeriesIsTheShownMinuteAlone) {
  Day day;
  day.shown = chain(at(30), 24010.0);
  const Json r = run_tool(day, "corvane", {{"ivMove", 0.33}});
  EXPECT_EQ(r["ts"], Json({static_cast<std::int64_t>(at(30))}));
  EXPECT_EQ(r["gaps"], 0);
}

TEST(GammaCache, ConcurrentLookupsAndStoresKeepSixEntries) {
  GammaCache cache;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread cycles through nine keys of its own, 72 in all, so the cache is pushed far
        // past its limit while other threads read it.
        const std::string key = std::to_string(t * 1000 + i % 9);
        if (!cache.lookup(key)) cache.store(key, Json{{"i", i}});
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(cache.keys().size(), GammaCache::kLimit);
}

}  // namespace
}  // namespace tolvex
