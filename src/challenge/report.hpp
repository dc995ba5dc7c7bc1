// The coaching lines of a replayed ledger: days near the daily loss limit, losses late in
// the day, oversized risk, trades without a stop and long losing runs. Checks no rule.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "challenge/plans.hpp"
#include "challenge/replay.hpp"

namespace kestrov {

// At most seven lines, in section order. ValueError when a mark with a "dayFloor" has no
// numeric "equity" or "t", or a trade's open time is no number.
std::vector<std::string> _report(std::span<const ClosedTrade> trades, std::span<const Held> marks,
                                 const ChallengePlan& plan, double size, bool inr);

}  // namespace kestrov
