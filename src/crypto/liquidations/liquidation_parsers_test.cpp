/*
 * Runs venue frames through parse_venue_frame and compares the rows, or the error sentence, with a
 * table of expected results. Each table entry goes through both the fast and the general reader,
 * which must agree. The later tests turn to okx_contract, counting requests to the fixture's
 * server to show which contract values are kept and which are asked for again. The contract cache
 * belongs to the process, so the fixture empties it before and after each test.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;

const char* const kInstruments = "/api/v5/public/instruments";

// [coin, side, usd, price, ts] per row, as the host writes them.
Json rows_of(const ParsedRows& rows) {
  // A row without a coin is written as null, which stays distinct from the empty text that the id
  // "-USDT-SWAP" gives.
  Json out = Json::array();
  for (const ParsedLiquidation& r : rows) {
    out.push_back(Json::array({r.coin ? Json(*r.coin) : Json(nullptr), r.side, r.usd, r.price, r.ts}));
  }
  return out;
}

// what is printed when a comparison fails; frame is the raw message, which need not be valid JSON.
struct Case {
  const char* what;
  const char* frame;
  const char* want;  // rows as JSON text
};

// A frame that must throw a ValueError; want is the whole message, compared exactly.
struct Refusal {
  const char* frame;
  const char* want;
};

// Adds to the venue server the contract values that OKX sizes need, and the two helpers that run a
// table entry through both readers.
class Parsers : public VenueTest {
 protected:
  Parsers() {
    // A value left by an earlier test would answer okx_contract without a request and upset the
    // request counts.
    detail::clear_okx_contracts();
    // The query is compared as a whole, so a changed parameter or order falls through to the empty
    // list. okx_contract reads that list as NaN, the same as a swap OKX does not list.
    server_.on(kInstruments, [](const testing_support::Received& r) {
      if (r.query == "instType=SWAP&instId=BTC-USDT-SWAP") return json_reply(R"({"code": "0", "data": [{"ctVal": "0.01"}]})");
      if (r.query == "instType=SWAP&instId=USDC-USDT-SWAP") return json_reply(R"({"code": "0", "data": [{"ctVal": "10"}]})");
      if (r.query == "instType=SWAP&instId=-USDT-SWAP") return json_reply(R"({"code": "0", "data": [{"ctVal": "1"}]})");
      return json_reply(R"({"code": "0", "data": []})");
    });
  }
  // The values served here, or 0.5 from the retry tests, must not reach tests that run later in
  // the same process.
  ~Parsers() override { detail::clear_okx_contracts(); }

  // Both readers give the same rows and the same refusals.
  void check(detail::LiquidationVenue venue, const Case& c) {
    // A frame that fast_decode declines, such as one with a backslash, passes on to the general
    // reader, so the fast round covers that handover as well.
    for (auto reader : {detail::FrameReader::kFast, detail::FrameReader::kGeneral}) {
      EXPECT_EQ(rows_of(detail::parse_venue_frame(venue, c.frame, reader)), common::parse(c.want))
          << c.what << (reader == detail::FrameReader::kFast ? " (fast)" : " (general)");
    }
  }
  void refuse(detail::LiquidationVenue venue, const Refusal& c) {
    // The ValueError must leave parse_venue_frame in both rounds. It is thrown while rows are
    // being read, unlike text that is not JSON, which gives no rows and no error.
    for (auto reader : {detail::FrameReader::kFast, detail::FrameReader::kGeneral}) {
      EXPECT_EQ(error_of<common::ValueError>([&] { detail::parse_venue_frame(venue, c.frame, reader); }), c.want)
          << c.frame << (reader == detail::FrameReader::kFast ? " (fast)" : " (general)");
    }
  }
};

// The fake clock stands at 1800000000 for rows without a time.
TEST_F(Parsers, Binance) {
  // The size is quantity times price: 2 at 150 is 300. z and ap are used when filled, else q and
  // p: the number 0 counts as empty, so q gives 3 * 5 = 15, while the text "0" is filled and gives
  // 0 * 5 = 0. Rows with an unknown side, or a quantity or price that is not finite, are dropped.
  // A symbol that yields no coin still gives a row, and times are divided by 1000, so
  // 1700000000500 becomes 1700000000.5.
  const Case cases[] = {
      {"a sell closes a long", R"({"o": {"s": "BTCUSDT", "S": "SELL", "z": "2", "ap": "150", "T": 1700000000500}})",
       R"([["BTC", "long", 300.0, 150.0, 1700000000.5]])"},
      {"a buy closes a short", R"({"o": {"s": "ETHUSDT", "S": "BUY", "z": "2", "ap": "150", "T": 1700000000000}})",
       R"([["ETH", "short", 300.0, 150.0, 1700000000.0]])"},
      {"two events in order",
       R"([{"o": {"s": "BTCUSDT", "S": "SELL", "z": "1", "ap": "10", "T": 1000}},
           {"o": {"s": "ETHUSDT", "S": "BUY", "z": "1", "ap": "20", "T": 2000}}])",
       R"([["BTC", "long", 10.0, 10.0, 1.0], ["ETH", "short", 20.0, 20.0, 2.0]])"},
      {"no z: q; empty ap: p", R"({"o": {"s": "BTCUSDT", "S": "SELL", "q": "3", "ap": "", "p": "5", "T": 1000}})",
       R"([["BTC", "long", 15.0, 5.0, 1.0]])"},
      {"z of the number 0 is empty", R"({"o": {"s": "BTCUSDT", "S": "SELL", "z": 0, "q": "3", "p": "5", "T": 1000}})",
       R"([["BTC", "long", 15.0, 5.0, 1.0]])"},
      {"z of the text 0 is used", R"({"o": {"s": "BTCUSDT", "S": "SELL", "z": "0", "q": "3", "p": "5", "T": 1000}})",
       R"([["BTC", "long", 0.0, 5.0, 1.0]])"},
      {"lower-case side", R"({"o": {"s": "BTCUSDT", "S": "sell", "z": "1", "ap": "5"}})", "[]"},
      {"no quantity", R"({"o": {"s": "BTCUSDT", "S": "SELL", "ap": "5"}})", "[]"},
      {"price not a number", R"({"o": {"s": "BTCUSDT", "S": "SELL", "z": "1", "ap": "x"}})", "[]"},
      {"dated, stable and other symbols give no coin",
       R"([{"o": {"s": "BTCUSDT_250328", "S": "SELL", "z": "1", "p": "5", "T": 1000}},
           {"o": {"s": "USDCUSDT", "S": "SELL", "z": "1", "p": "5", "T": 1000}},
           {"o": {"s": "BTCUSD", "S": "SELL", "z": "1", "p": "5", "T": 1000}}])",
       R"([[null, "long", 5.0, 5.0, 1.0], [null, "long", 5.0, 5.0, 1.0], [null, "long", 5.0, 5.0, 1.0]])"},
      {"no time, time 0 and an unreadable time: now",
       R"([{"o": {"s": "BTCUSDT", "S": "SELL", "z": "1", "p": "5"}},
           {"o": {"s": "BTCUSDT", "S": "SELL", "z": "1", "p": "5", "T": 0}},
           {"o": {"s": "BTCUSDT", "S": "SELL", "z": "1", "p": "5", "T": "soon"}}])",
       R"([["BTC", "long", 5.0, 5.0, 1800000000.0], ["BTC", "long", 5.0, 5.0, 1800000000.0],
           ["BTC", "long", 5.0, 5.0, 1800000000.0]])"},
      {"empty elements and orders", R"([null, {}, 0, {"o": null}, {"o": {}}, {"e": "forceOrder"}])", "[]"},
      {"not JSON", R"({"o": {"s": "BTCUSDT", "S": "SELL")", "[]"},
      {"a key given twice keeps its last value",
       R"({"o": {"s": "BTCUSDT", "S": "BUY", "S": "SELL", "z": "1", "p": "5", "T": 1000}})",
       R"([["BTC", "long", 5.0, 5.0, 1.0]])"},
      {"escaped texts", R"({"o": {"s": "BTC\u0055SDT", "S": "SELL", "z": "1", "p": "5", "T": 1000}})",
       R"([["BTC", "long", 5.0, 5.0, 1.0]])"},
      {"a NaN token is a filled quantity that reads as NaN",
       R"({"o": {"s": "BTCUSDT", "S": "SELL", "z": NaN, "q": "1", "p": "5"}})", "[]"},
      {"a time past 64 bits", R"({"o": {"s": "BTCUSDT", "S": "SELL", "z": "1", "p": "5", "T": 100000000000000000000000}})",
       R"([["BTC", "long", 5.0, 5.0, 9.999999999999998e19]])"},
  };
  for (const Case& c : cases) check(detail::LiquidationVenue::kBinance, c);
  // One bad event refuses the whole frame: in the first case the valid order before "late" is lost
  // with it. Empty values are skipped instead, which is why 0 and null pass in the table above
  // while 17 and [1] are refused.
  const Refusal refusals[] = {
      {R"([{"o": {"s": "BTCUSDT", "S": "SELL", "z": "1", "p": "5"}}, "late"])",
       "A Binance liquidation event is not a record."},
      {R"({"o": [1]})", "A Binance liquidation order is not a record."},
      {"[[1]]", "A Binance liquidation event is not a record."},
      {"17", "A Binance liquidation event is not a record."},
  };
  for (const Refusal& c : refusals) refuse(detail::LiquidationVenue::kBinance, c);
}

TEST_F(Parsers, Bybit) {
  // The sides run opposite to Binance's: here Buy closes a long and Sell a short, so 0.5 at 100 is
  // a long of 50. The topic is checked before data is looked at, so subscription answers, pongs
  // and other topics give no rows whatever else they hold. Sides are compared with their case, and
  // "buy" is dropped.
  const Case cases[] = {
      {"buy closes a long, sell a short",
       R"({"topic": "allLiquidation.BTCUSDT", "data": [{"s": "BTCUSDT", "S": "Buy", "v": "0.5", "p": "100", "T": 1000},
                                                       {"s": "BTCUSDT", "S": "Sell", "v": "2", "p": "100", "T": 2000}]})",
       R"([["BTC", "long", 50.0, 100.0, 1.0], ["BTC", "short", 200.0, 100.0, 2.0]])"},
      {"subscription answer", R"({"success": true, "ret_msg": "", "op": "subscribe", "conn_id": "x"})", "[]"},
      {"pong answer", R"({"success": true, "ret_msg": "pong", "op": "ping"})", "[]"},
      {"another topic", R"({"topic": "tickers.BTCUSDT", "data": [{"s": "BTCUSDT", "S": "Buy", "v": "1", "p": "1"}]})",
       "[]"},
      {"empty data", R"({"topic": "allLiquidation.BTCUSDT", "data": []})", "[]"},
      {"bad side, size or price",
       R"({"topic": "allLiquidation.BTCUSDT", "data": [{"s": "BTCUSDT", "S": "buy", "v": "1", "p": "1"},
           {"s": "BTCUSDT", "S": "Buy", "p": "1"}, {"s": "BTCUSDT", "S": "Sell", "v": "1", "p": null}]})",
       "[]"},
      {"no time and a stable coin",
       R"({"topic": "allLiquidation.USDCUSDT", "data": [{"s": "USDCUSDT", "S": "Sell", "v": "3", "p": "1"}]})",
       R"([[null, "short", 3.0, 1.0, 1800000000.0]])"},
      {"not JSON", R"({"topic": "allLiquidation.BT)", "[]"},
      {"a topic that is a number", R"({"topic": 5, "data": [{"s": "BTCUSDT", "S": "Buy", "v": "1", "p": "1"}]})", "[]"},
  };
  for (const Case& c : cases) check(detail::LiquidationVenue::kBybit, c);
  // Bybit messages and entries may not be empty in place of a record: null is refused both as the
  // whole message and inside data, where Binance skips a null element. The last case also loses
  // the valid entry ahead of the null.
  const Refusal refusals[] = {
      {"null", "A Bybit stream message is not a record."},
      {"[1, 2]", "A Bybit stream message is not a record."},
      {R"({"topic": "allLiquidation.BTCUSDT", "data": {"s": "BTCUSDT"}})", "The data of a Bybit liquidation is not a list."},
      {R"({"topic": "allLiquidation.BTCUSDT", "data": [{"s": "BTCUSDT", "S": "Buy", "v": "1", "p": "1"}, null]})",
       "A Bybit liquidation entry is not a record."},
  };
  for (const Refusal& c : refusals) refuse(detail::LiquidationVenue::kBybit, c);
}

TEST_F(Parsers, Okx) {
  // The size is contracts times contract value times price: 3 * 0.01 * 500 = 15, and 2 * 10 * 1 =
  // 20 for USDC. posSide decides the side when it is long or short; otherwise a sell gives long,
  // and all else, a missing side included, gives short. Ids that do not end in -USDT-SWAP are
  // skipped before their details are read. "pong" is answered before any JSON reading, while "pon"
  // is simply not JSON.
  const Case cases[] = {
      {"3 contracts of 0.01 at 500",
       R"({"arg": {"channel": "liquidation-orders"}, "data": [{"instId": "BTC-USDT-SWAP",
           "details": [{"sz": "3", "bkPx": "500", "posSide": "long", "side": "buy", "ts": "1700000000123"}]}]})",
       R"([["BTC", "long", 15.0, 500.0, 1700000000.123]])"},
      {"posSide wins over side",
       R"({"data": [{"instId": "BTC-USDT-SWAP", "details": [{"sz": "1", "bkPx": "100", "posSide": "short", "side": "sell", "ts": "1000"}]}]})",
       R"([["BTC", "short", 1.0, 100.0, 1.0]])"},
      {"net mode: sell closes a long, anything else a short",
       R"({"data": [{"instId": "BTC-USDT-SWAP", "details": [
           {"sz": "1", "bkPx": "100", "posSide": "net", "side": "sell", "ts": "1000"},
           {"sz": "1", "bkPx": "100", "posSide": "net", "side": "buy", "ts": "1000"},
           {"sz": "1", "bkPx": "100", "ts": "1000"}]}]})",
       R"([["BTC", "long", 1.0, 100.0, 1.0], ["BTC", "short", 1.0, 100.0, 1.0], ["BTC", "short", 1.0, 100.0, 1.0]])"},
      {"coin-margined swaps, futures and options are skipped",
       R"({"data": [{"instId": "BTC-USD-SWAP", "details": [{"sz": "1", "bkPx": "1"}]},
                    {"instId": "BTC-USDT-250328", "details": [{"sz": "1", "bkPx": "1"}]},
                    {"instId": null, "details": [{"sz": "1", "bkPx": "1"}]}]})",
       "[]"},
      {"a stable-coin swap has no coin",
       R"({"data": [{"instId": "USDC-USDT-SWAP", "details": [{"sz": "2", "bkPx": "1", "posSide": "long", "ts": "1000"}]}]})",
       R"([[null, "long", 20.0, 1.0, 1.0]])"},
      {"an id that begins with its dash gives an empty coin",
       R"({"data": [{"instId": "-USDT-SWAP", "details": [{"sz": "2", "bkPx": "1", "posSide": "long", "ts": "1000"}]}]})",
       R"([["", "long", 2.0, 1.0, 1.0]])"},
      {"a swap OKX does not list",
       R"({"data": [{"instId": "ZZZ-USDT-SWAP", "details": [{"sz": "2", "bkPx": "1", "posSide": "long"}]}]})", "[]"},
      {"size or price unreadable",
       R"({"data": [{"instId": "BTC-USDT-SWAP", "details": [{"bkPx": "1"}, {"sz": "1", "bkPx": "x"}]}]})", "[]"},
      {"no time", R"({"data": [{"instId": "BTC-USDT-SWAP", "details": [{"sz": "100", "bkPx": "1", "posSide": "long"}]}]})",
       R"([["BTC", "long", 1.0, 1.0, 1800000000.0]])"},
      {"pong", "pong", "[]"},
      {"subscription event", R"({"event": "subscribe", "arg": {"channel": "liquidation-orders", "instType": "SWAP"}})",
       "[]"},
      {"error event", R"({"event": "error", "code": "60012", "msg": "Invalid request"})", "[]"},
      {"not JSON", "pon", "[]"},
  };
  for (const Case& c : cases) check(detail::LiquidationVenue::kOkx, c);
  // Every level is checked: the message, data, each entry, details and each detail. The last case
  // shows that an empty list does not pass for an empty detail, and that the valid detail before
  // it does not save the frame.
  const Refusal refusals[] = {
      {"null", "An OKX stream message is not a record."},
      {R"({"data": 5})", "The data of an OKX liquidation is not a list."},
      {R"({"data": [5]})", "An OKX liquidation entry is not a record."},
      {R"({"data": [{"instId": "BTC-USDT-SWAP", "details": {"sz": "1"}}]})",
       "The details of an OKX liquidation is not a list."},
      {R"({"data": [{"instId": "BTC-USDT-SWAP", "details": [{"sz": "1", "bkPx": "1"}, []]}]})",
       "An OKX liquidation detail is not a record."},
  };
  for (const Refusal& c : refusals) refuse(detail::LiquidationVenue::kOkx, c);
}

TEST_F(Parsers, OneInstrumentsRequestPerSwap) {
  // Four details over two swaps. Only the BTC ones give rows, since the ZZZ contract value is NaN.
  const char* frame = R"({"data": [{"instId": "BTC-USDT-SWAP", "details": [{"sz": "1", "bkPx": "1"}, {"sz": "2", "bkPx": "1"}]},
                                   {"instId": "ZZZ-USDT-SWAP", "details": [{"sz": "1", "bkPx": "1"}, {"sz": "1", "bkPx": "1"}]}]})";
  EXPECT_EQ(parse_okx(frame).size(), 2u);
  // The second pass must be served from memory. find returns an optional, so a stored NaN still
  // counts as known and is not asked for again.
  EXPECT_EQ(parse_okx(frame).size(), 2u);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);  // one each, the unlisted swap's NaN kept too
  EXPECT_EQ(requests[0].query, "instType=SWAP&instId=BTC-USDT-SWAP");
  EXPECT_EQ(requests[1].query, "instType=SWAP&instId=ZZZ-USDT-SWAP");
}

TEST_F(Parsers, AFailedLookupIsAskedAgain) {
  // The 429 status ends in a DataError, for which okx_contract returns NaN without storing it.
  // Storing that NaN would drop the swap's liquidations for as long as the process cache holds it.
  server_.reply(kInstruments, json_reply(R"({"code": "50011", "msg": "Too many requests"})", 429));
  const char* frame = R"({"data": [{"instId": "BTC-USDT-SWAP", "details": [{"sz": "1", "bkPx": "1"}, {"sz": "1", "bkPx": "1"}]}]})";
  EXPECT_TRUE(parse_okx(frame).empty());
  EXPECT_EQ(server_.count(kInstruments), 2u);  // nothing cached: the second detail asks again
  // Replaces the failing answer. The first call below makes the third request and stores 0.5; the
  // second call finds it there, so the count stays at 3.
  server_.reply(kInstruments, json_reply(R"({"code": "0", "data": [{"ctVal": "0.5"}]})"));
  EXPECT_EQ(okx_contract("BTC-USDT-SWAP"), 0.5);
  EXPECT_EQ(okx_contract("BTC-USDT-SWAP"), 0.5);
  EXPECT_EQ(server_.count(kInstruments), 3u);
}

TEST_F(Parsers, ARefusalInOkxsOwnCodeIsAskedAgainToo) {
  // No error status is given this time: the refusal is only in the code field. Such an answer goes
  // into the URL cache, so okx_contract must erase it there; otherwise the second detail would
  // meet the cached refusal and the count below would be 1.
  server_.reply(kInstruments, json_reply(R"({"code": "50011", "msg": "Too many requests"})"));
  const char* frame = R"({"data": [{"instId": "BTC-USDT-SWAP", "details": [{"sz": "1", "bkPx": "1"}, {"sz": "1", "bkPx": "1"}]}]})";
  EXPECT_TRUE(parse_okx(frame).empty());
  EXPECT_EQ(server_.count(kInstruments), 2u);
  // The earlier refusals must leave no trace in either cache, or this answer would not be seen.
  server_.reply(kInstruments, json_reply(R"({"code": "0", "data": [{"ctVal": "0.5"}]})"));
  EXPECT_EQ(okx_contract("BTC-USDT-SWAP"), 0.5);
  EXPECT_EQ(server_.count(kInstruments), 3u);
}

TEST_F(Parsers, UnreachableOkxSkipsOnlyUncachedSwaps) {
  // Must run while the server still answers, since it puts the BTC value in the cache that the
  // last check relies on.
  EXPECT_EQ(okx_contract("BTC-USDT-SWAP"), 0.01);
  // From here on requests go to an address that does not answer, so only stored contract values
  // can be used.
  point_at(dead_base());
  EXPECT_TRUE(std::isnan(okx_contract("ETH-USDT-SWAP")));
  // A host that cannot be reached is marked down for a while, unlike the refusals above, after
  // which the next detail asked again at once.
  EXPECT_TRUE(detail::okx_state().down_until.load() > now());
  // The ETH entry comes first to show that its NaN drops only its own row and the loop goes on to
  // BTC. There 1 * 0.01 * 1 = 0.01, and with neither posSide nor side the row is a short.
  const Json rows = rows_of(parse_okx(R"({"data": [{"instId": "ETH-USDT-SWAP", "details": [{"sz": "1", "bkPx": "1"}]},
                                                   {"instId": "BTC-USDT-SWAP", "details": [{"sz": "1", "bkPx": "1", "ts": "1000"}]}]})"));
  EXPECT_EQ(rows, common::parse(R"([["BTC", "short", 0.01, 1.0, 1.0]])"));
}

}  // namespace
}  // namespace zephrin
