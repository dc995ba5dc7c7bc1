// Small chain snapshots for the expiry engine's tests, built as records and read typed.
#pragma once

#include <memory>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace saltor::fixtures {

using common::Json;

// 30 January 2025: settlement at 10:00 UTC (15:30 IST).
inline constexpr double kSettle = 1738231200.0;

// A chain of strikes around `spot` with flat prices; callers overwrite what a test needs.
inline Json chain_record(std::vector<double> strikes, double spot, double ts = kSettle - 3600.0) {
  const std::size_t n = strikes.size();
  Json ce = {{"ltp", Json::array()}, {"oi", Json::array()}, {"iv", Json::array()}};
  Json pe = ce;
  for (std::size_t i = 0; i < n; ++i) {
    const double k = strikes[i];
    ce["ltp"].push_back(std::max(spot - k, 0.0) + 10.0);
    pe["ltp"].push_back(std::max(k - spot, 0.0) + 10.0);
    ce["oi"].push_back(1000.0 + 10.0 * static_cast<double>(i));
    pe["oi"].push_back(1500.0 - 10.0 * static_cast<double>(i));
    ce["iv"].push_back(0.15);
    pe["iv"].push_back(0.16);
  }
  return {{"expiry", "2025-01-30"}, {"ts", ts},      {"spot", spot}, {"lot", 75},
          {"strikes", strikes},     {"ce", ce},      {"pe", pe},     {"T", (kSettle - ts) / (365.0 * 86400.0)}};
}

inline quendal::ChainSnapshot chain(const Json& record) { return quendal::from_json(record); }
inline quendal::SnapshotPtr shared(const Json& record) {
  return std::make_shared<const quendal::ChainSnapshot>(quendal::from_json(record));
}

}  // namespace saltor::fixtures
