// The multi-strike OI page: chosen contracts' OI and change against the previous close
// through the day, one line per strike and side.
#include "common/errors.hpp"
#include "option_tools/chain/chain_tools.hpp"

namespace tolvex {

namespace {

using namespace chain_detail;

// The most strikes that get lines.
constexpr std::size_t kMaxStrikes = 12;
// Strikes each side of ATM drawn when the request chooses none.
constexpr std::int64_t kDefaultEachSide = 2;

struct Chosen {
  double value;
  Json shown;  // a requested strike as a float, a default one as the snapshot writes it
};

std::vector<Chosen> chosen_strikes(const Json& params, const ChainSnapshot& snap) {
  const Json& list = common::get(params, "strikes");
  if (!common::is_empty(list) && !list.is_array()) throw common::ValueError("The strikes must be a list of strike prices.");
  std::vector<Chosen> out;
  for (const Json& item : common::is_empty(list) ? Json::array() : list) {
    const std::optional<double> k = _f(item);
    if (k && *k != 0.0) out.push_back({*k, *k});
  }
  if (out.empty()) {
    for (std::size_t i : band(snap, kDefaultEachSide)) out.push_back({snap.strikes.at(i), strike_json(snap, i)});
  }
  if (out.size() > kMaxStrikes) out.resize(kMaxStrikes);
  return out;
}

// One contract's line over the points, each point's strike found by value.
Json line(const Chosen& k, std::string_view side, const Series& points, const std::vector<StrikeIndex>& indices) {
  Json oi = Json::array(), chg = Json::array();
  for (std::size_t p = 0; p < points.size(); ++p) {
    const quendal::Side& s = side == "ce" ? points[p]->ce : points[p]->pe;
    const Json now = cell_at(indices[p], k.value, s, Col::oi);
    const Json prev = cell_at(indices[p], k.value, s, Col::prevOi);
    chg.push_back(minus(now, prev));
    oi.push_back(now);
  }
  return Json{{"strike", k.shown}, {"side", side}, {"oi", std::move(oi)}, {"chg", std::move(chg)}};
}

}  // namespace

ToolReply tool_multioi(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const std::vector<Chosen> strikes = chosen_strikes(params, *snap);
  const Json& only = common::get(params, "side");
  const Series points = resample(series, static_cast<double>(_whole_param(params, "interval", 1)));
  std::vector<StrikeIndex> indices;
  indices.reserve(points.size());
  for (const SnapshotPtr& s : points) indices.emplace_back(*s);

  Json lines = Json::array();
  for (const Chosen& k : strikes) {
    for (const char* side : {"ce", "pe"}) {
      if ((only == "ce" || only == "pe") && only != side) continue;
      lines.push_back(line(k, side, points, indices));
    }
  }
  Json ts = Json::array(), spot = Json::array();
  for (const SnapshotPtr& s : points) {
    ts.push_back(quendal::value_json(*s, quendal::Key::ts));
    spot.push_back(quendal::value_json(*s, quendal::Key::spot));
  }
  Json reply = chain_detail::reserved_object(6);
  reply["ts"] = std::move(ts);
  reply["lines"] = std::move(lines);
  reply["strikes"] = quendal::value_json(*snap, quendal::Key::strikes);
  reply["spot"] = std::move(spot);
  return ToolReply{std::move(reply), std::move(snap), std::move(series)};
}

}  // namespace tolvex
