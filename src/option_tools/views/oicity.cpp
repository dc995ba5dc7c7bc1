// The OI city: call and put OI towers by strike and expiry, with each expiry's walls over
// its whole chain, its ATM strike, days to expiry, PCR and OI totals.
#include "option_data/quendal.hpp"
#include "option_tools/views/view_tools.hpp"

namespace tolvex {

namespace {

using namespace views_detail;

Json change(const Json& now, const Json& prev) {
  if (now.is_null() || prev.is_null()) return nullptr;
  if (now.is_number_integer() && prev.is_number_integer()) return now.get<std::int64_t>() - prev.get<std::int64_t>();
  return now.get<double>() - prev.get<double>();
}

Json cell(const ChainSnapshot& c, std::size_t i) {
  Json out = Json::object();
  out["ce"] = stored_entry(c, dunmere::OptionType::kCall, Field::oi, i);
  out["pe"] = stored_entry(c, dunmere::OptionType::kPut, Field::oi, i);
  out["ceChg"] = change(out["ce"], stored_entry(c, dunmere::OptionType::kCall, Field::prevOi, i));
  out["peChg"] = change(out["pe"], stored_entry(c, dunmere::OptionType::kPut, Field::prevOi, i));
  out["ceLtp"] = stored_entry(c, dunmere::OptionType::kCall, Field::ltp, i);
  out["peLtp"] = stored_entry(c, dunmere::OptionType::kPut, Field::ltp, i);
  return out;
}

// The position of the largest OI (null counts 0, the first wins a tie); none without strikes.
std::optional<std::size_t> wall(const ChainSnapshot& c, const quendal::Side& side) {
  if (c.strikes.empty()) return std::nullopt;
  // Measured against the first strike's OI, not 0: a side of negative entries still has a largest one.
  const auto oi_at = [&](std::size_t i) { return i >= side.oi.size() || quendal::is_null(side.oi[i]) ? 0.0 : side.oi[i]; };
  std::size_t best = 0;
  double most = oi_at(0);
  for (std::size_t i = 1; i < c.strikes.size() && i < side.oi.size(); ++i) {
    const double v = oi_at(i);
    if (v > most) most = v, best = i;
  }
  return best;
}

// The chain's totals; a chain without them (or with an empty record) is totalled on a
// private copy, since the chains are the caches' shared records.
quendal::Agg totals(const ChainSnapshot& c) {
  if (c.agg && !c.agg->empty()) return *c.agg;
  ChainSnapshot copy = c;
  return quendal::aggregate(copy);
}

Json city_row(const ChainSnapshot& c, const std::vector<double>& axis) {
  const StrikeIndex index(c.strikes);
  Json cells = Json::array();
  for (double k : axis) {
    const std::optional<std::size_t> i = index.find(k);
    cells.push_back(i ? cell(c, *i) : Json(nullptr));
  }
  const std::optional<std::size_t> cw = wall(c, c.ce), pw = wall(c, c.pe);
  const quendal::Agg agg = totals(c);
  Json row = Json::object();
  row["expiry"] = c.expiry;
  row["dte"] = dte_of(c);
  row["atm"] = atm_strike(c);
  row["callWall"] = cw ? strike_json(c, c.strikes[*cw]) : Json(nullptr);
  row["callWallOi"] = cw ? stored_entry(c, dunmere::OptionType::kCall, Field::oi, *cw) : Json(nullptr);
  row["putWall"] = pw ? strike_json(c, c.strikes[*pw]) : Json(nullptr);
  row["putWallOi"] = pw ? stored_entry(c, dunmere::OptionType::kPut, Field::oi, *pw) : Json(nullptr);
  row["pcr"] = _r(agg.pcr, 2);
  row["ceTotal"] = common::or_null(quendal::total_value(agg.ceOi));
  row["peTotal"] = common::or_null(quendal::total_value(agg.peOi));
  row["cells"] = std::move(cells);
  return row;
}

}  // namespace

ToolReply tool_oicity(ToolContext& ctx, const Json& params) {
  const ExpiryBand b = _expiry_band(ctx, params, {3, 1, 6}, {10, 4, 25});
  Json rows = Json::array();
  for (const SnapshotPtr& c : b.chains) rows.push_back(city_row(*c, b.axis));
  Json reply = Json::object();
  reply["strikes"] = strikes_at(*b.shown, b.positions);
  reply["rows"] = std::move(rows);
  return ToolReply{std::move(reply), b.shown, std::nullopt};
}

}  // namespace tolvex
