// The next trade of a strategy, read from the last closed bar: its side, entry, stop and
// two targets in price points, what one lot risks, and the pay-off of its record.
#pragma once

#include "common/value/json.hpp"
#include "evolution/data/data.hpp"
#include "evolution/judge/stats.hpp"

namespace marnix {

// {"side", "entry", "stop", "t1", "t2", "riskPts", "t2Pts", "rr", "trail", "riskPerLot", "lot",
// "payoff", "breakevenWin", "win", "signalNow", "asOf"}. Reads g's "side", "target" and
// "trail" (and what `signals` reads, without the session entry rules) and cfg's "lot" and
// "pointValue"; a lot below 1 is taken as 1. `sa` holds the statistics of the strategy's
// trades. ValueError for a data set without bars or a missing or unreadable key.
common::Json trade_plan(const Data& d, const common::Json& g, double box, const common::Json& cfg,
                        const TradeStats& sa);

// The figures the plan reads ("avgWin", "avgLoss", "win") of a statistics record;
// ValueError naming a missing or unreadable key.
TradeStats plan_stats_from_record(const common::Json& s);

}  // namespace marnix
