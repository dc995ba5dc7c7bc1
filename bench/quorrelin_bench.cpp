// Order-flow samples and series helpers at their documented sizes: 100,000 minute candles
// through the host's text form, bars from 2,000,000 samples, the rolling percentile over
// 40,000 values with a 300-bar window (checked once against sorting every window).
#include <algorithm>
#include <string>

#include <benchmark/benchmark.h>

#include "common/candles/candle_table.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "common/numbers/rng.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"
#include "order_flow/quorrelin/test_reference.hpp"

namespace quorrelin {
void register_host_entries(common::Registry& r);
}

namespace {

using common::Json;

// One-minute candles as a crypto feed sends them (prices in ticks of 0.1, volumes to five
// decimals), with or without taker-buy volume and trade counts.
std::string minutes_request(std::size_t n, bool taker) {
  common::Mt19937 g(21);
  Json candles = Json::array();
  double price = 64000.0;
  std::int64_t t = 1731542400;
  for (std::size_t i = 0; i < n; ++i, t += 60) {
    const double open = price;
    price = common::round_to(price + g.uniform(-40.0, 40.0), 1);
    const double volume = common::round_to(g.uniform(1.0, 300.0), 5);
    Json c{{"time", t},        {"open", open},          {"high", std::max(open, price) + 5.0},
           {"low", std::min(open, price) - 5.0}, {"close", price}, {"volume", volume}};
    if (taker) {
      c["buy"] = common::round_to(volume * g.uniform(0.2, 0.8), 5);
      c["trades"] = g.randint(10, 2000);
    }
    candles.push_back(std::move(c));
  }
  return common::dump(Json::array({candles, 300, 0}), common::compact_text());
}

void minutes_text(benchmark::State& state, bool taker) {
  common::Registry r;
  quorrelin::register_host_entries(r);
  const common::TextEntry* entry = r.find_text("quorrelin.samples_from_minutes");
  const std::string request = minutes_request(100000, taker);
  const common::WriteOptions out = common::default_text();
  for (auto _ : state) benchmark::DoNotOptimize((*entry)(request, out));
  state.counters["request_MB"] = static_cast<double>(request.size()) / 1e6;
}

void BM_SamplesFromMinutesTaker100k(benchmark::State& state) { minutes_text(state, true); }
BENCHMARK(BM_SamplesFromMinutesTaker100k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_SamplesFromMinutesEstimate100k(benchmark::State& state) { minutes_text(state, false); }
BENCHMARK(BM_SamplesFromMinutesEstimate100k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The text entries write their reply lists on threads of their own: the figures are wall time
// and the CPU time of the whole process.

// The taker request's stages apart: the candles read from the text, the samples made from
// them, and the reply written.
void BM_MinutesTakerReadCandles100k(benchmark::State& state) {
  const std::string request = minutes_request(100000, true);
  for (auto _ : state) benchmark::DoNotOptimize(common::read_candle_call(request, quorrelin::MINUTE_FIELDS));
}
BENCHMARK(BM_MinutesTakerReadCandles100k)->Unit(benchmark::kMillisecond);

void BM_MinutesTakerSamples100k(benchmark::State& state) {
  const auto call = common::read_candle_call(minutes_request(100000, true), quorrelin::MINUTE_FIELDS);
  for (auto _ : state) benchmark::DoNotOptimize(quorrelin::samples_from_minutes(call->candles, 300));
}
BENCHMARK(BM_MinutesTakerSamples100k)->Unit(benchmark::kMillisecond);

void BM_MinutesTakerWriteReply100k(benchmark::State& state) {
  const auto call = common::read_candle_call(minutes_request(100000, true), quorrelin::MINUTE_FIELDS);
  const quorrelin::MinuteSamples got = quorrelin::samples_from_minutes(call->candles, 300);
  const common::WriteOptions out = common::default_text();
  for (auto _ : state) benchmark::DoNotOptimize(quorrelin::to_text(got, out));
  state.counters["samples"] = static_cast<double>(got.samples.size());
}
BENCHMARK(BM_MinutesTakerWriteReply100k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_BarsFromSamples2M(benchmark::State& state) {
  common::Mt19937 g(5);
  const std::size_t n = 2000000;
  std::vector<std::int64_t> t(n);
  std::vector<double> p(n), v(n);
  std::vector<std::int8_t> s(n);
  std::int64_t now = 1731542400;
  for (std::size_t i = 0; i < n; ++i) {
    now += g.randint(0, 2);
    t[i] = now;
    p[i] = 100.0 + g.uniform(-1.0, 1.0);
    v[i] = g.uniform(0.0, 5.0);
    s[i] = g.random() < 0.5 ? 1 : -1;
  }
  const quorrelin::Samples samples = quorrelin::samples_from_ticks(t, p, v, s);
  for (auto _ : state) benchmark::DoNotOptimize(quorrelin::bars_from_samples(samples, 60, 19800));
  state.counters["bars"] = static_cast<double>(quorrelin::bars_from_samples(samples, 60, 19800).size());
}
BENCHMARK(BM_BarsFromSamples2M)->Unit(benchmark::kMillisecond);

// Volumes with many ties, as small-lot markets print them.
std::vector<double> tied_values(std::size_t n) {
  common::Mt19937 g(9);
  std::vector<double> x(n);
  for (double& v : x) v = static_cast<double>(g.randint(1, 400)) * 0.25;
  return x;
}

void BM_Percentile40000Window300(benchmark::State& state) {
  const std::vector<double> x = tied_values(40000);
  for (double pct : {75.0, 90.0, 97.0}) {
    const quorrelin::Series got = quorrelin::_percentile(x, 300, pct);
    const quorrelin::Series want = quorrelin::reference::sorted_window_percentile(x, 300, pct);
    for (std::size_t i = 299; i < x.size(); ++i) {
      if (got[i] != want[i]) state.SkipWithError("a level differs from sorting the window");
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(quorrelin::_percentile(x, 300, 90.0));
}
BENCHMARK(BM_Percentile40000Window300)->Unit(benchmark::kMillisecond);

// The three tier percents of one horizon from one pass of the window.
void BM_PercentileThreePercents40000Window300(benchmark::State& state) {
  const std::vector<double> x = tied_values(40000);
  const double pcts[] = {75.0, 90.0, 97.0};
  for (auto _ : state) benchmark::DoNotOptimize(quorrelin::_percentiles(x, 300, pcts));
}
BENCHMARK(BM_PercentileThreePercents40000Window300)->Unit(benchmark::kMillisecond);

void BM_PercentileSortEachWindow40000Window300(benchmark::State& state) {
  const std::vector<double> x = tied_values(40000);
  for (auto _ : state) benchmark::DoNotOptimize(quorrelin::reference::sorted_window_percentile(x, 300, 90.0));
}
BENCHMARK(BM_PercentileSortEachWindow40000Window300)->Unit(benchmark::kMillisecond);

}  // namespace
