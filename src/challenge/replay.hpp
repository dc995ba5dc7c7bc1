// The replay of a ledger: one pass over the records after the start record, carrying the
// account's running values, recomputing every fill and P&L and noting each disagreement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "challenge/plans.hpp"
#include "challenge/values.hpp"
#include "common/value/json.hpp"

namespace kestrov {

// One closed position, as the statistics and the report read it.
struct ClosedTrade {
  common::Json id;                  // the close record's "id" as recorded
  double close = 0.0;               // the close's time
  double net = 0.0;                 // the net result, rounded to 2 decimals
  std::optional<double> risk_pct;   // money at risk at the stop / size, 4 decimals; none without a stop
  std::optional<double> open_time;  // the open record's "t"; none when it is no number
};

// The mismatch texts: every one counted, the first SHOWN_MISMATCHES kept.
inline constexpr std::size_t SHOWN_MISMATCHES = 20;
struct Mismatches {
  std::vector<std::string> shown;
  std::size_t count = 0;
  void add(std::string text);
};

struct Floors {
  std::optional<double> daily;  // none until the first day record
  double max = 0.0;
};

// The running values of one replay.
struct ReplayState {
  const ChallengePlan* plan = nullptr;
  double size = 0.0;
  bool inr = true;  // the account's clock is UTC+05:30
  double balance = 0.0;
  IdMap waiting;
  IdMap opens;
  std::vector<ClosedTrade> trades;
  std::vector<Held> marks;
  std::unordered_map<std::int64_t, double> day_pnl;
  std::unordered_set<std::int64_t> days;
  std::optional<std::int64_t> cur_day;
  Mismatches mismatches;
  std::int64_t phase = 0;
  double eod_best = 0.0;
  Floors floors;
  common::Json breach;  // null, or {"rule", "t", "equity", "floor"}
  common::Json passed = common::Json::array();
  const common::Json* recorded_breach = nullptr;  // the ledger's first "breach" record
};

// The state at the start: the start record read, nothing replayed.
ReplayState start_state(const ChallengePlan& plan, double size, bool inr);

// Replays ledger[1] to the last record into `state`. ValueError for a record it cannot read.
void replay(const common::Json& ledger, ReplayState& state);

// The trading day of a record's time; ValueError when it has none.
std::int64_t record_day(const ReplayState& state, double t, std::size_t record);

}  // namespace kestrov
