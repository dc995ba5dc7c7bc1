// The chain workbench pages on prepared days served from memory through the data-layer
// seam, so the figures are the handlers' own: the chain table on a 250-strike chain (the
// Greeks memo cold and warm, beside the bare Greeks), the score page over a 375-minute day
// of 81 strikes, the best pick, and the OI, PCR, multi-strike, OI-signal and max-pain pages.
#include <benchmark/benchmark.h>

#include "data_dir_fixture.hpp"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "option_tools/chain/chain_tools.hpp"

namespace {

using common::Json;
using tolvex::Series;
using tolvex::SnapshotPtr;

// 2025-01-06 09:15 IST.
constexpr double kOpen = 1736135100.0;

// install calls this, so benchmarks that go through the data layer get it without a call of their
// own. BM_GreeksBare250 uses neither.
void use_own_data_dir() { bench_fixture::use_own_data_dir("tolvex-chain-bench"); }

// A chain of `n` strikes by 50 centred near 24000, minute `m` of the day, with its totals.
quendal::ChainSnapshot chain(int n, int m, const std::string& expiry = "2025-01-09") {
  // The eight columns are created empty for both sides first, so the strike loop can append to
  // them by name and they stay as long as the strikes array.
  Json strikes = Json::array(), ce = Json::object(), pe = Json::object();
  for (const char* k : {"ltp", "oi", "prevOi", "volume", "iv", "bid", "ask", "prevClose"}) {
    ce[k] = Json::array();
    pe[k] = Json::array();
  }
  const double spot = 24010.0 + 0.4 * m;
  // The halving is integer division, so 24000 sits at index n / 2. With 81 strikes the chain runs
  // from 22000 to 26000; with 250 it runs from 17750 to 30200, one strike more below the centre
  // than above.
  const double first = 24000.0 - 50.0 * (n / 2);
  for (int i = 0; i < n; ++i) {
    const double k = first + 50.0 * i;
    strikes.push_back(k);
    // The price is intrinsic value plus a base and a small ripple that changes with strike and
    // minute. For n = 81, i = 40, m = 0 the strike is 24000 and spot 24010: the call is 10 + 40 +
    // 0.05 * 5 = 50.25 and the put 0 + 35 + 0.05 * 5 = 35.25.
    const double c = std::max(spot - k, 0.0) + 40.0 + 0.05 * ((i * 7 + m) % 11);
    const double p = std::max(k - spot, 0.0) + 35.0 + 0.05 * ((i * 5 + m) % 13);
    // The tuples carry pointers to ce and pe, so the appends reach the originals and not copies.
    for (auto [side, price, oi] : {std::tuple{&ce, c, 5000 + 37 * i + 11 * m}, std::tuple{&pe, p, 7000 - 29 * i + 13 * m}}) {
      (*side)["ltp"].push_back(price);
      (*side)["oi"].push_back(oi);
      (*side)["prevOi"].push_back(oi - 900 + (i * 13) % 400);
      (*side)["volume"].push_back(20000 + 91 * i + 17 * m);
      (*side)["iv"].push_back(0.12 + 0.0002 * std::abs(i - n / 2));
      (*side)["bid"].push_back(price - 0.25);
      (*side)["ask"].push_back(price + 0.25);
      (*side)["prevClose"].push_back(price - 3.0 + 0.1 * (i % 7));
    }
  }
  Json rec = {{"symbol", "NIFTY"}, {"exchange", "NSE"}, {"expiry", expiry},
              {"ts", kOpen + 60.0 * m}, {"spot", spot}, {"lot", 75}, {"lotSource", "MASTER"},
              {"source", "Dhan"}, {"band", 0}, {"mock", false}, {"strikes", strikes}, {"ce", ce}, {"pe", pe},
              {"fwd", spot + 20.0}, {"T", 0.01}, {"spotPrev", 23950.0}};
  quendal::ChainSnapshot s = quendal::from_json(rec);
  // The record holds no totals, so they are worked out here, while the snapshot is still a local
  // value that nothing else shares.
  quendal::aggregate(s);
  return s;
}

// One prepared day. The cold benchmarks copy shown_template to get a snapshot without memos, while
// the warm ones use shown and keep what has been computed on it.
struct Day {
  quendal::ChainSnapshot shown_template;  // never handed to a tool: its memos stay empty
  SnapshotPtr shown;
  Series series;
  Series other;  // a second expiry, for the PCR compare line
};

// Both series cover the same minutes and differ in the expiry. At least one minute is needed,
// since the last one is read below.
Day make_day(int n, int minutes) {
  Day d;
  for (int m = 0; m < minutes; ++m) d.series.push_back(std::make_shared<quendal::ChainSnapshot>(chain(n, m)));
  for (int m = 0; m < minutes; ++m) {
    d.other.push_back(std::make_shared<quendal::ChainSnapshot>(chain(n, m, "2025-01-16")));
  }
  // This is a copy by value, taken before any tool has seen the day, so memos filled later on the
  // last minute do not reach it.
  d.shown_template = *d.series.back();
  // The same object as the last entry of the series, so Greeks computed through one are found
  // through the other.
  d.shown = d.series.back();
  return d;
}

// The data layer answers from `day`; `shown` is what every load returns.
SnapshotPtr* install(const Day& day) {
  use_own_data_dir();
  // Static, so the chain_at callback can read it without a capture and the returned address stays
  // valid. A caller that assigns through that address changes what the next load gets.
  static SnapshotPtr shown;
  // A plain assignment, run on every install: it replaces whatever snapshot a cold benchmark left
  // behind.
  shown = day.shown;
  tolvex::DataLayer d;
  d.resolve_source = [](const std::string&, const std::string&) { return std::string("dhan"); };
  d.chain_at = [](auto&&...) { return shown; };
  // The day is held by reference, so it must outlive the data layer; wide_day and full_day return
  // statics for this reason. Any expiry but 2025-01-16 gets the main series, and a call copies the
  // vector of pointers.
  d.day_series = [&day](const std::string&, const std::string& expiry, const std::string&, const std::string&) {
    return expiry == "2025-01-16" ? day.other : day.series;
  };
  tolvex::set_data_layer(std::move(d));
  return &shown;
}

// The timestamp is taken from the snapshot, so the request asks for the very minute that chain_at
// serves.
tolvex::ToolContext replay_context(const SnapshotPtr& shown) {
  tolvex::ToolContext ctx;
  ctx.source = "dhan";
  ctx.mode = "hist";
  ctx.day = "2025-01-06";
  ctx.expiry = "2025-01-09";
  ctx.ts = shown->ts;
  return ctx;
}

// Built on first use, before the caller's timing loop starts, then kept for the whole process: 60
// minutes for each of two expiries.
const Day& wide_day() {
  static const Day d = make_day(250, 60);
  return d;
}

// The heavier of the two days: 375 minutes for each of two expiries, 750 snapshots in all, built
// once and shared by the on_full_day benchmarks.
const Day& full_day() {
  static const Day d = make_day(81, 375);
  return d;
}

void BM_GreeksBare250(benchmark::State& state) {
  const Day& day = wide_day();
  for (auto _ : state) {
    // The copy of the template is made with the clock stopped, so the figure is for greeks on a
    // snapshot without a memo.
    state.PauseTiming();
    auto fresh = std::make_shared<quendal::ChainSnapshot>(day.shown_template);
    state.ResumeTiming();
    benchmark::DoNotOptimize(&tolvex::greeks(*fresh));
  }
}
BENCHMARK(BM_GreeksBare250)->Unit(benchmark::kMicrosecond);

void BM_ChainWholeCold(benchmark::State& state) {
  const Day& day = wide_day();
  SnapshotPtr* shown = install(day);
  const Json params = {{"strikes", "all"}, {"vs", 15}};
  for (auto _ : state) {
    state.PauseTiming();
    *shown = std::make_shared<quendal::ChainSnapshot>(day.shown_template);
    // Made after the swap, because it reads the timestamp of the new snapshot. It is off the clock
    // here, whereas the warm benchmarks time it along with the tool.
    tolvex::ToolContext ctx = replay_context(*shown);
    state.ResumeTiming();
    benchmark::DoNotOptimize(tolvex::tool_chain(ctx, params));
  }
}
BENCHMARK(BM_ChainWholeCold)->Unit(benchmark::kMicrosecond);

void BM_ChainWholeWarm(benchmark::State& state) {
  const Day& day = wide_day();
  SnapshotPtr* shown = install(day);
  const Json params = {{"strikes", "all"}, {"vs", 15}};
  // Fills the memo before the loop, so the first timed pass is as warm as the rest. It has to
  // follow install, which sets the snapshot.
  tolvex::greeks(**shown);
  for (auto _ : state) {
    tolvex::ToolContext ctx = replay_context(*shown);
    benchmark::DoNotOptimize(tolvex::tool_chain(ctx, params));
  }
}
BENCHMARK(BM_ChainWholeWarm)->Unit(benchmark::kMicrosecond);

void BM_ChainBandWarm(benchmark::State& state) {
  SnapshotPtr* shown = install(wide_day());
  const Json params = {{"strikes", 2}};
  tolvex::greeks(**shown);
  for (auto _ : state) {
    tolvex::ToolContext ctx = replay_context(*shown);
    benchmark::DoNotOptimize(tolvex::tool_chain(ctx, params));
  }
}
BENCHMARK(BM_ChainBandWarm)->Unit(benchmark::kMicrosecond);

// One handler on the 375-minute day of 81 strikes.
template <tolvex::ToolReply (*Tool)(tolvex::ToolContext&, const Json&)>
void on_full_day(benchmark::State& state, const Json& params) {
  // The snapshot is not swapped between passes, so memos filled by the first pass serve the
  // following ones.
  SnapshotPtr* shown = install(full_day());
  for (auto _ : state) {
    tolvex::ToolContext ctx = replay_context(*shown);
    benchmark::DoNotOptimize(Tool(ctx, params));
  }
}

void BM_Score120(benchmark::State& state) { on_full_day<tolvex::tool_score>(state, {{"window", 120}}); }
BENCHMARK(BM_Score120)->Unit(benchmark::kMicrosecond);

void BM_Best81(benchmark::State& state) { on_full_day<tolvex::tool_best>(state, Json::object()); }
BENCHMARK(BM_Best81)->Unit(benchmark::kMicrosecond);

void BM_SmartOi(benchmark::State& state) { on_full_day<tolvex::tool_smartoi>(state, Json::object()); }
BENCHMARK(BM_SmartOi)->Unit(benchmark::kMicrosecond);

void BM_Oi(benchmark::State& state) { on_full_day<tolvex::tool_oi>(state, {{"interval", 1}}); }
BENCHMARK(BM_Oi)->Unit(benchmark::kMicrosecond);

// The compare expiry is the one that makes the day_series callback answer with the second series.
void BM_PcrCompare(benchmark::State& state) {
  on_full_day<tolvex::tool_pcr>(state, {{"interval", 1}, {"compare", "2025-01-16"}});
}
BENCHMARK(BM_PcrCompare)->Unit(benchmark::kMicrosecond);

void BM_MultiOi12(benchmark::State& state) {
  Json strikes = Json::array();
  // Strikes 23700 to 24250, which are indexes 34 to 45 of the 81-strike chain, so each one exists
  // in the day.
  for (int k = 0; k < 12; ++k) strikes.push_back(23700 + 50 * k);
  on_full_day<tolvex::tool_multioi>(state, {{"interval", 1}, {"strikes", strikes}});
}
BENCHMARK(BM_MultiOi12)->Unit(benchmark::kMicrosecond);

void BM_MaxPain(benchmark::State& state) { on_full_day<tolvex::tool_maxpain>(state, {{"interval", 1}}); }
BENCHMARK(BM_MaxPain)->Unit(benchmark::kMicrosecond);

}  // namespace
