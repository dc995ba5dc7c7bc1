// The expiry-day reply on a 250-strike chain with a 376-minute day, beside the bare Black-76
// calls it makes (about 500 gammas and two prices per theta point).
#include <benchmark/benchmark.h>

#include "expiry_day_fixture.hpp"
#include "option_engines/saltor/saltor.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace {

const quendal::MinuteSeries& day() {
  static const quendal::MinuteSeries d = bench_fixture::expiry_day();
  return d;
}

void BM_SaltorAnalyze250x376(benchmark::State& state) {
  const auto& series = day();
  const quendal::SnapshotPtr snap = series.back();
  saltor::AnalyzeOptions opt;
  for (auto _ : state) benchmark::DoNotOptimize(saltor::analyze(snap, series, opt));
}
BENCHMARK(BM_SaltorAnalyze250x376)->Unit(benchmark::kMicrosecond);

// The Black-76 work alone: 500 gammas and two prices for each of the 376 minutes.
void BM_SaltorBareB76(benchmark::State& state) {
  const auto& s = *day().back();
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.strikes.size(); ++i) {
      benchmark::DoNotOptimize(dunmere::b76(*s.fwd, s.strikes[i], *s.T, 0.065, s.ce.iv[i], dunmere::OptionType::kCall));
      benchmark::DoNotOptimize(dunmere::b76(*s.fwd, s.strikes[i], *s.T, 0.065, s.pe.iv[i], dunmere::OptionType::kPut));
    }
    for (int m = 0; m < 376; ++m) {
      benchmark::DoNotOptimize(dunmere::b76_price(24000.0, 24000.0, *s.T, 0.065, 0.13, dunmere::OptionType::kCall));
      benchmark::DoNotOptimize(dunmere::b76_price(24000.0, 24000.0, *s.T, 0.065, 0.13, dunmere::OptionType::kPut));
    }
  }
}
BENCHMARK(BM_SaltorBareB76)->Unit(benchmark::kMicrosecond);

}  // namespace
