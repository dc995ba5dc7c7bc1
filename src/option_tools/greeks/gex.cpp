// The gamma exposure page: exposure per strike, the chain's totals, walls and flip, and
// the day's whole-chain totals beside the spot.
#include "common/value/json.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_tools/greeks/greek_tools.hpp"

namespace tolvex {

namespace {

using quendal::Key;

// `filter` values that show the whole chain: missing or null, "all", 0 and "0".
bool whole_chain(const Json& filter) {
  if (filter.is_null()) return true;
  if (filter.is_string()) return filter == "all" || filter == "0";
  // false counts as no filter; true goes on to be read as a knob.
  if (filter.is_boolean()) return !filter.get<bool>();
  // A number that cannot be read becomes 1.0, so it does not pass for zero.
  return filter.is_number() && common::number_of(filter).value_or(1.0) == 0.0;
}

// `positions` index the full chain's columns. A column too short for a position yields null,
// keeping the list aligned with the strikes.
Json picked(const std::vector<double>& values, const std::vector<std::size_t>& positions, int digits) {
  Json out = Json::array();
  for (std::size_t i : positions) out.push_back(i < values.size() ? _r(values[i], digits) : Json(nullptr));
  return out;
}

}  // namespace

dunmere::GexResult _gex_of(const ChainSnapshot& s) {
  const quendal::Greeks& g = greeks(s);
  return dunmere::gex(s.strikes, s.ce.oi, s.pe.oi, g.ce.gamma, g.pe.gamma, static_cast<double>(s.lot), s.spot);
}

ToolReply tool_gex(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  // Computed on the full chain; the band only picks what is listed, so the totals, walls and flip
  // do not move with `filter`.
  const dunmere::GexResult now = _gex_of(*snap);
  const Json& filter = common::get(params, "filter");
  std::optional<std::int64_t> each_side;
  // Left empty, `each_side` means the whole chain. Otherwise it counts strikes on each side of the
  // at-the-money one: 2 lists five, 0.5 is raised to 1, and unreadable text gives 10.
  if (!whole_chain(filter)) each_side = common::py_int(_param(params, "filter", 10, 1, 100)).value_or(10);
  const std::vector<std::size_t> positions = band(*snap, each_side);
  const Series points = resample(series, static_cast<double>(_whole_param(params, "interval", 5)));
  Json ts = Json::array(), net = Json::array(), abs = Json::array(), spot = Json::array();
  for (const SnapshotPtr& p : points) {
    // Exposure is worked out afresh for each resampled point, so a smaller interval costs more
    // work.
    const dunmere::GexResult g = _gex_of(*p);
    ts.push_back(quendal::value_json(*p, Key::ts));
    net.push_back(_r(g.net_total, 2));
    abs.push_back(_r(g.abs_total, 2));
    spot.push_back(quendal::value_json(*p, Key::spot));
  }
  Json strikes = Json::array();
  for (std::size_t i : positions) strikes.push_back(strike_json(*snap, snap->strikes[i]));
  Json reply = Json::object();
  reply["strikes"] = std::move(strikes);
  reply["net"] = picked(now.net, positions, 3);
  reply["abs"] = picked(now.abs, positions, 3);
  reply["ce"] = picked(now.ce, positions, 3);
  reply["pe"] = picked(now.pe, positions, 3);
  reply["kpi"] = {{"net", _r(now.net_total, 2)}, {"abs", _r(now.abs_total, 2)},
                  {"callWall", common::or_null(now.call_wall)}, {"putWall", common::or_null(now.put_wall)},
                  {"flip", _r(now.flip, 1)}};
  reply["series"] = {{"ts", std::move(ts)}, {"net", std::move(net)}, {"abs", std::move(abs)}, {"spot", std::move(spot)}};
  reply["unit"] = dunmere::GEX_UNIT;
  // The reply carries the series as loaded, not the resampled points.
  return ToolReply{std::move(reply), snap, std::move(series)};
}

}  // namespace tolvex
