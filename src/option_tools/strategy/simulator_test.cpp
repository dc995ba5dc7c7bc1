/*
 * Runs the simulator tool through whole requests over a four-minute stored day and checks its JSON
 * replies, often as dumped text, so that 1 and 1.0 count as different. The 24000 call moves every
 * minute and has no price in the last, while the puts stay flat, so one day serves profits,
 * losses, gaps and level curves. A second fixture scripts the data layer instead, for a chain that
 * comes without stored minutes.
 */
#include "common/json/json_text.hpp"
#include "option_tools/strategy/strategy_fixture.hpp"

namespace tolvex {
namespace {

using namespace strategy_fixtures;
using fixtures::keys_of;

// "meta" is not set by tool_simulator; it joins the reply on the way out of the request.
const std::vector<std::string> kKeys = {"legs",    "entryTs", "ts",  "pnl", "spot",
                                        "strikes", "lot",     "max", "min", "meta"};

// A stored day: the ATM call at 100, 112.5, 90 and no price, lot 65, spot rising by 1.
class Simulator : public StoredDay {
 protected:
  // The base set-up runs first, since it installs the data layer the requests read through. The
  // fourth minute is stored with a null call price, so it exists in the series but gives that leg
  // no value.
  void SetUp() override {
    StoredDay::SetUp();
    const Json ce_prices[] = {100.0, 112.5, 90.0, nullptr};
    for (int m = 0; m < 4; ++m) {
      store(*chain5(minute(m), 24010.0 + m, {150.0, 110.0, ce_prices[m], 55.0, 35.0},
                    {35.0, 55.0, 80.0, 110.0, 150.0}, {{"lot", 65}}));
    }
  }
  Json sim(Json params, std::optional<double> ts = std::nullopt) { return call("simulator", params, ts); }
};

// The extra keys replace the leg's "buy", which lets a test send a side of any JSON type where
// leg() takes only text.
Json atm_call(const Json& side) { return Json::array({leg("CE", 24000, "buy", {{"side", side}})}); }

TEST_F(Simulator, EntryMinuteWithItsAllowance) {
  const struct {
    Json entry;
    double want;
  } cases[] = {{nullptr, minute(0)},       {minute(0, 20), minute(0)}, {minute(0, 40), minute(1)},
               {minute(-5), minute(0)},    {"abc", minute(0)},         {Json(std::to_string(minute(2))), minute(2)},
               {0, minute(0)}};
  // Minute 1 is 40 s ahead of an entry at 0:20, beyond the 30 s allowance, but only 20 s ahead of
  // one at 0:40, so that one moves up. An entry before the day, an unreadable one and 0 all end at
  // the first minute.
  for (const auto& c : cases) {
    Json params = {{"legs", atm_call("buy")}};
    // The null case leaves the key out of the request altogether.
    if (!c.entry.is_null()) params["entry"] = c.entry;
    const Json r = sim(params, minute(2));
    EXPECT_EQ(r["entryTs"].get<double>(), c.want) << common::dump(c.entry);
    EXPECT_EQ(r["ts"][0].get<double>(), c.want) << common::dump(c.entry);
  }
}

TEST_F(Simulator, ProfitAndLossBySide) {
  // Bought: 65 x (112.5 - 100) = 812.5, then 65 x (90 - 100) = -650; sold, the signs turn.
  const char* bought = "[0.0, 812.5, -650.0]";
  const char* sold = "[0.0, -812.5, 650.0]";
  const struct {
    Json side;
    int want;
  } cases[] = {{"buy", 1}, {"BUY", 1},  {"Buy", 1},  {1, -1},      {"1", -1},     {"+1", -1},
               {"sell", -1}, {1.0, -1}, {true, -1}, {" buy", -1}, {nullptr, -1}, {-1, -1}};
  for (const auto& c : cases) {
    const Json r = sim({{"legs", atm_call(c.side)}}, minute(2));
    EXPECT_EQ(common::dump(r["pnl"]), c.want > 0 ? bought : sold) << "only the text buy buys: " << common::dump(c.side);
    EXPECT_EQ(r["legs"][0]["side"], c.want) << common::dump(c.side);
  }
  const Json r = sim({{"legs", atm_call("buy")}}, minute(2));
  EXPECT_EQ(keys_of(r), kKeys);
  // The strike is a double and prints as 24000.0, while the lots pass through qty_json and print
  // as 1. "now" is the price at the shown minute 2, not at the end of the day.
  EXPECT_EQ(common::dump(r["legs"]),
            "[{\"strike\": 24000.0, \"type\": \"CE\", \"side\": 1, \"qty\": 1, \"entry\": 100.0, \"now\": 90.0}]");
  EXPECT_EQ(common::dump(r["spot"]), "[24010.0, 24011.0, 24012.0]");
  EXPECT_EQ(r["max"], 812.5);
  EXPECT_EQ(r["min"], -650.0);
  EXPECT_EQ(r["lot"], 65);
  EXPECT_EQ(common::dump(r["strikes"]), "[23900.0, 23950.0, 24000.0, 24050.0, 24100.0]");
}

// The replay has no cap on lots (the builder keeps its own): the count is the page's number
// truncated, written whole while JSON integers reach, and the P&L scales with it.
TEST_F(Simulator, LotsHaveNoUpperBound) {
  // 1e19 is past int64 but below 2^64, so it is still written whole; 1e20 is past both and stays a
  // float. The text "1e400" does not read as a finite number and counts as 1, as do -3 and 0.5,
  // which truncate to less than 1.
  const struct {
    Json qty;
    const char* want_qty;
    const char* want_pnl;  // 65 x qty x (112.5 - 100) and 65 x qty x (90 - 100)
  } cases[] = {
      {1000000000001, "1000000000001", "[0.0, 812500000000812.5, -650000000000650.0]"},
      {1e13, "10000000000000", "[0.0, 8125000000000000.0, -6500000000000000.0]"},
      {"1000000000001.9", "1000000000001", "[0.0, 812500000000812.5, -650000000000650.0]"},
      // 2^53 + 1 reads as the double 2^53.
      {9007199254740993LL, "9007199254740992", "[0.0, 7.318349394477056e+18, -5.854679515581645e+18]"},
      {1e19, "10000000000000000000", "[0.0, 8.125e+21, -6.5e+21]"},
      {1e20, "1e+20", "[0.0, 8.125e+22, -6.5e+22]"},
      {"1e20", "1e+20", "[0.0, 8.125e+22, -6.5e+22]"},
      {"1e400", "1", "[0.0, 812.5, -650.0]"},
      {-3, "1", "[0.0, 812.5, -650.0]"},
      {0.5, "1", "[0.0, 812.5, -650.0]"},
  };
  for (const auto& c : cases) {
    const Json r = sim({{"legs", Json::array({leg("CE", 24000, "buy", {{"qty", c.qty}})})}}, minute(2));
    EXPECT_EQ(common::dump(r["legs"][0]["qty"]), c.want_qty) << common::dump(c.qty);
    EXPECT_EQ(common::dump(r["pnl"]), c.want_pnl) << common::dump(c.qty);
  }
  // A count whose P&L leaves the doubles gives null points, never a failure.
  const Json r = sim({{"legs", Json::array({leg("CE", 24000, "buy", {{"qty", 1e308}})})}}, minute(2));
  EXPECT_EQ(common::dump(r["legs"][0]["qty"]), "1e+308");
  // 1e308 x 65 is already infinite. Times the entry minute's zero price change it is NaN, and the
  // later minutes give plus and minus infinity; rounding turns all three into null.
  EXPECT_EQ(common::dump(r["pnl"]), "[null, null, null]");
  EXPECT_TRUE(r["max"].is_null() && r["min"].is_null());
}

TEST_F(Simulator, StopsAtTheShownMinuteAndSkipsUnpricedMinutes) {
  // The cut is 30 s past the shown time: 1:29 reaches 1:59 and misses minute 2, while 1:30 reaches
  // exactly 2:00, which the strict comparison lets in.
  EXPECT_EQ(sim({{"legs", atm_call("buy")}}, minute(1, 29))["ts"].size(), 2u);
  EXPECT_EQ(sim({{"legs", atm_call("buy")}}, minute(1, 30))["ts"].size(), 3u)
      << "a minute 30 s past the shown one still counts";
  const Json all = sim({{"legs", atm_call("buy")}});
  EXPECT_EQ(all["ts"].size(), 3u) << "the last minute has no price for the call";
  const Json puts = sim({{"legs", Json::array({leg("PE", 24000, "sell", {{"qty", 2}})})}});
  // The put stays at 80, so all four minutes count. The sold leg's product is -0.0, but the total
  // starts from 0.0, so no minus sign shows.
  EXPECT_EQ(common::dump(puts["pnl"]), "[0.0, 0.0, 0.0, 0.0]");
  // The entry may lie after the shown minute: the replay skips the minutes before the entry, then
  // stops at minute 2 as past the cut, leaving no points and null extremes.
  const Json late = sim({{"legs", atm_call("buy")}, {"entry", minute(2)}}, minute(0));
  EXPECT_EQ(late["entryTs"].get<double>(), minute(2));
  EXPECT_EQ(late["legs"][0]["entry"], 90.0) << "priced at the later entry minute";
  EXPECT_EQ(late["ts"], Json::array());
  EXPECT_TRUE(late["max"].is_null());
  EXPECT_TRUE(late["min"].is_null());
}

TEST_F(Simulator, LegsWithoutStrikeOrEntryPriceAreLeftOut) {
  // Each leg fails differently: 24025 is not a strike of the chain, "x" is no number, and the
  // 24000 call has no price at minute 3. The page's own "entry" of 1 does not stand in for that
  // price.
  Json page = Json::array({leg("CE", 24025, "buy"), {{"type", "CE"}, {"strike", "x"}}, leg("CE", 24000, "buy", {{"entry", 1}})});
  const Json r = sim({{"legs", page}, {"entry", minute(3)}});
  EXPECT_EQ(r["legs"], Json::array()) << "no price at the entry minute";
  const Json none = sim(Json::object(), minute(1));
  EXPECT_EQ(common::dump(none["pnl"]), "[0.0, 0.0]") << "no legs: 0.0 at every minute";
  Json many = Json::array();
  for (int i = 0; i < dunmere::MAX_LEGS; ++i) many.push_back(leg("CE", 24050, "buy"));
  // A text is no leg record and would raise ValueError if it were read, so the request passing
  // shows that the list is cut to MAX_LEGS before its entries are checked.
  many.push_back("past the limit");
  EXPECT_EQ(sim({{"legs", many}})["legs"].size(), static_cast<std::size_t>(dunmere::MAX_LEGS));
  try {
    sim({{"legs", "CE 24000"}});
    FAIL() << "legs that are no list";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "The strategy legs must be a list of leg records.");
  }
}

TEST_F(Simulator, NothingStoredIsTheNoDataReply) {
  Json body = {{"tool", "simulator"}, {"source", "nse"}, {"mode", "hist"}, {"day", "2025-01-07"}};
  EXPECT_EQ(run(body)["noData"], true);
}

class SimulatorScripted : public Scripted {};

TEST_F(SimulatorScripted, ADayWithoutMinutesPricesTheShownChain) {
  // The scripted layer gives this chain for the shown minute and an empty day series, so the entry
  // falls back to the shown chain. Entry and current price are then the same 80, and there are no
  // minutes to draw.
  show(plain(minute(5)));
  const Json r = call("simulator", {{"legs", Json::array({leg("PE", 24000, "sell")})}});
  EXPECT_EQ(r["entryTs"].get<double>(), minute(5));
  EXPECT_EQ(r["legs"][0]["entry"], 80.0);
  EXPECT_EQ(r["legs"][0]["now"], 80.0);
  EXPECT_EQ(r["ts"], Json::array());
  EXPECT_TRUE(r["max"].is_null());
}

}  // namespace
}  // namespace tolvex
