// A synthetic expiry day for the option engines' benchmarks: 376 minutes of a 250-strike
// chain on the 2025-01-30 expiry, priced by Black-76 on a smile around a drifting spot, with
// cumulative volumes whose bursts flag as unusual, three strikes at a time (sweeps).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace bench_fixture {

constexpr double EXPIRY_OPEN = 1738208700.0;  // 2025-01-30 09:15 IST

inline quendal::MinuteSeries expiry_day(int strikes = 250, int minutes = 376) {
  using common::Json;
  std::uint64_t seed = 42;
  auto draw = [&seed] {  // a small LCG: the day is the same on every build
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  const double first = 24000.0 - 50.0 * (strikes / 2);
  std::vector<double> vol_ce(strikes, 0.0), vol_pe(strikes, 0.0);
  quendal::MinuteSeries day;
  double spot = 24000.0;
  for (int m = 0; m < minutes; ++m) {
    const double ts = EXPIRY_OPEN + 60.0 * m;
    spot += (draw() - 0.5) * 12.0;
    const double T = dunmere::year_fraction("2025-01-30", ts);
    Json k = Json::array();
    Json ce = {{"ltp", Json::array()}, {"oi", Json::array()}, {"volume", Json::array()}, {"iv", Json::array()},
               {"bid", Json::array()}, {"ask", Json::array()}};
    Json pe = ce;
    const bool burst = m > 30 && m % 17 == 0;
    const int burst_at = strikes / 2 + static_cast<int>(draw() * 20.0) - 10;
    for (int i = 0; i < strikes; ++i) {
      const double K = first + 50.0 * i;
      k.push_back(K);
      const double iv = 0.13 + 0.00004 * (K - spot) * (K - spot) / spot;
      for (dunmere::OptionType type : {dunmere::OptionType::kCall, dunmere::OptionType::kPut}) {
        const bool call = type == dunmere::OptionType::kCall;
        Json& side = call ? ce : pe;
        std::vector<double>& vol = call ? vol_ce : vol_pe;
        const double p = std::max(dunmere::b76_price(spot, K, T, 0.065, iv, type), 0.05);
        const bool hot = burst && call && i >= burst_at && i < burst_at + 3;
        vol[i] += std::floor(20.0 + draw() * 30.0) * (hot ? 40.0 : 1.0);
        side["ltp"].push_back(p);
        side["oi"].push_back(1000.0 + 37.0 * i + 3.0 * m);
        side["volume"].push_back(vol[i]);
        side["iv"].push_back(iv);
        side["bid"].push_back(hot ? p * 0.98 : p * 0.99);
        side["ask"].push_back(hot ? p : p * 1.01);
      }
    }
    const Json rec = {{"symbol", "NIFTY"}, {"expiry", "2025-01-30"}, {"ts", ts},  {"spot", spot},
                      {"lot", 75},         {"source", "NSE"},        {"strikes", k}, {"ce", ce},
                      {"pe", pe},          {"fwd", spot * 1.0002},   {"T", T},
                      {"ivSolved", true}};
    day.push_back(std::make_shared<const quendal::ChainSnapshot>(quendal::from_json(rec)));
  }
  return day;
}

}  // namespace bench_fixture
