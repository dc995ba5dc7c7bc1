// The skew page: IVs and deltas by strike around the money, and the 25-delta skew now
// and through the day.
#include "common/numbers/tolerant.hpp"
#include "option_tools/greeks/greek_tools.hpp"

namespace tolvex {

namespace {

using quendal::Key;

// A position past the column's end reads as null, so short or empty columns give null cells
// instead of an error.
double entry(const quendal::Column& c, std::size_t i) { return i < c.size() ? c[i] : quendal::NULL_VALUE; }

// An IV in percent, 2 decimals; null for a missing or zero IV.
Json iv_percent(double iv) {
  if (quendal::is_null(iv) || iv == 0.0) return nullptr;
  return _r(iv * 100.0, 2);
}

// Builds one strike's row. The otm cell takes the put's IV below the forward and the call's from
// it upwards: with a forward of 24010, strike 24000 shows the put and 24050 the call.
Json skew_row(const ChainSnapshot& s, const quendal::Greeks& g, std::size_t i, double F) {
  const double k = s.strikes[i];
  const double c = entry(s.ce.iv, i), p = entry(s.pe.iv, i);
  Json row = Json::object();
  row["strike"] = strike_json(s, k);
  row["ce"] = iv_percent(c);
  row["pe"] = iv_percent(p);
  row["otm"] = iv_percent(k < F ? p : c);
  row["ceDelta"] = _r(entry(g.ce.delta, i), 3);
  row["peDelta"] = _r(entry(g.pe.delta, i), 3);
  return row;
}

}  // namespace

// Pairs the computed deltas with the stored IV columns; the result is optional, so callers must
// allow for a minute without a skew.
std::optional<double> skew_of(const ChainSnapshot& s) {
  const quendal::Greeks& g = greeks(s);
  return dunmere::skew_25d(g.ce.delta, s.ce.iv, g.pe.delta, s.pe.iv);
}

// The rows and the headline skew describe the loaded snapshot, while the line through the day
// repeats skew_of on each resampled one.
ToolReply tool_skew(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const quendal::Greeks& g = greeks(*snap);
  const double F = forward(*snap);
  // Falls back to 15 when the parameter has no integer form.
  const std::int64_t n = common::py_int(_param(params, "strikes", 15, 3, 100)).value_or(15);
  Json rows = Json::array();
  for (std::size_t i : band(*snap, n)) rows.push_back(skew_row(*snap, g, i, F));
  Json skew = _r(skew_of(*snap), 2);
  Json fwd = _r(forward_json(*snap), 2);
  // Resampling thins only the plotted line; the full series is handed back with the reply.
  const Series points = resample(series, static_cast<double>(_whole_param(params, "interval", 5)));
  Json ts = Json::array(), skews = Json::array();
  for (const SnapshotPtr& p : points) {
    ts.push_back(quendal::value_json(*p, Key::ts));
    skews.push_back(_r(skew_of(*p), 2));
  }
  Json reply = Json::object();
  reply["rows"] = std::move(rows);
  reply["skew"] = std::move(skew);
  reply["fwd"] = std::move(fwd);
  reply["series"] = {{"ts", std::move(ts)}, {"skew", std::move(skews)}};
  return ToolReply{std::move(reply), snap, std::move(series)};
}

}  // namespace tolvex
