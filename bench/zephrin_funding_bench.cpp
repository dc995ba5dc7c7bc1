// The funding table of 40 coins over full venue answers from a loopback server, cold with
// OKX answering after 50 ms or not at all, and warm; the long / short series warm.
#include <string>

#include <benchmark/benchmark.h>

#include "crypto/zephrin.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"

namespace {

using testing_support::json_reply;
using zephrin::Json;

constexpr int kSymbols = 700;

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "C" + std::to_string(k).
std::string symbol(int k) {
  std::string out = "C";
  out += std::to_string(k);
  out += "USDT";
  return out;
}

// Binance's 24-hour tickers and premium index, and Bybit's tickers and instruments, for
// 700 perpetuals whose turnover falls with their number.
void serve_market(testing_support::HttpServer& server) {
  Json tickers = Json::array();
  Json premium = Json::array();
  Json bybit = Json::array();
  Json instruments = Json::array();
  for (int k = 0; k < kSymbols; ++k) {
    const std::string turnover = std::to_string(1'000'000'000 - k * 1000);
    tickers.push_back(Json{{"symbol", symbol(k)}, {"lastPrice", "99.87"}, {"priceChangePercent", "-1.234"},
                           {"quoteVolume", turnover}, {"highPrice", "102.5"}, {"lowPrice", "98.1"}});
    premium.push_back(Json{{"symbol", symbol(k)}, {"markPrice", "99.88"}, {"indexPrice", "99.86"},
                           {"lastFundingRate", "0.00010000"}, {"nextFundingTime", 1800003600000}});
    bybit.push_back(Json{{"symbol", symbol(k)}, {"lastPrice", "99.87"}, {"turnover24h", turnover},
                         {"fundingRate", "0.0002"}, {"nextFundingTime", "1800007200000"}});
    instruments.push_back(Json{{"symbol", symbol(k)}, {"fundingInterval", k % 3 == 0 ? 240 : 480}});
  }
  auto bybit_list = [](Json rows) {
    return Json{{"retCode", 0}, {"retMsg", "OK"}, {"result", {{"list", std::move(rows)}}}}.dump();
  };
  server.reply("/fapi/v1/ticker/24hr", json_reply(tickers.dump()));
  server.reply("/fapi/v1/premiumIndex", json_reply(premium.dump()));
  server.reply("/fapi/v1/fundingInfo", json_reply(R"([{"symbol": "C3USDT", "fundingIntervalHours": 4}])"));
  server.reply("/v5/market/tickers", json_reply(bybit_list(std::move(bybit))));
  server.reply("/v5/market/instruments-info", json_reply(bybit_list(std::move(instruments))));
}

testing_support::Reply okx_after(double seconds) {
  testing_support::Reply r = json_reply(
      R"({"code": "0", "msg": "", "data": [{"fundingRate": "0.0001", "fundingTime": "1800000000000",
          "nextFundingTime": "1800028800000"}]})");
  r.delay = seconds;
  return r;
}

struct Loopback {
  testing_support::HttpServer server;
  testing_support::ScopedFakeClock clock{1'800'000'000.0};
  explicit Loopback(double okx_delay) {
    serve_market(server);
    server.reply("/api/v5/public/funding-rate", okx_after(okx_delay));
    zephrin::detail::reset_state();
    zephrin::set_venues({server.base_url(), server.base_url(), server.base_url()});
  }
  ~Loopback() { zephrin::detail::reset_state(); }
  // Every venue cold again: an empty cache and no venue down.
  void cold() {
    zephrin::detail::reset_state();
    clock.clock().advance(3601);
  }
};

void BM_FundingTableCold(benchmark::State& state) {
  Loopback loop(0.05);
  for (auto _ : state) {
    state.PauseTiming();
    loop.cold();
    state.ResumeTiming();
    benchmark::DoNotOptimize(zephrin::funding_table());
  }
}
BENCHMARK(BM_FundingTableCold)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// OKX takes longer than the cold time-out of 3 s: the first wave of four times out and puts
// OKX down, so the other coins fail at once.
void BM_FundingTableOkxSilent(benchmark::State& state) {
  Loopback loop(4.0);
  for (auto _ : state) {
    state.PauseTiming();
    loop.cold();
    state.ResumeTiming();
    benchmark::DoNotOptimize(zephrin::funding_table());
  }
}
BENCHMARK(BM_FundingTableOkxSilent)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FundingTableWarm(benchmark::State& state) {
  Loopback loop(0.0);
  zephrin::funding_table();
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::funding_table());
}
BENCHMARK(BM_FundingTableWarm)->UseRealTime()->Unit(benchmark::kMillisecond);

// 200 rows in each of Binance's four series.
void BM_LongshortWarm(benchmark::State& state) {
  testing_support::HttpServer server;
  testing_support::ScopedFakeClock clock{1'800'000'000.0};
  Json ratios = Json::array();
  Json taker = Json::array();
  for (int k = 0; k < 200; ++k) {
    const long long t = 1'800'000'000'000LL + 3'600'000LL * k;
    ratios.push_back(Json{{"symbol", "BTCUSDT"}, {"longShortRatio", "1.2345"}, {"longAccount", "0.5525"},
                          {"shortAccount", "0.4475"}, {"timestamp", t}});
    taker.push_back(Json{{"buySellRatio", "1.0500"}, {"buyVol", "100.1234"}, {"sellVol", "95.3"}, {"timestamp", t}});
  }
  for (const char* name : {"globalLongShortAccountRatio", "topLongShortAccountRatio", "topLongShortPositionRatio"}) {
    server.reply(std::string("/futures/data/") + name, json_reply(ratios.dump()));
  }
  server.reply("/futures/data/takerlongshortRatio", json_reply(taker.dump()));
  zephrin::detail::reset_state();
  zephrin::set_venues({server.base_url(), server.base_url(), server.base_url()});
  zephrin::longshort("BTC", "1h");
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::longshort("BTC", "1h"));
  zephrin::detail::reset_state();
}
BENCHMARK(BM_LongshortWarm)->Unit(benchmark::kMicrosecond);

}  // namespace
