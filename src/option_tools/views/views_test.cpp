/*
 * Runs the view tools through the request entry point on made-up chains and checks the JSON they
 * return. The tests by expiry use a near and a far chain with different strikes and forwards, so a
 * lookup by position or a split at the wrong forward shows up in the numbers. The session tests
 * build a morning of minutes and check which of them become rows. Chains are altered by turning
 * them into JSON, editing that and parsing it into a new snapshot.
 */
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "option_tools/greeks/greeks_fixture.hpp"
#include "option_tools/views/view_tools.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using greek_fixtures::at;
using greek_fixtures::chain;
using greek_fixtures::Day;
using greek_fixtures::run_tool;

// Three expiries are announced, but the fixture stores a chain only for the second, which leaves
// the third to test an expiry without data.
const Json kExpiries = {"2025-01-09", "2025-01-16", "2025-01-23"};

// A chain whose every last price sits inside its quote, so nothing is read from the middle.
SnapshotPtr quoted(double ts, double spot, Json extra = Json::object()) {
  Json rec = quendal::to_json(*chain(ts, spot, std::move(extra)));
  for (const char* side : {"ce", "pe"}) {
    Json bid = Json::array(), ask = Json::array();
    for (const Json& p : rec[side]["ltp"]) {
      // One point either side of the last price, so it is never outside the quote: 50 gets 49 /
      // 51. _fair_iv needs a price below the bid or above the ask before it turns to the middle.
      bid.push_back(p.get<double>() - 1.0);
      ask.push_back(p.get<double>() + 1.0);
    }
    rec[side]["bid"] = bid;
    rec[side]["ask"] = ask;
  }
  return std::make_shared<ChainSnapshot>(quendal::from_json(rec));
}

using testing_support::keys_of;

// The shown chain (spot 24010, forward 24020) and a far one listing 23900..24100 only,
// with a forward of 24080 and put IVs 5 points above the calls'.
struct Expiries : Day {
  // Further chains by expiry. Tests replace an entry to change what the next run reads.
  std::map<std::string, SnapshotPtr> further;
  Expiries() {
    shown = quoted(at(60), 24010.0, {{"expiries", kExpiries}});
    Json far = quendal::to_json(*quoted(at(60), 24070.0, {{"expiry", "2025-01-16"}, {"expiries", kExpiries}}));
    for (const char* key : {"strikes"}) far[key] = {23900, 23950, 24000, 24050, 24100};
    for (const char* side : {"ce", "pe"}) {
      for (auto& [col, list] : far[side].items()) {
        Json cut = Json::array();
        // Drops the first and last entry, 23850 and 24150, from each column so that it lines up
        // with the five strikes set above. Uncut columns would put each value one strike off.
        for (std::size_t i = 1; i + 1 < list.size(); ++i) cut.push_back(list[i]);
        list = cut;
      }
    }
    // Puts 24050 below this forward but above the near one of 24020, so the same strike must read
    // the put here and the call there.
    far["fwd"] = 24080.0;
    far["pe"]["iv"] = {0.19, 0.18, 0.17, 0.175, 0.18};
    further["2025-01-16"] = std::make_shared<ChainSnapshot>(quendal::from_json(far));
  }
  DataLayer calls() {
    DataLayer d = Day::calls();
    // The lambda keeps a pointer to this object and looks the expiry up when called, so the
    // fixture must outlive the data layer. An expiry not in the map gives an empty series, meaning
    // nothing is stored.
    d.store_day = [this](const std::string&, const std::string& e, const std::string&) {
      const auto it = further.find(e);
      return it == further.end() ? Series{} : Series{it->second};
    };
    return d;
  }
};

// Sets the data layer up anew for each run and takes the fixture by reference, so a chain replaced
// between two runs is seen by the second.
Json run_view(Expiries& x, const std::string& tool, Json params) {
  fixtures::ScopedDataLayer scoped(x.calls());
  return run(Json{{"tool", tool}, {"source", "dhan"}, {"mode", "hist"}, {"day", "2025-01-06"},
                  {"params", std::move(params)}});
}

class MultiExpiry : public fixtures::DataDirTest {};

TEST_F(MultiExpiry, IvGridRowsOnTheShownAxis) {
  Expiries x;
  const Json r = run_view(x, "ivgrid", Json::object());
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"strikes", "grid", "meta"}));
  ASSERT_EQ(r["grid"].size(), 2u) << "the unstored third expiry is left out";
  EXPECT_EQ(keys_of(r["grid"][0]), (std::vector<std::string>{"expiry", "dte", "atmIv", "iv"}));
  // Both rows are on the shown chain's axis from 23850 in steps of 50, so index 4 is 24050 in
  // each, though it is position 3 in the far chain.
  const Json& near = r["grid"][0]["iv"];
  const Json& far = r["grid"][1]["iv"];
  EXPECT_TRUE(far[0].is_null()) << "23850 is not listed far out";
  EXPECT_EQ(near[4], 12.5) << "24050 is above the near forward: the call";
  EXPECT_EQ(far[4], 17.5) << "and below the far forward: the put";
  EXPECT_EQ(r["grid"][0]["dte"], 3.6) << "0.01 x 365 lies just below 3.65";
  EXPECT_EQ(run_view(x, "ivgrid", {{"expiries", 1}})["grid"].size(), 2u) << "clamped to 2";
}

TEST_F(MultiExpiry, IvSurfaceListsMiddleReadings) {
  Expiries x;
  Json far = quendal::to_json(*x.further["2025-01-16"]);
  // Position 1 in the far chain. The middle of 40 / 44 is 42, and the spread of 4 is within a
  // quarter of it, 10.5, so the quote counts as tight; 60 lies above the ask and is therefore
  // stale.
  far["pe"]["ltp"][1] = 60.0;  // the 23950 put (below the forward): stale above a tight quote
  far["pe"]["bid"][1] = 40.0;
  far["pe"]["ask"][1] = 44.0;
  x.further["2025-01-16"] = std::make_shared<ChainSnapshot>(quendal::from_json(far));
  const Json r = run_view(x, "ivsurface", Json::object());
  ASSERT_EQ(r["rows"].size(), 2u);
  EXPECT_EQ(keys_of(r["rows"][1]),
            (std::vector<std::string>{"expiry", "dte", "fwd", "atm", "atmIv", "skew", "iv", "ce", "pe", "mid"}));
  EXPECT_EQ(r["rows"][1]["mid"], Json({2})) << "the 23950 put is the third strike of the axis";
  EXPECT_EQ(r["rows"][1]["iv"][2], r["rows"][1]["pe"][2]);
  EXPECT_NE(r["rows"][1]["pe"][2], 18.0) << "solved from the middle, not the stored 0.18";
  EXPECT_EQ(r["rows"][0]["mid"], Json::array());
  // The far spot is 24070, nearer to 24050 than to 24100.
  EXPECT_EQ(r["rows"][1]["atm"], 24050);
}

TEST_F(MultiExpiry, OiCityWallsAndCells) {
  Expiries x;
  Json far = quendal::to_json(*x.further["2025-01-16"]);
  // The five values add up to 2450, the total expected below. The wall moves only on a strictly
  // larger OI, so the second 900 does not replace the first.
  far["ce"]["oi"] = {500, 900, 900, 100, 50};  // a tie: the lower strike wins
  far["pe"]["oi"] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  far["ce"]["prevOi"][0] = nullptr;
  // Without stored totals the tool has to add them up itself.
  far.erase("agg");
  x.further["2025-01-16"] = std::make_shared<ChainSnapshot>(quendal::from_json(far));
  const Json r = run_view(x, "oicity", Json::object());
  const Json& row = r["rows"][1];
  EXPECT_EQ(keys_of(row), (std::vector<std::string>{"expiry", "dte", "atm", "callWall", "callWallOi", "putWall",
                                                    "putWallOi", "pcr", "ceTotal", "peTotal", "cells"}));
  EXPECT_EQ(row["callWall"], 23950);
  EXPECT_EQ(row["callWallOi"], 900);
  EXPECT_EQ(row["putWall"], 23900) << "every put OI null: the first strike";
  EXPECT_TRUE(row["putWallOi"].is_null());
  EXPECT_TRUE(row["cells"][0].is_null());
  EXPECT_TRUE(row["cells"][1]["ceChg"].is_null()) << "no previous OI, no change";
  EXPECT_EQ(row["cells"][1]["ce"], 500);
  EXPECT_EQ(row["ceTotal"], 2450.0) << "totalled on a private copy";
  EXPECT_FALSE(x.further["2025-01-16"]->agg) << "the shared chain is not written";

  // A totals record that is there but empty is totalled again; one that lacks a total gives null.
  for (const auto& [agg, ce_total] : std::vector<std::pair<Json, Json>>{{Json::object(), Json(2450.0)},
                                                                        {Json{{"pcr", 1.2}}, Json(nullptr)}}) {
    // An empty record leads to a new sum, where the all-null put side gives 0.0. A record holding
    // only pcr is not empty, so it is used as it stands and both totals are null.
    Json with = far;
    with["agg"] = agg;
    x.further["2025-01-16"] = std::make_shared<ChainSnapshot>(quendal::from_json(with));
    const Json totalled = run_view(x, "oicity", Json::object())["rows"][1];
    EXPECT_EQ(totalled["ceTotal"], ce_total) << agg.dump();
    EXPECT_EQ(totalled["peTotal"], agg.empty() ? Json(0.0) : Json(nullptr)) << agg.dump();
  }

  // The search starts from the first entry, -5, moves to -2, then to the null counted as 0 at
  // position 2, which is 24000. Starting from 0 would have left the wall at the first strike.
  far["pe"]["oi"] = {-5, -2, nullptr, -1, -4};  // bad feed entries: a null still counts as 0
  x.further["2025-01-16"] = std::make_shared<ChainSnapshot>(quendal::from_json(far));
  const Json negative = run_view(x, "oicity", Json::object())["rows"][1];
  EXPECT_EQ(negative["putWall"], 24000) << "the null entry is the largest";
  EXPECT_TRUE(negative["putWallOi"].is_null());
}

// Every minute from 09:15 to 10:02, the ATM strike 24000 throughout.
Day morning_day(int last_minute = 47, int first_minute = 0) {
  // Both ends are included, so the defaults give 48 snapshots. Minutes count from 09:15, and
  // negative ones lie before it.
  Day d;
  for (int m = first_minute; m <= last_minute; ++m) d.series.push_back(quoted(at(m), 24010.0));
  // Shown and last in the series are the same snapshot, as the test for a repeated newest row
  // needs.
  d.shown = d.series.back();
  return d;
}

std::vector<double> row_times(const Json& reply) {
  std::vector<double> out;
  for (const Json& r : reply["rows"]) out.push_back(r["ts"].get<double>());
  return out;
}

class SessionViews : public fixtures::DataDirTest {};

TEST_F(SessionViews, ClockMarks) {
  Day d = morning_day();
  std::vector<double> times = row_times(run_tool(d, "oitimeline", Json::object()));
  ASSERT_GE(times.size(), 3u);
  // Minute 47 is not on a five-minute mark but is still added as the newest; minute 45 in the next
  // case is on one and must appear once.
  EXPECT_EQ(std::vector<double>(times.end() - 3, times.end()), (std::vector<double>{at(40), at(45), at(47)}));
  d = morning_day(45);
  times = row_times(run_tool(d, "oitimeline", Json::object()));
  EXPECT_EQ(times.back(), at(45));
  EXPECT_NE(times[times.size() - 2], at(45)) << "the newest is not repeated";
  d = morning_day(12, 2);
  EXPECT_EQ(row_times(run_tool(d, "oitimeline", Json::object()))[0], at(2)) << "09:17 opens the 09:15 bucket";
  d = morning_day(3, -3);
  EXPECT_EQ(row_times(run_tool(d, "oitimeline", Json::object())), (std::vector<double>{at(-3), at(0), at(3)}))
      << "a pre-open minute falls in the bucket before 09:15";
  // Row counts over minutes 0 to 47. An interval of 0 acts as 1 and gives all 48; text falls back
  // to 5, with ten marks from 0 to 45 plus the newest; 7.9 is cut to 7, with seven marks from 0 to
  // 42 plus the newest; 45 gives 0, 45 and 47.
  const struct {
    Json interval;
    std::size_t rows;
  } knobs[] = {{0, 48}, {"x", 11}, {7.9, 8}, {45, 3}};
  d = morning_day();
  for (const auto& k : knobs) {
    EXPECT_EQ(run_tool(d, "oitimeline", {{"interval", k.interval}})["rows"].size(), k.rows) << common::dump(k.interval);
  }
  // With no series at all, the shown chain alone makes up the single row.
  Day empty;
  empty.shown = chain(at(3), 24010.0);
  EXPECT_EQ(row_times(run_tool(empty, "gexterrain", {{"interval", 30}})), (std::vector<double>{at(3)}));
}

TEST_F(SessionViews, OiTimelineFollowsStrikesByPrice) {
  Day d;
  Json early = quendal::to_json(*chain(at(0), 24010.0));
  // Still seven strikes, so a lookup by position would find a value for 24150 by reading the 24125
  // entry. Only matching by price gives the null expected below.
  early["strikes"] = {23850, 23900, 23950, 24000, 24050, 24100, 24125};  // 24150 listed from midday on
  d.series = {std::make_shared<ChainSnapshot>(quendal::from_json(early)), chain(at(200), 24010.0)};
  Json shown = quendal::to_json(*chain(at(200), 24010.0));
  shown["ce"]["prevOi"] = {1, 2, 3, 4, 5, 6, nullptr};
  d.shown = std::make_shared<ChainSnapshot>(quendal::from_json(shown));
  // The last mark has to be the edited snapshot too, so that the series and the shown chain agree.
  d.series.back() = d.shown;
  const Json r = run_tool(d, "oitimeline", Json::object());
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"strikes", "rows", "prev", "meta"}));
  EXPECT_EQ(r["strikes"].back(), 24150);
  EXPECT_TRUE(r["rows"][0]["ce"].back().is_null());
  EXPECT_EQ(r["rows"][1]["ce"].back(), 700);
  EXPECT_EQ(r["prev"]["ce"], Json({1, 2, 3, 4, 5, 6, nullptr}));
  EXPECT_EQ(r["meta"]["times"].size(), 2u) << "meta counts the marks";
}

TEST_F(SessionViews, TerrainAndSmileRows) {
  Day d = morning_day(10);
  const Json terrain = run_tool(d, "gexterrain", Json::object());
  EXPECT_EQ(keys_of(terrain), (std::vector<std::string>{"strikes", "rows", "unit", "meta"}));
  EXPECT_EQ(keys_of(terrain["rows"][0]),
            (std::vector<std::string>{"ts", "spot", "net", "flip", "total", "callWall", "putWall"}));
  // The gex tool serves as the reference: its net figure for the newest minute must equal the
  // terrain's total.
  const Json gex = run_tool(d, "gex", {{"interval", 1}});
  EXPECT_EQ(terrain["rows"].back()["total"], gex["kpi"]["net"]) << "whole-chain totals";

  Json rec = quendal::to_json(*quoted(at(11), 24010.0));
  rec.erase("fwd");  // the smile splits at the spot 24010
  // 0.00001 is 0.001 percent. iv_percent turns only a stored zero into null, so this one is
  // rounded to 0.0 and kept.
  rec["pe"]["iv"][2] = 0.00001;  // the 23950 put rounds to 0.00
  d.series.push_back(std::make_shared<ChainSnapshot>(quendal::from_json(rec)));
  d.shown = d.series.back();
  const Json smile = run_tool(d, "smileday", {{"interval", 30}});
  // The newest minute, 11, is the last row even at an interval of 30, so the edited chain is the
  // one checked.
  const Json& row = smile["rows"].back();
  EXPECT_EQ(keys_of(row), (std::vector<std::string>{"ts", "spot", "fwd", "atm", "atmIv", "iv", "mid"}));
  EXPECT_EQ(row["fwd"], 24010.0);
  EXPECT_EQ(row["iv"][2], 0.0) << "an IV rounding to 0.00 shows 0";
  EXPECT_EQ(row["iv"][3], 12.0) << "24000 is below the spot: the put";
  EXPECT_EQ(row["mid"], 0);
  EXPECT_EQ(row["atm"], 24000);
}

}  // namespace
}  // namespace tolvex
