// The tool pages on prepared snapshots served from memory: the data layer's answers, the
// historical request that reads them, and the cold and warm rounds of a page benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>

#include "common/value/json.hpp"
#include "option_tools/tolvex.hpp"

namespace bench_fixture {

inline constexpr double kOpen = 1736135100.0;  // 2025-01-06 09:15 IST

using Tool = tolvex::ToolReply (*)(tolvex::ToolContext&, const common::Json&);

// Serves `day`: the chain shown is its last minute, every day series the whole day. `d`
// may carry other answers of the page's own.
inline void serve_day(const tolvex::Series& day, tolvex::DataLayer d = {}) {
  d.chain_at = [day](auto&&...) { return day.back(); };
  d.day_series = [day](auto&&...) { return day; };
  tolvex::set_data_layer(std::move(d));
}

// A historical request for 2025-01-06 on the broker's data; an empty expiry is the nearest.
inline tolvex::ToolContext hist_ctx(const std::string& expiry = "") {
  tolvex::ToolContext ctx;
  ctx.source = "dhan";
  ctx.mode = "hist";
  ctx.day = "2025-01-06";
  ctx.expiry = expiry;
  return ctx;
}

// Each round serves afresh (so no memo is filled yet) and times only the page.
inline void run_cold(benchmark::State& state, const std::function<void()>& serve_fresh, Tool tool,
                     const tolvex::ToolContext& request, const common::Json& params) {
  for (auto _ : state) {
    state.PauseTiming();
    serve_fresh();
    tolvex::ToolContext ctx = request;
    state.ResumeTiming();
    benchmark::DoNotOptimize(tool(ctx, params));
  }
}

// The rounds on what is already served: the memos are filled after the first.
inline void run_warm(benchmark::State& state, Tool tool, const tolvex::ToolContext& request,
                     const common::Json& params) {
  for (auto _ : state) {
    tolvex::ToolContext ctx = request;
    benchmark::DoNotOptimize(tool(ctx, params));
  }
}

}  // namespace bench_fixture
