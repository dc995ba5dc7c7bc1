// The best contracts by the Option Score: the pick the chain page and the chart share, and
// the chart's own tool, which scores the minute shown alone and loads no series.
#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "option_tools/chain/chain_tools.hpp"
#include "option_tools/engines/engine_tools.hpp"

namespace tolvex {

namespace {

constexpr const char* kPickKeys[] = {"strike", "side", "score", "ltp", "breakeven", "needPct", "delta", "reach"};

// The sort key: the negated score; a row that cannot be ranked (NaN included) raises.
double rank_key(const Json& item) {
  const std::optional<double> score = common::number_of(common::get(item, "score"));
  if (!item.is_object() || !item.contains("side") || !score || std::isnan(*score)) {
    throw common::ValueError("An Option Score row needs a side and a numeric score.");
  }
  return -*score;
}

Json pick(const Json& row) {
  Json out = Json::object();
  for (const char* key : kPickKeys) out[key] = common::get(row, key);
  return out;
}

}  // namespace

Json _best(const Json& items, std::int64_t n) {
  std::vector<std::pair<double, const Json*>> ranked;
  for (const Json& item : items) ranked.emplace_back(rank_key(item), &item);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = chain_detail::reserved_object(2);
  for (const char* side : {"CE", "PE"}) {
    Json picks = Json::array();
    for (const auto& [key, item] : ranked) {
      if (static_cast<std::int64_t>(picks.size()) >= n) break;
      if (common::get(*item, "side") == side) picks.push_back(pick(*item));
    }
    out[side] = std::move(picks);
  }
  return out;
}

ToolReply tool_best(ToolContext& ctx, const Json& params) {
  SnapshotPtr snap = load(ctx, false).first;
  const std::vector<double> strikes = chain_detail::band_strikes(*snap, whole_knob(params, "strikes", 8, 2, 30));
  const ScoreRows now = _score_rows(*snap, strikes);
  Json reply = chain_detail::reserved_object(7);
  reply["best"] = _best(now.items);
  reply["under"] = _r(now.under_json, 2);
  reply["em"] = _r(now.em, 2);
  reply["emPct"] = em_percent(now);
  reply["atmIv"] = chain_detail::atm_iv_percent(now.atm_iv);
  return ToolReply{std::move(reply), std::move(snap), std::nullopt};
}

}  // namespace tolvex
