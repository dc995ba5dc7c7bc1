// Test helpers of the request core: small snapshots, a scripted data layer installed for
// one test, and a fresh data directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/test_fixtures.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex::fixtures {

// 2025-01-06 (a Monday) 09:15 IST.
inline constexpr double kMondayOpen = 1736135100.0;

// A snapshot at `ts` with a small chain around 24000, still open to changes.
inline std::shared_ptr<ChainSnapshot> make_snap(double ts, common::Json extra = common::Json::object()) {
  common::Json rec = {{"symbol", "NIFTY"},     {"exchange", "NSE"},    {"expiry", "2025-01-09"},
                      {"ts", ts},              {"spot", 24010.0},      {"lot", 75},
                      {"lotSource", "MASTER"}, {"source", "Dhan"},     {"band", 0},
                      {"mock", false},         {"strikes", {23900.0, 23950.0, 24000.0, 24050.0, 24100.0}}};
  common::Json side = {{"ltp", {150.0, 110.0, 80.0, 55.0, 35.0}}, {"oi", {1, 2, 3, 4, 5}},
                       {"prevOi", {1, 2, 3, 4, 5}},               {"volume", {1, 2, 3, 4, 5}},
                       {"iv", {0.14, 0.13, 0.12, 0.125, 0.13}},   {"bid", {0, 0, 0, 0, 0}},
                       {"ask", {0, 0, 0, 0, 0}},                  {"prevClose", {0, 0, 0, 0, 0}}};
  rec["ce"] = side;
  rec["pe"] = side;
  for (auto& [k, v] : extra.items()) rec[k] = v;
  return std::make_shared<ChainSnapshot>(quendal::from_json(rec));
}

inline SnapshotPtr snap_at(double ts, common::Json extra = common::Json::object()) {
  return make_snap(ts, std::move(extra));
}

// Snapshots at the given times.
inline Series series_at(const std::vector<double>& times) {
  Series out;
  for (double t : times) out.push_back(snap_at(t));
  return out;
}

inline std::vector<double> times_of(const Series& s) {
  std::vector<double> out;
  for (const auto& p : s) out.push_back(p->ts);
  return out;
}

// Installs `calls` for the test's scope; restores the previous set after.
class ScopedDataLayer {
 public:
  explicit ScopedDataLayer(DataLayer calls) : previous_(set_data_layer(std::move(calls))) {}
  ~ScopedDataLayer() { set_data_layer(previous_); }
  ScopedDataLayer(const ScopedDataLayer&) = delete;
  ScopedDataLayer& operator=(const ScopedDataLayer&) = delete;

 private:
  DataLayer previous_;
};

using DataDirTest = quendal::fixtures::DataDirTest;

}  // namespace tolvex::fixtures
