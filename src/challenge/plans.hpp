// The challenge plans and account sizes, and the trading-day number of an instant on the
// account's clock ("INR" accounts on UTC+05:30, every other currency on UTC).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/value/json.hpp"

namespace kestrov {

// One plan; limits are fractions of the start balance (0.05 is five per cent).
struct ChallengePlan {
  std::string_view key;
  std::string_view name;
  std::span<const double> phases;  // profit target per phase; empty: no target
  double daily;                    // daily loss limit
  double max_loss;                 // maximum loss
  bool trailing;                   // the max floor trails the best end-of-day balance
  std::int64_t min_days;           // trading days a phase needs
  double best_day;                 // the best day's largest share of the profit
  bool sl_required;                // every order and trade carries a stop loss
  double risk_warn;                // one trade's risk above which the report flags it
};

inline constexpr double CLASSIC_PHASES[] = {0.08, 0.05};
inline constexpr double ONESTEP_PHASES[] = {0.1};

inline constexpr std::array<ChallengePlan, 3> PLANS = {{
    {"classic", "Classic 2-step", CLASSIC_PHASES, 0.05, 0.1, false, 4, 0.4, false, 0.02},
    {"onestep", "1-step", ONESTEP_PHASES, 0.04, 0.06, true, 5, 0.35, true, 0.02},
    {"practice", "Practice", {}, 0.05, 0.1, false, 0, 1.0, false, 0.02},
}};

// The account sizes the page offers, all in "USD".
inline constexpr std::array<std::int64_t, 4> USD_SIZES = {10000, 25000, 50000, 100000};

// The plan of that key, or "classic" when there is none.
const ChallengePlan& plan_named(std::string_view key);

// The plan as its reply record, keys in table order.
common::Json plan_json(const ChallengePlan& plan);

inline constexpr double INR_OFFSET = 19800.0;

// floor((t + 19800 for "INR") / 86400.0); nullopt when t is not finite or the day number
// leaves the 64-bit range.
std::optional<std::int64_t> day_key(double t, bool inr);

// The trading day of `t` (a number or a numeric text) for currency `cur` (only the text
// "INR" selects UTC+05:30); ValueError when `t` is unreadable or not finite.
std::int64_t _day_key(const common::Json& t, const common::Json& cur);

}  // namespace kestrov
