// The evolution workbench's module tables: warm-up and finalist counts, the pass and trial
// rules, the market segments with their costs and clocks, and the run registry.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value/json.hpp"

namespace marnix {

// Seconds added to a bar's epoch time to read it on the Indian wall clock.
inline constexpr std::int64_t IST = 19800;
// Leading bars that only feed the indicators: no entry signal before this bar.
inline constexpr std::int64_t WARMUP = 220;
// Most strategies that reach the unseen part of a run.
inline constexpr std::int64_t FINALISTS = 5;
// The luck test's multiple-testing factor.
inline constexpr std::int64_t LOOKED_AT = 2 * FINALISTS;

// The looser rules of a trial: {"pf": 1.2, "trades": 20, "luck": 0.1}, in that order.
const common::Json& TRIAL();
// The default pass rules, in their order; "trades" is a whole number.
const common::Json& PASS_DEFAULTS();

// One market segment: its key, display name, cost in percent of the price per side, and
// whether its bars follow the Indian clock and form trading sessions.
struct Segment {
  std::string_view key;
  std::string_view name;
  double cost;
  bool indian;
  bool sessions;
};

inline constexpr std::array<Segment, 8> SEGMENTS = {{
    {"india-index", "Indian index", 0.02, true, true},
    {"india-stock", "Indian stock", 0.05, true, true},
    {"india-fno", "F&O futures", 0.03, true, true},
    {"crypto", "Crypto", 0.05, false, false},
    {"forex", "Forex", 0.01, false, false},
    {"gold", "Gold & commodities", 0.02, false, false},
    {"world", "US & world", 0.03, false, true},
    {"mt5", "MT5 symbol", 0.02, false, false},
}};

// The segment of a key; nullopt for a text that names none.
std::optional<Segment> segment_of(std::string_view key);

// The records over the eight keys in table order: key -> cost, key -> display name.
const common::Json& COSTS();
const common::Json& SEGMENT_NAMES();

// The Indian segments, and those whose intraday bars form sessions (the Indian ones and
// "world"), in table order.
const std::vector<std::string_view>& INDIAN();
const std::vector<std::string_view>& SESSION_MARKETS();
bool is_indian(std::string_view segment);
bool is_session_market(std::string_view segment);

// One evolution run; defined with the run code.
struct Job;

// The runs of this process by id, oldest first. Every read and change holds JOBS_LOCK()
// (the registry's lock, not re-entrant).
using JobMap = std::vector<std::pair<std::string, std::shared_ptr<Job>>>;
JobMap& JOBS();
std::mutex& JOBS_LOCK();

}  // namespace marnix
