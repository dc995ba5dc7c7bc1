// The host's text forms of the trade-tape indicators on the synthetic day of 1,200,000
// trades: the request's five lists read straight from its text, then the indicator.
#include <string>

#include <benchmark/benchmark.h>

#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "wyndle_day_fixture.hpp"

namespace wyndle {
void register_host_entries(common::Registry& r);
}

namespace {

using common::Json;

const common::Registry& registry() {
  static const common::Registry r = [] {
    common::Registry x;
    wyndle::register_host_entries(x);
    return x;
  }();
  return r;
}

// [a, t, p, q, s, settings, from_ms] of the whole day.
const std::string& request() {
  static const std::string text = [] {
    const wyndle_bench::Day& d = wyndle_bench::day();
    Json s = Json::array();
    for (std::int8_t side : d.s) s.push_back(int{side});
    return common::dump(Json::array({d.a, d.t, d.p, d.q, s, nullptr, 0}));
  }();
  return text;
}

void BM_WhalesText(benchmark::State& state) {
  const std::string& text = request();
  const common::TextEntry& entry = *registry().find_text("wyndle.whales");
  for (auto _ : state) benchmark::DoNotOptimize(entry(text, common::default_text()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_WhalesText)->Unit(benchmark::kMillisecond);

void BM_ParentOrdersText(benchmark::State& state) {
  const std::string& text = request();
  const common::TextEntry& entry = *registry().find_text("wyndle.parent_orders");
  std::size_t reply = 0;
  for (auto _ : state) reply = entry(text, common::default_text())->size();
  state.counters["reply_MB"] = static_cast<double>(reply) / 1e6;
}
BENCHMARK(BM_ParentOrdersText)->Unit(benchmark::kMillisecond);

}  // namespace
