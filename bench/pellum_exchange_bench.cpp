// The trade store's exchange road: a day file of 3 million trades, a 1,000-row page, and
// pages through binance_fetch against a loopback HTTPS server, kept open or not.
#include <unistd.h>
#include <zip.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "common/json/json_text.hpp"
#include "common/numbers/rng.hpp"
#include "order_flow/pellum/fake_exchange.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "testing/http_server.hpp"

namespace {

// Makes the rows of one day in time order. Steps of 0 to 57 ms average 28.5 ms, so 3 million rows
// take about 23.75 hours from the UTC midnight they start at. Each row's first and last trade ids
// form a pair that follows on from the row before: 3000000 and 3000001, then 3000002 and 3000003.
std::string day_csv(std::size_t rows) {
  common::Mt19937 g(3);
  std::string text = "agg_trade_id,price,quantity,first_trade_id,last_trade_id,transact_time,is_buyer_maker\n";
  double price = 60000.0;
  std::int64_t t = 1709942400000;
  char line[160];
  for (std::size_t i = 0; i < rows; ++i) {
    price += g.uniform(-0.5, 0.5);
    t += static_cast<std::int64_t>(g.uniform(0.0, 58.0));
    const int n = std::snprintf(line, sizeof line, "%zu,%.2f,%.5f,%zu,%zu,%lld,%s\n", 1000000 + i, price,
                                g.uniform(0.001, 0.5), 3000000 + 2 * i, 3000001 + 2 * i, static_cast<long long>(t),
                                g.random() < 0.5 ? "true" : "false");
    // snprintf returns the length the full row needs, even if it was cut off, so a row must fit
    // the buffer for this append to stay within it. Rows here are about 60 characters long against
    // 160.
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

// The path holds the process id, so that two benchmark processes do not write the same file.
std::string zipped(const std::string& text) {
  return pellum_test::zip_one("BTCUSDT-aggTrades-2024-03-09.csv", text,
                              "/tmp/pellum-bench-day-" + std::to_string(::getpid()) + ".zip");
}

void BM_DailyRows3M(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count, and three million rows should be made and zipped only once.
  static const std::string raw = zipped(day_csv(3'000'000));
  for (auto _ : state) benchmark::DoNotOptimize(pellum::_daily_rows(raw));
}
BENCHMARK(BM_DailyRows3M)->Unit(benchmark::kMillisecond);

// Prices and quantities are strings while ids and times are numbers, so parsing meets both kinds.
// Every third row, starting with the first, has m set to true.
std::string page_text(std::size_t rows) {
  common::Json page = common::Json::array();
  for (std::size_t i = 0; i < rows; ++i) {
    page.push_back({{"a", 26129 + i}, {"p", "60001.12000000"}, {"q", "0.01233000"}, {"f", 27781 + i},
                    {"l", 27781 + i}, {"T", 1709942400000 + i}, {"m", i % 3 == 0}, {"M", true}});
  }
  return common::dump(page, common::compact_text());
}

void BM_ParsePage1000(benchmark::State& state) {
  const std::string text = page_text(1000);
  // Both steps are timed: reading the text into Json and turning that into a chunk.
  for (auto _ : state) benchmark::DoNotOptimize(pellum::_chunk(common::parse(text)));
}
BENCHMARK(BM_ParsePage1000)->Unit(benchmark::kMicrosecond);

// Points the exchange settings at a local server for the length of the loop and puts the old ones
// back afterwards, since they are shared by the whole process. The server is declared first and so
// outlives every fetch.
void fetch_pages(benchmark::State& state, testing_support::HttpServer::Connections connections) {
  testing_support::HttpServer server(testing_support::HttpServer::Mode::kHttps, connections);
  server.reply("/api/v3/aggTrades", testing_support::json_reply(page_text(1000)));
  // Taken before configure changes anything; it is what the last line restores.
  const pellum::ExchangeSettings saved = pellum::exchange_settings();
  pellum::configure({{"spot", server.base_url()}, {"mirror", server.base_url_as("localhost")},
                     {"caFile", server.ca_file()}});
  // Resetting before and after the loop keeps the exchange state of one connection mode from
  // reaching the benchmark of the other.
  pellum::detail::reset_exchange_state();
  // The same request every time, answered with the same prepared page of 1,000 rows, so the two
  // modes differ only in how connections are handled.
  for (auto _ : state) benchmark::DoNotOptimize(pellum::binance_fetch("BTCUSDT", "spot", {{"fromId", 1}}));
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  pellum::detail::reset_exchange_state();
  pellum::configure(pellum::settings_json(saved));
}

void BM_FetchKeptOpen(benchmark::State& state) { fetch_pages(state, testing_support::HttpServer::Connections::kKeepOpen); }
// Wall time is used because a fetch spends part of its time waiting for the server, which this
// thread's CPU time would leave out; the pages/s rate follows the same clock.
BENCHMARK(BM_FetchKeptOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchNewConnectionEachPage(benchmark::State& state) {
  fetch_pages(state, testing_support::HttpServer::Connections::kClose);
}
BENCHMARK(BM_FetchNewConnectionEachPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
