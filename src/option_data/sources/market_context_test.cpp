/*
 * Runs market_context against a fake broker on a clock that the tests move, and compares the
 * dumped record or the recorded quote request as text, so that key order, number form and missing
 * keys count. SetUp connects the broker and gives it a master and quotes; a test then replaces one
 * of these before its call. Records are kept per symbol, so a test that changes the broker and
 * asks again for the same symbol has to clear the caches or move the clock first.
 */
#include "option_data/sources/market_context.hpp"

#include <gtest/gtest.h>

#include "option_data/sources/sources_fixture.hpp"

namespace quendal {
namespace {

using common::Json;

class MarketContext : public fixtures::SourcesTest {
 protected:
  void SetUp() override {
    SourcesTest::SetUp();
    broker_->connect();
    // The futures stand out of date order, so taking the first entry would give 35001 instead of
    // the near month, 35000.
    broker_->set_master({{"NIFTY",
                          {{"segment", "NSE_FNO"},
                           {"futures", {{"2025-01-30", 35001}, {"2025-01-08", 35000}, {"2025-02-27", 35002}}}}}});
    // VIX 15.0 against a close of 12.0 gives (15 / 12 - 1) * 100 = 25.0 for vixChg.
    broker_->set_quotes({{"IDX_I",
                          {{"21", {{"last_price", 15.0}, {"ohlc", {{"close", 12.0}}}}},
                           {"13", {{"last_price", 24200}, {"ohlc", {{"close", 24100}}}}}}},
                         {"NSE_FNO", {{"35000", {{"last_price", 24300}, {"ohlc", {{"close", 0}}}}}}}});
  }
  // The argument of the first quote call; "" when none was made, which then fails the comparison.
  std::string request() const {
    for (const auto& c : broker_->calls()) {
      if (c.name == "rest_ohlc") return c.args[0];
    }
    return "";
  }
};

TEST_F(MarketContext, OneQuoteCallGivesEverything) {
  const Json ctx = market_context("NIFTY");
  EXPECT_EQ(request(), R"({"IDX_I":[21,13],"NSE_FNO":[35000]})");
  // The expiring future is still the near month on its day; a previous close of 0 gives no change.
  EXPECT_EQ(ctx.dump(), R"({"spotPrev":24100.0,"vix":15.0,"fut":24300.0,"futExpiry":"2025-01-08","futChg":null,"vixChg":25.0})");
}

TEST_F(MarketContext, NextDayTakesTheFollowingFuture) {
  // One day on, the 2025-01-08 future has expired and 2025-01-30 (35001) is the nearest left.
  advance(86400.0);
  market_context("NIFTY");
  EXPECT_EQ(request(), R"({"IDX_I":[21,13],"NSE_FNO":[35001]})");
}

TEST_F(MarketContext, MasterNotParsedLeavesTheFutureOut) {
  broker_->set_parsing(true);
  EXPECT_EQ(market_context("NIFTY").dump(), R"({"spotPrev":24100.0,"vix":15.0,"vixChg":25.0})");
}

TEST_F(MarketContext, FailuresAreCachedForFiveSeconds) {
  EXPECT_EQ(market_context("NOSUCH"), Json::object());
  // 4.9 s is still inside the reuse time; the further 0.1 s makes the age 5 s, at which the broker
  // is asked again.
  advance(4.9);
  broker_->clear_calls();
  EXPECT_EQ(market_context("NOSUCH"), Json::object());
  EXPECT_EQ(broker_->calls().size(), 0u);
  advance(0.1);
  market_context("NOSUCH");
  EXPECT_GT(broker_->calls().size(), 0u);
}

TEST_F(MarketContext, StockRowIsLookedUpByTheIdAsSent) {
  // The id has a leading zero, but it is sent as the number 2885 and the reply is keyed "2885"; a
  // lookup by the row's own text would miss it.
  broker_->set_rows(Json::array({{{"symbol", "RELIANCE"}, {"exchange", "NSE"}, {"id", "02885"}}}));
  broker_->set_quotes({{"IDX_I", {{"21", {{"last_price", 15.0}}}}}, {"NSE_EQ", {{"2885", {{"ohlc", {{"close", 1250}}}}}}}});
  const Json ctx = market_context("RELIANCE");
  EXPECT_EQ(request(), R"({"IDX_I":[21],"NSE_EQ":[2885]})");
  EXPECT_EQ(ctx["spotPrev"].dump(), "1250.0");
}

TEST_F(MarketContext, BadReplyPartsKeepWhatCameBefore) {
  // The VIX entry is a number where a record belongs, so its keys are left out while spotPrev,
  // already read, stays.
  broker_->set_quotes({{"IDX_I", {{"13", {{"ohlc", {{"close", 24100}}}}}, {"21", 7}}}});
  EXPECT_EQ(market_context("NIFTY").dump(), R"({"spotPrev":24100.0})");
  fixtures::clear_source_caches();
  broker_->set_quotes(Json::array());
  EXPECT_EQ(market_context("NIFTY"), Json::object());
  fixtures::clear_source_caches();
  broker_->fail("rest_ohlc", "Dhan is offline.", "OFFLINE");
  EXPECT_EQ(market_context("NIFTY"), Json::object());
}

}  // namespace
}  // namespace quendal
