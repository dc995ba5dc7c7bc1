// Bursts: flags of one contract and side estimate joined while each follows the row's last
// flag within BURST_GAP seconds.
#include <cmath>
#include <map>
#include <tuple>

#include "option_engines/vimmer/detail.hpp"
#include "option_engines/vimmer/vimmer.hpp"

namespace vimmer {

namespace {

void join(BurstRow& r, const FlagRecord& f, double block) {
  r.end = f.ts;
  r.minutes += 1;
  r.flag.lots = detail::add_whole(r.flag.lots, f.lots, "traded volume");
  r.flag.premium = detail::add_whole(r.flag.premium, f.premium, "premium");
  if (f.z > r.flag.z) r.flag.z = f.z;
  if (f.strength > r.flag.strength) r.flag.strength = f.strength;
  r.flag.sweep = r.flag.sweep || f.sweep;
  r.flag.block = static_cast<double>(r.flag.premium) >= block;
}

}  // namespace

std::vector<BurstRow> bursts(const std::vector<FlagRecord>& flags, double block) {
  std::vector<BurstRow> rows;
  // The rows of each (side, strike, trade), oldest first, so the backward search stays short.
  std::map<std::tuple<std::string, double, Trade>, std::vector<std::size_t>> by_key;
  for (const FlagRecord& f : flags) {
    const bool comparable = !std::isnan(f.strike_value);  // a NaN strike equals nothing
    const auto key = std::make_tuple(f.side, f.strike_value == 0.0 ? 0.0 : f.strike_value, f.trade);
    BurstRow* target = nullptr;
    if (comparable) {
      const auto& mine = by_key[key];
      for (auto it = mine.rbegin(); it != mine.rend() && !target; ++it)
        if (detail::sub_whole(f.ts, rows[*it].end, "time gap") <= BURST_GAP) target = &rows[*it];
    }
    if (target) {
      join(*target, f, block);
      continue;
    }
    rows.push_back(BurstRow{f, f.ts, f.ts, 1});
    if (comparable) by_key[key].push_back(rows.size() - 1);
  }
  return rows;
}

}  // namespace vimmer
