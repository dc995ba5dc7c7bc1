// The multi-straddle chart: up to ten straddle lines through the day, their combined line
// (the rounded sum of the unrounded straddles) and that line as candles.
#include "option_tools/premium/premium_tools.hpp"

namespace tolvex {

namespace {

// The requested strikes that read as numbers other than 0, in the order given; a value
// that is not a list holds none.
std::vector<Num> requested(const Json& params) {
  std::vector<Num> out;
  const Json& list = common::get(params, "strikes");
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    const std::optional<double> k = _f(item);
    if (k && *k != 0.0) out.push_back(Num{*k, false});
  }
  return out;
}

// The requested strikes, else the ATM band of two on each side; at most ten.
std::vector<Num> drawn_strikes(const Json& params, const ChainSnapshot& snap) {
  std::vector<Num> ks = requested(params);
  if (ks.empty()) {
    for (std::size_t i : band(snap, 2)) ks.push_back(stored_strike(snap, i));
  }
  if (ks.size() > MULTISTRADDLE_MAX) ks.resize(MULTISTRADDLE_MAX);
  return ks;
}

// One strike's straddle at every point, whole when both legs are.
std::vector<Cell> straddles(const Series& points, double strike) {
  std::vector<Cell> out;
  out.reserve(points.size());
  for (const SnapshotPtr& s : points) {
    const Cell ce = stored_at(*s, strike, "ce");
    const Cell pe = stored_at(*s, strike, "pe");
    out.push_back(straddle_cell(ce, pe));
  }
  return out;
}

std::vector<Cell> rounded(const std::vector<Cell>& line) {
  std::vector<Cell> out;
  out.reserve(line.size());
  for (const Cell& c : line) out.push_back(round_cell(c));
  return out;
}

}  // namespace

ToolReply tool_multistraddle(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const std::vector<Num> ks = drawn_strikes(params, *snap);
  const Series points = resample(series, static_cast<double>(_whole_param(params, "interval", 1)));
  std::vector<double> sum(points.size(), 0.0);
  std::vector<bool> complete(points.size(), true);
  Json lines = Json::array();
  for (const Num& k : ks) {
    const std::vector<Cell> line = straddles(points, k.v);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (!line[i]) {
        complete[i] = false;
      } else {
        sum[i] += line[i]->v;
      }
    }
    lines.push_back(Json{{"strike", to_json(k)}, {"values", to_json(rounded(line))}});
  }
  std::vector<Cell> combined;
  std::vector<double> ts;
  Json ts_json = Json::array();
  for (std::size_t i = 0; i < points.size(); ++i) {
    combined.push_back(complete[i] ? round_cell(Num{sum[i], false}) : std::nullopt);
    ts.push_back(points[i]->ts);
    ts_json.push_back(quendal::value_json(*points[i], quendal::Key::ts));
  }
  const std::int64_t width = candle_width(params, "candle", 5);
  ToolReply r;
  r.reply = Json{{"ts", std::move(ts_json)},
                 {"lines", std::move(lines)},
                 {"combined", to_json(combined)},
                 {"candles", _candles(ts, combined, width)},
                 {"strikes", quendal::value_json(*snap, quendal::Key::strikes)}};
  r.snap = snap;
  r.series = std::move(series);
  return r;
}

}  // namespace tolvex
