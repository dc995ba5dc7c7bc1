// A snapshot record that carries many keys of other holders (20,000 and 80,000 beside an
// 81-strike chain): reading it, writing it back, and the band cut that the recorder and
// the trim entry make, each from the parsed record as the host hands it over. Each run
// is one pass, timed by the wall clock, so a slow build shows its figure without
// repeating it.
#include <benchmark/benchmark.h>

#include <string>

#include "broker_chain_fixture.hpp"
#include "common/value/json_build.hpp"
#include "common/json/json_text.hpp"
#include "option_data/quendal.hpp"

namespace {

using common::Json;
using quendal::ChainSnapshot;

Json wide_record(int keys) {
  ChainSnapshot s = quendal::from_broker(bench_fixture::broker_chain(81), bench_fixture::OPEN + 3600);
  quendal::enrich(s, 0.065);
  quendal::aggregate(s);
  Json record = quendal::to_json(s);
  for (int i = 0; i < keys; ++i) common::append_new(record, "note" + std::to_string(i), i);
  return record;
}

void BM_WideFromJson(benchmark::State& state) {
  const Json record = wide_record(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quendal::from_json(record));
}
BENCHMARK(BM_WideFromJson)->Arg(20000)->Arg(80000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WideRoundTrip(benchmark::State& state) {
  const Json record = wide_record(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quendal::to_json(quendal::from_json(record)));
}
BENCHMARK(BM_WideRoundTrip)->Arg(20000)->Arg(80000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WideTrim(benchmark::State& state) {
  const Json record = wide_record(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto s = std::make_shared<const ChainSnapshot>(quendal::from_json(record));
    benchmark::DoNotOptimize(quendal::to_json(*quendal::trim(s, 12)));
  }
}
BENCHMARK(BM_WideTrim)->Arg(20000)->Arg(80000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The request text to the reply text of the atm_iv read, as the host does it.
void BM_WideTextAtmIv(benchmark::State& state) {
  const std::string text = common::dump(wide_record(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(quendal::atm_iv(quendal::from_json(common::parse(text))));
  }
  state.counters["textBytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_WideTextAtmIv)->Arg(20000)->Arg(80000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
