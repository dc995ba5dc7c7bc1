// The volume bubbles at the chart limit: the engine over 40,000 bars with the default
// horizons and with all three at 300, and the chart layer through the host's text form
// (JSON in and out). The levels are checked once against sorting every window.
#include <algorithm>
#include <cmath>
#include <string>

#include <benchmark/benchmark.h>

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

// A random walk of five-minute bars with bursts of volume and taker-buy flow.
struct Bars {
  quorrelin::Series o, h, lo, c, vol, delta;
  quorrelin::Flags ok;
};

Bars walk(std::size_t n) {
  common::Mt19937 g(31);
  Bars b;
  double price = 22000.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double open = price;
    price = common::round_to(price + g.uniform(-12.0, 12.0), 2);
    b.o.push_back(open);
    b.c.push_back(price);
    b.h.push_back(common::round_to(std::max(open, price) + g.uniform(0.0, 6.0), 2));
    b.lo.push_back(common::round_to(std::min(open, price) - g.uniform(0.0, 6.0), 2));
    const double v = std::floor(g.uniform(100.0, 1000.0) * (g.random() < 0.05 ? 6.0 : 1.0));
    b.vol.push_back(v);
    b.delta.push_back(std::floor(v * g.uniform(-0.6, 0.6)));
    b.ok.push_back(true);
  }
  return b;
}

void engine(benchmark::State& state, const Json& cfg) {
  const Bars b = walk(40000);
  const quorrelin::BubbleBars bars{b.o, b.h, b.lo, b.c, b.vol, b.delta, b.ok, std::nullopt};
  std::size_t bubbles = 0;
  for (auto _ : state) {
    auto got = quorrelin::bubble_series(bars, cfg);
    bubbles = static_cast<std::size_t>(std::count_if(got.begin(), got.end(), [](const auto& x) { return x.has_value(); }));
    benchmark::DoNotOptimize(got);
  }
  state.counters["bubbles"] = static_cast<double>(bubbles);
}

void BM_BubbleSeries40000Defaults(benchmark::State& state) { engine(state, Json::object()); }
BENCHMARK(BM_BubbleSeries40000Defaults)->Unit(benchmark::kMillisecond);

void BM_BubbleSeries40000Horizons300(benchmark::State& state) {
  const Bars b = walk(40000);
  // The levels the tiers use equal those of sorting each window, on these very bars.
  for (double pct : {75.0, 90.0, 97.0}) {
    const quorrelin::Series got = quorrelin::_percentile(b.vol, 300, pct);
    const quorrelin::Series want = quorrelin::reference::sorted_window_percentile(b.vol, 300, pct);
    for (std::size_t i = 299; i < got.size(); ++i) {
      if (got[i] != want[i]) state.SkipWithError("a level differs from sorting the window");
    }
  }
  engine(state, {{"bubShort", 300}, {"bubMid", 300}, {"bubLong", 300}});
}
BENCHMARK(BM_BubbleSeries40000Horizons300)->Unit(benchmark::kMillisecond);

// Three distinct long horizons: no window can be shared.
void BM_BubbleSeries40000Horizons200To300(benchmark::State& state) {
  engine(state, {{"bubShort", 200}, {"bubMid", 250}, {"bubLong", 300}});
}
BENCHMARK(BM_BubbleSeries40000Horizons200To300)->Unit(benchmark::kMillisecond);

void BM_ChartBubbles40000RecordsText(benchmark::State& state) {
  const Bars b = walk(40000);
  Json bars = Json::array();
  std::int64_t t = 1731542400;
  for (std::size_t i = 0; i < b.c.size(); ++i, t += 300) {
    bars.push_back({{"time", t}, {"open", b.o[i]}, {"high", b.h[i]}, {"low", b.lo[i]}, {"close", b.c[i]},
                    {"volume", b.vol[i]}, {"buy", std::floor(b.vol[i] * 0.5 + b.delta[i] * 0.5)}});
  }
  const std::string request = common::dump(Json::array({bars, Json::object(), 300, 1.8e9}), common::compact_text());
  common::Registry r;
  quorrelin::register_host_entries(r);
  const common::TextEntry* entry = r.find_text("quorrelin.chart_bubbles");
  const common::WriteOptions out = common::default_text();
  for (auto _ : state) benchmark::DoNotOptimize((*entry)(request, out));
  state.counters["request_MB"] = static_cast<double>(request.size()) / 1e6;
}
BENCHMARK(BM_ChartBubbles40000RecordsText)->Unit(benchmark::kMillisecond);

}  // namespace
