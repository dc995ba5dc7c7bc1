// The back-test of one given genome with three filters on 75,000 fifteen-minute candles,
// from the request text to the reply text, and the request preparation alone.
#include <benchmark/benchmark.h>

#include <string>

#include "common/json/json_text.hpp"
#include "evolution/marnix.hpp"
#include "marnix_fixture.hpp"

namespace {

using common::Json;

Json genome() {
  return {{"trigger", {{"type", "ema_cross"}, {"fast", 9}, {"slow", 30}}},
          {"filters",
           Json::array({Json{{"type", "trend"}, {"n", 100}}, Json{{"type", "rsi_zone"}, {"n", 14}, {"cap", 70}},
                        Json{{"type", "vol_up"}, {"n", 50}}})},
          {"side", "both"},
          {"stop", {{"type", "atr"}, {"k", 1.5}}},
          {"target", 2.0},
          {"trail", 1.0},
          {"maxBars", 40}};
}

const std::string& request_text() {
  static const std::string text = common::dump(Json{{"candles", marnix_bench::walk_candles(75000, 900)},
                                                    {"segment", "crypto"},
                                                    {"tf", 900},
                                                    {"cost", 0.02},
                                                    {"genome", genome()},
                                                    {"since", 1704067200 + 900 * 60000}});
  return text;
}

void BM_EvaluateText(benchmark::State& state) {
  const std::string& text = request_text();
  std::size_t trades = 0;
  for (auto _ : state) {
    const Json reply = marnix::evaluate(common::parse(text));
    trades = reply["all"]["trades"].get<std::size_t>();
    benchmark::DoNotOptimize(common::dump(reply));
  }
  state.counters["trades"] = static_cast<double>(trades);
}
BENCHMARK(BM_EvaluateText)->Unit(benchmark::kMillisecond);

void BM_Prepare(benchmark::State& state) {
  const Json body = common::parse(request_text());
  for (auto _ : state) benchmark::DoNotOptimize(marnix::prepare(body).data.n());
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond);

}  // namespace
