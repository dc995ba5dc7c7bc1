/*
 * Runs the iv tool end to end against a scripted data layer and checks the JSON reply. Each test
 * fills a Script with a snapshot, a series and histories, and run_iv installs its callbacks for
 * the length of one run. The Script also logs the requests for daily closes, so tests can check
 * which symbols were asked for as well as what came back. The builders give regular histories
 * whose lengths and positions decide the expected counts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/greeks/greek_tools.hpp"
#include "option_tools/test_support.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;

double at(double minutes) { return kMondayOpen + minutes * 60.0; }

// A shown minute with an ATM IV of 15.34 % (calls and puts alike).
SnapshotPtr shown(double ts, bool mock = false) {
  Json extra = {{"T", 0.01}, {"mock", mock}};
  // The round trip through JSON gives an own snapshot whose IV columns can be replaced; the middle
  // entry, 0.1534, is the one expected back as atmIv 15.34.
  auto s = quendal::to_json(*fixtures::make_snap(ts, extra));
  s["ce"]["iv"] = {0.14, 0.13, 0.1534, 0.125, 0.13};
  s["pe"]["iv"] = {0.14, 0.13, 0.1534, 0.125, 0.13};
  return std::make_shared<ChainSnapshot>(quendal::from_json(s));
}

// Daily closes 100, 101, 100, 101, ... at one day apart.
Json closes(std::size_t n) {
  Json out = Json::array();
  // An odd count ends on 100 and an even one on 101, which decides where the last close ranks.
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back({{"time", 1700000000 + static_cast<std::int64_t>(i) * 86400}, {"close", i % 2 ? 101.0 : 100.0}});
  }
  return out;
}

// Daily rows ending the day before 2025-01-06, IVs 0.10, 0.11, ... cycling.
Json rows(std::size_t n, std::string last_day = "2025-01-03") {
  Json out = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    // Only the last row's day is controlled by the caller. The others cycle through twelve 2024
    // months, so days repeat once n exceeds 13; no test here relies on them being distinct.
    const std::string day = i + 1 == n ? last_day : "2024-" + std::to_string(1 + i % 12) + "-01";
    out.push_back({{"day", day}, {"atmIv", 0.10 + 0.01 * static_cast<double>(i % 10)}, {"close", 1.0},
                   {"pcr", 1.0}, {"maxPain", 24000}});
  }
  return out;
}

// The callbacks capture this, so a Script must stay alive and in place while a layer made by
// calls() is in use. Changes to its fields between runs take effect at once.
struct Script {
  SnapshotPtr snap;
  Series series;
  Json daily = Json::array();
  Json closes = Json::array();
  Json vix = Json::array();
  bool closes_fail = false;
  std::vector<std::string> asked;

  DataLayer calls() {
    DataLayer d;
    d.chain_at = [this](auto&&...) { return snap; };
    d.day_series = [this](auto&&...) { return series; };
    d.expiries_for = [](auto&&...) { return std::vector<std::string>{"2025-01-09"}; };
    d.daily_rows = [this](const std::string&) { return daily; };
    d.daily_closes = [this](const std::string& symbol, std::int64_t days) {
      // Logged before the branches, so a request that then throws is recorded too.
      asked.push_back(symbol + " " + std::to_string(days));
      if (symbol == "INDIAVIX") return vix;
      if (closes_fail) throw common::DataError("Daily candles for NIFTY are unavailable.");
      return closes;
    };
    return d;
  }
};

class IvTool : public fixtures::DataDirTest {
 protected:
  // Takes the Script by reference, so asked keeps growing over several runs in one test until it
  // is cleared.
  Json run_iv(Script& s, Json params = Json::object(), std::string symbol = "NIFTY") {
    fixtures::ScopedDataLayer scoped(s.calls());
    return run(Json{{"tool", "iv"}, {"symbol", symbol}, {"source", "dhan"}, {"mode", "hist"},
                    {"day", "2025-01-06"}, {"params", std::move(params)}});
  }
};

TEST_F(IvTool, ReplyShapeAndValues) {
  Script s;
  s.snap = shown(at(60));
  // Minutes 0, 7, 12 and 60 lie in four different 5-minute buckets, so all four readings survive
  // the resampling.
  s.series = {shown(at(0)), shown(at(7)), shown(at(12)), s.snap};
  s.closes = closes(40);
  s.daily = rows(30);
  const Json r = run_iv(s, {{"interval", "5"}});
  const std::vector<std::string> keys = testing_support::keys_of(r);
  EXPECT_EQ(keys, (std::vector<std::string>{"intraday", "atmIv", "hv", "ivMinusHv", "ivp", "ivpDays",
                                            "vixPercentile", "daily", "hv20", "note", "meta"}));
  EXPECT_EQ(r["intraday"]["ts"], Json({at(0), at(7), at(12), at(60)})) << "last reading of each 5-minute bucket";
  EXPECT_EQ(r["atmIv"], 15.34);
  EXPECT_EQ(common::dump(r["hv"].items().begin().key()), "\"10\"");
  const double hv20 = r["hv"]["20"].get<double>();
  // The difference is expected to match the hv value shown in the reply, in percent points: 15.34
  // less the 20-day figure, rounded to 2 decimals.
  EXPECT_EQ(r["ivMinusHv"], common::round_to(0.1534 * 100.0 - hv20, 2));
  EXPECT_EQ(r["ivpDays"], 30);
  EXPECT_EQ(r["hv20"].size(), 40u - 21u) << "from the 22nd close on";
  EXPECT_EQ(r["hv20"][0]["time"], 1700000000 + 21 * 86400);
  EXPECT_EQ(r["note"], "");
  EXPECT_EQ(s.asked, (std::vector<std::string>{"NIFTY 420", "INDIAVIX 400"}));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { run_iv(s, {{"interval", "2.5"}}); }, "The interval must be a whole number, not '2.5'."));
  // A fractional number is accepted where fractional text is refused; the four readings are far
  // enough apart to stay in separate buckets.
  EXPECT_EQ(run_iv(s, {{"interval", 2.7}})["intraday"]["ts"].size(), 4u);
}

TEST_F(IvTool, CutOffs) {
  const struct {
    std::size_t rows, closes;
    bool ivp;
    std::int64_t days;
    std::size_t hv20;
  } cases[] = {{19, 21, false, 19, 0}, {20, 22, true, 20, 1}, {300, 300, true, 252, 252}};
  for (const auto& c : cases) {
    Script s;
    s.snap = shown(at(60));
    s.daily = rows(c.rows);
    s.closes = closes(c.closes);
    const Json r = run_iv(s);
    EXPECT_EQ(!r["ivp"].is_null(), c.ivp) << c.rows;
    EXPECT_EQ(r["ivpDays"], c.days) << c.rows;
    EXPECT_EQ(r["hv20"].size(), c.hv20) << c.closes;
  }
}

TEST_F(IvTool, OwnDayLeftOutAndEmptyIvsNotShown) {
  Script s;
  s.snap = shown(at(60));
  s.daily = rows(25, "2025-01-06");
  s.daily[3]["atmIv"] = nullptr;
  s.daily[4]["atmIv"] = 0;
  const Json r = run_iv(s);
  // 25 rows less the own day, one null and one zero IV leave 22; the list drops just the two empty
  // ones and keeps 23.
  EXPECT_EQ(r["ivpDays"], 22) << "the shown day's own row and the empty IVs are out";
  EXPECT_EQ(r["daily"].size(), 23u) << "the own day's row is still listed";
}

TEST_F(IvTool, FailingClosesGiveTheNote) {
  Script s;
  s.snap = shown(at(60));
  s.closes_fail = true;
  // 25 rows are above the 20 needed for a percentile, so ivp must survive the failed closes.
  s.daily = rows(25);
  const Json r = run_iv(s);
  EXPECT_EQ(r["note"], "No daily closes: Daily candles for NIFTY are unavailable.");
  EXPECT_EQ(r["hv"], (Json{{"10", nullptr}, {"20", nullptr}, {"30", nullptr}}));
  EXPECT_TRUE(r["ivMinusHv"].is_null());
  EXPECT_TRUE(r["hv20"].empty());
  EXPECT_FALSE(r["ivp"].is_null()) << "the percentile does not need the closes";
}

TEST_F(IvTool, IndiaVixOnlyForTheNseIndices) {
  Script s;
  s.snap = shown(at(60));
  s.vix = closes(3);
  EXPECT_EQ(run_iv(s)["vixPercentile"], 25.0) << "the last close 100 against 100 and 101, a tie counted half";
  // Clears the earlier NIFTY requests, so the next check proves that SENSEX asks for its own
  // closes and not for INDIAVIX.
  s.asked.clear();
  EXPECT_TRUE(run_iv(s, Json::object(), "SENSEX")["vixPercentile"].is_null());
  EXPECT_EQ(s.asked, (std::vector<std::string>{"SENSEX 420"}));
  // A single close is the one being ranked, which leaves nothing to rank it against.
  s.vix = closes(1);
  EXPECT_TRUE(run_iv(s)["vixPercentile"].is_null()) << "an empty history has no percentile";
}

TEST_F(IvTool, MockTakesEveryHistoryFromTheSyntheticMarket) {
  Script s;
  // The Script's own daily rows and closes stay empty, so the filled lists expected below cannot
  // have come from the data layer.
  s.snap = shown(at(60), true);
  const Json r = run_iv(s);
  EXPECT_TRUE(s.asked.empty());
  EXPECT_EQ(r["note"], "");
  EXPECT_TRUE(r["vixPercentile"].is_null());
  ASSERT_FALSE(r["daily"].empty());
  EXPECT_EQ(r["daily"][0].size(), 2u) << "{day, atmIv}";
  EXPECT_FALSE(r["hv20"].empty());
}

}  // namespace
}  // namespace tolvex
