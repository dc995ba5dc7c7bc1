/*
 * Checks the exchange sources against a scripted server, a fake broker and a clock the tests move
 * by hand. Most tests queue replies by path, make one call, then compare the result and the
 * queries the server saw, which shows whether a cache or the network answered. Cache lifetimes are
 * tested just below and at their limit. Error sentences are compared word for word because they
 * are shown to the user.
 */
#include "option_data/sources/nse_live.hpp"

#include <gtest/gtest.h>

#include "option_data/sources/nse_context.hpp"
#include "option_data/sources/nse_expiries.hpp"
#include "option_data/sources/sources_fixture.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;
using fixtures::contract_info;
using fixtures::nse_reply;

class NseSource : public fixtures::SourcesTest {
 protected:
  // A full set of replies for one index chain: two expiries, five strikes, and the index list that
  // supplies the previous close and the VIX. Tests that need a gap or a failure queue their own
  // replies instead.
  void live_nifty() {
    nse("option-chain-contract-info", contract_info({"09-Jan-2025", "16-Jan-2025"}));
    nse("option-chain-v3", nse_reply(5));
    nse("allIndices", {{"data", {{{"index", "NIFTY 50"}, {"previousClose", 23400.5}, {"last", 23500}},
                                 {{"index", "INDIA VIX"}, {"last", 14.2}, {"percentChange", -1.5}}}}});
  }
};

// A day without its leading zero and a month in lower case are accepted. A two-digit year, a day
// the month lacks and a trailing space are refused, each with the text quoted back unchanged.
TEST_F(NseSource, IsoDates) {
  EXPECT_EQ(_nse_iso("30-Jan-2025"), "2025-01-30");
  EXPECT_EQ(_nse_iso("5-jan-2026"), "2026-01-05");
  const struct {
    const char* text;
    const char* sentence;
  } cases[] = {
      {"2025-01-30", "time data '2025-01-30' does not match format '%d-%b-%Y'"},
      {"30-Jan-25", "time data '30-Jan-25' does not match format '%d-%b-%Y'"},
      {"31-Feb-2025", "time data '31-Feb-2025' does not match format '%d-%b-%Y'"},
      {"30-Jan-2025 ", "time data '30-Jan-2025 ' does not match format '%d-%b-%Y'"},
      {"", "time data '' does not match format '%d-%b-%Y'"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { _nse_iso(c.text); }, c.sentence))
        << '"' << c.text << '"';
  }
}

// Six dates go in and three come out: the second 16-Jan is a duplicate, 02-Jan is past, and
// 2025-01-23 is not in the exchange's format, so it is dropped without failing the list. 08-Jan
// stays because it is the clock's own day.
TEST_F(NseSource, ExpiriesSortedDistinctFromToday) {
  nse("option-chain-contract-info",
      contract_info({"16-Jan-2025", "08-Jan-2025", "02-Jan-2025", "16-Jan-2025", "2025-01-23", "09-Jan-2025"}));
  EXPECT_EQ(nse_expiries("NIFTY"), (std::vector<std::string>{"2025-01-08", "2025-01-09", "2025-01-16"}));
  advance(12 * 3600.0);  // after the close, still 2025-01-08 in IST
  EXPECT_EQ(nse_expiries("NIFTY").front(), "2025-01-08");
  EXPECT_EQ(queries("option-chain-contract-info").size(), 2u);  // the 600 s copy had aged out
}

// A reply with no dates gives an empty list, not an error; nse_live_chain is the one that turns it
// into a sentence.
TEST_F(NseSource, ExpiriesOfAnEmptyListAndEncodedSymbol) {
  nse("option-chain-contract-info", Json::object());
  EXPECT_TRUE(nse_expiries("M&M").empty());
  EXPECT_EQ(queries("option-chain-contract-info"), std::vector<std::string>{"symbol=M%26M"});
}

// BSE-only symbols are refused before a request is made, hence the count of zero at the end. The
// sentence depends on the broker's session: one that is offline but was given "tok" is told its
// login has ended, one merely marked as not connected is asked to connect.
TEST_F(NseSource, BseOnlySentencesAskNoExchange) {
  const std::string ended =
      "SENSEX's option chain is on BSE and needs Dhan - and your Dhan login / token has ended. Enter a new Access "
      "Token in Live data and press Save & Connect.";
  broker_->connect(false, "tok");
  try {
    nse_expiries("SENSEX");
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_EQ(e.what(), ended);
  }
  broker_->set_session({{"connected", false}});
  try {
    nse_expiries("BANKEX");
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "BANKEX's option chain is on BSE - NSE's free data does not carry it. Connect Dhan for it.");
  }
  EXPECT_EQ(server_.requests().size(), 0u);
}

// Unlike an empty reply, an HTTP error throws, and its status is carried into the sentence.
TEST_F(NseSource, ExchangeFailureBecomesDataError) {
  nse("option-chain-contract-info", Json::object(), 403);
  try {
    nse_expiries("NIFTY");
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "NSE's public data is not available right now (HTTP 403). It will come again in a little while.");
  }
}

TEST_F(NseSource, LotSources) {
  // The master is marked as still parsing, so the first two lookups have to be answered without
  // it. The zero lot for TCS is no usable lot either way.
  broker_->set_master({{"RELIANCE", {{"lot", 500}}}, {"TCS", {{"lot", 0}}}}, /*parsing=*/true);
  EXPECT_EQ(nse_lot("NIFTY"), (std::pair<std::int64_t, std::string>{75, "TABLE"}));  // master still loading
  EXPECT_EQ(nse_lot("TCS"), (std::pair<std::int64_t, std::string>{1, "?"}));  // bhavcopy: 404 on all days
  // A 404 sends the search on to another day, which is how the count reaches six.
  EXPECT_EQ(server_.requests().size(), 6u);
  broker_->set_parsing(false);
  EXPECT_EQ(nse_lot("RELIANCE"), (std::pair<std::int64_t, std::string>{500, "MASTER"}));
}

// The clock stands at 8 January and the file of the 7th is asked for first. A 500 there, unlike a
// 404, stops the search after one request, and the lot falls back to 1 with "?" as its source.
TEST_F(NseSource, BhavFailureEndsTheSearch) {
  server_.reply("/content/fo/BhavCopy_NSE_FO_0_0_0_20250107_F_0000.csv.zip", testing_support::text_reply("x", 500));
  EXPECT_EQ(nse_lot("TCS"), (std::pair<std::int64_t, std::string>{1, "?"}));
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(NseSource, LiveChainReuseAndPath) {
  live_nifty();
  SnapshotPtr first = nse_live_chain("NIFTY");
  EXPECT_EQ(first->expiry, "2025-01-09");
  EXPECT_EQ(queries("option-chain-v3"),
            std::vector<std::string>{"type=Indices&symbol=NIFTY&expiry=09-Jan-2025"});
  ASSERT_TRUE(first->spotPrev);
  EXPECT_EQ(*first->spotPrev, 23400.5);
  EXPECT_TRUE(first->agg && first->fwd && first->ivSolved);
  // Still inside the 15 s. The first call was made by slot, yet the call by date gets the same
  // pointer, and the expiry list has been fetched once.
  advance(14.9);
  EXPECT_EQ(nse_live_chain("NIFTY", "2025-01-09").get(), first.get());  // the slot's reading, by expiry
  EXPECT_EQ(nse_count("option-chain-contract-info"), 1u);
  // 14.9 + 0.1 brings the age to 15 s, where reuse ends, so a new snapshot is built.
  advance(0.1);
  EXPECT_NE(nse_live_chain("NIFTY").get(), first.get());
}

TEST_F(NseSource, LiveChainKeyOrderAndKinds) {
  live_nifty();
  const Json out = to_json(*nse_live_chain("NIFTY"));
  const std::vector<std::string> keys = testing_support::keys_of(out);
  // The first sixteen keys are compared as an ordered list, so a moved key fails just as a missing
  // one does.
  const std::vector<std::string> head(keys.begin(), keys.begin() + 16);
  EXPECT_EQ(head, (std::vector<std::string>{"symbol", "exchange", "expiry", "expiries", "ts", "spot", "lot",
                                            "lotSource", "source", "band", "mock", "strikes", "oiFeedUnit", "ce",
                                            "pe", "spotPrev"}));
  // The dumped text shows the kind of number as well as its value: the lot is whole, while the
  // spot keeps its ".0".
  EXPECT_EQ(out["lot"].dump(), "75");
  EXPECT_EQ(out["lotSource"], "TABLE");
  EXPECT_EQ(out["spot"].dump(), "23500.0");
}

TEST_F(NseSource, LiveChainSentences) {
  nse("option-chain-contract-info", contract_info({"09-Jan-2025"}));
  // No strikes at all, which only the third case gets far enough to meet; the first two are
  // refused while the expiry is being chosen, before the chain is asked for.
  nse("option-chain-v3", nse_reply(0));
  struct {
    std::string expiry;
    std::int64_t slot;
    std::string want;
  } cases[] = {
      {"", 1, "NIFTY: the next expiry is not listed yet."},
      {"2025-01-02", 0, "NIFTY: the 2025-01-02 expiry is not live on NSE."},
      {"", 0, "NSE sent an empty NIFTY option chain. It will come again in a little while."},
  };
  for (const auto& c : cases) {
    try {
      nse_live_chain("NIFTY", c.expiry, c.slot);
      ADD_FAILURE() << c.want;
    } catch (const common::DataError& e) {
      EXPECT_EQ(e.what(), c.want);
    }
  }
  nse("option-chain-v3", nse_reply(3));  // nothing was stored: the next call builds again
  advance(15.0);  // past the exchange module's own 15 s copy
  EXPECT_EQ(nse_live_chain("NIFTY")->strikes.size(), 3u);
  nse("option-chain-contract-info", Json::object());
  // The expiry list is kept far longer than the 15 s just passed, so without emptying the caches
  // the old list would hide the new empty reply.
  fixtures::clear_source_caches();
  try {
    nse_live_chain("NIFTY");
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "No NIFTY options on NSE.");
  }
}

// A symbol outside the index list is asked for as Equity, and its previous close is looked up by
// symbol among the stocks.
TEST_F(NseSource, StockChainIsEquityKind) {
  nse("option-chain-contract-info", contract_info({"30-Jan-2025"}));
  nse("option-chain-v3", nse_reply(3, 1250.0, 1200.0, 25.0));
  nse("equity-stockIndices", {{"data", {{{"symbol", "M&M"}, {"previousClose", 1240}}}}});
  // Left empty so that 1240 can only have come from the stock list above.
  nse("allIndices", {{"data", Json::array()}});
  SnapshotPtr s = nse_live_chain("M&M");
  EXPECT_EQ(queries("option-chain-v3"), std::vector<std::string>{"type=Equity&symbol=M%26M&expiry=30-Jan-2025"});
  EXPECT_EQ(*s->spotPrev, 1240.0);
}

TEST_F(NseSource, ContextGroupsAndFuture) {
  nse("allIndices", {{"data", {{{"index", "NIFTY 50"}, {"previousClose", 23400}},
                               {{"index", "INDIA VIX"}, {"last", 14.2}, {"percentChange", -1.5}}}}});
  // Five contracts, one right answer: the first is an option, the second expired on 2 January, the
  // fourth has no readable date, and the fifth expires later than the third. The third gives
  // 23600, and its change is (23600 / 23500 - 1) * 100, about 0.43 percent.
  nse("NextApi/apiClient/GetQuoteApi",
      {{"data",
        {{{"instrumentType", "OPTIDX"}, {"expiryDate", "09-Jan-2025"}, {"lastPrice", 1}},
         {{"instrumentType", "FUTIDX"}, {"expiryDate", "02-Jan-2025"}, {"lastPrice", 23000}},
         {{"instrumentType", "FUTIDX"}, {"expiryDate", "30-Jan-2025"}, {"lastPrice", 23600}, {"prevClose", 23500}},
         {{"instrumentType", "FUTIDX"}, {"expiryDate", "bad"}, {"lastPrice", 1}},
         {{"instrumentType", "FUTIDX"}, {"expiryDate", "27-Feb-2025"}, {"lastPrice", 23700}}}}});
  const Json ctx = nse_context("NIFTY");
  // Comparing the dumped texts also checks the kinds: 23400 passes through whole, while the
  // future's price becomes 23600.0.
  EXPECT_EQ(ctx.dump(), Json({{"spotPrev", 23400}, {"vix", 14.2}, {"vixChg", -1.5}, {"fut", 23600.0},
                              {"futExpiry", "2025-01-30"}, {"futChg", (23600.0 / 23500.0 - 1.0) * 100.0}})
                            .dump());
  EXPECT_EQ(queries("NextApi/apiClient/GetQuoteApi"),
            std::vector<std::string>{"functionName=getSymbolDerivativesData&symbol=NIFTY"});
}

// A failing site gives an empty context, not a throw, so nse_live_chain can go on with a null
// previous close. The empty result is itself kept for 20 s: no request at 19.9 s, a new one at 20
// s.
TEST_F(NseSource, ContextFailingSiteIsCachedEmpty) {
  nse("allIndices", Json::object(), 503);
  nse("NextApi/apiClient/GetQuoteApi", Json::object(), 503);
  EXPECT_EQ(nse_context("NIFTY"), Json::object());
  const std::size_t asked = server_.requests().size();
  advance(19.9);
  EXPECT_EQ(nse_context("NIFTY"), Json::object());
  EXPECT_EQ(server_.requests().size(), asked);
  advance(0.1);
  nse_context("NIFTY");
  EXPECT_GT(server_.requests().size(), asked);
}

}  // namespace
}  // namespace quendal
