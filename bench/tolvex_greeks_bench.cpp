// The vega, IV, GEX, skew and gamma-prime pages on a prepared 375-minute day of 81 strikes served from memory.
#include <benchmark/benchmark.h>

#include "data_dir_fixture.hpp"
#include "day_serving_fixture.hpp"

#include <cmath>

#include "option_tools/greeks/greek_tools.hpp"
#include "option_tools/tolvex.hpp"
#include "platform/corvane/corvane.hpp"

namespace {

using common::Json;
using tolvex::ChainSnapshot;
using tolvex::Series;
using bench_fixture::hist_ctx;
using bench_fixture::kOpen;
using bench_fixture::run_cold;
using bench_fixture::run_warm;

// Every benchmark below calls this first, before it serves the day or starts timing.
void use_own_data_dir() { bench_fixture::use_own_data_dir("tolvex-greeks-bench"); }

// One minute of an 81-strike chain with broker Greeks on the calls.
ChainSnapshot minute(int m) {
  // Spot swings between about 23960 and 24040. Over 375 minutes the angle reaches 9.35 radians,
  // about one and a half cycles, with the first peak near minute 63.
  const double spot = 24000.0 + 40.0 * std::sin(m / 40.0);
  Json strikes = Json::array(), ltp = Json::array(), iv = Json::array(), oi = Json::array(),
       bdelta = Json::array(), bvega = Json::array();
  for (int i = 0; i < 81; ++i) {
    const double K = 22000.0 + 50.0 * i;
    strikes.push_back(K);
    // The floor keeps far strikes priced: at minute 0 the 22000 strike is 2000 + 20 = 2020, and
    // strikes from 24000 up are 1 + 20 = 21.
    ltp.push_back(std::max(1.0, spot - K) + 20.0);
    // A smile with its low at the centre strike, i = 40: 0.12 there and 0.12 + 0.00002 * 1600 =
    // 0.152 at either end. The last term lifts the whole curve a little each minute.
    iv.push_back(0.12 + 0.00002 * (i - 40) * (i - 40) + 0.00001 * m);
    oi.push_back(1000 + 10 * i + m);
    // Every third strike, from i = 0, has no broker value, so 27 of the 81 are null and the pages
    // meet gaps as well as figures. Both branches are wrapped in Json because the two arms need a
    // common type.
    bdelta.push_back(i % 3 ? Json(0.5) : Json(nullptr));
    bvega.push_back(i % 3 ? Json(12.0) : Json(nullptr));
  }
  Json side = {{"ltp", ltp}, {"oi", oi}, {"prevOi", oi}, {"volume", oi}, {"iv", iv},
               {"bid", ltp}, {"ask", ltp}, {"prevClose", ltp}};
  // The calls get a copy, so the broker columns added to it do not appear on the puts.
  Json ce = side;
  ce["bdelta"] = bdelta;
  ce["bvega"] = bvega;
  Json rec = {{"symbol", "NIFTY"}, {"exchange", "NSE"}, {"expiry", "2025-01-09"}, {"ts", kOpen + 60.0 * m},
              {"spot", spot},      {"lot", 75},         {"lotSource", "MASTER"},  {"source", "Dhan"},
              {"band", 0},         {"mock", false},     {"strikes", strikes},     {"ce", ce},
              {"pe", side},        {"fwd", spot + 20.0}, {"T", 0.01},           {"spotPrev", 23950.0}};
  return quendal::from_json(rec);
}

// Generating 375 minutes through JSON is done once. The result is kept as const values and only
// copied from, so no tool leaves a memo on it.
const std::vector<ChainSnapshot>& day_template() {
  static const std::vector<ChainSnapshot> day = [] {
    std::vector<ChainSnapshot> out;
    for (int m = 0; m < 375; ++m) out.push_back(minute(m));
    return out;
  }();
  return day;
}

// Fresh snapshots: no Greeks or ATM memo yet.
Series fresh_day() {
  // Each minute becomes a new object of its own, so two calls give days that share no memo.
  Series out;
  for (const ChainSnapshot& s : day_template()) out.push_back(std::make_shared<const ChainSnapshot>(s));
  return out;
}

// The day with a year of daily rows and closes behind it.
void serve(const Series& day) {
  tolvex::DataLayer d;
  // Only atmIv moves from row to row, from 0.1 to 0.1399. The rows are built inside the callback,
  // so a tool that asks for them has that cost in its figure.
  d.daily_rows = [](const std::string&) {
    Json rows = Json::array();
    for (int i = 0; i < 400; ++i) rows.push_back({{"day", "2024-01-01"}, {"atmIv", 0.1 + 0.0001 * i}, {"close", 1.0},
                                                  {"pcr", 1.0}, {"maxPain", 24000}});
    return rows;
  };
  d.daily_closes = [](const std::string&, std::int64_t) {
    Json closes = Json::array();
    // 420 closes a day apart, cycling through 100 to 106 every seven entries, so the returns are
    // not all zero.
    for (int i = 0; i < 420; ++i) closes.push_back({{"time", 1700000000 + 86400 * i}, {"close", 100.0 + (i % 7)}});
    return closes;
  };
  bench_fixture::serve_day(day, std::move(d));
}

// Takes no arguments, so it can be handed to run_cold as the step that puts a fresh day in place.
void serve_fresh() { serve(fresh_day()); }

const Json kVegaParams = {{"interval", 1}, {"greeks", "broker"}};

// Hands the serving step itself to run_cold, where BM_VegaWarm serves the day once before it
// starts.
void BM_VegaCold(benchmark::State& state) {
  use_own_data_dir();
  run_cold(state, serve_fresh, tolvex::tool_vega, hist_ctx(), kVegaParams);
}
BENCHMARK(BM_VegaCold)->Unit(benchmark::kMillisecond);

void BM_VegaWarm(benchmark::State& state) {
  use_own_data_dir();
  serve_fresh();
  run_warm(state, tolvex::tool_vega, hist_ctx(), kVegaParams);
}
BENCHMARK(BM_VegaWarm)->Unit(benchmark::kMillisecond);

void BM_Iv(benchmark::State& state) {
  use_own_data_dir();
  serve_fresh();
  run_warm(state, tolvex::tool_iv, hist_ctx(), Json{{"interval", 5}});
}
BENCHMARK(BM_Iv)->Unit(benchmark::kMillisecond);

// The tool is a template argument, so one body measures any handler with this signature. BM_Warm
// is its twin with the day served once.
template <tolvex::ToolReply (*Tool)(tolvex::ToolContext&, const Json&)>
void BM_Cold(benchmark::State& state) {
  use_own_data_dir();
  run_cold(state, serve_fresh, Tool, hist_ctx(), Json{{"interval", 1}});
}

template <tolvex::ToolReply (*Tool)(tolvex::ToolContext&, const Json&)>
void BM_Warm(benchmark::State& state) {
  use_own_data_dir();
  serve_fresh();
  run_warm(state, Tool, hist_ctx(), Json{{"interval", 1}});
}
// Name gives each instance a short label in the report in place of the template spelling.
BENCHMARK(BM_Cold<tolvex::tool_gex>)->Name("BM_GexCold")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warm<tolvex::tool_gex>)->Name("BM_GexWarm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cold<tolvex::tool_skew>)->Name("BM_SkewCold")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warm<tolvex::tool_skew>)->Name("BM_SkewWarm")->Unit(benchmark::kMillisecond);

// iv_move grows by 0.001 before each call, so the requests go 0.101, 0.102 and so on, and none can
// be answered from the result of an earlier pass.
void BM_CorvaneMiss(benchmark::State& state) {
  use_own_data_dir();
  serve_fresh();
  double iv_move = 0.1;
  for (auto _ : state) {
    tolvex::ToolContext ctx = hist_ctx();
    iv_move += 0.001;
    benchmark::DoNotOptimize(tolvex::tool_corvane(ctx, Json{{"ivMove", iv_move}}));
  }
}
BENCHMARK(BM_CorvaneMiss)->Unit(benchmark::kMillisecond);

void BM_CorvaneHit(benchmark::State& state) {
  use_own_data_dir();
  serve_fresh();
  tolvex::ToolContext warm = hist_ctx();
  // This untimed call computes the result that the loop then asks for again. It must use the same
  // parameters and day as the loop.
  tolvex::tool_corvane(warm, Json::object());
  // Read after the warming call, so that call's own analysis is not counted against the loop.
  const int before = corvane::calls().analyse;
  for (auto _ : state) {
    tolvex::ToolContext ctx = hist_ctx();
    benchmark::DoNotOptimize(tolvex::tool_corvane(ctx, Json::object()));
  }
  // Checks that the loop measured hits: if the counter has moved, the benchmark is reported as an
  // error instead of giving a figure that mixes in misses.
  if (corvane::calls().analyse != before) state.SkipWithError("a hit called the gamma module");
}
BENCHMARK(BM_CorvaneHit)->Unit(benchmark::kMillisecond);

}  // namespace
