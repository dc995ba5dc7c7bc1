// The premium chart tools on a prepared 375-minute day of 81 strikes served from memory
// through the data layer seam, one point per minute.
#include <benchmark/benchmark.h>

#include "data_dir_fixture.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "option_tools/premium/premium_tools.hpp"

namespace {

using common::Json;
using tolvex::ToolContext;

// 09:15 IST on 2025-01-06.
constexpr double kOpen = 1736135100.0;
// Strikes run from 22000 to 26000 in steps of 50. The IV formula in minute takes index 40 as the
// centre, so the two have to change together.
constexpr int kStrikes = 81;
// One snapshot a minute, from 09:15 to 15:29.
constexpr int kMinutes = 375;

// run_tool and BM_RunStraddle call this before install_day and before timing starts.
void use_own_data_dir() { bench_fixture::use_own_data_dir("tolvex-premium-bench"); }

// A minute of the chain: spot wanders over a few strikes, prices follow it.
std::shared_ptr<quendal::ChainSnapshot> minute(int m) {
  // Spot moves between about 23880 and 24120, so the strike nearest to it changes during the day
  // and the straddle tools do not stay on one strike.
  const double spot = 24000.0 + 120.0 * std::sin(m / 40.0);
  Json strikes = Json::array(), ce = Json::array(), pe = Json::array(), iv = Json::array(), oi = Json::array();
  for (int i = 0; i < kStrikes; ++i) {
    const double k = 22000.0 + 50.0 * i;
    strikes.push_back(k);
    // Intrinsic value plus 60, rounded to two decimals. At minute 0 the 23900 call is 100 + 60 =
    // 160 and its put is 60. Calls gain 0.01 a minute and puts lose it; by the last minute that is
    // 3.74, so the put base is still 56.26.
    ce.push_back(std::round((std::max(spot - k, 0.0) + 60.0 + 0.01 * m) * 100.0) / 100.0);
    pe.push_back(std::round((std::max(k - spot, 0.0) + 60.0 - 0.01 * m) * 100.0) / 100.0);
    iv.push_back(0.12 + 0.0002 * std::abs(i - 40));
    oi.push_back(100000 + 37 * i + m);
  }
  // Captures oi and iv by reference, so it must be called after the loop has filled them. Calls
  // and puts share both columns and differ only in price.
  auto side = [&](const Json& ltp) {
    return Json{{"ltp", ltp}, {"oi", oi}, {"prevOi", oi}, {"volume", oi}, {"iv", iv},
                {"bid", ltp}, {"ask", ltp}, {"prevClose", ltp}};
  };
  // The totals are given outright, not summed from the oi column. Call OI rises by one a minute
  // and put OI falls by one, so their ratio changes at each point.
  const Json agg = {{"ceOi", 4.0e6 + m}, {"peOi", 4.5e6 - m}, {"ceChg", 1.0e5}, {"peChg", 2.0e5}};
  Json rec = {{"symbol", "NIFTY"}, {"exchange", "NSE"}, {"expiry", "2025-01-09"}, {"ts", kOpen + 60.0 * m},
              {"spot", spot},      {"lot", 75},         {"lotSource", "MASTER"},  {"source", "NSE"},
              {"band", 0},         {"mock", false},     {"strikes", strikes},     {"ce", side(ce)},
              {"pe", side(pe)},    {"fwd", spot + 20.0}, {"T", 0.01},            {"agg", agg}};
  return std::make_shared<quendal::ChainSnapshot>(quendal::from_json(rec));
}

// Installs the day once; the tools then read it from memory.
void install_day() {
  // Guarded by a static, because each benchmark here calls this and the library may enter each one
  // more than once; the 375 minutes are built a single time.
  static const bool done = [] {
    auto day = std::make_shared<tolvex::Series>();
    for (int m = 0; m < kMinutes; ++m) day->push_back(minute(m));
    tolvex::DataLayer d;
    d.resolve_source = [](const std::string&, const std::string&) { return std::string("nse"); };
    // The loaded chain is the last minute of the day, 15:29, whatever the request asks for. The
    // captured pointer keeps the day alive after this function ends.
    d.chain_at = [day](auto&&...) { return day->back(); };
    d.day_series = [day](auto&&...) { return *day; };
    tolvex::set_data_layer(std::move(d));
    return true;
  }();
  (void)done;
}

// Leaves ts unset: the chain callback ignores its arguments, so the last minute is served either
// way.
ToolContext replay_context() {
  ToolContext c;
  c.source = "nse";
  c.mode = "hist";
  c.day = "2025-01-06";
  c.expiry = "2025-01-09";
  return c;
}

template <class Tool>
void run_tool(benchmark::State& state, Tool tool, const Json& params) {
  use_own_data_dir();
  install_day();
  const ToolContext base = replay_context();
  for (auto _ : state) {
    // Tools take the context by non-const reference, so each pass works on its own copy and cannot
    // pass changes on to the next. The copy is part of the timed work.
    ToolContext ctx = base;
    benchmark::DoNotOptimize(tool(ctx, params));
  }
}

void BM_Straddle(benchmark::State& state) { run_tool(state, tolvex::tool_straddle, Json{{"interval", 1}}); }
BENCHMARK(BM_Straddle)->Unit(benchmark::kMicrosecond);

// Ten strikes from 23750 to 24200, all present in the chain.
void BM_MultiStraddle10(benchmark::State& state) {
  Json strikes = Json::array();
  for (int i = 0; i < 10; ++i) strikes.push_back(23750 + 50 * i);
  run_tool(state, tolvex::tool_multistraddle, Json{{"strikes", strikes}, {"interval", 1}, {"candle", 1}});
}
BENCHMARK(BM_MultiStraddle10)->Unit(benchmark::kMicrosecond);

void BM_HistChart(benchmark::State& state) { run_tool(state, tolvex::tool_histchart, Json{{"interval", 1}}); }
BENCHMARK(BM_HistChart)->Unit(benchmark::kMicrosecond);

void BM_MultiChart12Legs40Rows(benchmark::State& state) {
  Json legs = Json::array();
  // Legs alternate by index: 23700:CE, 23750:PE, and so on to 24250:PE. That makes six calls and
  // six puts, each on a strike of its own.
  for (int i = 0; i < 12; ++i) legs.push_back(std::to_string(23700 + 50 * i) + (i % 2 ? ":PE" : ":CE"));
  run_tool(state, tolvex::tool_multichart, Json{{"legs", legs}, {"interval", 1}, {"rows", 40}});
}
BENCHMARK(BM_MultiChart12Legs40Rows)->Unit(benchmark::kMicrosecond);

void BM_Decay(benchmark::State& state) { run_tool(state, tolvex::tool_decay, Json{{"interval", 1}}); }
BENCHMARK(BM_Decay)->Unit(benchmark::kMicrosecond);

void BM_PeCeDiff(benchmark::State& state) { run_tool(state, tolvex::tool_pecediff, Json{{"interval", 1}}); }
BENCHMARK(BM_PeCeDiff)->Unit(benchmark::kMicrosecond);

// The same straddle request through run, with the reply header and the replay times.
void BM_RunStraddle(benchmark::State& state) {
  use_own_data_dir();
  install_day();
  // The context fields travel in the body and the tool's own settings sit under params, so run has
  // to build the context that run_tool prepares ahead of its loop. Set beside BM_Straddle, the
  // figure shows what run adds.
  const Json body = {{"tool", "straddle"}, {"source", "nse"},        {"mode", "hist"},
                     {"day", "2025-01-06"}, {"expiry", "2025-01-09"}, {"params", {{"interval", 1}}}};
  for (auto _ : state) benchmark::DoNotOptimize(tolvex::run(body));
}
BENCHMARK(BM_RunStraddle)->Unit(benchmark::kMicrosecond);

}  // namespace
