// The Option Score page: the ATM band's rows ranked by score, with each row's score and
// premium change since a base minute `window` minutes back.
#include <algorithm>
#include <map>

#include "option_tools/chain/chain_tools.hpp"
#include "option_tools/engines/engine_tools.hpp"

namespace tolvex {

namespace {

// A base is accepted at most this many minutes beyond the window: across a recording gap
// the page shows no changes rather than changes over a much longer span.
constexpr std::int64_t kGapMinutes = 20;

// The newest snapshot at least `window` minutes older than `ts`, walking back from the
// newest; none when there is none or it lies beyond the gap rule.
SnapshotPtr base_minute(const Series& series, double ts, std::int64_t window) {
  const double target = ts - 60.0 * static_cast<double>(window);
  for (auto it = series.rbegin(); it != series.rend(); ++it) {
    if ((*it)->ts > target) continue;
    if ((*it)->ts < ts - 60.0 * static_cast<double>(window + kGapMinutes)) return nullptr;
    return *it;
  }
  return nullptr;
}

using RowKey = std::pair<double, std::string>;

RowKey key_of(const Json& row) {
  return {common::number_of(row["strike"]).value_or(0.0), row["side"].get<std::string>()};
}

// Adds `chg` and `ltpPct` against the base minute's row of the same contract.
void add_changes(Json& items, const std::map<RowKey, const Json*>& base_rows) {
  for (Json& row : items) {
    const auto it = base_rows.find(key_of(row));
    Json chg = nullptr, ltp_pct = nullptr;
    if (it != base_rows.end()) {
      const Json& was = *it->second;
      chg = _r(row["score"].get<double>() - was["score"].get<double>(), 1);
      const double then = was["ltp"].get<double>();
      if (chain_detail::usable(then)) ltp_pct = _r((row["ltp"].get<double>() / then - 1.0) * 100.0);
    }
    row["chg"] = std::move(chg);
    row["ltpPct"] = std::move(ltp_pct);
  }
}

// The first three rows of each side, highest score first.
Json top_rows(const Json& rows) {
  Json out = chain_detail::reserved_object(2);
  for (const char* side : {"CE", "PE"}) {
    Json picks = Json::array();
    for (const Json& row : rows) {
      if (picks.size() == 3) break;
      if (row["side"] == side) picks.push_back(row);
    }
    out[side] = std::move(picks);
  }
  return out;
}

}  // namespace

ToolReply tool_score(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const std::vector<double> strikes = chain_detail::band_strikes(*snap, whole_knob(params, "strikes", 8, 2, 30));
  ScoreRows now = _score_rows(*snap, strikes);
  const std::int64_t window = whole_knob(params, "window", 15, 5, 120);
  const SnapshotPtr base = base_minute(series, snap->ts, window);

  std::map<RowKey, const Json*> base_rows;
  ScoreRows then;
  if (base) {
    then = _score_rows(*base, strikes);
    for (const Json& row : then.items) base_rows.emplace(key_of(row), &row);
  }
  add_changes(now.items, base_rows);
  std::stable_sort(now.items.begin(), now.items.end(), [](const Json& a, const Json& b) {
    return -a["score"].get<double>() < -b["score"].get<double>();
  });

  Json top = top_rows(now.items);
  Json reply = chain_detail::reserved_object(13);
  reply["rows"] = std::move(now.items);
  reply["top"] = std::move(top);
  reply["movePct"] = _r(now.move, 2);
  reply["trend"] = _r(now.trend, 3);
  reply["atmIv"] = chain_detail::atm_iv_percent(now.atm_iv);
  reply["weights"] = dunmere::score_weights_json();
  reply["em"] = _r(now.em, 2);
  reply["emPct"] = em_percent(now);
  reply["under"] = _r(now.under_json, 2);
  reply["window"] = window;
  reply["base"] = base ? quendal::value_json(*base, quendal::Key::ts) : Json(nullptr);
  return ToolReply{std::move(reply), std::move(snap), Series{}};
}

}  // namespace tolvex
