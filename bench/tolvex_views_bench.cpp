// The 3D pages on prepared chains served from memory: 8 expiries x 81 strikes at one
// minute, and a 375-minute day of 81 strikes; every print stale with a tight quote.
#include <benchmark/benchmark.h>

#include "data_dir_fixture.hpp"
#include "day_serving_fixture.hpp"

#include <cmath>

#include "option_tools/tolvex.hpp"
#include "option_tools/views/view_tools.hpp"

namespace {

using common::Json;
using tolvex::ChainSnapshot;
using tolvex::Series;
using bench_fixture::kOpen;
using bench_fixture::run_cold;
using bench_fixture::run_warm;

void use_own_data_dir() { bench_fixture::use_own_data_dir("tolvex-views-bench"); }

// The month is a single digit after a fixed zero, which holds for these eight: e = 0 gives
// 2025-01-28 and e = 7 gives 2025-08-28. More than nine names would break the format.
std::vector<std::string> expiry_names() {
  std::vector<std::string> out;
  for (int e = 0; e < 8; ++e) out.push_back("2025-0" + std::to_string(1 + e) + "-28");
  return out;
}

// One chain; each last price sits 3 above a quote 1 wide, so the middle is read.
ChainSnapshot chain(double ts, const std::string& expiry, double T, double spot) {
  Json strikes = Json::array(), ltp = Json::array(), iv = Json::array(), oi = Json::array(),
       bid = Json::array(), ask = Json::array();
  for (int i = 0; i < 81; ++i) {
    const double K = 22000.0 + 50.0 * i;
    // The price is lowest near the money and grows outwards. With the spot at 24000, strike 24000
    // gives 40, and strike 22000 gives 200 + 40 - 12 = 228.
    const double mid = std::max(2.0, std::abs(spot - K) * 0.1 + 40.0 - 0.3 * std::abs(i - 40));
    strikes.push_back(K);
    // For a middle of 40 the quote is 39.5 to 40.5 and the last price 43, so a tool that read the
    // last price would be off by 3.
    bid.push_back(mid - 0.5);
    ask.push_back(mid + 0.5);
    ltp.push_back(mid + 3.0);
    iv.push_back(0.12 + 0.00002 * (i - 40) * (i - 40));
    oi.push_back(1000 + 10 * i);
  }
  // One record serves as both ce and pe below, so a call and a put of the same strike carry the
  // same prices, volatility and open interest.
  Json side = {{"ltp", ltp}, {"oi", oi}, {"prevOi", oi}, {"volume", oi}, {"iv", iv},
               {"bid", bid}, {"ask", ask}, {"prevClose", ltp}};
  Json rec = {{"symbol", "NIFTY"}, {"exchange", "NSE"}, {"expiry", expiry}, {"expiries", expiry_names()},
              {"ts", ts},          {"spot", spot},      {"lot", 75},       {"lotSource", "MASTER"},
              {"source", "Dhan"},  {"band", 0},         {"mock", false},   {"strikes", strikes},
              {"ce", side},        {"pe", side},        {"fwd", spot + 20.0}, {"T", T}};
  return quendal::from_json(rec);
}

// Serves a single minute of eight expiries. The chains are built here, ahead of the timed calls.
void serve_expiries() {
  std::map<std::string, tolvex::SnapshotPtr> chains;
  const auto names = expiry_names();
  for (std::size_t e = 0; e < names.size(); ++e) {
    // The chains differ only in expiry and T, which runs from 0.02 for the first to 0.16 for the
    // eighth. The timestamp is one hour after kOpen.
    chains[names[e]] = std::make_shared<const ChainSnapshot>(chain(kOpen + 3600, names[e], 0.02 * (e + 1), 24000.0));
  }
  tolvex::DataLayer d;
  // The handlers outlive this function, so they capture the map and the names by value. The reply
  // is the first expiry whatever the arguments are.
  d.chain_at = [chains, names](auto&&...) { return chains.at(names[0]); };
  // A day here is a series of one snapshot. An expiry outside the eight names makes at() throw
  // instead of returning an empty series.
  d.store_day = [chains](const std::string&, const std::string& e, const std::string&) {
    return Series{chains.at(e)};
  };
  tolvex::set_data_layer(std::move(d));
}

// Every call builds 375 new snapshots with equal contents. Nothing is kept in a static, so two
// servings never share a snapshot object.
Series fresh_day() {
  Series out;
  for (int m = 0; m < 375; ++m) {
    out.push_back(std::make_shared<const ChainSnapshot>(
        chain(kOpen + 60.0 * m, "2025-01-28", 0.02, 24000.0 + 30.0 * std::sin(m / 50.0))));
  }
  return out;
}

void serve_fresh() { bench_fixture::serve_day(fresh_day()); }

// This date is the first of expiry_names() and also the expiry of fresh_day(), so one context fits
// both kinds of serving. Change all three together.
tolvex::ToolContext hist_ctx() { return bench_fixture::hist_ctx("2025-01-28"); }

// The directory and the chains have to be in place before run_warm() calls the tool, hence the
// order of the three steps.
void run_expiries(benchmark::State& state, tolvex::ToolReply (*tool)(tolvex::ToolContext&, const Json&),
                  const Json& params) {
  use_own_data_dir();
  serve_expiries();
  run_warm(state, tool, hist_ctx(), params);
}
// Asks for all eight served expiries and 30 of the 81 strikes; the next two ask for six of the
// eight expiries.
void BM_IvSurface8x30(benchmark::State& s) { run_expiries(s, tolvex::tool_ivsurface, {{"expiries", 8}, {"strikes", 30}}); }
void BM_IvGrid6(benchmark::State& s) { run_expiries(s, tolvex::tool_ivgrid, {{"expiries", 6}}); }
void BM_OiCity6(benchmark::State& s) { run_expiries(s, tolvex::tool_oicity, {{"expiries", 6}}); }
BENCHMARK(BM_IvSurface8x30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IvGrid6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OiCity6)->Unit(benchmark::kMillisecond);

const Json kDayParams = {{"interval", 1}, {"strikes", 30}};

// The tool is a template argument, so each instance is a plain function of the state alone, the
// form that BENCHMARK registers.
template <tolvex::ToolReply (*Tool)(tolvex::ToolContext&, const Json&)>
void BM_DayCold(benchmark::State& state) {
  use_own_data_dir();
  // serve_fresh is handed over without being called, which leaves it to run_cold() to serve a new
  // day when it needs one.
  run_cold(state, serve_fresh, Tool, hist_ctx(), kDayParams);
}

template <tolvex::ToolReply (*Tool)(tolvex::ToolContext&, const Json&)>
void BM_DayWarm(benchmark::State& state) {
  use_own_data_dir();
  // Here the day is served once, before the timed calls, so they all work on the same snapshots.
  serve_fresh();
  run_warm(state, Tool, hist_ctx(), kDayParams);
}
BENCHMARK(BM_DayWarm<tolvex::tool_smileday>)->Name("BM_SmileDay")->Unit(benchmark::kMillisecond);
// The same tool is registered cold here and warm on the next line, with equal parameters, so the
// two times can be set against each other.
BENCHMARK(BM_DayCold<tolvex::tool_gexterrain>)->Name("BM_GexTerrainCold")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayWarm<tolvex::tool_gexterrain>)->Name("BM_GexTerrainWarm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayWarm<tolvex::tool_oitimeline>)->Name("BM_OiTimeline")->Unit(benchmark::kMillisecond);

}  // namespace
