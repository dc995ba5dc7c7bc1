// The trade store's update and filler against a loopback HTTPS exchange: an up-to-date
// update, a day's back-fill by pages and by the daily file, and the trim at 1.3 million.
#include <benchmark/benchmark.h>

#include <thread>

#include "common/time/clock.hpp"
#include "order_flow/pellum/fake_exchange.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "order_flow/pellum/test_support.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"

namespace {

constexpr std::int64_t kStart = 1709856000000;   // 2024-03-08 00:00 UTC
constexpr double kNoon = 1710072000.0;           // 2024-03-10 12:00 UTC
constexpr std::int64_t kStep = 5000;
constexpr std::int64_t kLast = (1710072000000 - kStart) / kStep;

struct Exchange {
  testing_support::HttpServer server{testing_support::HttpServer::Mode::kHttps,
                                     testing_support::HttpServer::Connections::kKeepOpen};
  pellum_test::LoopbackMarket market{kStart, kStep, kLast};
  pellum::ExchangeSettings saved = pellum::exchange_settings();
  explicit Exchange(bool with_day_file) {
    market.serve(server);
    if (with_day_file) {
      server.reply("/data/spot/daily/aggTrades/BTCUSDT/BTCUSDT-aggTrades-2024-03-09.zip",
                   testing_support::text_reply(market.day_file(kStart + 86400000, kStart + 2 * 86400000)));
    }
    pellum::configure({{"spot", server.base_url()}, {"mirror", server.base_url_as("localhost")},
                       {"archive", server.base_url()}, {"caFile", server.ca_file()}});
    pellum::detail::reset_exchange_state();
  }
  ~Exchange() {
    pellum::detail::reset_exchange_state();
    pellum::configure(pellum::settings_json(saved));
  }
};

void BM_UpdateUpToDate(benchmark::State& state) {
  Exchange ex(false);
  pellum::TradeStore s("BTCUSDT", "spot", {}, [] { return kNoon + 1; });
  s.update();  // the newest page
  for (auto _ : state) s.update();
}
BENCHMARK(BM_UpdateUpToDate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Update, then want 24 h back, until the back-fill is complete; the clock is a fake one, so
// the pauses between pages take no time and what is measured is the work and the requests.
void backfill(benchmark::State& state, bool with_day_file) {
  Exchange ex(with_day_file);
  for (auto _ : state) {
    testing_support::ScopedFakeClock clock(kNoon);
    pellum::TradeStore s("BTCUSDT");
    s.update();
    s.want(static_cast<std::int64_t>(kNoon * 1000) - 86400000);
    while (s.filling.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!s.done_back) state.SkipWithError("the back-fill did not complete");
    state.counters["trades"] = static_cast<double>(s.arrays().size());
  }
}
void BM_Backfill24hByPages(benchmark::State& state) { backfill(state, false); }
BENCHMARK(BM_Backfill24hByPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
void BM_Backfill24hByDailyFile(benchmark::State& state) { backfill(state, true); }
BENCHMARK(BM_Backfill24hByDailyFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Trim1300000(benchmark::State& state) {
  std::vector<pellum::TradeArrays> chunks;
  for (std::int64_t first = 1; first <= 1'300'000; first += 1000) chunks.push_back(pellum_test::run(first, first + 999, first));
  pellum::TradeStore s("BTCUSDT");
  for (auto _ : state) {
    state.PauseTiming();
    s.chunks = chunks;
    state.ResumeTiming();
    s._trim();
  }
  state.counters["kept"] = static_cast<double>(s.chunks.size() * 1000);
}
BENCHMARK(BM_Trim1300000)->Unit(benchmark::kMicrosecond);

}  // namespace
