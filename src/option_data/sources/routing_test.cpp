/*
 * Checks which source serves each request, with a fake broker, a scripted exchange, the mock
 * market and a store of the test's own. Every test gets a fresh store file, installed through the
 * routing seam and taken out afterwards. Request counts and pointer comparisons show what the
 * returned values cannot: that a source was left alone, or that a snapshot is a copy.
 */
#include "option_data/sources/routing.hpp"

#include <gtest/gtest.h>

#include "option_data/sources/broker_chain.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/mock/mock_market.hpp"
#include "option_data/sources/sources_fixture.hpp"

namespace quendal {
namespace {

using common::Json;

class Routing : public fixtures::SourcesTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, and the previous store is remembered so that TearDown can put
    // it back.
    SourcesTest::SetUp();
    store_ = std::make_unique<Store>(dir() / "routing.sqlite");
    previous_ = detail::set_routing_store(store_.get());
  }
  void TearDown() override {
    // Routing holds a bare pointer, so the old store must be back in place before this one is
    // destroyed.
    detail::set_routing_store(previous_);
    store_.reset();
    SourcesTest::TearDown();
  }
  // Minutes 09:15, 09:16 and 09:17 of a past day for NIFTY 2025-01-09.
  void store_day(const std::string& day) {
    for (int m = 0; m < 3; ++m) {
      // A broker snapshot stamped 0, 60 and 120 seconds after the open, and enriched before it is
      // stored.
      ChainSnapshot s = from_broker(fixtures::broker_chain(8), static_cast<double>(session_start(day) + 60 * m));
      enrich(s);
      store_->put(s);
    }
  }
  void public_nifty() {
    nse("option-chain-contract-info", fixtures::contract_info({"09-Jan-2025"}));
    nse("option-chain-v3", fixtures::nse_reply(5));
  }

  std::unique_ptr<Store> store_;
  Store* previous_ = nullptr;
};

TEST_F(Routing, ResolveSource) {
  // Source names match in any case, symbols do not: "NSE" with SENSEX moves to the connected
  // broker, while "sensex" stays with the exchange. Unknown text behaves as "auto", and CRUDEOIL
  // goes to the broker even when that is offline, unless mock is asked for.
  struct {
    std::string source;
    std::string symbol;
    bool connected;
    std::string want;
  } cases[] = {
      {"auto", "NIFTY", true, "dhan"},   {"", "NIFTY", true, "dhan"},       {"whatever", "NIFTY", false, "nse"},
      {"", "NIFTY", false, "nse"},       {"NSE", "SENSEX", true, "dhan"},   {"nse", "BANKEX", false, "nse"},
      {"nse", "CRUDEOIL", false, "dhan"}, {"auto", "CRUDEOIL", true, "dhan"}, {"mock", "CRUDEOIL", false, "mock"},
      {"Mock", "CRUDEOIL", true, "mock"}, {"Dhan", "NIFTY", false, "dhan"},  {"MOCK", "NIFTY", true, "mock"},
      {"nse", "sensex", true, "nse"},
  };
  for (const auto& c : cases) {
    broker_->connect(c.connected);
    EXPECT_EQ(resolve_source(c.source, c.symbol), c.want) << c.source << " " << c.symbol << " " << c.connected;
  }
}

TEST_F(Routing, PickWithinThirtySeconds) {
  MinuteSeries series;
  for (double ts : {1000.0, 1060.0, 1120.0}) {
    auto s = std::make_shared<ChainSnapshot>();
    s->ts = ts;
    series.push_back(s);
  }
  struct {
    std::optional<double> ts;
    // The two cases around 1030 mark the edge: 1030 + 30 just reaches 1060, 1029 + 30 does not. A
    // ts before the first stamp gives the first, one far past the end gives the last.
    double want;
  } cases[] = {{std::nullopt, 1120.0}, {0.0, 1120.0}, {1030.0, 1060.0}, {1029.0, 1000.0},
               {900.0, 1000.0},        {5000.0, 1120.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(_pick(&series, c.ts)->ts, c.want) << (c.ts ? *c.ts : -1.0);
  }
  MinuteSeries empty;
  for (const MinuteSeries* s : std::vector<const MinuteSeries*>{&empty, nullptr}) {
    try {
      _pick(s, 1.0);
      FAIL();
    } catch (const common::DataError& e) {
      EXPECT_STREQ(e.what(), "NO_DATA");
    }
  }
}

TEST_F(Routing, ExpiriesPerSource) {
  // Listed out of order on purpose, with 2 January already past, so both the sorting and the
  // filter are tested.
  broker_->set_master({{"NIFTY", {{"expiries", {{"2025-01-16", Json::object()}, {"2025-01-02", Json::object()},
                                                 {"2025-01-08", Json::object()}}}}}});
  EXPECT_EQ(expiries_for("NIFTY", "dhan", "2025-01-08"), (std::vector<std::string>{"2025-01-08", "2025-01-16"}));
  EXPECT_EQ(expiries_for("NIFTY", "dhan"), (std::vector<std::string>{"2025-01-08", "2025-01-16"}));
  EXPECT_TRUE(expiries_for("TCS", "dhan", "2025-01-08").empty());
  public_nifty();
  // The far-off day would leave nothing if it were applied; the exchange's list ignores it.
  EXPECT_EQ(expiries_for("NIFTY", "nse", "2030-01-01"), std::vector<std::string>{"2025-01-09"});
  EXPECT_FALSE(expiries_for("NIFTY", "mock").empty());
}

TEST_F(Routing, StoredModesServeTheStore) {
  store_day("2025-01-07");
  const double open = static_cast<double>(session_start("2025-01-07"));
  // The limit is open + 75 + 30 = open + 105, which takes in the minute at 60 but not the one at
  // 120.
  EXPECT_EQ(chain_at({"NIFTY", "2025-01-09", Source::kDhan, Mode::kHistorical, "2025-01-07", open + 75})->ts, open + 60);
  // The public source also reads the store for a past day, and no ts means the last of the three
  // minutes.
  EXPECT_EQ(chain_at({"NIFTY", "2025-01-09", Source::kNse, Mode::kPreviousDay, "2025-01-07", std::nullopt})->ts, open + 120);
  EXPECT_EQ(day_series({"NIFTY", "2025-01-09", Source::kDhan, "2025-01-07"})->size(), 3u);
  EXPECT_TRUE(day_series({"NIFTY", "2025-01-09", Source::kDhan, "2025-01-06"})->empty());
  // An empty day, a day with nothing stored and text that is no day all end in the same NO_DATA.
  for (const std::string day : {"", "2025-01-06", "not a day"}) {
    try {
      chain_at({"NIFTY", "2025-01-09", Source::kDhan, Mode::kHistorical, day, std::nullopt});
      ADD_FAILURE() << day;
    } catch (const common::DataError& e) {
      EXPECT_STREQ(e.what(), "NO_DATA") << day;
    }
  }
  EXPECT_EQ(broker_->calls().size(), 0u);  // a stored day asks no broker
}

TEST_F(Routing, LiveModeReadsTheSourceAndOffersTheMinute) {
  public_nifty();
  int offered = 0;
  // The second hook is the one that gets each live snapshot, so it counts the offers; the first is
  // borrowed from the quiet recorder.
  detail::set_live_hooks({fixtures::quiet_recorder().record_due, [&](const SnapshotPtr& s) {
                    ++offered;
                    EXPECT_EQ(s->source, "NSE");
                    return false;
                  }});
  SnapshotPtr s = chain_at({"NIFTY", "", Source::kNse, Mode::kLive, "", std::nullopt});
  EXPECT_EQ(s->expiry, "2025-01-09");
  EXPECT_EQ(offered, 1);
}

TEST_F(Routing, AutoFallbackMarksACopy) {
  broker_->connect();
  broker_->fail("option_chain", "Dhan did not answer.", "OFFLINE");
  public_nifty();
  // The broker is connected but its chain call fails, so this goes through the catch in live_any
  // and returns the public chain with the broker's sentence on it.
  SnapshotPtr s = chain_at({"NIFTY", "", Source::kDhan, Mode::kLive, "", std::nullopt, Fallback::kPublicChain});
  EXPECT_EQ(s->source, "NSE");
  ASSERT_TRUE(s->fallback);
  EXPECT_EQ(*s->fallback, "Dhan: Dhan did not answer.");
  EXPECT_EQ(to_json(*s)["fallback"], "Dhan: Dhan did not answer.");
  // Reads the cached snapshot the copy was made from; it must be another object and carry no mark.
  SnapshotPtr shared = nse_live_chain("NIFTY");
  EXPECT_NE(shared.get(), s.get());
  EXPECT_FALSE(shared->fallback);
  EXPECT_FALSE(to_json(*shared).contains("fallback"));
}

TEST_F(Routing, NoFallbackWithoutAutoOrForBseOnly) {
  broker_->connect();
  broker_->fail("option_chain", "Dhan did not answer.", "OFFLINE");
  public_nifty();
  // Each pair blocks the fallback for a different reason: NIFTY because none was allowed, BANKEX
  // because it trades only on BSE although one was allowed.
  for (auto [symbol, fallback] : {std::pair{"NIFTY", Fallback::kNone}, std::pair{"BANKEX", Fallback::kPublicChain}}) {
    try {
      live_any(symbol, "", Source::kDhan, fallback);
      ADD_FAILURE() << symbol;
    } catch (const common::DataError& e) {
      EXPECT_STREQ(e.what(), "Dhan did not answer.");
    }
  }
  // Zero shows that the public chain was not even tried, not merely that its result was dropped.
  EXPECT_EQ(nse_count("option-chain-v3"), 0u);
}

TEST_F(Routing, MockModes) {
  const std::vector<std::string> cycle = MOCK().expiries("NIFTY", "2025-01-08");
  SnapshotPtr live = chain_at({"NIFTY", "", Source::kMock, Mode::kLive, "", 12345.0});
  EXPECT_EQ(live->expiry, cycle.front());
  EXPECT_TRUE(live->mock);
  EXPECT_EQ(chain_at({"NIFTY", "", Source::kMock, Mode::kLive, "", 999.0})->ts, live->ts);  // ts plays no part
  const double open = static_cast<double>(session_start("2025-01-07"));
  // open + 61 + 30 = open + 91, so the minute at 60 is the last one allowed.
  EXPECT_EQ(chain_at({"NIFTY", cycle.front(), Source::kMock, Mode::kHistorical, "2025-01-07", open + 61})->ts, open + 60);
  // 375 minutes run from 09:15 to 15:29. The past day comes whole, while the current day below
  // stops at the clock.
  EXPECT_EQ(day_series({"NIFTY", cycle.front(), Source::kMock, "2025-01-07"})->size(), 375u);
  const auto today = day_series({"NIFTY", cycle.front(), Source::kMock, "2025-01-08"});
  EXPECT_EQ(today->size(), 46u);  // 09:15 to 10:00
  EXPECT_LE(today->back()->ts, fixtures::kWed10);
}

TEST_F(Routing, MockExpiredExpiry) {
  try {
    chain_at({"NIFTY", "2025-01-02", Source::kMock, Mode::kLive, "", std::nullopt});
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "MOCK: 2025-01-02 expiry 2025-01-08 has expired.");
  }
  // The same expired expiry fails differently for a stored day: no minutes are made for it, so
  // _pick meets an empty series and throws NO_DATA in place of the mock market's sentence.
  try {
    chain_at({"NIFTY", "2025-01-02", Source::kMock, Mode::kHistorical, "2025-01-08", std::nullopt});
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "NO_DATA");
  }
  // day_series does not throw for an expired expiry; the caller gets an empty series to deal with.
  EXPECT_TRUE(day_series({"NIFTY", "2025-01-02", Source::kMock, "2025-01-07"})->empty());
}

}  // namespace
}  // namespace quendal
