// The PCR page: the whole chain's put-call ratio and OI totals through the day, a second
// expiry's PCR line cut at the minute shown, and the minute's band and totals.
#include <cmath>

#include "common/errors.hpp"
#include "option_tools/chain/chain_tools.hpp"

namespace tolvex {

namespace {

using namespace chain_detail;

Json day_lines(const Series& points) {
  Json out = Json::object();
  for (const char* key : {"ts", "pcr", "ceOi", "peOi", "ceChg", "peChg", "spot"}) out[key] = Json::array();
  for (const SnapshotPtr& s : points) {
    out["ts"].push_back(quendal::value_json(*s, quendal::Key::ts));
    out["pcr"].push_back(_r(agg_number(*s, AggKey::pcr), 4));
    out["ceOi"].push_back(agg_value(*s, AggKey::ceOi));
    out["peOi"].push_back(agg_value(*s, AggKey::peOi));
    out["ceChg"].push_back(agg_value(*s, AggKey::ceChg));
    out["peChg"].push_back(agg_value(*s, AggKey::peChg));
    out["spot"].push_back(quendal::value_json(*s, quendal::Key::spot));
  }
  return out;
}

// The compare expiry's PCR line up to the minute shown. A day the data layer has no data
// for gives no line; any other refusal (a malformed expiry) fails the page with its sentence.
Json compare_line(const ToolContext& ctx, const Json& params, const ChainSnapshot& snap, double interval) {
  const std::string expiry = selector_text(params, "compare", "");
  if (expiry.empty() || expiry == snap.expiry) return nullptr;
  Series other;
  try {
    other = data().day_series(ctx.symbol, expiry, ctx.source, quendal::ist_day(snap.ts));
  } catch (const common::DataError&) {
    return nullptr;
  }
  Json ts = Json::array(), pcr = Json::array();
  for (const SnapshotPtr& s : resample(up_to(other, snap.ts), interval)) {
    ts.push_back(quendal::value_json(*s, quendal::Key::ts));
    pcr.push_back(_r(agg_number(*s, AggKey::pcr), 4));
  }
  return Json{{"expiry", expiry}, {"ts", std::move(ts)}, {"pcr", std::move(pcr)}};
}

Json band_table() {
  Json out = Json::array();
  for (const dunmere::PcrBand& b : dunmere::DEFAULT_PCR_BANDS) {
    out.push_back(Json::array({std::isfinite(b.upper) ? Json(b.upper) : Json(nullptr), b.label, b.tone}));
  }
  return out;
}

}  // namespace

ToolReply tool_pcr(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const auto interval = static_cast<double>(_whole_param(params, "interval", 1));
  const Json lines = day_lines(resample(series, interval));
  Json compare = compare_line(ctx, params, *snap, interval);
  const std::optional<double> pcr = agg_number(*snap, AggKey::pcr);
  Json totals = Json::object();
  for (auto [name, key] : {std::pair{"ceOi", AggKey::ceOi}, std::pair{"peOi", AggKey::peOi},
                           std::pair{"ceChg", AggKey::ceChg}, std::pair{"peChg", AggKey::peChg},
                           std::pair{"ceVol", AggKey::ceVol}, std::pair{"peVol", AggKey::peVol}}) {
    totals[name] = agg_value(*snap, key);
  }

  Json reply = chain_detail::reserved_object(8);
  reply["series"] = lines;
  reply["compare"] = std::move(compare);
  reply["pcr"] = _r(pcr, 3);
  reply["band"] = common::or_null(dunmere::pcr_band(pcr));
  reply["totals"] = std::move(totals);
  reply["bands"] = band_table();
  return ToolReply{std::move(reply), std::move(snap), std::move(series)};
}

}  // namespace tolvex
