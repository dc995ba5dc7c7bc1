/*
 * Calls the liquidation entries by name, with their arguments as JSON text, and checks the report,
 * the error sentences and the stream threads. Each test has its own registry, but the store behind
 * LIQ() and the stream addresses are reached through free functions and are not part of the
 * fixture. That is why one test looks for a coin of its own and the other puts the addresses back.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/time/clock.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "crypto/zephrin.hpp"
#include "testing/sentences.hpp"
#include "testing/waiting.hpp"
#include "testing/websocket_server.hpp"

namespace zephrin {
void register_host_entries(common::Registry& r);

namespace {

class LiqEntries : public ::testing::Test {
 protected:
  LiqEntries() { register_host_entries(registry_); }
  Json call(const std::string& name, const std::string& args) {
    // The result of find is dereferenced at once, so name must be a registered entry, given
    // without its "zephrin." prefix.
    return (*registry_.find("zephrin." + name))(common::parse(args));
  }
  std::string refusal(const std::string& name, const std::string& args) {
    return testing_support::error_of<common::ValueError>([&] { call(name, args); });
  }
  common::Registry registry_;
};

TEST_F(LiqEntries, AddAndReport) {
  const double now = common::now();
  const std::string t = common::dump(Json(now));
  call("liq_add", R"(["bybit", "ZZTEST", "long", 2.5, 10.5, )" + t + "]");
  call("liq_add", R"(["bybit", null, "long", 7, 1, )" + t + "]");  // no coin: dropped
  // The null size is read as NaN and adds nothing: the coin's total stays that of the 2.5 row,
  // reported as 2.
  call("liq_add", R"(["bybit", "ZZTEST", "long", null, 1, )" + t + "]");
  const Json r = call("liq_report", "[600]");
  bool found = false;
  for (const Json& c : r["byCoin"]) {
    if (c["coin"] == "ZZTEST") {
      found = true;
      EXPECT_EQ(c["long"], 2);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(refusal("liq_report", "[]"), "The argument \"window\" must be a whole number.");
  EXPECT_EQ(refusal("liq_report", "[90000]"), "The window must be from 1 to 86400 seconds.");
  EXPECT_EQ(refusal("liq_add", R"(["bybit", "BTC", "long", "many", 1, 1])"), "The argument \"usd\" must be a number or null.");
  // With several wrong, the first is named.
  EXPECT_EQ(refusal("liq_add", R"(["bybit", 5, null, "many", "x", "y"])"), "The argument \"coin\" must be a text.");
  // liq_add reads price before ts, so price is named though both are wrong.
  EXPECT_EQ(refusal("liq_add", R"(["bybit", "BTC", "long", 1, "x", "y"])"), "The argument \"price\" must be a number or null.");
}

TEST_F(LiqEntries, StartRunsTheThreeVenuesUntilTheExitHook) {
  testing_support::WebSocketServer server;
  const StreamAddresses saved = stream_addresses();
  set_stream_addresses({server.url("/ws/!forceOrder@arr"), server.url("/v5/public/linear"), server.url("/ws/v5/public")});
  call("liq_start", "[]");
  EXPECT_EQ(LIQ().venue_threads(), 3u);
  EXPECT_TRUE(server.wait_connections(3));
  // Runs the hook that calls LIQ().stop(), so the threads are gone before the addresses change
  // back.
  registry_.run_exit_hooks();
  EXPECT_EQ(LIQ().venue_threads(), 0u);
  set_stream_addresses(saved);
}

}  // namespace
}  // namespace zephrin
