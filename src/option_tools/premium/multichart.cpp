// The multi-contract premium chart: the chosen contracts' premiums through the day, the
// calls', puts' and overall totals, the underlying's line and the strike table around ATM.
#include <algorithm>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "option_tools/premium/premium_tools.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace tolvex {

namespace {

struct Leg {
  Num strike;
  std::string side;  // "CE" or "PE"
};

// The items of `legs` as texts, walked the way a loop over the value walks it: a list by
// its items, a record by its keys, a text by its characters (no single character names a
// contract, so a text chooses nothing). A number other than 0, or true, cannot be walked.
std::vector<std::string> leg_texts(const Json& legs) {
  std::vector<std::string> out;
  if (common::is_empty(legs) || legs.is_string()) return out;
  if (legs.is_array()) {
    for (const Json& item : legs) out.push_back(item.is_string() ? item.get<std::string>() : common::py_str(item));
    return out;
  }
  if (legs.is_object()) {
    for (const auto& [key, value] : legs.items()) out.push_back(key);
    return out;
  }
  throw common::ValueError("The multichart legs must be a list of contracts such as 22400:CE.");
}

bool holds(const ChainSnapshot& snap, double strike) {
  return std::find(snap.strikes.begin(), snap.strikes.end(), strike) != snap.strikes.end();
}

// "strike:SIDE" read into a contract of the loaded chain; none for anything else.
std::optional<Leg> parse_leg(const std::string& text, const ChainSnapshot& snap) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::optional<double> strike = _f(Json(text.substr(0, colon)));
  const std::string side = common::ascii_upper(std::string_view(text).substr(colon + 1));
  if (!strike || !holds(snap, *strike) || (side != "CE" && side != "PE")) return std::nullopt;
  return Leg{Num{*strike, false}, side};
}

// The chosen contracts in request order, no pair twice; the ATM pair when none is chosen;
// then at most MULTICHART_MAX.
std::vector<Leg> chosen_legs(const Json& params, const ChainSnapshot& snap) {
  std::vector<Leg> legs;
  for (const std::string& text : leg_texts(common::get(params, "legs"))) {
    std::optional<Leg> leg = parse_leg(text, snap);
    if (!leg) continue;
    const bool seen = std::any_of(legs.begin(), legs.end(), [&](const Leg& l) {
      return l.strike.v == leg->strike.v && l.side == leg->side;
    });
    if (!seen) legs.push_back(std::move(*leg));
  }
  const Num atm = atm_strike(snap);
  if (legs.empty()) legs = {Leg{atm, "CE"}, Leg{atm, "PE"}};
  if (legs.size() > static_cast<std::size_t>(MULTICHART_MAX)) legs.resize(static_cast<std::size_t>(MULTICHART_MAX));
  return legs;
}

// One line record and its rounded values as the totals take them.
struct Line {
  std::string side;
  std::vector<double> values;  // rounded, NaN for null
  Json record;
};

Line build_line(const Leg& leg, const Series& points) {
  const std::string_view column_side = leg.side == "PE" ? "pe" : "ce";
  std::vector<Cell> raw;
  raw.reserve(points.size());
  for (const SnapshotPtr& s : points) raw.push_back(stored_at(*s, leg.strike.v, column_side));
  Cell first, last;
  for (const Cell& c : raw) {
    if (!c) continue;
    if (!first) first = c;
    last = c;
  }
  Line line{leg.side, {}, Json::object()};
  std::vector<Cell> values;
  values.reserve(raw.size());
  for (const Cell& c : raw) {
    values.push_back(round_cell(c));
    line.values.push_back(or_nan(values.back()));
  }
  const Json pct = first && first->v != 0.0 ? _r((last->v / first->v - 1.0) * 100.0) : Json(nullptr);
  line.record = Json{{"strike", to_json(leg.strike)}, {"side", leg.side},           {"values", to_json(values)},
                     {"open", to_json(round_cell(first))}, {"last", to_json(round_cell(last))}, {"pct", pct}};
  return line;
}

// The rounded per-point total of the lines of `side`, or of every line for none.
Json total(const std::vector<Line>& lines, std::optional<std::string_view> side) {
  std::vector<std::vector<double>> picked;
  for (const Line& l : lines) {
    if (!side || l.side == *side) picked.push_back(l.values);
  }
  Json out = Json::array();
  for (double v : dunmere::sum_lines(picked)) out.push_back(_r(v));
  return out;
}

Json strike_table(const Json& params, const ChainSnapshot& snap) {
  const std::optional<std::int64_t> rows = common::to_int64(_f(_param(params, "rows", 15, 5, 40)).value_or(15.0));
  Json out = Json::array();
  for (std::size_t i : band(snap, rows.value_or(15))) {
    out.push_back(Json{{"strike", to_json(stored_strike(snap, i))},
                       {"ce", to_json(stored_entry(snap, "ce", "ltp", i))},
                       {"pe", to_json(stored_entry(snap, "pe", "ltp", i))}});
  }
  return out;
}

// The forward when set, else spot, rounded.
Json underlying(const ChainSnapshot& s) {
  if (s.fwd && !quendal::is_null(*s.fwd) && *s.fwd != 0.0) return _r(quendal::value_json(s, quendal::Key::fwd));
  return _r(quendal::value_json(s, quendal::Key::spot));
}

}  // namespace

ToolReply tool_multichart(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const std::vector<Leg> legs = chosen_legs(params, *snap);
  const Series points = resample(series, static_cast<double>(_whole_param(params, "interval", 1)));
  std::vector<Line> lines;
  Json records = Json::array();
  for (const Leg& leg : legs) {
    lines.push_back(build_line(leg, points));
    records.push_back(lines.back().record);
  }
  Json ts = Json::array(), fut = Json::array();
  for (const SnapshotPtr& s : points) {
    ts.push_back(quendal::value_json(*s, quendal::Key::ts));
    fut.push_back(underlying(*s));
  }
  ToolReply r;
  r.reply = Json{{"ts", std::move(ts)},
                 {"fut", std::move(fut)},
                 {"legs", std::move(records)},
                 {"calls", total(lines, "CE")},
                 {"puts", total(lines, "PE")},
                 {"combined", total(lines, std::nullopt)},
                 {"table", strike_table(params, *snap)},
                 {"atm", to_json(atm_strike(*snap))},
                 {"max", MULTICHART_MAX},
                 {"strikes", quendal::value_json(*snap, quendal::Key::strikes)}};
  r.snap = snap;
  r.series = std::move(series);
  return r;
}

}  // namespace tolvex
