// The expiry and unusual-activity tools through run on a whole expiry day held in memory
// (376 minutes of 250 strikes), beside the bare engine calls on the same minutes.
#include <benchmark/benchmark.h>

#include "data_dir_fixture.hpp"
#include "expiry_day_fixture.hpp"
#include "option_engines/saltor/saltor.hpp"
#include "option_engines/vimmer/vimmer.hpp"
#include "option_tools/tolvex.hpp"

namespace {

using common::Json;

const quendal::MinuteSeries& day() {
  static const quendal::MinuteSeries d = bench_fixture::expiry_day();
  return d;
}

// The day served from memory, with the store and settings in a directory of the benchmark's own.
void install_day() {
  static const bool done = [] {
    bench_fixture::use_own_data_dir("tolvex-engines-bench");
    tolvex::DataLayer d;
    d.resolve_source = [](const std::string&, const std::string&) { return std::string("nse"); };
    d.chain_at = [](auto&&...) { return day().back(); };
    d.day_series = [](auto&&...) { return day(); };
    d.expiries_for = [](auto&&...) { return std::vector<std::string>{"2025-01-30"}; };
    tolvex::set_data_layer(std::move(d));
    return true;
  }();
  (void)done;
}

Json body(const char* tool) {
  return {{"tool", tool},   {"symbol", "NIFTY"},         {"source", "nse"}, {"mode", "hist"},
          {"day", "2025-01-30"}, {"expiry", "2025-01-30"}, {"ts", day().back()->ts}};
}

void BM_RunExpiry(benchmark::State& state) {
  install_day();
  const Json b = body("expiry");
  for (auto _ : state) benchmark::DoNotOptimize(tolvex::run(b));
}
BENCHMARK(BM_RunExpiry)->Unit(benchmark::kMicrosecond);

void BM_SaltorAlone(benchmark::State& state) {
  saltor::AnalyzeOptions opt;
  opt.rate = 0.065;
  for (auto _ : state) benchmark::DoNotOptimize(saltor::analyze(day().back(), day(), opt));
}
BENCHMARK(BM_SaltorAlone)->Unit(benchmark::kMicrosecond);

void BM_RunVimmer(benchmark::State& state) {
  install_day();
  const Json b = body("vimmer");
  for (auto _ : state) benchmark::DoNotOptimize(tolvex::run(b));
}
BENCHMARK(BM_RunVimmer)->Unit(benchmark::kMicrosecond);

void BM_VimmerAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vimmer::analyze(day(), 2500000.0));
}
BENCHMARK(BM_VimmerAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
