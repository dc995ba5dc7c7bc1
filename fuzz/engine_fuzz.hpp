// One chart engine's analyse(candles, settings) on generated input: a sentence (ValueError)
// is a fine answer; any other exception, a crash or undefined behaviour is a finding.
#pragma once

#include <cstdint>

#include "fuzz_input.hpp"

namespace fuzz_input {

// The settings keys the chart engines read, so generated records reach their branches.
inline constexpr const char* kEngineKeys[] = {
    "blocks", "bodyBlocks", "bodyOnly", "breakAtr", "breakers", "breakout", "days", "gaps", "hidden",
    "invalidation", "keepBroken", "keepMitigated", "left", "length", "lookback", "maxBars",
    "maxDistanceAtr", "maxOverlap", "maxTouches", "minBars", "minChance", "minDisplacement",
    "minGapAtr", "minRsiDiff", "minScore", "perSide", "pivotLeft", "pivotRight", "rangeMinutes",
    "reactAtr", "reactBars", "regular", "right", "sessionStart", "showSwept", "showWeak",
    "signalLength", "sweptBars", "swing", "t1", "t2", "t3", "tolerance", "trendLength", "tzMinutes",
    "volume", "zones"};

using Analyse = Json (*)(const Json& candles, const Json& cfg);

inline int run_engine(const std::uint8_t* data, std::size_t size, Analyse analyse) {
  Json candle_list;
  Json cfg;
  if (std::optional<Json> given = as_json(data, size)) {
    candle_list = given->is_array() && !given->empty() ? (*given)[0] : *given;
    if (given->is_array() && given->size() > 1) cfg = (*given)[1];
  } else {
    FuzzedDataProvider in(data, size);
    cfg = settings(in, kEngineKeys);
    candle_list = candles(in);
  }
  try {
    common::WriteOptions o = common::default_text();
    o.non_finite = common::NonFinite::kNull;
    (void)common::dump(analyse(candle_list, cfg), o);
  } catch (const common::ValueError&) {
  }
  return 0;
}

}  // namespace fuzz_input
