// The entry's early replies, the floors, breaches, needs and the verdict's precedence.
#include <gtest/gtest.h>

#include "challenge/account_fixture.hpp"
#include "challenge/kestrov.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "testing/sentences.hpp"

namespace kestrov {
namespace {

using common::Json;
using testing_support::Account;
using testing_support::at;

// An object without a usable ledger gets an error reply, whatever type stands in its place; a body
// that is itself a list throws.
TEST(Verify, EarlyReplies) {
  const Json no_ledger = {{"error", "No challenge ledger."}};
  for (const char* body : {"{}", R"({"ledger": []})", R"({"ledger": {}})", R"({"ledger": "x"})", R"({"ledger": null})"}) {
    EXPECT_EQ(verify(common::parse(body)), no_ledger) << body;
  }
  EXPECT_EQ(testing_support::error_of<common::ValueError>([] { verify(Json::array()); }),
            "The challenge request must be a record with a \"ledger\".");

  Json ledger = Account().mark(10000).mark(10001).mark(10002).mark(10003).records();
  // The edit comes after sealing, so the chain breaks at index 3, which the message counts as
  // record 4.
  ledger[3]["equity"] = 1;
  const Json tampered = verify({{"ledger", ledger}});
  EXPECT_EQ(tampered["verdict"], "tampered");
  EXPECT_EQ(tampered["message"], "Ledger record 4: the record was changed after it was sealed.");
  // The reply stops at three keys, as nothing was replayed or evaluated.
  EXPECT_EQ(testing_support::keys_of(tampered), (std::vector<std::string>{"chain", "verdict", "message"}));

  // This chain is sound, so the refusal comes from the type of the first record alone.
  testing_support::SealedLedger no_start;
  no_start.add({{"type", "order"}, {"t", 0}, {"id", 1}});
  const Json headless = verify(no_start.body());
  EXPECT_EQ(headless["message"], "The ledger does not begin with its start record.");
  EXPECT_EQ(headless["chain"]["ok"], true);
}

TEST(Verify, StartRecordPlanSizeAndCurrency) {
  testing_support::SealedLedger plain;
  // The size is text and there is no plan: the text reads as 25000 and the plan falls back to the
  // one that an unknown name gets too.
  plain.add({{"type", "start"}, {"t", 0}, {"size", "25000"}});
  const Json got = verify(plain.body());
  EXPECT_EQ(got["plan"]["name"], "Classic 2-step");
  EXPECT_EQ(got["balance"], 25000.0);
  EXPECT_EQ(Account(10000, "nosuch").verify()["plan"]["name"], "Classic 2-step");
  EXPECT_EQ(Account(10000, "practice").verify()["plan"]["name"], "Practice");
  // 0 and -10000 are read and then refused by the range test; "lots" already fails as a number,
  // hence the different sentence.
  const struct {
    Json size;
    const char* want;
  } bad[] = {
      {0, "Ledger record 1: the account size must be above 0, not 0."},
      {-10000, "Ledger record 1: the account size must be above 0, not -10000."},
      {"lots", "Ledger record 1: \"size\" cannot be read as a number (lots)."},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { Account(c.size).verify(); }), c.want);
  }
  testing_support::SealedLedger sizeless;
  sizeless.add({{"type", "start"}, {"t", 0}});
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { verify(sizeless.body()); }),
            "Ledger record 1: \"size\" is missing.");
}

TEST(Verify, StaticMaxFloor) {
  // Equity that touches the floor of 9000 is no breach; a cent below it is.
  EXPECT_EQ(Account().mark(9000.0).verify()["breach"], nullptr);
  const Json got = Account().mark(8999.99).verify();
  EXPECT_EQ(got["breach"], (Json{{"rule", "max"}, {"t", at(0, 5000)}, {"equity", 8999.99}, {"floor", 9000.0}}));
  EXPECT_EQ(got["verdict"], "failed");
  // A failed account lists no needs, though its target is not met.
  EXPECT_EQ(got["needs"], Json::array());
}

TEST(Verify, TrailingMaxFloor) {
  // One unit entered at 100 and closed at 100 + net earns exactly net, so the recorded P&L agrees
  // with the prices.
  const auto stop = [](int id, double net, int d) {
    return Json::array({Json{{"type", "open"}, {"t", at(d)}, {"id", id}, {"market", "X"}, {"side", "buy"}, {"qty", 1},
                             {"entry", 100}, {"sl", 100 - 1}},
                        Json{{"type", "close"}, {"t", at(d, 7000)}, {"id", id}, {"exit", 100 + net}, {"pnl", net}}});
  };
  Account a(10000, "onestep");
  const auto floor_now = [&] { return a.verify()["floors"]["max"]; };
  // The floor starts 600 below the opening 10000.
  EXPECT_EQ(floor_now(), 9400.0);
  a.day(1, 10000);
  for (const Json& r : stop(1, 300, 1)) a.add(r);
  EXPECT_EQ(floor_now(), 9400.0);  // the first day record folds nothing; closes never move it
  a.day(2, 10300);
  // The day record brings in the balance of 10300, and 10300 - 600 = 9700.
  EXPECT_EQ(floor_now(), 9700.0);
  for (const Json& r : stop(2, 500, 2)) a.add(r);
  a.day(3, 10800);
  // 10800 - 600 would be 10200, above the cap.
  EXPECT_EQ(floor_now(), 10000.0);  // capped at the start balance
  for (const Json& r : stop(3, -400, 3)) a.add(r);
  a.day(4, 10400);
  // 10400 - 600 would be 9800, but the floor does not come back down after a loss.
  EXPECT_EQ(floor_now(), 10000.0);
  EXPECT_EQ(a.verify()["mismatches"], Json::array());
}

TEST(Verify, DailyFloorAndBreachPrecedence) {
  const Json day = {{"type", "day"}, {"t", at(1)}, {"ref", 10250}, {"equity", 10250}};
  // The daily floor lies 400 below the day's reference: 10250 - 400 = 9850.
  EXPECT_EQ(Account(10000, "onestep").add(day).verify()["floors"]["daily"], 9850.0);
  // Below both floors: the daily one is named; the first breach stays.
  const Json both = Account(10000, "onestep").add(day).mark(9000, 1).mark(8000, 1).verify();
  // 9000 is under the daily 9850 and the overall 9400. The later mark at 8000 does not replace the
  // breach.
  EXPECT_EQ(both["breach"], (Json{{"rule", "daily"}, {"t", at(1, 5000)}, {"equity", 9000.0}, {"floor", 9850.0}}));
  // Before any day record there is no daily floor.
  EXPECT_EQ(Account().mark(9500).verify()["breach"], nullptr);
}

TEST(Verify, RecordedBreach) {
  const Json recorded = {{"type", "breach"}, {"t", at(0)}, {"rule", "daily"}, {"equity", 9400}, {"floor", "9500"}};
  const Json only = Account().add(recorded).verify();
  EXPECT_EQ(only["verdict"], "failed");
  // The recorded fields come back unchanged, so the floor stays the text "9500".
  EXPECT_EQ(only["breach"], (Json{{"rule", "daily"}, {"t", at(0)}, {"equity", 9400}, {"floor", "9500"}}));
  const Json partial = Account().add({{"type", "breach"}}).verify();
  // Missing fields turn into nulls, and even such a bare record counts as a breach.
  EXPECT_EQ(partial["breach"], (Json{{"rule", nullptr}, {"t", nullptr}, {"equity", nullptr}, {"floor", nullptr}}));
  const Json replayed = Account().add(recorded).mark(8000).verify();
  // The replayed breach wins although the recorded one stands earlier in the ledger.
  EXPECT_EQ(replayed["breach"]["rule"], "max");
}

TEST(Verify, MismatchOutranksABreachAndShowsTwenty) {
  // The close without an open gives the mismatch and the mark at 8000 the breach; the verdict
  // names the first while the breach is still reported.
  const Json both = Account().close(1, 100, 0).mark(8000).verify();
  EXPECT_EQ(both["verdict"], "mismatch");
  EXPECT_EQ(both["breach"]["rule"], "max");
  EXPECT_EQ(both["needs"], Json::array());
  Account many;
  for (int i = 0; i < 25; ++i) many.close(i, 100, 0);
  const Json got = many.verify();
  // 25 closes fail and the first 20 are shown, so the last sentence is about id 19.
  ASSERT_EQ(got["mismatches"].size(), 20u);
  EXPECT_EQ(got["mismatches"][19], "Close 19 has no open");
  EXPECT_EQ(got["verdict"], "mismatch");
}

TEST(Verify, NeedsOfThePhase) {
  const Json won = Account().trade(1, 900).verify();
  // 900 is past the goal of 800, so no profit sentence appears. One day made the whole profit, a
  // share of 1.0.
  EXPECT_EQ(won["needs"], Json::array({"1 of 4 trading days", "best day 100% of the profit (at most 40%)"}));
  EXPECT_EQ(won["verdict"], "active");
  EXPECT_EQ(won["profit"], 900.0);
  EXPECT_EQ(won["bestShare"], 1.0);
  const Json lost = Account().trade(1, -250).verify();
  // -250 / 10000 is -2.50%. With no profit, the best-day rule is silent and the share is 0.
  EXPECT_EQ(lost["needs"], Json::array({"profit -2.50% of 8%", "1 of 4 trading days"}));
  EXPECT_EQ(lost["bestShare"], 0.0);
  const Json open = Account().trade(1, 220, 0).trade(2, 220, 1).trade(3, 220, 2).trade(4, 220, 3).open(5, "buy", 1, 1, 3).verify();
  // Four wins of 220 make 880 over four days, and 220 / 880 = 0.25 is within the 40% limit. The
  // open trade is the one thing left; it adds no day, as day 3 already counts.
  EXPECT_EQ(open["needs"], Json::array({"close all trades"}));
  EXPECT_EQ(open["verdict"], "active");
  EXPECT_EQ(open["days"], 4);
  EXPECT_EQ(open["bestShare"], 0.25);
}

TEST(Verify, PassablePracticeAndPhases) {
  Account a;
  for (int d = 0; d < 4; ++d) a.trade(d, 220, d);
  EXPECT_EQ(a.verify()["verdict"], "passable");
  EXPECT_EQ(a.verify()["target"], 0.08);
  // The phase record names no phase, so the account moves on from 0 to 1. Balance and days start
  // afresh: 10000 + 100 and one day.
  a.add({{"type", "pass"}, {"t", at(4)}, {"phase", 0}}).add({{"type", "phase"}, {"t", at(4)}}).trade(9, 100, 5);
  const Json next = a.verify();
  EXPECT_EQ(next["phase"], 1);
  EXPECT_EQ(next["target"], 0.05);
  EXPECT_EQ(next["balance"], 10100.0);
  EXPECT_EQ(next["days"], 1);
  EXPECT_EQ(next["passed"], Json::array({Json{{"phase", 0}, {"t", at(4)}}}));
  EXPECT_EQ(next["stats"]["trades"], 5);  // statistics cover every phase
  a.add({{"type", "phase"}, {"t", at(6)}, {"phase", 2.7}});
  // A phase of 2.7 is cut to 2.
  EXPECT_EQ(a.verify()["phase"], 2);
  EXPECT_EQ(a.verify()["target"], nullptr);  // past the last target
  EXPECT_EQ(a.verify()["verdict"], "active");
  a.add({{"type", "phase"}, {"t", at(6)}, {"phase", -1}});
  // A negative phase has no target either.
  EXPECT_EQ(a.verify()["target"], nullptr);

  Account practice(10000, "practice");
  for (int d = 0; d < 4; ++d) practice.trade(d, 500, d);
  const Json free = practice.verify();
  // The practice plan has no targets, so even a profit of 2000 leaves the account active, not
  // passable.
  EXPECT_EQ(free["target"], nullptr);
  EXPECT_EQ(free["needs"], Json::array());
  EXPECT_EQ(free["verdict"], "active");
}

TEST(Verify, TradingDaysOnTheAccountClock) {
  // Opens at 18:29 and 18:31 UTC: one day in UTC, two on the Indian clock, which a start
  // record without "cur" selects.
  const auto days = [](bool inr) {
    // The Indian clock is 5:30 ahead of UTC, so the opens fall at 23:59 and 00:01, on either side
    // of midnight. Opens alone make trading days; nothing is closed here.
    testing_support::SealedLedger l;
    Json start = {{"type", "start"}, {"t", at(0, 0)}, {"size", 10000}};
    if (!inr) start["cur"] = "USD";
    l.add(start);
    for (int i = 0; i < 2; ++i) {
      l.add({{"type", "open"}, {"t", at(0, 18 * 3600 + 29 * 60 + 120 * i)}, {"id", i}, {"market", "X"}, {"side", "buy"},
             {"qty", 1}, {"entry", 100}});
    }
    return verify(l.body())["days"];
  };
  EXPECT_EQ(days(false), 1);
  EXPECT_EQ(days(true), 2);
  // Two closes on one day add up; a P&L belongs to its close's day, a trading day to its open's.
  const Json got = Account()
                       .trade(1, 100, 0)
                       .trade(2, 200, 0)
                       .open(3, "buy", 100, 1, 1)
                       .close(3, 200, 100, 2)
                       .verify();
  // Trades open on days 0 and 1, which makes two trading days. The closes earn 300 on day 0 and
  // 100 on day 2, so the best share is 300 / 400.
  EXPECT_EQ(got["days"], 2);
  EXPECT_EQ(got["bestShare"], 0.75);
}

TEST(Verify, TwoDecimalTextsKeepTheirSign) {
  // The prices give 0.05 against a recorded -0.004, which two decimals show as -0.00.
  const Json got = Account().open(1, "buy", 100, 1).close(1, 100.05, -0.004).verify();
  EXPECT_EQ(got["mismatches"], Json::array({"Trade 1 P&L -0.00 should be 0.05"}));
}

}  // namespace
}  // namespace kestrov
