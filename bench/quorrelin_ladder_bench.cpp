// The DOM ladder over 400 bars: on samples already read, and through the host's text form,
// which reads the samples straight from the request text.
#include <benchmark/benchmark.h>

#include <string>

#include "common/candles/candle_table.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "order_flow/quorrelin/ladder.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {
void register_host_entries(common::Registry& r);
}

namespace {

using common::Json;

constexpr int kBars = 400;
constexpr std::int64_t kInterval = 60;

// The base price climbs 0.5 a bar and wraps after 17, so bar 16 sits at 108.0 and bar 17 is back
// at 100.0. chart_samples repeats this formula, so change both together or samples fall outside
// their bar's low and high.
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
  // The fixed start gives the same samples on every run. It must not be zero, because the shifts
  // and xors below would then yield zero for ever.
  std::uint64_t x = 88172645463325252ULL;
  const std::int64_t span = kBars * kInterval;
  for (std::int64_t j = 0; j < m; ++j) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Integer division finds the bar: with m = 10,000 and a span of 24,000 seconds, j = 5,000
    // gives second 12,000, which is bar 200. Since j stays below m, the last bar is 399.
    const auto bar = (j * span / m) / kInterval;
    const double base = 100.0 + static_cast<double>(bar % 17) * 0.5;
    s.t.push_back(j * span / m);
    // The offset runs from 0 to 3.999, so the price stays between the bar's low and just under its
    // high.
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
  // The array holds the arguments in the order of the direct analyse call above, with the samples
  // and candles as JSON.
  const Json args = Json::array({quorrelin::to_json(chart_samples(state.range(0))), chart_rows(), kInterval, cfg,
                                 "bench", 0, 1e12});
  const std::string text = common::dump(args);
  common::Registry registry;
  quorrelin::register_host_entries(registry);
  const common::TextEntry* entry = registry.find_text("quorrelin.analyse");
  for (auto _ : state) {
    auto reply = (*entry)(text, common::default_text());
    // Without this check a declined request would be timed as a very quick success.
    if (!reply) state.SkipWithError("the text form declined the request");
    benchmark::DoNotOptimize(reply);
  }
  // The throughput counts request bytes only, not the reply.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_AnalyseFromRequestText)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The flow of a million samples over the 400 bars, every one in the lookback of 300 bars
// once the sample window takes the newest 301.
struct BlockInput {
  // Members are initialised in the order they are declared: table reads rows, and bars reads
  // table, so these lines can't be reordered freely.
  Json rows = chart_rows();
  common::CandleTable table = common::candle_table(rows);
  quorrelin::LadderSettings set = quorrelin::read_ladder_settings(Json{{"lookback", 300}, {"rows", 45}});
  quorrelin::detail::BarTable bars = quorrelin::detail::bar_table(table, quorrelin::detail::kept_rows(table));
  quorrelin::detail::BarFlow flow;
  explicit BlockInput(std::int64_t m) {
    quorrelin::Samples s = chart_samples(m);
    // Every sample in the newest 300 bars, so all lie in the lookback.
    for (auto& t : s.t) t = 100 * kInterval + t * 3 / 4;
    // The times now run from 6,000 (bar 100) to 23,999 (bar 399), still in order.
    flow = quorrelin::detail::bar_flow(s, bars, table, kInterval, 0, set);
  }
};

void BM_LadderRowsAndRecords(benchmark::State& state) {
  const BlockInput in(1'000'000);
  for (auto _ : state) {
    // The records and the statistics below share these rows, so each iteration pays for building
    // them once.
    const quorrelin::detail::PriceRows rows = quorrelin::detail::price_rows(in.bars, in.flow, in.set);
    benchmark::DoNotOptimize(quorrelin::detail::ladder_records(rows, in.flow));
    benchmark::DoNotOptimize(quorrelin::detail::ladder_stats(rows, in.flow));
  }
  state.counters["lookback_samples"] = static_cast<double>(in.flow.selected);
}
BENCHMARK(BM_LadderRowsAndRecords)->Unit(benchmark::kMillisecond);

void BM_FootprintSixBars(benchmark::State& state) {
  const BlockInput in(1'000'000);
  // The 45 repeats the rows setting in BlockInput, so change them together.
  for (auto _ : state) benchmark::DoNotOptimize(quorrelin::detail::footprint(in.bars, in.flow, 45));
}
BENCHMARK(BM_FootprintSixBars)->Unit(benchmark::kMillisecond);

}  // namespace
