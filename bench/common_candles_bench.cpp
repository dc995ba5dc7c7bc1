// A chart's 40,000 candles from request text to what the engines read.
#include <benchmark/benchmark.h>

#include "candle_text_fixture.hpp"
#include "common/candles/candle_table.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"

namespace {

void BM_CandleTextToJsonTree(benchmark::State& state) {
  const std::string text = bench_fixture::analyse_body(bench_fixture::walk_candles(), common::Json::object());
  for (auto _ : state) benchmark::DoNotOptimize(common::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CandleTextToJsonTree)->Unit(benchmark::kMillisecond);

// The engines' reader: the text straight into the candle table, settings included.
void BM_CandleTextToTable(benchmark::State& state) {
  const std::string text = bench_fixture::analyse_body(bench_fixture::walk_candles(), common::Json::object());
  for (auto _ : state) benchmark::DoNotOptimize(common::read_candle_call(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CandleTextToTable)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same text spaced as most tools write JSON (", " and ": "): read as fast as the compact.
void BM_SpacedCandleTextToTable(benchmark::State& state) {
  const std::string text =
      common::dump(common::Json::array({bench_fixture::walk_candles(), common::Json::object()}), common::default_text());
  for (auto _ : state) benchmark::DoNotOptimize(common::read_candle_call(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SpacedCandleTextToTable)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same candles written with five decimals, as a chart of a currency pair sends them.
void BM_CandleTextToTableFiveDecimals(benchmark::State& state) {
  common::Json candles = bench_fixture::walk_candles();
  for (auto& c : candles) {
    for (const char* k : {"open", "high", "low", "close"}) c[k] = common::round_to(c[k].get<double>(), 5);
  }
  const std::string text = bench_fixture::analyse_body(candles, common::Json::object());
  for (auto _ : state) benchmark::DoNotOptimize(common::read_candle_call(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_CandleTextToTableFiveDecimals)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
