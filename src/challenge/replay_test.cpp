// The replay's recomputations and its mismatch texts, through verify on sealed ledgers.
#include "challenge/replay.hpp"

#include <gtest/gtest.h>

#include "challenge/account_fixture.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/tolerant.hpp"
#include "testing/sentences.hpp"

namespace kestrov {
namespace {

using common::Json;
using testing_support::Account;
using testing_support::at;

// With only the start record, the reply must still hold its full set of keys. They are compared as
// a vector, so one added, dropped or moved fails the test.
TEST(Replay, OnlyTheStartRecordIsTheStartState) {
  const Json got = Account().verify();
  EXPECT_EQ(testing_support::keys_of(got),
            (std::vector<std::string>{"chain", "verdict", "mismatches", "plan", "phase", "target", "balance", "profit",
                                      "days", "bestShare", "breach", "needs", "floors", "open", "waiting", "stats",
                                      "report", "passed"}));
  EXPECT_EQ(got["verdict"], "active");
  EXPECT_EQ(got["mismatches"], Json::array());
  // Compared as text, since as Json numbers 10000 and 10000.0 are equal and a lost decimal point
  // would go unnoticed.
  EXPECT_EQ(common::dump(got["balance"]), "10000.0");
  EXPECT_EQ(got["days"], 0);
  // The daily floor is null until a day record sets it; the max floor stands from the start, here
  // 10000 less 10%.
  EXPECT_EQ(common::dump(got["floors"]), R"({"daily": null, "max": 9000.0})");
  EXPECT_EQ(got["report"], Json::array());
}

TEST(Replay, ProfitAndLossWithinItsTolerance) {
  const struct {
    double qty;
    double recorded;
    const char* mismatch;  // "" for none
  } cases[] = {
      {10, 100.015, ""},
      {10, 100.03, "Trade 1 P&L 100.03 should be 100.00"},
      {10, 99.97, "Trade 1 P&L 99.97 should be 100.00"},
      {10000, 100000.09, ""},  // 0.000001 of 100,000 is 0.1
      {10000, 100000.11, "Trade 1 P&L 100000.11 should be 100000.00"},
  };
  for (const auto& c : cases) {
    const Json got = Account(1000000).open(1, "buy", 100, c.qty).close(1, 110, c.recorded).verify();
    EXPECT_EQ(got["mismatches"], *c.mismatch ? Json::array({c.mismatch}) : Json::array()) << c.recorded;
    // The balance takes the recomputed P&L, never the recorded one.
    EXPECT_EQ(got["balance"], 1000000 + 10 * c.qty) << c.recorded;
  }
}

// A sell earns entry minus exit: (100 - 90) * 2 is 20, times the point value, less charges. A
// point value of 2.5 with charges of 5 gives 50 - 5 = 45.
TEST(Replay, SellsPointValuesAndCharges) {
  const auto sell = [](Json pv, Json charges) {
    Account a(10000);
    Json open = {{"type", "open"}, {"t", at(0)}, {"id", 1}, {"market", "X"}, {"side", "sell"}, {"qty", 2}, {"entry", 100}};
    if (!pv.is_null()) open["pv"] = pv;
    // The recorded pnl is the amount before charges; the replay takes charges off separately when
    // it books the balance.
    Json close = {{"type", "close"}, {"t", at(0, 9000)}, {"id", 1}, {"exit", 90}, {"pnl", 20.0 * pv.get<double>()}};
    if (!charges.is_null()) close["charges"] = charges;
    return a.add(open).add(close).verify();
  };
  EXPECT_EQ(sell(1.0, nullptr)["balance"], 10020.0);
  EXPECT_EQ(sell(2.5, 5)["balance"], 10045.0);
  Json no_pv = Account().add({{"type", "open"}, {"t", at(0)}, {"id", 1}, {"market", "X"}, {"side", "short"}, {"qty", 2},
                              {"entry", 100}, {"pv", 0}})
                   .close(1, 90, 20)
                   .verify();
  EXPECT_EQ(no_pv["balance"], 10020.0);  // a pv of 0 counts as 1
  EXPECT_EQ(no_pv["mismatches"], Json::array());
}

// Resealed forgeries: the chain is whole, so only the replay's own checks stand between
// them and a pass.
TEST(Replay, NegativeChargesAreAMismatch) {
  // Five trades of +1.00, each on its own day, each with a "charge" of -200.
  Account forged;
  // The recorded pnl of 1 is right for 100 to 101, so the charges are the only thing left to
  // report.
  for (int d = 0; d < 5; ++d) {
    forged.open(d + 1, "buy", 100, 1, d)
        .add({{"type", "close"}, {"t", at(d, 7200)}, {"id", d + 1}, {"exit", 101}, {"pnl", 1}, {"charges", -200}});
  }
  const Json got = forged.verify();
  EXPECT_EQ(got["verdict"], "mismatch");
  ASSERT_EQ(got["mismatches"].size(), 5u);
  EXPECT_EQ(got["mismatches"][0], "Trade 1 charges -200.00 are negative; charges are a cost, never a credit");
  EXPECT_EQ(got["mismatches"][4], "Trade 5 charges -200.00 are negative; charges are a cost, never a credit");
  // Taking off -200 adds 200: each trade books 201, and five make 1005.
  EXPECT_EQ(got["profit"], 1005.0);  // the rest of the reply still shows what the ledger claims
  EXPECT_EQ(got["needs"], Json::array());
}

TEST(Replay, NegativePointValuesAreAMismatch) {
  // Five losing sells, the price rising 10 points on each, with a point value of -2000.
  Account forged;
  // (100 - 110) * 0.1 * -2000 is +2000: the negative point value turns a loss into a gain. The
  // recorded pnl is 2000 too, so the P&L check agrees and only the sign check can object.
  for (int d = 0; d < 5; ++d) {
    forged
        .add({{"type", "open"}, {"t", at(d)}, {"id", d + 1}, {"market", "X"}, {"side", "sell"}, {"qty", 0.1},
              {"entry", 100}, {"pv", -2000}})
        .close(d + 1, 110, 2000, d);
  }
  const Json got = forged.verify();
  EXPECT_EQ(got["verdict"], "mismatch");
  ASSERT_EQ(got["mismatches"].size(), 5u);
  EXPECT_EQ(got["mismatches"][2], "Trade 3 point value -2000 is negative; a point is never worth less than 0");
  EXPECT_EQ(got["balance"], 20000.0);
}

TEST(Replay, AmountsWhoseSignNoAccountFlips) {
  const auto close_of = [](Json qty, Json pv, Json charges) {
    Json open = {{"type", "open"}, {"t", at(0)}, {"id", 4}, {"market", "X"}, {"side", "buy"}, {"qty", qty}, {"entry", 100}};
    if (!pv.is_null()) open["pv"] = pv;
    Json close = {{"type", "close"}, {"t", at(0, 7200)}, {"id", 4}, {"exit", 90}, {"pnl", 0}, {"charges", charges}};
    // The pnl is worked out from the same signed values, -10 * -2 = 20 for a quantity of -2, so
    // the P&L check stays silent and only sign mismatches remain. A null or 0 pv has to become 1
    // here as it does in the replay.
    const double pnl = -10 * common::py_float(qty).value() * (common::is_empty(pv) ? 1.0 : pv.get<double>());
    close["pnl"] = pnl;
    return Account().add(open).add(close).verify()["mismatches"];
  };
  // Charges of -0.0 pass, as they are not below 0, while "-0.004" fails though it prints as -0.00:
  // the value is tested, not its rounded text. The last case shows one trade giving three
  // mismatches, in the order quantity, point value, charges.
  const struct {
    Json qty;
    Json pv;
    Json charges;
    Json want;
  } cases[] = {
      {2, nullptr, 3, Json::array()},
      {2, 0, 0, Json::array()},  // a pv of 0 counts as 1
      {2, 1.5, -0.0, Json::array()},
      {-2, nullptr, 0, Json::array({"Trade 4 quantity -2 is negative; a position's size is never below 0"})},
      {"-2.5", nullptr, nullptr,
       Json::array({"Trade 4 quantity -2.5 is negative; a position's size is never below 0"})},
      {2, -1.0, nullptr, Json::array({"Trade 4 point value -1.0 is negative; a point is never worth less than 0"})},
      {2, nullptr, "-0.004",
       Json::array({"Trade 4 charges -0.00 are negative; charges are a cost, never a credit"})},
      {-1, -1, -1,
       Json::array({"Trade 4 quantity -1 is negative; a position's size is never below 0",
                    "Trade 4 point value -1 is negative; a point is never worth less than 0",
                    "Trade 4 charges -1.00 are negative; charges are a cost, never a credit"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(close_of(c.qty, c.pv, c.charges), c.want) << c.qty << " " << c.pv << " " << c.charges;
  }
}

// The tolerance grows with the reference: 0.05 off is a mismatch on 10000 but not on 100000, where
// 0.5 still is.
TEST(Replay, DayStartReference) {
  const struct {
    double size;
    double off;
    bool mismatch;
  } cases[] = {{10000, 0.5, true}, {100000, 0.5, true}, {10000, 0.05, true}, {100000, 0.05, false}, {10000, 0.009, false}};
  for (const auto& c : cases) {
    const Json got = Account(c.size).day(1, c.size + c.off).verify();
    EXPECT_EQ(got["mismatches"].size(), c.mismatch ? 1u : 0u) << c.size << " " << c.off;
  }
  EXPECT_EQ(Account().day(1, 10000.5).verify()["mismatches"],
            Json::array({"Day start reference 10000.50 should be 10000.00"}));
  // The reference is the higher of the balance and the equity the page recorded.
  const Json equity = Account().add({{"type", "day"}, {"t", at(1)}, {"ref", 10000}, {"equity", 10100}}).verify();
  EXPECT_EQ(equity["mismatches"], Json::array({"Day start reference 10000.00 should be 10100.00"}));
}

// An order at 100 and the open that fills it at `entry`.
Json fill(const char* side, const char* kind, double entry, int id = 7) {
  // Order and open agree on market, side and quantity, and "order" 3 links them, so a mismatch can
  // come only from the price.
  return Account()
      .add({{"type", "order"}, {"t", at(0)}, {"id", 3}, {"market", "X"}, {"side", side}, {"qty", 1}, {"price", 100.0},
            {"kind", kind}})
      .add({{"type", "open"}, {"t", at(0)}, {"id", id}, {"order", 3}, {"market", "X"}, {"side", side}, {"qty", 1},
            {"entry", entry}})
      .verify()["mismatches"];
}

// A limit order may fill at its price or better, a market or stop order at its price or worse: a
// buy limit at 100 can give 99.5, a sell market at 100 cannot give 100.5. Being 0.00000005 past
// the price is tolerated, 0.01 is not.
TEST(Replay, FillPricesAnOrderCouldHave) {
  const struct {
    const char* side;
    const char* kind;
    double entry;
    const char* mismatch;
  } cases[] = {
      {"buy", "limit", 100.00000005, ""},
      {"buy", "limit", 99.5, ""},
      {"buy", "limit", 100.01, "Trade 7 filled at 100.01 - impossible for a buy limit at 100.0"},
      {"sell", "market", 100.5, "Trade 7 filled at 100.5 - impossible for a sell market at 100.0"},
      {"sell", "market", 99.5, ""},
      {"sell", "limit", 99.5, "Trade 7 filled at 99.5 - impossible for a sell limit at 100.0"},
      {"buy", "stop", 99.99, "Trade 7 filled at 99.99 - impossible for a buy stop at 100.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fill(c.side, c.kind, c.entry), *c.mismatch ? Json::array({c.mismatch}) : Json::array()) << c.mismatch;
  }
}

TEST(Replay, OpensMatchTheirOrdersByValue) {
  // No close follows, so no P&L is computed and the quantities can be any Json value. The open
  // names order 1.0 while the order's id is 1, so the lookup goes by value as well.
  const auto mismatches = [](Json order_qty, Json open_qty) {
    return Account()
        .add({{"type", "order"}, {"t", at(0)}, {"id", 1}, {"market", "X"}, {"side", "buy"}, {"qty", order_qty},
              {"price", 100}, {"kind", "market"}})
        .add({{"type", "open"}, {"t", at(0)}, {"id", 2}, {"order", 1.0}, {"market", "X"}, {"side", "buy"},
              {"qty", open_qty}, {"entry", 100}})
        .verify()["mismatches"];
  };
  EXPECT_EQ(mismatches(1.0, 1), Json::array());
  // true equals 1, but the text "1" does not; arrays compare item by item, and objects without
  // regard to the order of their keys.
  EXPECT_EQ(mismatches(true, 1), Json::array());
  EXPECT_EQ(mismatches(1, "1"), Json::array({"Trade 2 does not match its order 1"}));
  EXPECT_EQ(mismatches(Json::array({1, 2}), Json::array({1.0, 2})), Json::array());
  EXPECT_EQ(mismatches(Json{{"a", 1}, {"b", 2}}, Json{{"b", 2}, {"a", 1}}), Json::array());
  EXPECT_EQ(mismatches(nullptr, nullptr), Json::array());
}

// A record that does not fit is reported in ledger order and the replay goes on. The second cancel
// of 5 finds nothing waiting, order 3 was never placed, and trade 1 is already gone at its second
// close.
TEST(Replay, WaitingOrdersOpensAndCloses) {
  const Json got = Account()
                       .add({{"type", "order"}, {"t", at(0)}, {"id", 0}, {"price", 100}})
                       .add({{"type", "order"}, {"t", at(0)}, {"id", 5}, {"price", 100}})
                       .add({{"type", "cancel"}, {"t", at(0)}, {"id", 5}})
                       .add({{"type", "cancel"}, {"t", at(0)}, {"id", 5}})
                       .add({{"type", "open"}, {"t", at(0)}, {"id", 1}, {"order", 0}, {"market", "X"}, {"side", "buy"},
                             {"qty", 1}, {"entry", 100}})
                       .add({{"type", "open"}, {"t", at(0)}, {"id", 2}, {"order", 3}, {"market", "X"}, {"side", "buy"},
                             {"qty", 1}, {"entry", 100}})
                       .close("9", 100, 0)
                       .close(1, 101, 1)
                       .close(1, 101, 1)
                       .add({{"type", "note"}, {"t", "86400"}, {"id", Json::array()}})
                       .verify();
  EXPECT_EQ(got["mismatches"], Json::array({"Cancel 5 has no waiting order", "Trade 2 fills order 3, which was not waiting",
                                            "Close 9 has no open", "Close 1 has no open"}));
  EXPECT_EQ(got["waiting"], 1);  // an open whose "order" is 0 fills no order
  // Trade 2 stays open: its unknown order is reported, but the open still counts.
  EXPECT_EQ(got["open"], 1);
  EXPECT_EQ(got["balance"], 10001.0);
}

// On this plan both an order and an open need a stop. The "sl" of 0 on order 1 counts as none,
// trade 2 with 95 passes in silence, and trade 3 has no stop at all.
TEST(Replay, StopLossesWhereThePlanRequiresThem) {
  const Json got = Account(10000, "onestep")
                       .add({{"type", "order"}, {"t", at(0)}, {"id", 1}, {"price", 100}, {"sl", 0}})
                       .add({{"type", "open"}, {"t", at(0)}, {"id", 2}, {"market", "X"}, {"side", "buy"}, {"qty", 1},
                             {"entry", 100}, {"sl", 95}})
                       .open(3, "buy", 100, 1)
                       .verify();
  EXPECT_EQ(got["mismatches"], Json::array({"Order 1 placed without a stop loss", "Trade 3 opened without a stop loss"}));
  EXPECT_EQ(got["verdict"], "mismatch");
}

TEST(Replay, UnreadableValuesEndTheCall) {
  // Record 1 is the account's start and this open is record 2, so the record under test is number
  // 3. The close cases need it as the trade they close.
  const Json open = {{"type", "open"}, {"t", at(0)}, {"id", 1}, {"market", "X"}, {"side", "buy"}, {"qty", 1}, {"entry", 100}};
  // Missing, unreadable and non-finite values get different sentences; null counts as unreadable
  // and prints as None. The brackets show the value as recorded, blanks included. 1e300 is finite,
  // yet too large for a trading day or a whole number.
  const struct {
    Json rec;
    const char* want;
  } cases[] = {
      {{{"type", "close"}, {"t", at(0)}, {"id", 1}, {"exit", "nan"}, {"pnl", 0}},
       "Ledger record 3: \"exit\" cannot be read as a number (nan)."},
      {{{"type", "close"}, {"t", at(0)}, {"id", 1}, {"exit", " infinity "}, {"pnl", 0}},
       "Ledger record 3: \"exit\" cannot be read as a number ( infinity )."},
      {{{"type", "close"}, {"t", at(0)}, {"id", 1}, {"exit", std::nan("")}, {"pnl", 0}},
       "Ledger record 3: \"exit\" is not a finite number."},
      {{{"type", "close"}, {"t", at(0)}, {"id", 1}, {"exit", 101}}, "Ledger record 3: \"pnl\" is missing."},
      {{{"type", "mark"}, {"t", at(0)}, {"equity", "nan"}}, "Ledger record 3: \"equity\" cannot be read as a number (nan)."},
      {{{"type", "mark"}, {"t", at(0)}, {"equity", nullptr}}, "Ledger record 3: \"equity\" cannot be read as a number (None)."},
      {{{"type", "day"}, {"t", at(0)}, {"ref", 10000}, {"equity", nullptr}},
       "Ledger record 3: \"equity\" cannot be read as a number (None)."},
      {{{"type", "day"}, {"t", 1e300}, {"ref", 10000}}, "Ledger record 3: \"t\" lies too far from 1970 to have a trading day."},
      {{{"type", "note"}, {"t", "later"}}, "Ledger record 3: \"t\" cannot be read as a number (later)."},
      {{{"type", "cancel"}, {"t", 0}, {"id", {{"a", 1}}}}, "Ledger record 3: \"id\" must be a text or a number ({'a': 1})."},
      {{{"type", "cancel"}, {"t", 0}}, "Ledger record 3: \"id\" is missing."},
      {{{"type", "phase"}, {"t", 0}, {"phase", "two"}}, "Ledger record 3: \"phase\" cannot be read as a whole number (two)."},
      {{{"type", "phase"}, {"t", 0}, {"phase", 1e300}}, "Ledger record 3: \"phase\" cannot be read as a whole number (1e+300)."},
  };
  for (const auto& c : cases) {
    const Account a = Account().add(open).add(c.rec);
    // These throw instead of joining the mismatches, so the caller gets no reply at all.
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { a.verify(); }), c.want);
  }
}

// Finite values whose P&L overflows: an infinite balance would pass every P&L check and
// every floor, so the call ends instead of answering with a null balance.
TEST(Replay, AmountsTooLargeToComputeEndTheCall) {
  const auto open = [](double entry, double qty, Json sl) {
    Json rec = {{"type", "open"}, {"t", at(0)}, {"id", 1}, {"market", "X"}, {"side", "buy"}, {"qty", qty}, {"entry", entry}};
    if (!sl.is_null()) rec["sl"] = sl;
    return rec;
  };
  const auto close = [](double exit, double pnl, double charges) {
    return Json{{"type", "close"}, {"t", at(0, 7200)}, {"id", 1}, {"exit", exit}, {"pnl", pnl}, {"charges", charges}};
  };
  // A double ends near 1.8e308. P&L: (1e300 + 1e300) * 1e300 is past it. Net: 1e308 less charges
  // of -1e308 is 2e308. Balance: each net of 1e308 fits, but their sum does not. Money at risk:
  // the P&L is 0, but the distance of 2e300 to the stop times 1e10 overflows.
  const struct {
    const char* what;
    std::vector<Json> recs;
  } cases[] = {
      {"P&L", {open(-1e300, 1e300, nullptr), close(1e300, 1, 0)}},
      {"net after charges", {open(0, 1, nullptr), close(1e308, 1e308, -1e308)}},
      {"balance", {open(0, 1, nullptr), close(1e308, 1e308, 0), open(0, 1, nullptr), close(1e308, 1e308, 0)}},
      {"money at risk", {open(1e300, 1e10, -1e300), close(1e300, 0, 0)}},
  };
  for (const auto& c : cases) {
    Account a;
    for (const Json& rec : c.recs) a.add(rec);
    // The start record is number 1, so the last one added is recs.size() + 1: 3 for one trade, 5
    // for two. Even the money at risk is reported at the close, not at the open that carries the
    // stop.
    const std::string want =
        "Ledger record " + std::to_string(c.recs.size() + 1) + ": the P&L of trade 1 is too large to compute.";
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { a.verify(); }), want) << c.what;
  }
}

}  // namespace
}  // namespace kestrov
