// The trade engine: one genome's entry signals played out over a stretch of bars, one
// position at a time, with the half at 1R, target, trail, bar limit and forced exits.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/value/json.hpp"
#include "evolution/data/data.hpp"

namespace marnix {

// How a trade ended.
enum class Exit : std::uint8_t { kGap, kStop, kBreakeven, kTrail, kTarget, kSession, kTime, kEnd };
// "gap", "stop", "breakeven", "trail", "target", "session", "time", "end".
std::string_view exit_text(Exit why);

struct SimTrade {
  std::int64_t e;  // entry bar (the signal bar + 1)
  std::int64_t j;  // exit bar
  int go;          // +1 long, -1 short
  double r;        // result in R after costs
  double entry;    // the entry bar's open
  double risk;     // stop distance in price units: 1R
  Exit why;
};

struct SimResult {
  std::vector<SimTrade> trades;
  std::int64_t skips = 0;  // signals refused for costs above max_cost R
};

// Plays the signals of bars lo .. hi - 2 (lo at least WARMUP, hi at most n) with the exit
// genes of `g` ("target", "trail", "maxBars"); each side costs cost_pct per cent of the
// entry price. ValueError for a missing or unreadable exit gene or arrays of another length.
SimResult simulate(const Data& d, const common::Json& g, const Mask& L, const Mask& S, const std::vector<double>& dist,
                   std::int64_t lo, std::int64_t hi, double cost_pct, double max_cost = 0.2);

// {"trades": [[e, j, go, r, entry, risk, why], ...], "skips": n}.
common::Json sim_record(const SimResult& result);

}  // namespace marnix
