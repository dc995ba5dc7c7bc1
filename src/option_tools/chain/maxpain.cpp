// The max-pain page: the whole chain's pain curve shown over the ATM band, the max-pain
// strike and its distance from spot, and max pain and spot through the day.
#include "option_tools/chain/chain_tools.hpp"
#include "option_tools/engines/engine_tools.hpp"

namespace tolvex {

namespace {

using namespace chain_detail;

std::vector<double> zero_filled(const quendal::Column& oi, std::size_t n) {
  std::vector<double> out(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) out[i] = usable(oi[i]) ? oi[i] : 0.0;
  return out;
}

// The stored max pain of the minute, else the one of the zero-filled columns (as the
// chain writes that strike); null when neither gives one.
Json max_pain_of(const ChainSnapshot& snap, const std::vector<double>& ce, const std::vector<double>& pe) {
  const std::optional<double> stored = agg_number(snap, AggKey::maxPain);
  if (usable(stored)) return *stored;
  const std::optional<double> k = dunmere::max_pain(snap.strikes, ce, pe);
  if (!k) return nullptr;
  if (const std::optional<std::size_t> i = StrikeIndex(snap).find(*k)) return strike_json(snap, *i);
  return *k;
}

Json day_lines(const Series& points) {
  Json ts = Json::array(), pain = Json::array(), spot = Json::array();
  for (const SnapshotPtr& s : points) {
    ts.push_back(quendal::value_json(*s, quendal::Key::ts));
    pain.push_back(agg_value(*s, AggKey::maxPain));
    spot.push_back(quendal::value_json(*s, quendal::Key::spot));
  }
  return Json{{"ts", std::move(ts)}, {"maxPain", std::move(pain)}, {"spot", std::move(spot)}};
}

}  // namespace

ToolReply tool_maxpain(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  require_columns(*snap);
  const std::size_t n = snap->strikes.size();
  const std::vector<double> ce = zero_filled(snap->ce.oi, n), pe = zero_filled(snap->pe.oi, n);
  const std::vector<double> pain = dunmere::pain_curve(snap->strikes, ce, pe);
  const Json max_pain = max_pain_of(*snap, ce, pe);
  const std::vector<std::size_t> idx = band(*snap, whole_knob(params, "strikes", 15, 3, 100));
  const Series points = resample(series, static_cast<double>(_whole_param(params, "interval", 5)));

  Json gap = nullptr, gap_pct = nullptr;
  if (max_pain.is_number() && max_pain.get<double>() != 0.0) {
    gap = _r(minus(max_pain, quendal::value_json(*snap, quendal::Key::spot)), 2);
    // A spot of 0 has no percentage distance.
    if (snap->spot != 0.0) gap_pct = _r((max_pain.get<double>() / snap->spot - 1.0) * 100.0, 2);
  }
  Json curve = Json::array();
  for (std::size_t i : idx) {
    curve.push_back(Json{{"strike", strike_json(*snap, i)},
                         {"pain", pain.at(i)},
                         {"ceOi", usable(ce[i]) ? cell(snap->ce, Col::oi, i) : Json(0.0)},
                         {"peOi", usable(pe[i]) ? cell(snap->pe, Col::oi, i) : Json(0.0)}});
  }
  Json reply = chain_detail::reserved_object(7);
  reply["maxPain"] = max_pain;
  reply["gap"] = std::move(gap);
  reply["gapPct"] = std::move(gap_pct);
  reply["curve"] = std::move(curve);
  reply["series"] = day_lines(points);
  return ToolReply{std::move(reply), std::move(snap), std::move(series)};
}

}  // namespace tolvex
