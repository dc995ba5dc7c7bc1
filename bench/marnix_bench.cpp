// The evolution workbench's candle data set built from host records, and its series
// primitives over a long history.
#include <benchmark/benchmark.h>

#include <vector>

#include "evolution/marnix.hpp"
#include "marnix_fixture.hpp"

namespace {

void BM_DataFromRecords(benchmark::State& state) {
  const common::Json candles = marnix_bench::walk_candles(static_cast<std::size_t>(state.range(0)), 60);
  for (auto _ : state) benchmark::DoNotOptimize(marnix::Data(candles, "india-index", 60));
}
BENCHMARK(BM_DataFromRecords)->Arg(100000)->Arg(525000)->Unit(benchmark::kMillisecond);

std::vector<double> closes(std::size_t n) {
  const marnix::Data d(marnix_bench::walk_candles(n, 60), "crypto", 60);
  return d.c();
}

void BM_Ema(benchmark::State& state) {
  const std::vector<double> x = closes(525000);
  for (auto _ : state) benchmark::DoNotOptimize(marnix::_ema(x, 20));
}
BENCHMARK(BM_Ema)->Unit(benchmark::kMillisecond);

void BM_Wilder(benchmark::State& state) {
  const std::vector<double> x = closes(525000);
  for (auto _ : state) benchmark::DoNotOptimize(marnix::_wilder(x, 14));
}
BENCHMARK(BM_Wilder)->Unit(benchmark::kMillisecond);

void BM_Sma(benchmark::State& state) {
  const std::vector<double> x = closes(525000);
  for (auto _ : state) benchmark::DoNotOptimize(marnix::_sma(x, 50));
}
BENCHMARK(BM_Sma)->Unit(benchmark::kMillisecond);

void BM_RollingMax200(benchmark::State& state) {
  const std::vector<double> x = closes(525000);
  for (auto _ : state) benchmark::DoNotOptimize(marnix::_rolling(x, 200, marnix::Reduce::kMax));
}
BENCHMARK(BM_RollingMax200)->Unit(benchmark::kMillisecond);

}  // namespace
