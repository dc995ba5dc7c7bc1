// The straddle chart: one straddle premium through the day, at each minute's ATM strike or
// at one fixed strike, with its expected move, candles, change and the band around spot.
#include "option_tools/premium/premium_tools.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace tolvex {

namespace {

// The seven per-minute lists, oldest first.
struct StraddleSeries {
  std::vector<double> ts;
  std::vector<Cell> straddle;
  Json ts_json = Json::array(), strike = Json::array(), ce = Json::array(), pe = Json::array(),
       em = Json::array(), spot = Json::array();
};

// The fixed strike, read only when the mode is exactly "fixed".
std::optional<double> fixed_strike(const Json& params) {
  if (common::get(params, "mode") != "fixed") return std::nullopt;
  return _f(common::get(params, "strike"));
}

std::optional<double> move_of(const Cell& straddle) {
  return dunmere::expected_move(value_of(straddle));
}

StraddleSeries walk(const Series& series, std::optional<double> fixed) {
  StraddleSeries out;
  out.ts.reserve(series.size());
  out.straddle.reserve(series.size());
  for (const SnapshotPtr& s : series) {
    const Num strike = fixed && *fixed != 0.0 ? Num{*fixed, false} : atm_strike(*s);
    const Cell ce = stored_at(*s, strike.v, "ce");
    const Cell pe = stored_at(*s, strike.v, "pe");
    const Cell v = straddle_cell(ce, pe);
    out.ts.push_back(s->ts);
    out.ts_json.push_back(quendal::value_json(*s, quendal::Key::ts));
    out.strike.push_back(to_json(strike));
    out.ce.push_back(to_json(ce));
    out.pe.push_back(to_json(pe));
    out.straddle.push_back(round_cell(v));
    out.em.push_back(_r(move_of(v)));
    out.spot.push_back(quendal::value_json(*s, quendal::Key::spot));
  }
  return out;
}

bool is_set(const Cell& c) { return c && c->v != 0.0; }

// now, open, chgPct, em, emPct and range, from the rounded line and the chosen spot.
void add_summary(Json& reply, const std::vector<Cell>& line, double spot) {
  const Cell now = line.empty() ? std::nullopt : line.back();
  Cell open;
  for (const Cell& c : line) {
    if (is_set(c)) {
      open = c;
      break;
    }
  }
  reply["now"] = to_json(now);
  reply["open"] = to_json(open);
  reply["chgPct"] = is_set(open) && is_set(now) ? _r((now->v / open->v - 1.0) * 100.0) : Json(nullptr);
  const std::optional<double> move = move_of(now);
  reply["em"] = _r(move);
  if (is_set(now) && move) {
    reply["emPct"] = _r(*move / spot * 100.0);
    reply["range"] = Json::array({_r(spot - *move), _r(spot + *move)});
  } else {
    reply["emPct"] = nullptr;
    reply["range"] = nullptr;
  }
}

}  // namespace

ToolReply tool_straddle(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const std::optional<double> fixed = fixed_strike(params);
  StraddleSeries lines = walk(series, fixed);
  const std::int64_t width = candle_width(params, "interval", 5);
  ToolReply r;
  Json& reply = r.reply;
  reply["series"] = Json{{"ts", std::move(lines.ts_json)},   {"strike", std::move(lines.strike)},
                         {"ce", std::move(lines.ce)},        {"pe", std::move(lines.pe)},
                         {"straddle", to_json(lines.straddle)}, {"em", std::move(lines.em)},
                         {"spot", std::move(lines.spot)}};
  reply["candles"] = _candles(lines.ts, lines.straddle, width);
  add_summary(reply, lines.straddle, snap->spot);
  reply["strikes"] = quendal::value_json(*snap, quendal::Key::strikes);
  reply["factor"] = dunmere::EM_FACTOR;
  r.snap = snap;
  r.series = std::move(series);
  return r;
}

}  // namespace tolvex
