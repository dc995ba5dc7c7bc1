// Test helpers of the data layer: a fresh data directory per test and small chains.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/value/json.hpp"
#include "testing/data_dir.hpp"

namespace quendal::fixtures {

// Points OSTREVANE_DATA_DIR at a new empty directory for the test and removes it after.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.emplace("quendal-test"); }
  void TearDown() override { dir_.reset(); }

  const std::filesystem::path& dir() const { return dir_->path(); }

 private:
  std::optional<testing_support::ScopedDataDir> dir_;
};

// A broker chain of `n` strikes from `first` by `step`, with both legs priced around spot.
inline common::Json broker_chain(int n, double first = 24000.0, double step = 50.0, double spot = 24210.0) {
  common::Json rows = common::Json::array();
  for (int i = 0; i < n; ++i) {
    const double k = first + step * i;
    const double ce = std::max(spot - k, 0.0) + 80.0 + 3.0 * ((i * 7) % 5);
    const double pe = std::max(k - spot, 0.0) + 80.0 + 3.0 * ((i * 3) % 5);
    rows.push_back({{"strike", k},
                    {"ce", {{"ltp", ce}, {"oi", 1000 + 37 * i}, {"prevOi", 900 + 31 * i}, {"volume", 5000 + i},
                            {"iv", 14.5}, {"bid", ce - 0.5}, {"ask", ce + 0.5}, {"prevClose", ce + 2.0},
                            {"delta", 0.5}, {"vega", 12.25}, {"securityId", 40000 + i}}},
                    {"pe", {{"ltp", pe}, {"oi", 1200 + 41 * i}, {"prevOi", 1100 + 29 * i}, {"volume", 6000 + i},
                            {"iv", 15.5}, {"bid", pe - 0.5}, {"ask", pe + 0.5}, {"prevClose", pe + 2.0},
                            {"delta", -0.5}, {"vega", 12.25}, {"securityId", std::to_string(50000 + i)}}}});
  }
  return {{"symbol", "NIFTY"}, {"exchange", "NSE"}, {"expiry", "2025-01-09"},
          {"expiries", {"2025-01-09", "2025-01-16"}}, {"spot", spot}, {"lot", 75},
          {"lotSource", "MASTER"}, {"source", "Dhan"}, {"strikes", rows}};
}

}  // namespace quendal::fixtures
