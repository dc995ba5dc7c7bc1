// The statistics in R of a list of simulated trades, and the learn-part fitness score that
// ranks a genome against the run's pass rules.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/value/json.hpp"
#include "evolution/judge/simulate.hpp"

namespace marnix {

// The ten figures, rounded as the reply shows them.
struct TradeStats {
  std::int64_t trades = 0;
  double win = 0.0;
  double pf = 0.0;
  double exp = 0.0;
  double total = 0.0;
  double dd = 0.0;
  double t = 0.0;
  double wilsonLow = 0.0;
  double avgWin = 0.0;
  double avgLoss = 0.0;
};

// The statistics of trade results in R (after costs), in trade order.
TradeStats stats(std::span<const double> r);
TradeStats stats(const std::vector<SimTrade>& trades);

// The record in key order: "trades" a whole number, the others floats.
common::Json stats_record(const TradeStats& s);
// The figures `fitness` reads ("trades", "t", "win", "pf", "dd") from such a record;
// ValueError naming a missing or unreadable key.
TradeStats stats_from_record(const common::Json& s);

// The learn-part score: the t statistic shrunk by every shortfall against `rules` ("win",
// "pf", "maxDD") and by the genome's number of filter genes; -5.0 + 0.1 per trade below 8
// trades. ValueError for a "maxDD" at or below 0 or a missing key.
double fitness(const TradeStats& s, const common::Json& g, const common::Json& rules, std::int64_t min_trades);

}  // namespace marnix
