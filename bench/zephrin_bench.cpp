// The crypto workbench's REST layer: cache hits from many threads, the tickers table over a
// full Binance answer from a loopback server and from the cache, and the 601st store.
#include <cstddef>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/entries/registry.hpp"
#include "crypto/zephrin.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"

namespace zephrin {
// Declared here by hand, so the namespace and signature have to match the definition or the
// program won't link.
void register_host_entries(common::Registry& r);
}

namespace {

using zephrin::Json;

// About 700 rows of Binance's 24-hour ticker, some 300 KB.
std::string ticker_body() {
  // The index is appended to the text of several fields, so the rows differ: k = 7 gives symbol
  // C7USDT and lastPrice 99.877. The pad of 180 characters brings each row up to size.
  Json rows = Json::array();
  for (int k = 0; k < 700; ++k) {
    const std::string n = std::to_string(k);
    rows.push_back(Json{{"symbol", "C" + n + "USDT"}, {"priceChange", "-12.30000"}, {"priceChangePercent", "-1.234"},
                        {"weightedAvgPrice", "100.12345"}, {"lastPrice", "99.87" + n}, {"lastQty", "0.123"},
                        {"openPrice", "101.10000"}, {"highPrice", "102.5" + n}, {"lowPrice", "98.1" + n},
                        {"volume", "123456.789"}, {"quoteVolume", "12345678.90" + n}, {"openTime", 1700000000000},
                        {"closeTime", 1700086399999}, {"firstId", 1000000000 + k}, {"lastId", 1000500000 + k},
                        {"count", 500000 + k}, {"pad", std::string(180, 'x')}});
  }
  return rows.dump();
}

// Used both to register the reply and to count requests, so the checks below count exactly the
// path that is served.
constexpr const char* kTickerPath = "/fapi/v1/ticker/24hr";

// Points the venues at a local server for the length of one benchmark run. State is reset on entry
// and on exit, because the fetch counts below are only right if no earlier answer is still cached.
// The destructor's body runs before the members go, so the server is still alive during the reset.
struct Loopback {
  testing_support::HttpServer server;
  testing_support::ScopedFakeClock clock{1'800'000'000.0};
  Loopback() {
    server.reply(kTickerPath, testing_support::json_reply(ticker_body()));
    zephrin::detail::reset_state();
    zephrin::set_venues({server.base_url(), server.base_url(), server.base_url()});
  }
  ~Loopback() { zephrin::detail::reset_state(); }
};

// Each call a fresh request and parse: the server must have answered once a call.
void BM_TickersFromLoopback(benchmark::State& state) {
  Loopback loop;
  for (auto _ : state) {
    // The fake clock moves without waiting, so ageing the cached answer adds next to nothing to
    // the measured time.
    loop.clock.clock().advance(20);  // every call a miss
    benchmark::DoNotOptimize(zephrin::tickers());
  }
  const auto fetched = loop.server.count(kTickerPath);
  // Fewer requests than iterations would mean that the cache answered some calls, and the time
  // would no longer be that of a fetch and a parse.
  if (fetched != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a call did not fetch");
  // The counter is divided by the iterations, so it reads 1 when each call fetched once.
  state.counters["fetches"] = benchmark::Counter(static_cast<double>(fetched), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickersFromLoopback)->Unit(benchmark::kMillisecond);

void BM_TickersFromCache(benchmark::State& state) {
  Loopback loop;
  // This untimed call fills the cache. It is the one request that the check after the loop allows.
  zephrin::tickers();
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::tickers());
  if (loop.server.count(kTickerPath) != 1) state.SkipWithError("a call fetched again");
}
BENCHMARK(BM_TickersFromCache)->Unit(benchmark::kMillisecond);

// The host's reply record over the cached answer: the table and its rows by coin.
void BM_TickersReplyFromCache(benchmark::State& state) {
  Loopback loop;
  common::Registry registry;
  zephrin::register_host_entries(registry);
  const common::Entry& entry = *registry.find("zephrin.tickers");
  const Json args = Json::array();
  // The check also fills the cache, so the timed calls find the answer there and the request count
  // stays at 1.
  if (entry(args).size() != 700) state.SkipWithError("the reply does not hold 700 coins");
  for (auto _ : state) benchmark::DoNotOptimize(entry(args));
  if (loop.server.count(kTickerPath) != 1) state.SkipWithError("a call fetched again");
}
BENCHMARK(BM_TickersReplyFromCache)->Unit(benchmark::kMillisecond);

zephrin::Shared one_value() { return std::make_shared<const Json>(Json::array({1, 2, 3})); }

// One server and one stored answer for every thread, made once (a thread-safe static).
struct HitFixture {
  testing_support::HttpServer server;
  std::string url;
  HitFixture() : url(server.base_url() + "/hit") {
    server.reply("/hit", testing_support::json_reply("[1, 2, 3]"));
    // With these 500 entries and the one fetched below, a lookup runs in a cache of 501 entries
    // rather than in an almost empty one.
    for (int k = 0; k < 500; ++k) {
      std::string key = "u";
      key += std::to_string(k);
      zephrin::detail::url_cache().store(key, 1e18, one_value());
    }
    // The first request goes to the server and stores its answer. It is done in the constructor,
    // so no timed call has to fetch.
    zephrin::_get(url, 1e12);
  }
};

void BM_CacheHits(benchmark::State& state) {
  // All eight threads enter this function. The first one builds the fixture while the others wait,
  // and since it is never deleted, no thread can lose it while still reading.
  static HitFixture* fixture = new HitFixture;
  for (auto _ : state) benchmark::DoNotOptimize(zephrin::_get(fixture->url, 1e12));
  if (fixture->server.count("/hit") != 1) state.SkipWithError("a hit went to the server");
}
BENCHMARK(BM_CacheHits)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_The601stStore(benchmark::State& state) {
  // A local cache, so filling and clearing it leaves the shared one used by the other benchmarks
  // alone.
  zephrin::detail::UrlCache cache;
  const zephrin::Shared value = one_value();
  std::vector<std::string> urls;
  for (int k = 0; k < 601; ++k) urls.push_back("https://fapi.binance.com/fapi/v1/klines?symbol=C" + std::to_string(k) + "USDT&interval=1h&limit=500");
  for (auto _ : state) {
    // Each iteration needs a cache of exactly 600 entries again, and the pause keeps that refill
    // out of the time.
    state.PauseTiming();
    cache.clear();
    // The times rise from 1000 to 1599 and the last store uses 5000, so the order of age is clear
    // and the new entry is the youngest.
    for (int k = 0; k < 600; ++k) cache.store(urls[k], 1000.0 + k, value);
    state.ResumeTiming();
    cache.store(urls[600], 5000.0, value);
  }
  // Of 601 entries 401 remain, so the timed store includes the removal of 200. Without this check
  // a changed limit would quietly turn it into a plain insert.
  if (cache.size() != 401) state.SkipWithError("the 601st store did not leave 401 entries");
}
BENCHMARK(BM_The601stStore)->Unit(benchmark::kMicrosecond);

}  // namespace
