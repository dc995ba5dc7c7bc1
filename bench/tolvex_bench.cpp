// The request core: a service call through run, and context + load + meta on a cached
// 200-strike snapshot with its day's minutes.
#include <benchmark/benchmark.h>

#include "data_dir_fixture.hpp"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "option_tools/tolvex.hpp"

namespace {

using common::Json;

// BM_RunSymbols, BM_RunStatus and BM_ContextLoadMeta call this ahead of their timing loops, so the
// set-up stays out of their figures. BM_Greeks200 works on a bare snapshot and does without it.
void use_own_data_dir() { bench_fixture::use_own_data_dir("tolvex-bench"); }

// 09:15 IST on 2025-01-06 plus an hour.
constexpr double kTs = 1736135100.0 + 3600.0;

// Strikes run from 19000 to 28950, with 24000 at index 100. The arrays are parallel: entry i of
// each one belongs to strike i, so a new column needs the same 200 entries.
std::shared_ptr<quendal::ChainSnapshot> chain(double ts) {
  Json strikes = Json::array(), ltp = Json::array(), iv = Json::array(), oi = Json::array();
  for (int i = 0; i < 200; ++i) {
    strikes.push_back(19000.0 + 50.0 * i);
    ltp.push_back(5.0 + 0.5 * i);
    iv.push_back(0.12 + 0.0001 * i);
    oi.push_back(1000 + i);
  }
  // One side object serves calls and puts alike. Since prevOi equals oi and bid equals ask, the
  // change in OI and the spread are both zero.
  Json side = {{"ltp", ltp}, {"oi", oi}, {"prevOi", oi}, {"volume", oi}, {"iv", iv},
               {"bid", ltp}, {"ask", ltp}, {"prevClose", ltp}};
  Json rec = {{"symbol", "NIFTY"}, {"exchange", "NSE"}, {"expiry", "2025-01-09"},
              {"expiries", {"2025-01-09", "2025-01-16"}}, {"ts", ts}, {"spot", 24010.0},
              {"lot", 75}, {"lotSource", "MASTER"}, {"source", "NSE"}, {"band", 0}, {"mock", false},
              {"strikes", strikes}, {"ce", side}, {"pe", side}, {"fwd", 24030.0}, {"T", 0.01},
              {"spotPrev", 23950.0}};
  return std::make_shared<quendal::ChainSnapshot>(quendal::from_json(rec));
}

// The library may enter a benchmark function several times while it settles the iteration count.
// The static initialiser builds the chains on the first entry, and later entries return at once.
void install_cached_chain() {
  static const bool done = [] {
    auto live = chain(kTs);
    auto day = std::make_shared<tolvex::Series>();
    // The minutes run from 09:15 to 10:14, so the last one is a minute before the live snapshot,
    // which is an object of its own outside the series.
    for (int m = 0; m < 60; ++m) day->push_back(chain(kTs - 3600 + 60 * m));
    const Json context = {{"vix", 13.2}, {"vixChg", -1.5}, {"fut", 24080.0}, {"futChg", 0.4},
                          {"futExpiry", "2025-01-30"}};
    tolvex::DataLayer d;
    d.resolve_source = [](const std::string&, const std::string&) { return std::string("nse"); };
    // The callback holds a shared pointer, which keeps the snapshot alive after this function
    // returns. Each call hands out the same object, so a memo filled on it carries over to later
    // passes.
    d.chain_at = [live](auto&&...) { return tolvex::SnapshotPtr(live); };
    // The series is returned by value: a call copies 60 pointers, not the snapshots behind them.
    d.day_series = [day](auto&&...) { return *day; };
    d.fill_day = [](auto&&...) { return std::optional<Json>{}; };
    d.nse_context = [context](const std::string&) { return context; };
    tolvex::set_data_layer(std::move(d));
    return true;
  }();
  (void)done;
}

void BM_RunSymbols(benchmark::State& state) {
  use_own_data_dir();
  const Json body = {{"tool", "symbols"}};
  for (auto _ : state) benchmark::DoNotOptimize(tolvex::run(body));
}
BENCHMARK(BM_RunSymbols)->Unit(benchmark::kMicrosecond);

void BM_RunStatus(benchmark::State& state) {
  use_own_data_dir();
  const Json body = {{"tool", "status"}};
  for (auto _ : state) benchmark::DoNotOptimize(tolvex::run(body));
}
BENCHMARK(BM_RunStatus)->Unit(benchmark::kMicrosecond);

void BM_ContextLoadMeta(benchmark::State& state) {
  use_own_data_dir();
  install_cached_chain();
  const Json body = {{"tool", "oi"}, {"symbol", "NIFTY"}, {"source", "nse"}};
  for (auto _ : state) {
    // The context is made anew on each pass, so nothing a previous load left in it is reused.
    tolvex::ToolContext ctx = tolvex::context(body);
    auto [snap, series] = tolvex::load(ctx, true);
    benchmark::DoNotOptimize(tolvex::meta(ctx, *snap, &series));
  }
}
BENCHMARK(BM_ContextLoadMeta)->Unit(benchmark::kMicrosecond);

void BM_Greeks200(benchmark::State& state) {
  for (auto _ : state) {
    // Building the chain is kept off the clock. It has to be a new one each pass, because greeks
    // keeps its result with the snapshot and a second call would time the memo.
    state.PauseTiming();
    auto snap = chain(kTs);
    state.ResumeTiming();
    benchmark::DoNotOptimize(&tolvex::greeks(*snap));
  }
}
BENCHMARK(BM_Greeks200)->Unit(benchmark::kMicrosecond);

}  // namespace
