// The deterministic synthetic MOCK market: seeded daily walks, smiles and minute chains,
// always labelled MOCK and used only when picked by hand.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "option_data/snapshot.hpp"

namespace quendal {

class MockMarket {
 public:
  struct Spec {
    std::string_view key;
    double base;
    double step;
    std::int64_t lot;
    std::string_view cycle;  // "weekly-tue", "weekly-thu" or "monthly"
    double scale;
    double iv;
  };

  // The origin of the synthetic daily walk.
  static constexpr std::chrono::year_month_day ANCHOR{std::chrono::year(2025), std::chrono::January,
                                                      std::chrono::day(1)};
  static constexpr std::array<Spec, 6> SPECS = {{
      {"NIFTY", 24800.0, 50.0, 65, "weekly-tue", 1.0, 0.115},
      {"BANKNIFTY", 54500.0, 100.0, 30, "monthly", 0.55, 0.13},
      {"FINNIFTY", 26100.0, 50.0, 60, "monthly", 0.25, 0.125},
      {"MIDCPNIFTY", 12900.0, 25.0, 120, "monthly", 0.3, 0.16},
      {"SENSEX", 81200.0, 100.0, 20, "weekly-thu", 0.6, 0.12},
      {"BANKEX", 62000.0, 100.0, 30, "monthly", 0.15, 0.14},
  }};

  // Empty caches; reads no clock, file or network.
  MockMarket() = default;
  MockMarket(const MockMarket&) = delete;
  MockMarket& operator=(const MockMarket&) = delete;

 private:
  using Ordered = std::vector<std::pair<std::string, common::Json>>;  // least recently used first

  std::map<std::string, std::vector<double>> walks_;  // per-symbol daily walks
  std::vector<std::pair<std::string, std::shared_ptr<const MinuteSeries>>> days_;  // computed days
  Ordered setups_;                    // computed day setups
  mutable std::recursive_mutex lock_;  // held by the day, setup and chain operations
};

// The data layer's one synthetic market, made on first use.
MockMarket& MOCK();

}  // namespace quendal
