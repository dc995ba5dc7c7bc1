// The strategy builder, the position simulator and the payoff surface on a prepared
// 375-minute day of 81 strikes and a second expiry, served from memory.
#include <benchmark/benchmark.h>

#include "data_dir_fixture.hpp"
#include "day_serving_fixture.hpp"

#include <cmath>

#include "option_tools/strategy/strategy_tools.hpp"
#include "option_tools/tolvex.hpp"

namespace {

using common::Json;
using tolvex::ChainSnapshot;
using tolvex::Series;

using bench_fixture::kOpen;
// day() and the store_day handler compare against these two strings, and hist_ctx() passes the
// first one on, so a leg has to carry exactly one of them to find prices.
constexpr const char* kShown = "2025-01-09";
constexpr const char* kNext = "2025-01-16";

void use_own_data_dir() { bench_fixture::use_own_data_dir("tolvex-strategy-bench"); }

// One minute of an 81-strike chain of `expiry`, priced around a drifting spot.
tolvex::SnapshotPtr minute(int m, const char* expiry, double extra) {
  // The sine keeps the spot between 23960 and 24040, so strike 24000 at index 40 stays next to the
  // money all day and the strikes of the fixed legs stay on their own side of it.
  const double spot = 24000.0 + 40.0 * std::sin(m / 40.0);
  Json strikes = Json::array(), ce = Json::array(), pe = Json::array(), iv = Json::array(), oi = Json::array();
  for (int i = 0; i < 81; ++i) {
    const double K = 22000.0 + 50.0 * i;
    strikes.push_back(K);
    // Intrinsic value with a floor of 1, plus 20, plus extra. At minute 0 the spot is 24000, so
    // strike 23900 gives a call of 120 and a put of 21; with the next expiry's extra of 60 they
    // are 180 and 81.
    ce.push_back(std::max(1.0, spot - K) + 20.0 + extra);
    pe.push_back(std::max(1.0, K - spot) + 20.0 + extra);
    // A symmetric smile around index 40: 0.12 in the middle and 0.12 + 0.00002 * 1600 = 0.152 at
    // both ends.
    iv.push_back(0.12 + 0.00002 * (i - 40) * (i - 40));
    oi.push_back(1000 + 10 * i);
  }
  // Both sides share the oi and iv arrays. Bid and ask equal the last price, so the spread is
  // zero, and prevOi equals oi, so open interest shows no change.
  const auto side = [&](const Json& ltp) {
    return Json{{"ltp", ltp}, {"oi", oi}, {"prevOi", oi}, {"volume", oi}, {"iv", iv},
                {"bid", ltp}, {"ask", ltp}, {"prevClose", ltp}};
  };
  Json rec = {{"symbol", "NIFTY"}, {"exchange", "NSE"},    {"expiry", expiry},      {"expiries", {kShown, kNext}},
              {"ts", kOpen + 60.0 * m}, {"spot", spot},    {"lot", 75},             {"lotSource", "MASTER"},
              {"source", "Dhan"},  {"band", 0},            {"mock", false},         {"strikes", strikes},
              {"ce", side(ce)},    {"pe", side(pe)},       {"fwd", spot + 20.0},    {"T", 0.01}};
  return std::make_shared<const ChainSnapshot>(quendal::from_json(rec));
}

// Each series is built once, on the first call, and handed out by reference afterwards. The
// comparison is by content, not by pointer, and a string other than kShown selects the next
// expiry.
const Series& day(const char* expiry) {
  static const Series shown = [] {
    Series out;
    for (int m = 0; m < 375; ++m) out.push_back(minute(m, kShown, 0.0));
    return out;
  }();
  static const Series next = [] {
    Series out;
    for (int m = 0; m < 375; ++m) out.push_back(minute(m, kNext, 60.0));
    return out;
  }();
  return std::string_view(expiry) == kShown ? shown : next;
}

// Installs handlers that answer from the two prepared days. The data directory is set first,
// before a tool can run.
void serve() {
  use_own_data_dir();
  tolvex::DataLayer d;
  // Whatever is asked for, the answer is the last minute of the shown expiry, m = 374.
  d.chain_at = [](auto&&...) { return day(kShown).back(); };
  // The lambda returns by value, so the caller gets its own Series rather than a reference to the
  // static one.
  d.day_series = [](const std::string&, const std::string& e, const std::string&, const std::string&) {
    return day(e.c_str());
  };
  d.store_day = [](const std::string&, const std::string& e, const std::string&) {
    // An expiry that is neither of the two gives an empty series here, whereas day_series above
    // would fall through to the next expiry.
    return e == kNext ? day(kNext) : e == kShown ? day(kShown) : Series{};
  };
  tolvex::set_data_layer(std::move(d));
}

tolvex::ToolContext hist_ctx() { return bench_fixture::hist_ctx(kShown); }

Json leg(const char* type, double strike, const char* side, const char* expiry) {
  return Json{{"type", type}, {"strike", strike}, {"side", side}, {"expiry", expiry}};
}

// No strikes are given, so the four legs that run_tool() checks for have to come from the tool's
// own choice.
const Json kCondor = {{"template", "Iron Condor"}};
// The sold legs sit 100 points either side of 24000 in the near expiry, and the bought legs 200
// points away in the later one, so both prepared days are needed to price the position.
const Json kTwoExpiries = {{"legs", Json::array({leg("PE", 23900, "sell", kShown), leg("PE", 23800, "buy", kNext),
                                                  leg("CE", 24100, "sell", kShown), leg("CE", 24200, "buy", kNext)})}};
// The same four strikes as above, but all in the shown expiry.
const Json kReplay = {{"legs", Json::array({leg("PE", 23900, "sell", kShown), leg("PE", 23800, "buy", kShown),
                                             leg("CE", 24100, "sell", kShown), leg("CE", 24200, "buy", kShown)})}};

using Tool = tolvex::ToolReply (*)(tolvex::ToolContext&, const Json&);

void run_tool(benchmark::State& state, Tool tool, const Json& params) {
  serve();
  tolvex::ToolContext first = hist_ctx();
  // This untimed call makes sure that all four legs were priced, and it builds the static days
  // before the clock starts. After an error the loop below runs no iterations, so a broken
  // position yields no time.
  if (tool(first, params).reply["legs"].size() != 4) state.SkipWithError("the position lost a leg");
  for (auto _ : state) {
    // The tool takes the context by non-const reference, so each iteration gets a new one and
    // nothing written to it carries over. Making it is part of the measured time.
    tolvex::ToolContext ctx = hist_ctx();
    benchmark::DoNotOptimize(tool(ctx, params));
  }
}

void BM_StrategyOneExpiry(benchmark::State& state) { run_tool(state, tolvex::tool_strategy, kCondor); }
void BM_StrategyTwoExpiries(benchmark::State& state) { run_tool(state, tolvex::tool_strategy, kTwoExpiries); }
void BM_Simulator375Minutes(benchmark::State& state) { run_tool(state, tolvex::tool_simulator, kReplay); }
void BM_Payoff3d(benchmark::State& state) { run_tool(state, tolvex::tool_payoff3d, kCondor); }
BENCHMARK(BM_StrategyOneExpiry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrategyTwoExpiries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Simulator375Minutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Payoff3d)->Unit(benchmark::kMillisecond);

}  // namespace
