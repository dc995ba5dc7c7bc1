/*
 * Drives the strategy call on small scripted chains and checks how legs are placed, which further
 * chains are read, what is dropped and which keys the reply has. In the scripted tests show sets
 * the shown chain, live and nse hold chains of other expiries, and reads logs each lookup as
 * source and expiry. Two further fixtures repeat the expiry questions on a stored day and on the
 * mock market.
 */
#include <fmt/format.h>

#include "common/json/json_text.hpp"
#include "common/text/text.hpp"
#include "option_data/mock/mock_market.hpp"
#include "option_tools/strategy/strategy_fixture.hpp"

namespace tolvex {
namespace {

using namespace strategy_fixtures;
using fixtures::keys_of;

// The full reply in order, compared as a list. The first six keys come from the builder's first
// phase; the early reply has just these and meta.
const std::vector<std::string> kFullKeys = {
    "legs",    "templates", "dropped", "em",        "emLow",  "emHigh",     "grid",  "expiryCurve", "targetCurve",
    "breakevens", "targetBreakevens", "maxProfit", "maxLoss", "net", "greeks", "targetTs", "expiryTs", "atSpot",
    "pnlNow",  "lot",       "pop",     "riskReward", "atmIv", "margin",     "meta"};

// (type, strike, side, qty, expiry) of each leg of a reply.
std::vector<std::string> placed(const Json& reply) {
  // A reply gives the side as a number, 1 for buy and -1 for sell, while page legs are written
  // with words. Strikes print as 24000.0.
  std::vector<std::string> out;
  for (const Json& l : reply["legs"]) {
    out.push_back(fmt::format("{} {} {} {} {}", l["type"].get<std::string>(), common::py_str(l["strike"]),
                              l["side"].get<int>(), l["qty"].get<std::int64_t>(), l["expiry"].get<std::string>()));
  }
  return out;
}

class Builder : public Scripted {};

TEST_F(Builder, TemplateOrPageLegs) {
  show(plain(minute(0)));
  // Neither leg is at the ATM strike, so the result shows at once whether the template or the
  // page's legs were used.
  const Json page = Json::array({leg("PE", 23900, "sell"), leg("CE", 24100, "buy", {{"qty", 2}})});
  EXPECT_EQ(placed(call("strategy", {{"template", "Long Straddle"}, {"legs", page}})),
            (std::vector<std::string>{"CE 24000.0 1 1 2025-01-09", "PE 24000.0 1 1 2025-01-09"}))
      << "a known template replaces the page's legs";
  EXPECT_EQ(placed(call("strategy", {{"template", "No Such"}, {"legs", page}})),
            (std::vector<std::string>{"PE 23900.0 -1 1 2025-01-09", "CE 24100.0 1 2 2025-01-09"}))
      << "an unknown name leaves the page's legs";
}

TEST_F(Builder, TemplatesArePlacedInsideTheChainAndItsExpiries) {
  // The five strikes run from 23900 to 24100, and an offset past either end lands on the end
  // strike. So in the Iron Condor the sold and the bought put both sit on 23900. The calendars
  // need a second expiry: with only the shown one listed, or an earlier one that is filtered out,
  // both legs fall back to the shown expiry.
  const struct {
    double spot;
    Json expiries;
    const char* tmpl;
    std::vector<std::string> want;
  } cases[] = {
      {24060.0, {kShown, kNext}, "Iron Butterfly",
       {"CE 24050.0 -1 1 2025-01-09", "PE 24050.0 -1 1 2025-01-09", "CE 24100.0 1 1 2025-01-09",
        "PE 23900.0 1 1 2025-01-09"}},
      {24000.0, {kShown, kNext}, "Iron Condor",
       {"PE 23900.0 -1 1 2025-01-09", "PE 23900.0 1 1 2025-01-09", "CE 24100.0 -1 1 2025-01-09",
        "CE 24100.0 1 1 2025-01-09"}},
      {24000.0, {kShown}, "Call Calendar", {"CE 24000.0 -1 1 2025-01-09", "CE 24000.0 1 1 2025-01-09"}},
      {24000.0, {"2025-01-02", kShown}, "Put Calendar", {"PE 24000.0 -1 1 2025-01-09", "PE 24000.0 1 1 2025-01-09"}},
      {24000.0, {kShown, kNext}, "Call Ratio Spread", {"CE 24000.0 1 1 2025-01-09", "CE 24100.0 -1 2 2025-01-09"}},
  };
  for (const auto& c : cases) {
    show(chain5(minute(0), c.spot, {150.0, 110.0, 80.0, 55.0, 35.0}, {35.0, 55.0, 80.0, 110.0, 150.0},
                {{"expiries", c.expiries}}));
    EXPECT_EQ(placed(call("strategy", {{"template", c.tmpl}})), c.want) << c.tmpl;
  }
}

TEST_F(Builder, ASlotPastTheSnapshotsListUsesTheContextsExpiries) {
  // An empty list in the snapshot makes the builder turn to the context's expiries. 2025-01-02
  // lies before the shown expiry and is dropped, so slot 0 is the shown one and slot 1 is kNext.
  show(plain(minute(0), {{"expiries", Json::array()}}));
  live[kNext] = plain(minute(0), {{"expiry", kNext}});
  ToolContext ctx;
  ctx.source = "dhan";
  ctx.mode = "live";
  ctx.expiries = {"2025-01-02", kShown, kNext};
  Position pos;
  _strategy_run(ctx, {{"template", "Call Calendar"}}, pos);
  ASSERT_EQ(pos.legs.size(), 2u);
  EXPECT_EQ(pos.legs[1].expiry, kNext);
  // Only the further chain is looked up; the shown one is already in the map.
  EXPECT_EQ(reads, std::vector<std::string>{"dhan 2025-01-16"});
}

TEST_F(Builder, LiveFurtherExpiriesComeFromTheSourceThatServedTheShownChain) {
  const Json page = Json::array({leg("CE", 24000, "buy"), leg("CE", 24000, "sell", {{"expiry", kNext}})});
  // The further expiry exists on the public side only, so the source that is asked decides whether
  // the second leg survives.
  nse[kNext] = plain(minute(0), {{"expiry", kNext}, {"source", "NSE"}});
  show(plain(minute(0), {{"source", "NSE"}}));
  Json r = call("strategy", {{"legs", page}}, "live", "dhan");
  EXPECT_EQ(reads, std::vector<std::string>{"nse 2025-01-16"}) << "after the fallback to the public chain";
  EXPECT_EQ(r["dropped"], 0);
  reads.clear();
  // Same request, but now the shown chain came from Dhan: the lookup goes there, finds nothing,
  // and the leg is dropped with no switch to the other source.
  show(plain(minute(0), {{"source", "Dhan"}}));
  r = call("strategy", {{"legs", page}}, "live", "dhan");
  EXPECT_EQ(reads, std::vector<std::string>{"dhan 2025-01-16"});
  EXPECT_EQ(r["dropped"], 1) << "the broker has no chain of that expiry";
  // One leg is left, which is enough for the full reply.
  EXPECT_EQ(keys_of(r), kFullKeys);
}

TEST_F(Builder, OnlyTheLegsReadNameFurtherExpiriesAndOnlyIsoDatesAreLookedUp) {
  show(plain(minute(0)));
  // One leg on the shown expiry, one with plain words, one shaped like a date that no calendar
  // has, and one real further expiry. Four puts bring the list to eight, and the ninth leg names
  // yet another expiry.
  Json page = Json::array({leg("CE", 24000, "buy"), leg("CE", 24000, "buy", {{"expiry", "next week"}}),
                           leg("CE", 24000, "buy", {{"expiry", "2025-02-30"}}), leg("CE", 24000, "buy", {{"expiry", kNext}})});
  for (int i = 0; i < 4; ++i) page.push_back(leg("PE", 24000, "sell"));
  page.push_back(leg("CE", 24000, "buy", {{"expiry", "2025-01-23"}}));
  const Json r = call("strategy", {{"legs", page}});
  EXPECT_EQ(reads, std::vector<std::string>{"store 2025-01-16"});
  EXPECT_EQ(r["dropped"], 3) << "the two texts that are no dates and the unstored expiry";
  // Five kept and three dropped make eight: the ninth leg is in neither count, and its expiry was
  // not read.
  EXPECT_EQ(r["legs"].size(), 5u);
}

TEST_F(Builder, LotsMultiplyEveryQuantity) {
  show(plain(minute(0)));
  const struct {
    Json lots;
    std::int64_t qty;
  } cases[] = {{nullptr, 2}, {0, 2}, {1000, 1000}, {2.9, 4}, {"abc", 2}, {3, 6}, {"7", 14}, {-4, 2}};
  // The leg's own quantity is 2. Lots of 1000 are cut to 500, giving 1000; 2.9 counts as 2, giving
  // 4; the text "7" is read as a number, giving 14. Missing, unreadable, zero and negative lots
  // all end as 1.
  for (const auto& c : cases) {
    Json params = {{"legs", Json::array({leg("CE", 24000, "buy", {{"qty", 2}})})}};
    if (!c.lots.is_null()) params["lots"] = c.lots;
    EXPECT_EQ(call("strategy", params)["legs"][0]["qty"], c.qty) << common::dump(c.lots);
  }
}

TEST_F(Builder, TheEarlyReplyHasTheFirstKeysOnly) {
  show(plain(minute(0)));
  const std::vector<std::string> early = {"legs", "templates", "dropped", "em", "emLow", "emHigh", "meta"};
  // Three ways to end up without legs: nothing sent, a strike of 24025 that the chain does not
  // list, and null legs with an empty template name.
  for (const Json& params : {Json::object(), Json{{"legs", Json::array({leg("CE", 24025, "buy")})}},
                             Json{{"legs", nullptr}, {"template", ""}}}) {
    const Json r = call("strategy", params);
    EXPECT_EQ(keys_of(r), early) << common::dump(params);
    EXPECT_FALSE(r.contains("margin"));
    EXPECT_EQ(r["templates"].size(), dunmere::TEMPLATES().size());
    // The templates keep the order of their table, so the page can list them as they come.
    EXPECT_EQ(r["templates"].begin().key(), "Long Call");
    EXPECT_EQ(r["templates"]["Iron Condor"], "Neutral");
  }
  EXPECT_EQ(call("strategy", {{"legs", Json::array({leg("CE", 24025, "buy")})}})["dropped"], 1);
  ToolContext ctx;
  const ToolReply direct = tool_strategy(ctx, Json::object());
  // Called directly, the tool returns the early keys without the last one, meta, which is added
  // further out.
  EXPECT_EQ(keys_of(direct.reply), std::vector<std::string>(early.begin(), early.end() - 1));
  EXPECT_TRUE(direct.snap);
  EXPECT_FALSE(direct.series) << "the builder draws no minute series";
  const Json full = call("strategy", {{"template", "Short Straddle"}});
  EXPECT_EQ(keys_of(full), kFullKeys);
  EXPECT_EQ(full["margin"], MARGIN_NOTE);
}

TEST_F(Builder, ExpectedMoveFromTheAtmStraddle) {
  const struct {
    Json atm_ce;
    std::string em, low, high;
  } cases[] = {{80.0, "136.0", "23874.0", "24146.0"}, {nullptr, "null", "null", "null"}, {0.0, "null", "null", "null"}};
  // The ATM put is 80 throughout. With a call of 80 the straddle is 160 and the move 0.85 of it,
  // 136, so the range is 24010 - 136 = 23874 to 24010 + 136 = 24146. A missing or zero call price
  // gives no move, and all three values are null.
  for (const auto& c : cases) {
    show(chain5(minute(0), 24010.0, {150.0, 110.0, c.atm_ce, 55.0, 35.0}, {35.0, 55.0, 80.0, 110.0, 150.0}));
    const Json r = call("strategy", Json::object());
    EXPECT_EQ(common::dump(r["em"]), c.em) << common::dump(c.atm_ce);
    EXPECT_EQ(common::dump(r["emLow"]), c.low) << common::dump(c.atm_ce);
    EXPECT_EQ(common::dump(r["emHigh"]), c.high) << common::dump(c.atm_ce);
  }
}

TEST_F(Builder, BadLegsAndAChainWithoutStrikesGetASentence) {
  show(plain(minute(0)));
  // All four values are truthy, so none passes for absent legs. The list holding a text gets
  // through the builder's own list check and is refused when its legs are read, with the same
  // sentence.
  for (const Json& legs : {Json("CE 24000"), Json{{"type", "CE"}}, Json::array({"CE"}), Json(5)}) {
    try {
      call("strategy", {{"legs", legs}});
      FAIL() << common::dump(legs);
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), "The strategy legs must be a list of leg records.") << common::dump(legs);
    }
  }
  // A known template does not help here: the check for strikes comes before placement, which needs
  // an ATM strike.
  show(chain5(minute(0), 24010.0, Json::array(), Json::array(), {{"strikes", Json::array()}}));
  try {
    call("strategy", {{"template", "Long Call"}});
    FAIL() << "no strikes";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "The NIFTY chain of 2025-01-09 lists no strikes.");
  }
}

class BuilderStored : public StoredDay {};

TEST_F(BuilderStored, FurtherExpiriesComeFromTheStoredDay) {
  for (int m = 0; m < 3; ++m) store(*plain(minute(m)));
  // The further expiry is stored for minutes 0 and 2 only, with different prices. Shown at minute
  // 1, its leg must take 180.0 from minute 0 and not 181.0 from minute 2.
  store(*chain5(minute(0), 24010.0, {250.0, 210.0, 180.0, 155.0, 135.0}, {135.0, 155.0, 180.0, 210.0, 250.0},
                {{"expiry", kNext}}));
  store(*chain5(minute(2), 24010.0, {251.0, 211.0, 181.0, 156.0, 136.0}, {136.0, 156.0, 181.0, 211.0, 251.0},
                {{"expiry", kNext}}));
  const Json page = Json::array({leg("CE", 24000, "sell"), leg("CE", 24000, "buy", {{"expiry", kNext}})});
  const Json r = call("strategy", {{"legs", page}}, minute(1));
  ASSERT_EQ(r["legs"].size(), 2u);
  EXPECT_EQ(r["legs"][1]["expiry"], kNext);
  EXPECT_EQ(r["legs"][1]["ltp"], 180.0) << "the minute at or before the shown one";
  EXPECT_EQ(r["dropped"], 0);
  // The stored day of the further expiry is read once.
  EXPECT_EQ(day_reads, std::vector<std::string>{kNext});
  const Json other = call("strategy", {{"legs", Json::array({leg("CE", 24000, "buy", {{"expiry", "2025-01-23"}}),
                                                             leg("PE", 24000, "buy")})}});
  EXPECT_EQ(other["dropped"], 1) << "nothing stored for that expiry";
}

TEST_F(BuilderStored, NothingStoredIsTheNoDataReply) {
  // With an empty store the call answers with a noData reply instead of throwing.
  const Json r = call("strategy", {{"template", "Long Call"}});
  EXPECT_EQ(r["noData"], true);
}

class BuilderOnMock : public fixtures::DataDirTest {
 protected:
  // Three days after the Monday open, so the requested day is in the past.
  testing_support::ScopedFakeClock clock{kMondayOpen + 3 * 86400.0};
};

TEST_F(BuilderOnMock, AnExpiredFurtherExpiryIsDropped) {
  const Json body = {{"tool", "strategy"}, {"source", "mock"}, {"mode", "hist"}, {"day", kDay}, {"ts", minute(30)}};
  Json b = body;
  b["params"] = {{"template", "Long Call"}};
  // The first run finds the mock's ATM leg, whose strike is not fixed here. That leg is then sent
  // back as a page leg, in the form the reply gave it.
  const Json first = run(b);
  ASSERT_EQ(first["legs"].size(), 1u);
  const Json atm = first["legs"][0];
  // The second leg has the same strike but an expiry before the Monday of the data. No chain is
  // found for it, so it is dropped and the ATM leg alone carries the full reply.
  b["params"] = {{"legs", Json::array({atm, leg("CE", atm["strike"].get<double>(), "sell", {{"expiry", "2025-01-02"}})})}};
  const Json r = run(b);
  EXPECT_EQ(r["dropped"], 1);
  EXPECT_EQ(r["legs"].size(), 1u);
  EXPECT_EQ(keys_of(r), kFullKeys);
  EXPECT_EQ(r["meta"]["mock"], true);
}

}  // namespace
}  // namespace tolvex
