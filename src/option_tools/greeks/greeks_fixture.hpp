// Chains and recorded days for the vega, GEX, IV, skew and gamma-prime tool tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "option_tools/test_support.hpp"

namespace tolvex::greek_fixtures {

using common::Json;
using fixtures::kMondayOpen;

inline double at(double minutes) { return kMondayOpen + minutes * 60.0; }

// A chain of seven strikes 23850..24150 around a spot of `spot`, with IVs and quotes.
inline SnapshotPtr chain(double ts, double spot, Json extra = Json::object()) {
  Json rec = {{"symbol", "NIFTY"}, {"exchange", "NSE"}, {"expiry", "2025-01-09"}, {"ts", ts},
              {"spot", spot},      {"lot", 75},         {"lotSource", "MASTER"},  {"source", "Dhan"},
              {"band", 0},         {"mock", false},
              {"strikes", {23850, 23900, 23950, 24000, 24050, 24100, 24150}},
              {"fwd", spot + 10.0}, {"T", 0.01}};
  Json ce = {{"ltp", {190.0, 150.0, 110.0, 80.0, 55.0, 35.0, 20.0}},
             {"oi", {100, 200, 300, 400, 500, 600, 700}},
             {"prevOi", {0, 0, 0, 0, 0, 0, 0}},
             {"volume", {1, 2, 3, 4, 5, 6, 7}},
             {"iv", {0.15, 0.14, 0.13, 0.12, 0.125, 0.13, 0.14}},
             {"bid", {nullptr, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0}},
             {"ask", {1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 1.0}},
             {"prevClose", {200.0, 160.0, 120.0, 90.0, 60.0, 40.0, 25.0}}};
  Json pe = ce;
  pe["ltp"] = {15.0, 25.0, 40.0, 62.0, 90.0, 125.0, 165.0};
  rec["ce"] = ce;
  rec["pe"] = pe;
  for (auto& [k, v] : extra.items()) rec[k] = v;
  return std::make_shared<ChainSnapshot>(quendal::from_json(rec));
}

// A recorded day the test chooses, served as the data layer.
struct Day {
  Series series;
  SnapshotPtr shown;
  DataLayer calls() {
    DataLayer d;
    d.chain_at = [this](auto&&...) { return shown; };
    d.day_series = [this](auto&&...) { return series; };
    d.expiries_for = [](auto&&...) { return std::vector<std::string>{"2025-01-09"}; };
    return d;
  }
};

// One request of `tool` on the day, in the historical mode.
inline Json run_tool(Day& day, const std::string& tool, Json params) {
  fixtures::ScopedDataLayer scoped(day.calls());
  return run(Json{{"tool", tool}, {"source", "dhan"}, {"mode", "hist"}, {"day", "2025-01-06"},
                  {"params", std::move(params)}});
}

}  // namespace tolvex::greek_fixtures
