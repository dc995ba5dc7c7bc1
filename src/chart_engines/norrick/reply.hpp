// The reply of the engine: the blocks and gaps shown, the premium / discount zone, the
// status and statistics records, in their documented key orders.
#pragma once

#include <cstdint>
#include <vector>

#include "chart_engines/norrick/bars.hpp"
#include "chart_engines/norrick/gaps.hpp"
#include "chart_engines/norrick/structure.hpp"
#include "common/value/json.hpp"

namespace norrick::detail {

// The last `keep` records of `items` on the `bull` side, in their order in `items`.
template <class T>
std::vector<const T*> newest(const std::vector<const T*>& items, bool bull, std::int64_t keep) {
  std::vector<const T*> out;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (static_cast<std::int64_t>(out.size()) >= keep) break;
    if ((*it)->bull == bull) out.push_back(*it);
  }
  return {out.rbegin(), out.rend()};
}

// The zone record for the newest swing high and low and the last close; null when either
// swing is missing or the high is not above the low.
common::Json zone_record(const std::vector<SwingPoint>& swings, double price);

common::Json reply(const Bars& bars, const Settings& s, const Structure& st,
                   const std::vector<FairValueGap>& gaps);

}  // namespace norrick::detail
