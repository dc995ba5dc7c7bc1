// The chart's Corvane gamma view: the day's minutes analysed by the gamma-prime module,
// its arrays rounded into plain lists, the last results kept in GAMMA().
#include <cmath>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/greeks/greek_tools.hpp"
#include "platform/corvane/corvane.hpp"

namespace tolvex {

namespace {

using quendal::Key;

// The percentage and the IV move stay as Json so that the cache key holds the clamped values just
// as they were read.
struct Knobs {
  Json flowPct, ivMove;
  double minPremium = 0.0;  // rupees
};

Knobs read_knobs(const Json& params) {
  Knobs k;
  const Json lakh = _param(params, "minPremium", 25, 0, 100000);
  // The knob is in lakh: the default 25 becomes 2500000 rupees.
  k.minPremium = common::number_of(lakh).value_or(25.0) * 100000.0;
  k.flowPct = _param(params, "flowPct", 99.8, 50, 99.999);
  k.ivMove = _param(params, "ivMove", 0.25, 0.01, 10);
  return k;
}

// Identifies the day by symbol, expiry, minute count and the last and first times, not by the
// minutes' contents. `minutes` must not be empty. The settings come in already clamped, so two
// requests clamped to the same values share an entry.
std::string cache_key(const ChainSnapshot& snap, const Series& minutes, const Knobs& k, const std::string& source) {
  const Json settings = Json::array({Json::array({"flowPct", k.flowPct}), Json::array({"ivMove", k.ivMove}),
                                     Json::array({"minPremium", k.minPremium})});
  const Json parts = Json::array({snap.symbol, snap.expiry, static_cast<std::int64_t>(minutes.size()),
                                  quendal::value_json(*minutes.back(), Key::ts),
                                  quendal::value_json(*minutes.front(), Key::ts), settings, source});
  return common::dump(parts, common::compact_text());
}

Json rounded_list(const std::vector<double>& values, int digits) {
  Json out = Json::array();
  for (double v : values) out.push_back(_r(v, digits));
  return out;
}

// Drops the fraction toward zero, so 7.9 gives 7. NaN, infinity and values that do not fit 64 bits
// throw instead of reaching the reply.
std::int64_t whole(double v) {
  const std::optional<std::int64_t> i = std::isfinite(v) ? common::to_int64(std::trunc(v)) : std::nullopt;
  if (!i) throw common::ValueError("The gamma view's minute time is not a whole number of seconds.");
  return *i;
}

Json em_of(const Json& em) {
  if (!em.is_object()) throw common::ValueError("The gamma view's expected move must be a record.");
  Json out = Json::object();
  for (auto it = em.begin(); it != em.end(); ++it) {
    // Only floats are rounded; integers, text and nulls pass through with their type unchanged.
    out[it.key()] = it.value().is_number_float() ? _r(it.value().get<double>(), 2) : it.value();
  }
  return out;
}

// `shown` holds positions in the frame's full strike list. The strikes and every gex row are cut
// by the same positions, which keeps the columns aligned.
Json view_record(const corvane::Frame& f, const corvane::Result& res, const std::vector<std::size_t>& shown) {
  Json strikes = Json::array(), ts = Json::array(), gex = Json::array();
  for (std::size_t i : shown) strikes.push_back(f.strikes.at(i));
  for (double t : f.ts) ts.push_back(whole(t));
  for (const std::vector<double>& row : res.gex) {
    Json cut = Json::array();
    // A row too short for a position gets null, so each cut row is still as long as the strike
    // list.
    for (std::size_t i : shown) cut.push_back(i < row.size() ? _r(row[i], 3) : Json(nullptr));
    gex.push_back(std::move(cut));
  }
  // The per-minute gaps are summed into one count for the day.
  double gaps = 0.0;
  for (double g : res.gap) gaps += g;
  Json r = Json::object();
  r["strikes"] = std::move(strikes);
  r["step"] = f.step;
  r["lot"] = f.lot;
  r["ts"] = std::move(ts);
  r["spot"] = rounded_list(f.spot, 2);
  r["gex"] = std::move(gex);
  r["net"] = rounded_list(res.net, 2);
  r["zero"] = rounded_list(res.zero, 1);
  r["levels"] = res.levels;
  r["em"] = em_of(res.em);
  r["flows"] = res.flows;
  r["flowCount"] = res.flowCount;
  r["flowThr"] = _r(res.flowThr, 0);
  r["delta"] = rounded_list(res.delta, 1);
  r["prem"] = rounded_list(res.prem, 0);
  r["cvol"] = rounded_list(res.cvol, 0);
  r["pvol"] = rounded_list(res.pvol, 0);
  r["gaps"] = whole(gaps);
  r["settings"] = res.settings;
  r["unit"] = dunmere::GEX_UNIT;
  return r;
}

}  // namespace

ToolReply tool_corvane(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  // With no series the shown snapshot stands in as the only minute, which also keeps front() and
  // back() in the cache key valid.
  Series minutes = series.empty() ? Series{snap} : per_minute(series);
  const Knobs k = read_knobs(params);
  const std::string key = cache_key(*snap, minutes, k, ctx.source);
  std::optional<Json> record = GAMMA().lookup(key);
  // A hit skips the frame, the analysis and the rounding; a miss does all three and stores the
  // result.
  if (!record) {
    const double rate = quendal::rate();
    const corvane::Frame f = corvane::frame(minutes);
    const corvane::Settings settings{k.minPremium, common::number_of(k.flowPct).value_or(99.8),
                                     common::number_of(k.ivMove).value_or(0.25)};
    const corvane::Result res = corvane::analyse(f, settings, rate);
    record = view_record(f, res, corvane::band(f, res));
    // Stored before the return below moves the record out.
    GAMMA().store(key, *record);
  }
  return ToolReply{std::move(*record), snap, std::move(minutes)};
}

}  // namespace tolvex
