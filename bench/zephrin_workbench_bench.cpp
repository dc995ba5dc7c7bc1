// The workbench entry: the overview with every answer in the URL cache (700 tickers and
// premium rows), run's dispatch beside the tool it runs, and the dispatch alone.
#include <string>

#include <benchmark/benchmark.h>

#include "crypto/zephrin.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"

namespace {

using zephrin::Json;
using testing_support::json_reply;

std::string ticker_body() {
  Json rows = Json::array();
  for (int k = 0; k < 700; ++k) {
    const std::string n = std::to_string(k);
    const std::string coin = k == 0 ? "BTC" : k == 1 ? "ETH" : "C" + n;
    // The index is appended as further decimals, so k = 12 gives a last price of 99.8712: the
    // texts differ from row to row but stay valid numbers. One row in three rises, the others
    // fall.
    rows.push_back(Json{{"symbol", coin + "USDT"}, {"priceChangePercent", k % 3 ? "-1.234" : "2.5"},
                        {"lastPrice", "99.87" + n}, {"highPrice", "102.5" + n}, {"lowPrice", "98.1" + n},
                        {"quoteVolume", "12345678.90" + n}, {"count", 500000 + k}});
  }
  return rows.dump();
}

std::string premium_body() {
  Json rows = Json::array();
  for (int k = 0; k < 700; ++k) {
    const std::string n = std::to_string(k);
    const std::string coin = k == 0 ? "BTC" : k == 1 ? "ETH" : "C" + n;
    // Names follow the same rule as in ticker_body, so the two answers pair up by symbol. The mark
    // stays exactly 0.1 above the index (k = 42: 99.842 and 99.742), while the funding rate does
    // not rise with k: k = 9 gives 0.0009, k = 699 only 0.000699.
    rows.push_back(Json{{"symbol", coin + "USDT"}, {"markPrice", "99.8" + n}, {"indexPrice", "99.7" + n},
                        {"lastFundingRate", "0.000" + n}, {"nextFundingTime", 1800003600000}});
  }
  return rows.dump();
}

// The streams are started and stopped once before the fake clock, so the overview's start()
// only records a request.
struct Cached {
  testing_support::HttpServer server;
  // A pointer, so that the fake clock can be installed midway through the constructor, after the
  // streams have stopped.
  std::unique_ptr<testing_support::ScopedFakeClock> clock;
  Cached() {
    const std::string dead = [] {
      testing_support::HttpServer gone;
      return "ws" + gone.base_url().substr(4);
    }();
    // Has to come before start(), so that the streams try the dead addresses and not real venues.
    zephrin::set_stream_addresses({dead + "/a", dead + "/b", dead + "/c"});
    zephrin::LIQ().start();
    zephrin::LIQ().stop();
    clock = std::make_unique<testing_support::ScopedFakeClock>(1'800'000'000.0);
    server.reply("/fapi/v1/ticker/24hr", json_reply(ticker_body()));
    server.reply("/fapi/v1/premiumIndex", json_reply(premium_body()));
    server.reply("/fapi/v1/openInterest", json_reply(R"({"openInterest": "12345.6"})"));
    server.reply("/v5/market/tickers", json_reply(R"({"retCode": 0, "result": {"list": [{"openInterestValue": "1e9"}]}})"));
    server.reply("/api/v5/public/open-interest", json_reply(R"({"code": "0", "data": [{"oiUsd": "2e9"}]})"));
    server.reply("/futures/data/globalLongShortAccountRatio", json_reply(R"([{"longAccount": "0.61"}])"));
    std::string bars = "[";
    for (int k = 0; k < 200; ++k) {
      bars += (k ? "," : "") + std::string(R"({"longShortRatio": "1.5", "longAccount": "0.6", "timestamp": )") +
              std::to_string(1'799'280'000'000LL + k * 3'600'000LL) + "}";
    }
    server.reply("/futures/data/topLongShortAccountRatio", json_reply(bars + "]"));
    server.reply("/futures/data/topLongShortPositionRatio", json_reply(bars + "]"));
    server.reply("/futures/data/takerlongshortRatio", json_reply("[]"));
    zephrin::detail::reset_state();
    zephrin::set_venues({server.base_url(), server.base_url(), server.base_url()});
    // These two calls fetch the answers that the benchmarks below then find in the cache.
    zephrin::overview();
    zephrin::longshort("BTC", "1h");
  }
};

// Built on first use and shared, because the library may call a benchmark function several times
// while it settles on an iteration count. It is never deleted, so the server and the fake clock
// stay in place until the process ends.
Cached& cached() {
  static Cached* c = new Cached;
  return *c;
}

void BM_OverviewFromCache(benchmark::State& state) {
  cached();
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::overview());
}
BENCHMARK(BM_OverviewFromCache)->Unit(benchmark::kMillisecond);

void BM_LongshortFromCache(benchmark::State& state) {
  cached();
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::longshort("BTC", "1h"));
}
BENCHMARK(BM_LongshortFromCache)->Unit(benchmark::kMicrosecond);

// The same tool through run: the difference to the one above is the dispatch.
void BM_RunLongshortFromCache(benchmark::State& state) {
  cached();
  // Parsed once outside the loop, so reading the JSON text is not measured. The padded lower-case
  // coin gives the normalisation work to do.
  const Json body = Json::parse(R"({"tool": "longshort", "coin": " btc ", "period": "1h", "window": 5})");
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::run(body));
}
BENCHMARK(BM_RunLongshortFromCache)->Unit(benchmark::kMicrosecond);

// Normalisation and the tool search alone, with the refusal's throw and catch on top.
void BM_RunUnknownTool(benchmark::State& state) {
  const Json body = Json::parse(R"({"tool": "Funding", "coin": " eth-usdt ", "period": "4H"})");
  for (auto _ : state) {
    try {
      // The cached set-up is not needed, as this request is refused before a tool runs. Only
      // DataError is caught; another exception would leave the benchmark.
      zephrin::run(body);
    } catch (const zephrin::DataError& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
}
BENCHMARK(BM_RunUnknownTool)->Unit(benchmark::kMicrosecond);

}  // namespace
