// Test fixture of the live sources: a fake clock at a session minute, a scripted broker,
// the exchange's site and the chart service on a loopback server, a fresh data directory
// and empty source caches.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/value/json.hpp"
#include "common/json/json_text.hpp"
#include "feeds/yarvell/yarvell.hpp"
#include "option_data/sources/broker_live.hpp"
#include "option_data/sources/closes.hpp"
#include "option_data/recorder/live_hooks.hpp"
#include "option_data/sources/market_context.hpp"
#include "option_data/sources/nse_live.hpp"
#include "option_data/test_fixtures.hpp"
#include "platform/ellswin/ellswin.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"
#include "testing/scripted_broker.hpp"

namespace quendal::fixtures {

// Wednesday 2025-01-08 10:00:00 IST.
inline constexpr double kWed10 = 1736310600.0;

inline void clear_source_caches() {
  detail::clear_live_cache();
  detail::clear_nse_caches();
  detail::clear_market_context_cache();
  detail::clear_close_caches();
  ellswin::detail::clear_caches();
  yarvell::detail::clear_chart_cache();
}

// A recorder that records nothing and reads no chain.
inline LiveHooks quiet_recorder() {
  return {[](const std::string&) { return -1.0; }, [](const SnapshotPtr&) { return false; }};
}

class SourcesTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    clear_source_caches();
    ellswin::set_nse_base(server_.base_url());
    ellswin::set_archive_base(server_.base_url());
    yarvell::set_chart_base(server_.base_url());
    hooks_ = detail::set_live_hooks(quiet_recorder());
  }
  void TearDown() override {
    detail::set_live_hooks(hooks_);
    ellswin::set_nse_base(std::string(ellswin::DEFAULT_NSE_BASE));
    ellswin::set_archive_base(std::string(ellswin::DEFAULT_ARCHIVE_BASE));
    yarvell::set_chart_base(std::string(yarvell::DEFAULT_CHART_BASE));
    clear_source_caches();
    DataDirTest::TearDown();
  }

  // A canned reply for an exchange path ("option-chain-v3" etc., without "/api/").
  void nse(const std::string& path, const common::Json& body, int status = 200) {
    server_.reply("/api/" + path, testing_support::json_reply(body.dump(), status));
  }
  // The query texts the server received for an exchange path.
  std::vector<std::string> queries(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) {
      if (r.path == "/api/" + path) out.push_back(r.query);
    }
    return out;
  }
  std::size_t nse_count(const std::string& path) const { return server_.count("/api/" + path); }

  void advance(double s) { clock_.clock().advance(s); }
  void set_time(double t) { clock_.clock().set(t); }

  testing_support::ScopedFakeClock clock_{kWed10};
  testing_support::ScopedBroker broker_;
  testing_support::HttpServer server_;
  LiveHooks hooks_;
};

// An exchange chain reply of `n` strikes around `spot`, stamped `stamp`.
inline common::Json nse_reply(int n, double spot = 23500.0, double first = 23000.0, double step = 50.0,
                              const std::string& stamp = "08-Jan-2025 09:59:58") {
  common::Json rows = common::Json::array();
  for (int i = 0; i < n; ++i) {
    const double k = first + step * i;
    const double ce = std::max(spot - k, 0.0) + 60.0 + (i % 7);
    const double pe = std::max(k - spot, 0.0) + 60.0 + (i % 5);
    auto leg = [&](double px, int base) {
      return common::Json{{"lastPrice", px},          {"change", 2.5},
                          {"openInterest", base + 10 * i}, {"changeinOpenInterest", 100},
                          {"totalTradedVolume", 5000 + i}, {"impliedVolatility", 13.5},
                          {"buyPrice1", px - 0.5},         {"sellPrice1", px + 0.5}};
    };
    rows.push_back({{"strikePrice", k}, {"CE", leg(ce, 2000)}, {"PE", leg(pe, 2500)}});
  }
  return {{"records", {{"timestamp", stamp}, {"underlyingValue", spot}, {"data", rows}}}};
}

inline common::Json contract_info(std::initializer_list<const char*> dates) {
  common::Json list = common::Json::array();
  for (const char* d : dates) list.push_back(d);
  return {{"expiryDates", list}};
}

}  // namespace quendal::fixtures
