// The contract history chart: one contract's premium, OI and IV at every snapshot of the
// day up to the chosen minute, and its premium as candles.
#include "common/text/text.hpp"
#include "option_tools/premium/premium_tools.hpp"

namespace tolvex {

namespace {

// "PE" only for a value whose upper-cased text form is exactly PE; a blank value and
// anything else is the call.
std::string_view side_param(const Json& params) {
  const Json& v = common::get(params, "side");
  if (common::is_empty(v)) return "CE";
  const std::string text = v.is_string() ? v.get<std::string>() : common::py_str(v);
  return common::ascii_upper(text) == "PE" ? "PE" : "CE";
}

// IV in percent, rounded; a whole IV stays whole.
Cell percent(const Cell& iv) {
  if (!iv) return std::nullopt;
  return round_cell(Num{iv->v * 100.0, iv->whole});
}

}  // namespace

ToolReply tool_histchart(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const std::optional<double> read = _f(common::get(params, "strike"));
  const Num strike = read && *read != 0.0 ? Num{*read, false} : atm_strike(*snap);
  const std::string_view side = side_param(params);
  const std::string_view column_side = side == "PE" ? "pe" : "ce";
  std::vector<double> ts;
  std::vector<Cell> ltp, oi, iv;
  Json ts_json = Json::array();
  for (const SnapshotPtr& s : series) {
    ts.push_back(s->ts);
    ts_json.push_back(quendal::value_json(*s, quendal::Key::ts));
    ltp.push_back(stored_at(*s, strike.v, column_side));
    iv.push_back(percent(stored_at(*s, strike.v, column_side, "iv")));
    oi.push_back(stored_at(*s, strike.v, column_side, "oi"));
  }
  const std::int64_t width = candle_width(params, "interval", 5);
  ToolReply r;
  r.reply = Json{{"strike", to_json(strike)},
                 {"side", std::string(side)},
                 {"ts", std::move(ts_json)},
                 {"ltp", to_json(ltp)},
                 {"oi", to_json(oi)},
                 {"iv", to_json(iv)},
                 {"candles", _candles(ts, ltp, width)},
                 {"strikes", quendal::value_json(*snap, quendal::Key::strikes)}};
  r.snap = snap;
  r.series = std::move(series);
  return r;
}

}  // namespace tolvex
