// The trade statistics of a replayed ledger: win share, profit factor, average win and
// loss, the deepest drawdown and the risk per trade, as fractions of the account size.
#pragma once

#include <cstdint>
#include <span>

#include "challenge/replay.hpp"
#include "common/value/json.hpp"

namespace kestrov {

struct ChallengeStats {
  std::int64_t trades = 0;
  double win = 0.0;       // share of winning trades, 4 decimals
  double pf = 0.0;        // profit factor, 3 decimals; 99.0 when wins meet no loss
  double avg_win = 0.0;   // 2 decimals
  double avg_loss = 0.0;  // positive, 2 decimals
  double dd_pct = 0.0;    // deepest drawdown of the cumulative net / size, 4 decimals
  double avg_risk = 0.0;  // 4 decimals
  double max_risk = 0.0;  // 4 decimals
};

ChallengeStats _stats(std::span<const ClosedTrade> trades, double size);

// {"trades", "win", "pf", "avgWin", "avgLoss", "ddPct", "avgRisk", "maxRisk"}.
common::Json stats_json(const ChallengeStats& stats);

}  // namespace kestrov
