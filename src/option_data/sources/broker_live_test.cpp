/*
 * Checks the live chain's cache windows, keys, failures and previous close, then the broker
 * session helpers, all against a scripted broker. The live chain tests move a fake clock and tell
 * a cached answer from a new one by comparing snapshot pointers or counting option_chain calls.
 * The session tests set up their own broker, or none, and need no clock.
 */
#include "option_data/sources/broker_live.hpp"

#include <gtest/gtest.h>

#include "option_data/sources/broker_session.hpp"
#include "option_data/sources/sources_fixture.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;

// The fixture's clock starts on Wednesday 2025-01-08 at 10:00 IST, so the candle in SetUp, stamped
// Tuesday 09:20, counts as a close before today.
class BrokerLive : public fixtures::SourcesTest {
 protected:
  void SetUp() override {
    SourcesTest::SetUp();
    broker_->connect();
    Json chain = fixtures::broker_chain(6);
    // The empty expiry and the first date give the same chain; the second date gets a copy with
    // only its expiry changed, so slot 1 has something to resolve to.
    broker_->set_chain("NIFTY", "2025-01-09", chain);
    broker_->set_chain("NIFTY", "", chain);
    Json next = chain;
    next["expiry"] = "2025-01-16";
    broker_->set_chain("NIFTY", "2025-01-16", next);
    // Closes and context are not the subject here: the broker's daily candles give one.
    broker_->set_candles(Json::array({{{"time", 1736221800}, {"close", 24100.5}}}));
  }
  // Replaces only the recorder's due time; the recording hook stays the quiet one.
  void due(double seconds) {
    detail::set_live_hooks({[seconds](const std::string&) { return seconds; }, fixtures::quiet_recorder().maybe_record});
  }
  std::size_t readings() const { return broker_->count("option_chain"); }
};

TEST_F(BrokerLive, PageWindowIsThreeSeconds) {
  SnapshotPtr a = live_chain("NIFTY", "2025-01-09");
  advance(2.9);
  EXPECT_EQ(live_chain("NIFTY", "2025-01-09").get(), a.get());
  EXPECT_EQ(readings(), 1u);
  // The age is now 3.0 s, and the limit itself is outside the window.
  advance(0.1);
  EXPECT_NE(live_chain("NIFTY", "2025-01-09").get(), a.get());
  EXPECT_EQ(readings(), 2u);
}

TEST_F(BrokerLive, FreshWindowIsHalfASecond) {
  live_chain("NIFTY", "", 0, "NSE", Freshness::kFresh);
  advance(0.4);
  live_chain("NIFTY", "", 0, "NSE", Freshness::kFresh);
  EXPECT_EQ(readings(), 1u);
  // At 0.6 s the entry is too old for the recorder, though a page would still take it.
  advance(0.2);
  live_chain("NIFTY", "", 0, "NSE", Freshness::kFresh);
  ASSERT_EQ(readings(), 2u);
  // Slot 0 reaches the broker as an empty expiry, and the fresh window of 0.5 s travels along as
  // the last argument.
  EXPECT_EQ(broker_->calls().back().args, (std::vector<std::string>{"NIFTY", "NSE", "", "0.5"}));
}

// Walks the edges of the longer window: a due time of 3.3 s and an age of 10.0 s are both just
// outside, a negative due time never stretches it, and a fresh reading ignores it.
TEST_F(BrokerLive, RecorderDueStretchesThePageWindow) {
  struct {
    double age;
    double due;
    bool fresh;
    bool reused;
  } cases[] = {
      {7.0, 2.0, false, true}, {7.0, 3.3, false, false}, {7.0, -1.0, false, false},
      {10.0, 1.0, false, false}, {2.0, 1.0, true, false},
  };
  for (const auto& c : cases) {
    // Each case needs its own first reading, and the due time left by the case before must go
    // before that reading is made.
    fixtures::clear_source_caches();
    detail::set_live_hooks(fixtures::quiet_recorder());
    SnapshotPtr a = live_chain("NIFTY", "2025-01-09");
    advance(c.age);
    due(c.due);
    SnapshotPtr b = live_chain("NIFTY", "2025-01-09", 0, "NSE", c.fresh ? Freshness::kFresh : Freshness::kCached);
    EXPECT_EQ(a.get() == b.get(), c.reused) << c.age << " s old, due " << c.due;
  }
}

// One entry, two answers: at 5 s old with the recorder due in 1 s, live_chain still hands it back,
// but live_cached looks at the 3 s limit alone.
TEST_F(BrokerLive, CachedAnswersOnlyThePlainRule) {
  live_chain("NIFTY", "2025-01-09");
  advance(5.0);
  due(1.0);
  const std::size_t before = readings();
  live_chain("NIFTY", "2025-01-09");
  EXPECT_EQ(readings(), before);
  EXPECT_FALSE(live_cached("NIFTY", "2025-01-09"));
}

TEST_F(BrokerLive, SlotListsThenReadsAndStoresUnderBothKeys) {
  SnapshotPtr s = live_chain("NIFTY", "", 1);
  auto calls = broker_->calls();
  std::vector<std::vector<std::string>> chain_calls;
  for (const auto& c : calls) {
    if (c.name == "option_chain") chain_calls.push_back(c.args);
  }
  // The listing call passes no reuse window, logged as "-"; the chain call passes the page's 3 s.
  EXPECT_EQ(chain_calls, (std::vector<std::vector<std::string>>{{"NIFTY", "NSE", "", "-"},
                                                                 {"NIFTY", "NSE", "2025-01-16", "3"}}));
  advance(1.0);
  // The date was never asked for by name, so this hit proves the second key. "#0" stays unknown
  // because only slot 1 was read.
  EXPECT_EQ(live_chain("NIFTY", "2025-01-16").get(), s.get());
  EXPECT_TRUE(live_cached("NIFTY", "2025-01-16"));
  EXPECT_TRUE(live_cached("NIFTY", "#1"));
  EXPECT_FALSE(live_cached("NIFTY", "#0"));
}

// The single reading is the listing; the failure comes before a chain is asked for.
TEST_F(BrokerLive, SlotBeyondTheListReadsNoChain) {
  Json one = fixtures::broker_chain(3);
  one["expiries"] = {"2025-01-09"};
  broker_->set_chain("NIFTY", "", one);
  try {
    live_chain("NIFTY", "", 1);
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "NIFTY: the next expiry is not listed yet.");
  }
  EXPECT_EQ(readings(), 1u);
}

// The second request looks up "#0", while the first was stored under its date only, so it reads
// again although just 1 s has passed.
TEST_F(BrokerLive, NamedReadingIsNotASlotReading) {
  live_chain("NIFTY", "2025-01-09");
  advance(1.0);
  live_chain("NIFTY");
  EXPECT_EQ(readings(), 2u);
}

TEST_F(BrokerLive, BrokerFailureIsDataErrorAndNotCached) {
  // The failure is set for one call, so the retry below succeeds. Both calls are counted, which
  // gives 2.
  broker_->fail("option_chain", "Dhan refused: too many requests.", "HTTP429", 1);
  try {
    live_chain("NIFTY", "2025-01-09");
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "Dhan refused: too many requests.");
    EXPECT_STREQ(e.kind(), "DataError");
  }
  EXPECT_FALSE(live_cached("NIFTY", "2025-01-09"));
  live_chain("NIFTY", "2025-01-09");
  EXPECT_EQ(readings(), 2u);
}

TEST_F(BrokerLive, SpotPrevFromCloseThenContextThenNull) {
  EXPECT_EQ(*live_chain("NIFTY", "2025-01-09")->spotPrev, 24100.5);
  // Without this the close found above would be kept for an hour and the context would never be
  // asked.
  fixtures::clear_source_caches();
  broker_->set_candles(Json::array());
  // The context's close of 24150.0 must win over the last price of 24200.
  broker_->set_quotes({{"IDX_I", {{"13", {{"last_price", 24200}, {"ohlc", {{"close", 24150.0}}}}}}}});
  EXPECT_EQ(*live_chain("NIFTY", "2025-01-09")->spotPrev, 24150.0);
  fixtures::clear_source_caches();
  broker_->set_quotes(Json::object());
  SnapshotPtr s = live_chain("NIFTY", "2025-01-09");
  ASSERT_TRUE(s->spotPrev.has_value());
  // With no source left the field is set but holds NaN, which becomes null in the JSON.
  EXPECT_TRUE(std::isnan(*s->spotPrev));
  const Json out = to_json(*s);
  EXPECT_TRUE(out["spotPrev"].is_null());
  EXPECT_TRUE(out.contains("agg") && out.contains("fwd") && out.contains("ivSolved"));
}

// The BSE row for TCS comes first in the list, yet the NSE one must be chosen. Ids given as
// numbers or as text both come out as text, and the lower-case "nifty" matches nothing.
TEST(BrokerSession, UnderlyingAndConnection) {
  testing_support::ScopedBroker broker;
  broker->set_rows({{{"symbol", "TCS"}, {"exchange", "BSE"}, {"id", 532540}},
                    {{"symbol", "TCS"}, {"exchange", "NSE"}, {"id", 11536}},
                    {{"symbol", "ONLYBSE"}, {"exchange", "BSE"}, {"id", "500001"}}});
  broker->set_mcx_future("CRUDEOIL", {"MCX_COMM", "4444", "FUTCOM", "2025-01-20"});
  struct {
    const char* symbol;
    brokers::Instrument want;
  } cases[] = {
      {"NIFTY", {"IDX_I", "13", "INDEX"}},
      {"CRUDEOIL", {"MCX_COMM", "4444", "FUTCOM"}},
      {"TCS", {"NSE_EQ", "11536", "EQUITY"}},
      {"ONLYBSE", {"BSE_EQ", "500001", "EQUITY"}},
  };
  for (const auto& c : cases) {
    const brokers::Instrument got = underlying_instrument(c.symbol);
    EXPECT_EQ(instrument_json(got), instrument_json(c.want)) << c.symbol;
  }
  try {
    underlying_instrument("nifty");
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "nifty not found on Dhan.");
  }
  EXPECT_FALSE(dhan_connected());
  // A session record without the connected member reads as not connected, as does a failing call.
  broker->set_session(Json::object());
  EXPECT_FALSE(dhan_connected());
  broker->fail("session_info", "down", "OFFLINE");
  EXPECT_FALSE(dhan_connected());
}

TEST(BrokerSession, MasterOnlyWhenReady) {
  testing_support::ScopedBroker broker;
  broker->set_master({{"NIFTY", {{"lot", 75}}}}, /*parsing=*/true);
  EXPECT_TRUE(master_if_ready().is_null());
  broker->set_parsing(false);
  EXPECT_EQ(master_if_ready(), instrument_master());
}

// Runs without a scripted broker. The two tolerant helpers answer false and null, while
// underlying_instrument lets the BrokerError through unchanged.
TEST(BrokerSession, LoggedOutBrokerRefusesWithLogin) {
  EXPECT_FALSE(dhan_connected());
  EXPECT_TRUE(master_if_ready().is_null());
  try {
    brokers::option_chain("NIFTY", "NSE", "");
    FAIL();
  } catch (const common::BrokerError& e) {
    EXPECT_EQ(e.code(), "LOGIN");
  }
  EXPECT_TRUE(testing_support::throws_sentence<common::BrokerError>(
      [&] { underlying_instrument("TCS"); },
      "Dhan is not logged in. Enter your Access Token in Live data and press Save & Connect."));
}

}  // namespace
}  // namespace quendal
