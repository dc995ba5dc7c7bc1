// The DOM ladder over 400 bars: on samples already read, and through the host's text form,
// which reads the samples straight from the request text.
#include <benchmark/benchmark.h>

#include <string>

#include "common/candle_table.hpp"
#include "common/json_text.hpp"
#include "common/registry.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {
void register_host_entries(common::Registry& r);
}

namespace {

using common::Json;

constexpr int kBars = 400;
constexpr std::int64_t kInterval = 60;

Json chart_rows() {
  Json rows = Json::array();
  for (int i = 0; i < kBars; ++i) {
    const double base = 100.0 + (i % 17) * 0.5;
    rows.push_back({{"time", i * kInterval}, {"open", base}, {"high", base + 2.0}, {"low", base - 2.0},
                    {"close", base + 0.5}, {"volume", 0}});
  }
  return rows;
}

// `m` samples spread evenly over the bars, in time order.
quorrelin::Samples chart_samples(std::int64_t m) {
  quorrelin::Samples s;
  std::uint64_t x = 88172645463325252ULL;
  const std::int64_t span = kBars * kInterval;
  for (std::int64_t j = 0; j < m; ++j) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const auto bar = (j * span / m) / kInterval;
    const double base = 100.0 + static_cast<double>(bar % 17) * 0.5;
    s.t.push_back(j * span / m);
    s.p.push_back(base - 2.0 + static_cast<double>(x % 4000) / 1000.0);
    s.v.push_back(static_cast<double>(x % 97) / 10.0 + 0.1);
    s.s.push_back((x >> 20) % 2 ? 1 : -1);
    s.n.push_back(1.0);
  }
  return s;
}

void BM_AnalyseReadSamples(benchmark::State& state) {
  const Json rows = chart_rows();
  const common::CandleTable table = common::candle_table(rows);
  const quorrelin::Samples samples = chart_samples(state.range(0));
  const Json cfg = {{"lookback", 300}, {"rows", 45}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorrelin::analyse(samples, table, kInterval, cfg, "bench", 0, 1e12));
  }
}
BENCHMARK(BM_AnalyseReadSamples)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_AnalyseFromRequestText(benchmark::State& state) {
  const Json cfg = {{"lookback", 300}, {"rows", 45}};
  const Json args = Json::array({quorrelin::to_json(chart_samples(state.range(0))), chart_rows(), kInterval, cfg,
                                 "bench", 0, 1e12});
  const std::string text = common::dump(args);
  common::Registry registry;
  quorrelin::register_host_entries(registry);
  const common::TextEntry* entry = registry.find_text("quorrelin.analyse");
  for (auto _ : state) {
    auto reply = (*entry)(text, common::default_text());
    if (!reply) state.SkipWithError("the text form declined the request");
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_AnalyseFromRequestText)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
