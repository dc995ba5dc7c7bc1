/*
 * Drives the venue stream loops end to end against a local WebSocket server, with a stepped clock
 * in place of real time. A test builds a store with make(), starts it, and then alternates between
 * waiting for a visible state (connected, sleeping, received, rows) and advancing the clock.
 * Pauses, pings and the idle rule follow the stepped clock, so a test first waits until the thread
 * is asleep and only then advances. The stream addresses are process-wide, so the fixture points
 * them at the server and puts them back after the threads have ended.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "crypto/zephrin.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"
#include "testing/waiting.hpp"
#include "testing/websocket_server.hpp"

namespace zephrin {
namespace {

using testing_support::WebSocketServer;
using testing_support::wait_until;

// A whole number of seconds, equal to the 1800000000000 ms in the frames below, so their rows
// carry the current time and fall inside a report window.
constexpr double kStart = 1'800'000'000.0;

// The 24 coins of LIQ_COINS in their order, ten to a message: 10, 10 and 4. The comparison is on
// exact text, so the spaces after colons and commas matter.
const char* const kBybitTopics[] = {
    (R"({"op": "subscribe", "args": ["allLiquidation.BTCUSDT", "allLiquidation.ETHUSDT", "allLiquidation.SOLUSDT", )"
     R"("allLiquidation.XRPUSDT", "allLiquidation.DOGEUSDT", "allLiquidation.BNBUSDT", "allLiquidation.ADAUSDT", )"
     R"("allLiquidation.SUIUSDT", "allLiquidation.LINKUSDT", "allLiquidation.AVAXUSDT"]})"),
    (R"({"op": "subscribe", "args": ["allLiquidation.LTCUSDT", "allLiquidation.TRXUSDT", "allLiquidation.TONUSDT", )"
     R"("allLiquidation.PEPEUSDT", "allLiquidation.WIFUSDT", "allLiquidation.ARBUSDT", "allLiquidation.OPUSDT", )"
     R"("allLiquidation.APTUSDT", "allLiquidation.NEARUSDT", "allLiquidation.DOTUSDT"]})"),
    (R"({"op": "subscribe", "args": ["allLiquidation.BCHUSDT", "allLiquidation.ENAUSDT", "allLiquidation.WLDUSDT", )"
     R"("allLiquidation.FARTCOINUSDT"]})"),
};

// Worth 2 * 150 = 300 usd; a SELL here is counted as a closed long.
const char* const kBinanceFrame =
    R"({"e": "forceOrder", "o": {"s": "BTCUSDT", "S": "SELL", "z": "2", "ap": "150", "T": 1800000000000}})";

// Passes every call through, noting whether the venue showed connected at each send.
class Spy final : public gilvard::WebSocket {
 public:
  Spy(std::shared_ptr<gilvard::WebSocket> inner, std::function<bool()> connected, std::vector<bool>& seen,
      std::mutex& m)
      : inner_(std::move(inner)), connected_(std::move(connected)), seen_(seen), m_(m) {}
  void settimeout(double s) override { inner_->settimeout(s); }
  gilvard::Message recv() override { return inner_->recv(); }
  void send_text(std::string_view text) override {
    {
      // Sends come from both the venue thread and its ping thread, while the test reads the list
      // from a third.
      std::lock_guard guard(m_);
      seen_.push_back(connected_());
    }
    inner_->send_text(text);
  }
  void close() override { inner_->close(); }

 private:
  std::shared_ptr<gilvard::WebSocket> inner_;
  std::function<bool()> connected_;
  std::vector<bool>& seen_;
  std::mutex& m_;
};

class Streams : public ::testing::Test {
 protected:
  // Each venue gets its own path on the one server, which is how connection_to tells them apart.
  // This has to happen before start(), which reads the addresses when it builds its threads.
  Streams() : saved_(stream_addresses()) {
    set_stream_addresses({server_.url("/ws/!forceOrder@arr"), server_.url("/v5/public/linear"),
                          server_.url("/ws/v5/public")});
  }
  ~Streams() override {
    liq_.reset();  // joins every thread while the clock and the server still live
    set_stream_addresses(saved_);
  }

  void make(std::vector<std::string> venues, gilvard::Connector connect = &gilvard::connect) {
    liq_ = std::make_unique<Liquidations>(Liquidations::Options{std::move(connect), std::move(venues)});
  }
  StreamState state_of(const std::string& venue) const {
    for (const auto& [name, s] : liq_->state()) {
      if (name == venue) return s;
    }
    // An unknown venue reads as not connected and without an error.
    return {};
  }
  bool wait_connected(const std::string& venue, bool want = true) {
    return wait_until([&] { return state_of(venue).connected == want; });
  }
  bool wait_sleeping(std::vector<double> want) {
    // Compares the whole list, so it also fails when another thread is sleeping. The values are
    // the full lengths asked for, not what is left: after 17.5 of 18 seconds the list still reads
    // 18.
    return wait_until([&] { return clock_.clock().sleeping() == want; });
  }
  // The server counts a connection a moment after its client sees the handshake answer.
  std::size_t connection_to(const std::string& target) const {
    // The venue threads connect in no fixed order, so the index has to be looked up by path. It
    // stays SIZE_MAX when no such connection appears within 5 seconds.
    std::size_t found = SIZE_MAX;
    wait_until([&] {
      for (std::size_t k = 0; k < server_.connections(); ++k) {
        if (server_.target(k) != target) continue;
        found = k;
        return true;
      }
      return false;
    }, std::chrono::seconds(5));
    return found;
  }

  // Declared first, so it is in place before the server is built and is destroyed after it.
  testing_support::ScopedSteppedClock clock_{kStart};
  WebSocketServer server_;
  StreamAddresses saved_;
  std::unique_ptr<Liquidations> liq_;
};

TEST_F(Streams, BybitSubscribesInThreeMessagesBeforeItShowsConnectedAndPingsAfter18Seconds) {
  std::vector<bool> seen;
  std::mutex m;
  make({"bybit"}, [&](const std::string& url, double timeout, std::stop_token stop) -> std::shared_ptr<gilvard::WebSocket> {
    return std::make_shared<Spy>(gilvard::connect(url, timeout, stop), [&] { return state_of("bybit").connected; }, seen, m);
  });
  liq_->start();
  ASSERT_TRUE(wait_connected("bybit"));
  ASSERT_TRUE(server_.wait_received(0, 3));
  EXPECT_EQ(server_.target(0), "/v5/public/linear");
  EXPECT_EQ(server_.received(0), (std::vector<std::string>{kBybitTopics[0], kBybitTopics[1], kBybitTopics[2]}));
  {
    std::lock_guard guard(m);
    // One entry for each subscription message: the state turns to connected only after all three
    // are sent.
    EXPECT_EQ(seen, (std::vector<bool>{false, false, false}));
  }
  // The ping thread sleeps before its first send, so no fourth message can be there yet.
  ASSERT_TRUE(wait_sleeping({18}));
  EXPECT_EQ(server_.received(0).size(), 3u);
  clock_.clock().advance(18);
  ASSERT_TRUE(server_.wait_received(0, 4));
  EXPECT_EQ(server_.received(0)[3], R"({"op":"ping"})");
}

TEST_F(Streams, OkxSubscribesOnceAndPingsAfter18Seconds) {
  make({"okx"});
  liq_->start();
  ASSERT_TRUE(server_.wait_received(0, 1));
  EXPECT_EQ(server_.received(0)[0], R"({"op": "subscribe", "args": [{"channel": "liquidation-orders", "instType": "SWAP"}]})");
  ASSERT_TRUE(wait_sleeping({18}));
  // Stopping half a second short shows that the ping waits for the full 18 seconds.
  clock_.clock().advance(17.5);
  ASSERT_TRUE(wait_sleeping({18}));
  EXPECT_EQ(server_.received(0).size(), 1u);
  clock_.clock().advance(0.5);
  ASSERT_TRUE(server_.wait_received(0, 2));
  EXPECT_EQ(server_.received(0)[1], "ping");
  ASSERT_TRUE(wait_sleeping({18}));  // the next one
}

TEST_F(Streams, RowsFromEachVenueReachTheReport) {
  testing_support::HttpServer okx_rest;
  // OKX gives sizes in contracts, so the row below needs this contract value: 3 * 0.01 * 500 = 15
  // usd.
  okx_rest.reply("/api/v5/public/instruments", testing_support::json_reply(R"({"code": "0", "data": [{"ctVal": "0.01"}]})"));
  const Venues saved = venues();
  detail::reset_state();
  detail::clear_okx_contracts();
  set_venues({okx_rest.base_url(), okx_rest.base_url(), okx_rest.base_url()});
  make({"binance", "bybit", "okx"});
  liq_->start();
  ASSERT_TRUE(wait_until([&] {
    return state_of("binance").connected && state_of("bybit").connected && state_of("okx").connected;
  }));
  server_.send(connection_to("/ws/!forceOrder@arr"), kBinanceFrame);
  // A Bybit "Sell" lands on the short side, the reverse of the Binance frame: 1 * 3000 goes to
  // short.
  server_.send(connection_to("/v5/public/linear"),
               R"({"topic": "allLiquidation.ETHUSDT", "data": [{"s": "ETHUSDT", "S": "Sell", "v": "1", "p": "3000", "T": 1800000000000}]})");
  server_.send(connection_to("/ws/v5/public"),
               R"({"data": [{"instId": "SOL-USDT-SWAP", "details": [{"sz": "3", "bkPx": "500", "posSide": "long", "ts": "1800000000000"}]}]})");
  ASSERT_TRUE(wait_until([&] { return liq_->rows().size() == 3; }));
  const Json r = liq_->report(3600);
  EXPECT_EQ(common::dump(r["byVenue"]["binance"]), R"({"long": 300, "short": 0})");
  EXPECT_EQ(common::dump(r["byVenue"]["bybit"]), R"({"long": 0, "short": 3000})");
  EXPECT_EQ(common::dump(r["byVenue"]["okx"]), R"({"long": 15, "short": 0})");
  EXPECT_EQ(r["since"].size(), 3u);
  // The clock has not moved since the start, so the connection time is exactly kStart.
  EXPECT_EQ(r["since"]["okx"], static_cast<std::int64_t>(kStart));
  // The threads end before the REST addresses change back, so no parser is still running at that
  // moment.
  liq_.reset();
  set_venues(saved);
  detail::reset_state();
  detail::clear_okx_contracts();
}

TEST_F(Streams, FailedConnectionsWaitLongerEachTimeUntilOneSucceeds) {
  std::atomic<int> calls{0};
  make({"binance"}, [&](const std::string& url, double timeout, std::stop_token stop) {
    // Calls 0, 1 and 2 fail and the fourth connects. The 200-character text shows the cut to 160.
    if (calls.fetch_add(1) < 3) throw gilvard::NetworkError(std::string(200, 'e'));
    return gilvard::connect(url, timeout, stop);
  });
  liq_->start();
  // The pause doubles after each use, so it would be 16 next if the fourth attempt did not succeed
  // and set it back to 2.
  for (double pause : {2.0, 4.0, 8.0}) {
    ASSERT_TRUE(wait_sleeping({pause})) << pause;
    EXPECT_EQ(state_of("binance").error, std::string(160, 'e'));
    clock_.clock().advance(pause);
  }
  ASSERT_TRUE(wait_connected("binance"));
  EXPECT_EQ(state_of("binance").error, "");
  server_.drop(0);
  ASSERT_TRUE(wait_sleeping({2}));  // a success starts the pauses again
  EXPECT_FALSE(state_of("binance").connected);
  EXPECT_NE(state_of("binance").error, "");
  clock_.clock().advance(2);
  EXPECT_TRUE(server_.wait_connections(2));
}

TEST_F(Streams, AFrameOfTheWrongShapeCostsAReconnect) {
  make({"binance"});
  liq_->start();
  ASSERT_TRUE(wait_connected("binance"));
  // Valid JSON but not an object, so the parser throws a ValueError, which closes the connection
  // and leads to a retry instead of ending the thread.
  server_.send(0, "17");
  ASSERT_TRUE(wait_sleeping({2}));
  EXPECT_EQ(state_of("binance").error, "A Binance liquidation event is not a record.");
  clock_.clock().advance(2);
  ASSERT_TRUE(server_.wait_connections(2));
  ASSERT_TRUE(wait_connected("binance"));
  // The reconnect is the server's second connection, hence index 1.
  server_.send(1, kBinanceFrame);
  EXPECT_TRUE(wait_until([&] { return liq_->rows().size() == 1; }));
}

TEST_F(Streams, BinaryFramesReachTheParserAsUtf8WithReplacements) {
  make({"binance"});
  liq_->start();
  ASSERT_TRUE(wait_connected("binance"));
  // The bad byte sits in its own literal because a raw string does not process escapes. It becomes
  // U+FFFD, three bytes in UTF-8, and the USDT ending is still taken off the coin.
  server_.send(0, R"({"o": {"s": "BTC)" "\xff" R"(USDT", "S": "BUY", "z": "1", "ap": "2", "T": 1800000000000}})",
               WebSocketServer::Frame::kBinary);
  ASSERT_TRUE(wait_until([&] { return liq_->rows().size() == 1; }));
  EXPECT_EQ(liq_->rows()[0].coin, "BTC\xEF\xBF\xBD");
}

TEST_F(Streams, AnIdleVenueDropsItsOwnRowsAndComesBackOnTheNextStart) {
  make({"binance"});
  liq_->start();
  ASSERT_TRUE(wait_connected("binance"));
  server_.send(0, kBinanceFrame);
  ASSERT_TRUE(wait_until([&] { return liq_->rows().size() == 1; }));
  // Added directly, as no okx thread runs here; it shows that going idle removes one venue's rows
  // and leaves the others.
  liq_->add("okx", "ETH", "long", 5, 1, kStart);
  // Frames do not count as interest; only start() renews it. The stream is blocked in recv, so
  // passing the limit has no effect until the next frame arrives.
  clock_.clock().advance(LIQ_IDLE + 1);
  server_.send(0, kBinanceFrame);  // read, stored, and then the stream sees it is idle
  ASSERT_TRUE(wait_sleeping({2}));
  EXPECT_FALSE(state_of("binance").connected);
  // Closing the connection removes nothing yet: two binance rows and one okx row remain until the
  // loop comes round after its pause and goes idle.
  EXPECT_EQ(liq_->rows().size(), 3u);
  EXPECT_EQ(liq_->since().size(), 1u);
  clock_.clock().advance(2);
  // The 5 seconds are the idle loop's wait between looks, so the rows are gone by now.
  ASSERT_TRUE(wait_sleeping({5}));
  ASSERT_EQ(liq_->rows().size(), 1u);
  EXPECT_EQ(liq_->rows()[0].venue, "okx");
  EXPECT_TRUE(liq_->since().empty());
  EXPECT_EQ(server_.connections(), 1u);
  // No new thread starts; the sleeping one notices the renewed interest when its 5-second wait
  // ends.
  liq_->start();
  clock_.clock().advance(5);
  ASSERT_TRUE(server_.wait_connections(2));
  ASSERT_TRUE(wait_connected("binance"));
  ASSERT_EQ(liq_->since().size(), 1u);
  // Going idle erased the old entry, so this is the time of the second connection: kStart + 1801 +
  // 2 + 5.
  EXPECT_EQ(liq_->since()[0].second, kStart + LIQ_IDLE + 1 + 2 + 5);
}

TEST_F(Streams, OverlappingFirstStartsStartOneSetOfThreads) {
  make({"binance", "bybit", "okx"});
  std::vector<std::thread> callers;
  for (int k = 0; k < 8; ++k) callers.emplace_back([this] { liq_->start(); });
  for (std::thread& t : callers) t.join();
  // The count is settled here because the one caller that starts the threads has been joined too.
  EXPECT_EQ(liq_->venue_threads(), 3u);
  liq_->start();
  EXPECT_EQ(liq_->venue_threads(), 3u);
  EXPECT_TRUE(server_.wait_connections(3));
}

TEST_F(Streams, StopEndsEveryWaitAtOnce) {
  make({"binance", "okx"}, [](const std::string& url, double timeout, std::stop_token stop) {
    // Keeps okx in its retry pause while binance connects, so that both kinds of wait are under
    // way when stop() is called.
    if (url.ends_with("/ws/v5/public")) throw gilvard::NetworkError("refused");
    return gilvard::connect(url, timeout, stop);
  });
  liq_->start();
  ASSERT_TRUE(wait_connected("binance"));  // waiting in recv
  ASSERT_TRUE(wait_sleeping({2}));         // okx pausing
  // Real time, since the stepped clock stands still here and would show no delay.
  const auto before = std::chrono::steady_clock::now();
  liq_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(liq_->venue_threads(), 0u);
}

}  // namespace
}  // namespace zephrin
