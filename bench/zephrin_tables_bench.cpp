// The crypto workbench's open-interest and basis tables against a loopback server: the
// movers cold (every history answered after 50 ms) and warm, the basis table over a
// 700-row premium index from the cache, and a 200-row open-interest history warm.
#include <string>

#include <benchmark/benchmark.h>

#include "crypto/zephrin.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"

namespace {

using zephrin::Json;

constexpr std::int64_t kT = 1'700'000'000;  // a whole hour
constexpr int kSymbols = 700;

std::string coin(int k) {
  std::string name = "C";
  name += std::to_string(k);
  return name;
}

// Binance's 24-hour tickers of every symbol, turnover falling with k.
std::string ticker_body() {
  Json rows = Json::array();
  for (int k = 0; k < kSymbols; ++k) {
    rows.push_back(Json{{"symbol", coin(k) + "USDT"}, {"lastPrice", "99.87"}, {"priceChangePercent", "-1.234"},
                        {"highPrice", "102.5"}, {"lowPrice", "98.1"}, {"quoteVolume", std::to_string(1e9 - k)}});
  }
  return rows.dump();
}

// Mark / index / funding rows: every tenth symbol a dated future settling in 2027.
std::string premium_body() {
  Json rows = Json::array();
  for (int k = 0; k < kSymbols; ++k) {
    // k = 9 gives C9USDT_270326 while the tickers still list C9USDT, so 70 of the 700 names differ
    // between the two answers.
    const std::string symbol = coin(k) + (k % 10 == 9 ? "USDT_270326" : "USDT");
    rows.push_back(Json{{"symbol", symbol},
                        {"markPrice", std::to_string(100.0 + k * 0.01)},
                        {"indexPrice", "100.00000000"},
                        {"estimatedSettlePrice", "100.1"},
                        {"lastFundingRate", "0.00010000"},
                        {"interestRate", "0.00010000"},
                        {"nextFundingTime", 1700006400000},
                        {"time", 1700000000000}});
  }
  return rows.dump();
}

// Hourly rows in ascending order from kT, stamped in milliseconds; kT is 64-bit, so the product
// with 1000 does not overflow.
std::string history_body(int rows) {
  Json out = Json::array();
  for (int k = 0; k < rows; ++k) {
    out.push_back(Json{{"symbol", "BTCUSDT"},
                       {"sumOpenInterest", std::to_string(80000 + k * 3.5)},
                       {"sumOpenInterestValue", std::to_string(5.6e9 + k * 1e6)},
                       {"timestamp", (kT + k * 3600) * 1000}});
  }
  return out.dump();
}

std::string kline_body(int bars) {
  Json out = Json::array();
  for (int k = 0; k < bars; ++k) {
    const std::string close = std::to_string(70000 + (k % 7) * 13.25);
    // Bars start two hours before kT and end 1 ms before the next one opens. Bar 1 thus closes
    // just before the first history row, and with 202 bars the last one opens at the time of
    // history row 199, so all 200 rows have price bars around them.
    out.push_back(Json::array({(kT + (k - 2) * 3600) * 1000, "70000.1", "70100.2", "69900.3", close, "123.4",
                               (kT + (k - 1) * 3600) * 1000 - 1, "8640000.5", 1000, "60.1", "4200000.2", "0"}));
  }
  return out.dump();
}

struct Loopback {
  testing_support::HttpServer server;
  testing_support::ScopedFakeClock clock{1'800'000'000.0};
  Loopback() {
    server.reply("/fapi/v1/ticker/24hr", testing_support::json_reply(ticker_body()));
    server.reply("/fapi/v1/premiumIndex", testing_support::json_reply(premium_body()));
    server.reply("/fapi/v1/klines", testing_support::json_reply(kline_body(202)));
    testing_support::Reply slow = testing_support::json_reply(history_body(25));
    slow.delay = 0.05;
    // The query decides the answer: limit=200 gets the full history at once, any other request
    // gets 25 rows after 50 ms. Both bodies are built once and held by the handler, so serving a
    // request does not include generating them.
    server.on("/futures/data/openInterestHist", [slow, full = history_body(200)](const testing_support::Received& r) {
      return r.query.find("limit=200") != std::string::npos ? testing_support::json_reply(full) : slow;
    });
    // State is global to the process, so what an earlier benchmark left behind is dropped before
    // the venues are pointed at this server.
    zephrin::detail::reset_state();
    zephrin::set_venues({server.base_url(), server.base_url(), server.base_url()});
  }
  // This body runs before the members are destroyed, so the state is reset while the server and
  // the fake clock still exist.
  ~Loopback() { zephrin::detail::reset_state(); }
};

void BM_OiMoversCold(benchmark::State& state) {
  Loopback loop;
  for (auto _ : state) {
    loop.clock.clock().advance(301);  // every history and the tickers a miss
    benchmark::DoNotOptimize(zephrin::oi_movers());
  }
}
// Wall time is what counts here: the run mostly waits for delayed answers, which CPU time would
// hardly show.
BENCHMARK(BM_OiMoversCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OiMoversWarm(benchmark::State& state) {
  Loopback loop;
  // The untimed first call pays for the delayed histories; the clock is not advanced afterwards,
  // so the loop measures repeated calls at one fixed moment.
  zephrin::oi_movers();
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::oi_movers());
}
BENCHMARK(BM_OiMoversWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BasisTableFromCache(benchmark::State& state) {
  Loopback loop;
  zephrin::basis_table();
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::basis_table());
}
BENCHMARK(BM_BasisTableFromCache)->Unit(benchmark::kMillisecond);

void BM_OiHistoryWarm(benchmark::State& state) {
  Loopback loop;
  // Uses the same coin and period as the loop, so the request to the server is made before timing
  // starts.
  zephrin::oi_history("BTC", "1h");
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::oi_history("BTC", "1h"));
}
BENCHMARK(BM_OiHistoryWarm)->Unit(benchmark::kMillisecond);

}  // namespace
