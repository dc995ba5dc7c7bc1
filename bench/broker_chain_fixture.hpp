// A realistic broker chain for the data layer's benchmarks: Black-76 prices on a smile
// around the spot, one hour into the 2025-01-06 session, for the 2025-01-30 expiry.
#pragma once

#include <optional>
#include <string>

#include "common/value/json.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace bench_fixture {

constexpr double OPEN = 1736135100.0;  // 2025-01-06 09:15 IST, a Monday

inline common::Json broker_chain(int n, double spot = 24210.0,
                                 const std::optional<std::string>& lot_source = std::nullopt) {
  using common::Json;
  const double first = spot - 50.0 * (n / 2);
  const double T = dunmere::year_fraction("2025-01-30", OPEN + 3600);
  Json rows = Json::array();
  for (int i = 0; i < n; ++i) {
    const double k = first + 50.0 * i;
    const double vol = 0.13 + 0.00004 * (k - spot) * (k - spot) / spot;
    auto leg = [&](dunmere::OptionType type) {
      const double p = dunmere::b76_price(spot, k, T, 0.065, vol, type);
      return Json{{"ltp", p}, {"oi", 1000 + 37 * i}, {"prevOi", 900 + 31 * i}, {"volume", 5000 + 11 * i},
                  {"iv", vol * 100}, {"bid", p * 0.99}, {"ask", p * 1.01}, {"prevClose", p * 1.02},
                  {"delta", dunmere::sign(type) * 0.5}, {"vega", 12.25}, {"securityId", 40000 + i}};
    };
    rows.push_back({{"strike", k}, {"ce", leg(dunmere::OptionType::kCall)}, {"pe", leg(dunmere::OptionType::kPut)}});
  }
  Json chain = {{"symbol", "NIFTY"}, {"exchange", "NSE"}, {"expiry", "2025-01-30"}, {"spot", spot}, {"lot", 75}};
  if (lot_source) chain["lotSource"] = *lot_source;
  chain["source"] = "Dhan";
  chain["strikes"] = std::move(rows);
  return chain;
}

}  // namespace bench_fixture
