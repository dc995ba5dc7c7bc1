// 40,000 bars through the adaptive RSI engine, with the percentile zones at their widest
// window, which is the slowest setting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chart_engines/rivolten/rivolten.hpp"
#include "chart_engines/rivolten/stages.hpp"
#include "common/candles/candle_table.hpp"
#include "common/json/json_stream.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"

namespace {

using common::Json;

constexpr std::size_t BARS = 40000;

// The real EURUSD 15-minute candles when the shared data is there.
Json read_eurusd() {
  Json out = Json::array();
  std::ifstream in(OSTREVANE_SOURCE_DIR "/../shared/testdata/eurusd-15m.csv");
  std::string line;
  std::getline(in, line);  // header
  std::int64_t t = 1700000000;
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string cell[5];
    for (auto& c : cell) std::getline(row, c, ',');
    auto o = common::parse_decimal(cell[1]), h = common::parse_decimal(cell[2]);
    auto l = common::parse_decimal(cell[3]), c = common::parse_decimal(cell[4]);
    if (!o || !h || !l || !c) continue;
    out.push_back(Json{{"time", t}, {"open", *o}, {"high", *h}, {"low", *l}, {"close", *c}});
    t += 900;
  }
  return out;
}

// A seeded walk, extended from the real series so the chart has 40,000 bars.
Json candles() {
  Json out = read_eurusd();
  double close = out.empty() ? 1.1 : out.back()["close"].get<double>();
  std::int64_t t = out.empty() ? 1700000000 : out.back()["time"].get<std::int64_t>() + 900;
  std::uint32_t x = 2024;
  while (out.size() < BARS) {
    x = x * 1664525u + 1013904223u;
    const double open = close;
    close = open + (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 0.002;
    out.push_back(Json{{"time", t},
                       {"open", open},
                       {"high", std::max(open, close) + 0.0003},
                       {"low", std::min(open, close) - 0.0003},
                       {"close", close}});
    t += 900;
  }
  return out;
}

// The call alone: the reply is released after the clock stops, since that is the caller's.
void run(benchmark::State& state, const Json& cfg) {
  const Json bars = candles();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Json reply = rivolten::analyse(bars, cfg);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reply);
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  state.counters["bars"] = static_cast<double>(bars.size());
}

void BM_AnalysePercentileWidest(benchmark::State& state) {
  run(state, Json{{"zones", "percentile"}, {"lookback", 2000}});
}
BENCHMARK(BM_AnalysePercentileWidest)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_AnalyseDefaults(benchmark::State& state) { run(state, Json::object()); }
BENCHMARK(BM_AnalyseDefaults)->Unit(benchmark::kMillisecond)->UseManualTime();

// Analysis and the release of its reply together, as a host call pays them.
void BM_AnalyseAndRelease(benchmark::State& state) {
  const Json bars = candles();
  const Json cfg = {{"zones", "percentile"}, {"lookback", 2000}};
  for (auto _ : state) benchmark::DoNotOptimize(rivolten::analyse(bars, cfg));
}
BENCHMARK(BM_AnalyseAndRelease)->Unit(benchmark::kMillisecond);

// The reply text alone: rivolten's typed results for 40,000 bars (its reply's lists read
// back into typed series) written by the steps its text form takes.
void BM_ReplyTextWriting(benchmark::State& state) {
  common::WriteOptions o = common::default_text();
  o.non_finite = common::NonFinite::kNull;
  const Json reply = rivolten::analyse(candles(), Json::object());
  const auto series = [&](const char* key) {
    rivolten::detail::OptSeries out;
    for (const Json& x : reply[key]) out.push_back(x.is_null() ? std::nullopt : std::optional(x.get<double>()));
    return out;
  };
  rivolten::detail::Series s;
  s.rsi = series("rsi");
  s.sig = series("signal");
  s.c.assign(s.rsi.size(), 0.0);
  rivolten::detail::Zones z;
  z.ob_line = series("ob");
  z.os_line = series("os");
  z.trend = reply["trend"].get<std::vector<int>>();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const rivolten::detail::SeriesText text = rivolten::detail::series_text(s, z, o);
    common::JsonStream w(o);
    w.reserve(text.room + 4096);
    w.begin_record();
    rivolten::detail::write_series(w, s, z, text);
    for (const char* key : {"divergences", "signals", "status", "bars", "settings"}) {
      w.key(key);
      w.value(reply[key]);
    }
    w.end_record();
    std::string text_out = w.take();
    bytes = text_out.size();
    benchmark::DoNotOptimize(text_out.data());
  }
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ReplyTextWriting)->Unit(benchmark::kMillisecond);

// Analysis and reply text together, as the host's text form pays them.
void BM_AnalyseText(benchmark::State& state) {
  common::WriteOptions o = common::default_text();
  o.non_finite = common::NonFinite::kNull;
  const common::CandleTable table = common::candle_table(candles());
  for (auto _ : state) benchmark::DoNotOptimize(rivolten::analyse_text(table, Json::object(), o));
}
BENCHMARK(BM_AnalyseText)->Unit(benchmark::kMillisecond);

}  // namespace
