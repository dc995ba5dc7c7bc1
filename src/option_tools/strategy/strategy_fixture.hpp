// Test helpers of the strategy tools: small chains of chosen expiries and prices, a stored
// day in a store of the test's own, and a scripted data layer for live requests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "option_tools/premium/premium_fixture.hpp"
#include "option_tools/strategy/strategy_tools.hpp"

namespace tolvex::strategy_fixtures {

using common::Json;
using fixtures::kDay;
using fixtures::kMondayOpen;
using fixtures::minute;

inline constexpr const char* kShown = "2025-01-09";
inline constexpr const char* kNext = "2025-01-16";
// 15:30 IST on the shown expiry.
inline constexpr double kShownSettle = 1736416800.0;

// Five strikes 23900..24100 by 50 with the given prices; `extra` adds or replaces keys.
inline std::shared_ptr<ChainSnapshot> chain5(double ts, double spot, const Json& ce, const Json& pe,
                                             Json extra = Json::object()) {
  Json keys = {{"expiries", {kShown, kNext}}};
  for (const auto& [k, v] : extra.items()) keys[k] = v;
  return fixtures::chain_minute(ts, spot, {23900, 23950, 24000, 24050, 24100}, ce, pe, keys);
}

// The usual five-strike chain: calls 150..35, puts 35..150, spot 24010.
inline std::shared_ptr<ChainSnapshot> plain(double ts, Json extra = Json::object()) {
  return chain5(ts, 24010.0, {150.0, 110.0, 80.0, 55.0, 35.0}, {35.0, 55.0, 80.0, 110.0, 150.0}, std::move(extra));
}

// A page leg.
inline Json leg(const char* type, double strike, const char* side, Json extra = Json::object()) {
  Json l = {{"type", type}, {"strike", strike}, {"side", side}};
  for (const auto& [k, v] : extra.items()) l[k] = v;
  return l;
}

// A stored day in a store of the test's own; further expiries are read from it as well.
class StoredDay : public fixtures::PremiumDay {
 protected:
  std::vector<std::string> day_reads;
  std::optional<fixtures::ScopedDataLayer> layer;

  void SetUp() override {
    PremiumDay::SetUp();
    DataLayer d;
    d.store_day = [this](const std::string& symbol, const std::string& expiry, const std::string& day) {
      day_reads.push_back(expiry);
      const auto s = own->day(symbol, expiry, day);
      return s ? *s : Series{};
    };
    layer.emplace(std::move(d));
  }
  void TearDown() override {
    layer.reset();
    PremiumDay::TearDown();
  }
};

// A request that shows `snap` whatever it asks; live further chains come from `live`
// (the broker) and `nse` (the public chain) by expiry.
class Scripted : public fixtures::DataDirTest {
 protected:
  testing_support::ScopedFakeClock clock{kMondayOpen + 3 * 86400.0};
  std::optional<fixtures::ScopedDataLayer> layer;
  std::map<std::string, SnapshotPtr> live, nse;
  std::vector<std::string> reads;

  void show(SnapshotPtr snap) {
    layer.reset();
    DataLayer d;
    d.chain_at = [snap](auto&&...) { return snap; };
    d.day_series = [](auto&&...) { return Series{}; };
    d.resolve_source = [](const std::string& source, const std::string&) { return source; };
    d.live_chain = [this](const std::string&, const std::string& e) { return fetch(live, "dhan " + e, e); };
    d.nse_live_chain = [this](const std::string&, const std::string& e) { return fetch(nse, "nse " + e, e); };
    d.store_day = [this](const std::string&, const std::string& e, const std::string&) {
      reads.push_back("store " + e);
      return Series{};
    };
    layer.emplace(std::move(d));
  }

  SnapshotPtr fetch(const std::map<std::string, SnapshotPtr>& from, const std::string& read, const std::string& e) {
    reads.push_back(read);
    const auto it = from.find(e);
    if (it == from.end()) throw common::DataError("That expiry is not live.");
    return it->second;
  }

  Json call(const std::string& tool, const Json& params, const std::string& mode = "hist",
            const std::string& source = "nse") {
    Json body = {{"tool", tool}, {"source", source}, {"mode", mode}, {"params", params}};
    if (mode != "live") body["day"] = kDay;
    return run(body);
  }
};

}  // namespace tolvex::strategy_fixtures
