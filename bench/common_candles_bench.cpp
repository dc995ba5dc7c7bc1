// A chart's 40,000 candles from request text to what the engines read.
#include <benchmark/benchmark.h>

#include "candle_text_fixture.hpp"
#include "common/json_text.hpp"

namespace {

void BM_CandleTextToJsonTree(benchmark::State& state) {
  const std::string text = bench_fixture::analyse_body(bench_fixture::walk_candles(), common::Json::object());
  for (auto _ : state) benchmark::DoNotOptimize(common::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CandleTextToJsonTree)->Unit(benchmark::kMillisecond);

}  // namespace
