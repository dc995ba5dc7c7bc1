// The IV page: the day's ATM IV against the underlying's realised volatility and against
// its own daily history, with the India VIX percentile for the NSE indices.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "common/errors.hpp"
#include "common/value/json.hpp"
#include "option_data/quendal.hpp"
#include "option_tools/greeks/greek_tools.hpp"

namespace tolvex {

namespace {

using quendal::Key;

// Sessions of daily history the percentiles and lists look at.
constexpr std::size_t YEAR_SESSIONS = 252;
// Daily IVs needed before a percentile is given.
constexpr std::size_t MIN_HISTORY = 20;
// The HV20 history starts at this close (the 22nd).
constexpr std::size_t HV20_FIRST = 21;
// Only these symbols get a VIX percentile; for others it stays null.
constexpr std::array<std::string_view, 4> VIX_SYMBOLS = {"NIFTY", "BANKNIFTY", "FINNIFTY", "MIDCPNIFTY"};

// A zero volatility counts as missing, the same as none.
bool usable(const std::optional<double>& v) { return v && *v != 0.0; }

// A volatility fraction in percent, 2 decimals; null when none or it rounds to 0.
Json percent_or_null(std::optional<double> fraction) {
  // None is treated as 0 and so ends as null. 0.1234 gives 12.34, while 0.00004 is 0.004 percent,
  // rounds to 0 and gives null.
  const Json v = _r(fraction.value_or(0.0) * 100.0, 2);
  if (v.is_null() || v.get<double>() == 0.0) return nullptr;
  return v;
}

// Throws when the key is absent, but returns a null value as it stands. The reference points into
// `record`, which must outlive it.
const Json& field(const Json& record, const char* key) {
  if (!record.is_object()) throw common::ValueError("A daily record must be a record.");
  const auto it = record.find(key);
  if (it == record.end()) throw common::ValueError(std::string("A daily record has no ") + key + ".");
  return *it;
}

std::vector<double> closes_of(const Json& records) {
  std::vector<double> out;
  if (!records.is_array()) return out;
  out.reserve(records.size());
  // An unreadable close keeps its place as NULL_VALUE instead of being dropped, because
  // hv20_history pairs closes with records by position.
  for (const Json& r : records) out.push_back(common::number_of(field(r, "close")).value_or(quendal::NULL_VALUE));
  return out;
}

// Returns the whole vector when it holds n items or fewer. The span views `v`, so `v` must outlive
// it.
template <class T>
std::span<const T> last(const std::vector<T>& v, std::size_t n) {
  const std::size_t from = v.size() > n ? v.size() - n : 0;
  return std::span<const T>(v).subspan(from);
}

Json intraday(const Series& points) {
  Json ts = Json::array(), iv = Json::array(), spot = Json::array();
  for (const SnapshotPtr& p : points) {
    ts.push_back(quendal::value_json(*p, Key::ts));
    iv.push_back(percent_or_null(quendal::atm_iv(*p)));
    spot.push_back(quendal::value_json(*p, Key::spot));
  }
  Json out = Json::object();
  out["ts"] = std::move(ts);
  out["atmIv"] = std::move(iv);
  out["spot"] = std::move(spot);
  return out;
}

// What the data layer holds of the underlying's history.
struct History {
  Json closes = Json::array();
  Json rows = Json::array();
  Json vix = nullptr;
  std::string note;
};

Json vix_percentile() {
  const Json records = data().daily_closes("INDIAVIX", 400);
  const std::vector<double> all = closes_of(records);
  const std::span<const double> vix = last(all, YEAR_SESSIONS);
  // Also guards the size() - 1 and back() below, which need at least one close.
  if (vix.empty()) return nullptr;
  // The latest close is ranked against the ones before it, up to 251, and is not part of its own
  // comparison.
  return _r(dunmere::iv_percentile(vix.first(vix.size() - 1), vix.back()), 1);
}

History history_of(const ChainSnapshot& snap, const std::string& symbol) {
  History h;
  // A mock snapshot takes its history from MOCK() alone and returns before the VIX step, so its
  // percentile is null and its note empty.
  if (snap.mock) {
    h.closes = quendal::MOCK().closes(symbol);
    h.rows = quendal::MOCK().daily_iv(symbol);
    return h;
  }
  // Outside the try blocks: an error here ends the request, while missing closes only leave a
  // note.
  h.rows = data().daily_rows(symbol);
  try {
    h.closes = data().daily_closes(symbol, 420);
  } catch (const common::DataError& e) {
    h.note = std::string("No daily closes: ") + e.what();
  } catch (const common::BrokerError& e) {
    h.note = std::string("No daily closes: ") + e.what();
  }
  if (std::find(VIX_SYMBOLS.begin(), VIX_SYMBOLS.end(), symbol) != VIX_SYMBOLS.end()) {
    // Data and broker errors leave the percentile null without a note; the rest of the page does
    // not depend on it.
    try {
      h.vix = vix_percentile();
    } catch (const common::DataError&) {
    } catch (const common::BrokerError&) {
    }
  }
  return h;
}

// HV of the closes over `window` in percent; the integer 0 when there is none.
Json hv_or_zero(std::span<const double> closes, int window) {
  const std::optional<double> hv = dunmere::historical_vol(closes, window);
  if (!usable(hv)) return 0;
  return _r(*hv * 100.0, 2);
}

Json hv20_history(const Json& records, const std::vector<double>& closes) {
  std::vector<Json> points;
  // The first point covers 22 closes (positions 0 to 21); fewer closes give an empty list.
  for (std::size_t i = HV20_FIRST; i < closes.size(); ++i) {
    Json point = Json::object();
    point["time"] = field(records[i], "time");
    // Each point uses only the closes up to its own day, so later prices do not change it.
    point["hv20"] = hv_or_zero(std::span<const double>(closes).first(i + 1), 20);
    points.push_back(std::move(point));
  }
  Json out = Json::array();
  // The cut comes after the points are built: 300 closes make 279 points, of which the last 252
  // are kept.
  for (const Json& p : last(points, YEAR_SESSIONS)) out.push_back(p);
  return out;
}

// The daily IVs other than the shown day's own, oldest first.
std::vector<double> iv_history(const Json& rows, const std::string& own_day) {
  std::vector<double> out;
  if (!rows.is_array()) return out;
  for (const Json& row : rows) {
    const std::optional<double> iv = common::number_of(field(row, "atmIv"));
    // Tested before `day` is read, so a row without a usable IV may also lack its day.
    if (!usable(iv)) continue;
    const Json& day = field(row, "day");
    // Leaving out the shown day keeps its IV from being ranked against itself.
    if (day.is_string() && day.get_ref<const std::string&>() == own_day) continue;
    out.push_back(*iv);
  }
  return out;
}

Json daily_shown(const Json& rows) {
  Json out = Json::array();
  if (!rows.is_array()) return out;
  // The window is cut before unusable rows are dropped, so the list can be shorter than 252.
  // iv_history filters first, so the two can cover different days.
  const std::size_t from = rows.size() > YEAR_SESSIONS ? rows.size() - YEAR_SESSIONS : 0;
  for (std::size_t i = from; i < rows.size(); ++i) {
    if (usable(common::number_of(field(rows[i], "atmIv")))) out.push_back(rows[i]);
  }
  return out;
}

}  // namespace

ToolReply tool_iv(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const Series points = resample(series, static_cast<double>(_whole_param(params, "interval", 1)));
  Json day = intraday(points);
  History h = history_of(*snap, ctx.symbol);
  const std::vector<double> closes = closes_of(h.closes);
  Json hv = Json::object();
  for (int w : {10, 20, 30}) {
    const std::optional<double> v = dunmere::historical_vol(closes, w);
    // No usable volatility gives null here, whereas the hv20 history gives 0.
    hv[std::to_string(w)] = percent_or_null(usable(v) ? v : std::nullopt);
  }
  Json hv20 = hv20_history(h.closes, closes);
  const std::optional<double> A = quendal::atm_iv(*snap);
  const std::vector<double> H = iv_history(h.rows, quendal::ist_day(snap->ts));
  const std::span<const double> recent = last(H, YEAR_SESSIONS);
  // The minimum is checked on the full history and the rank taken within its last 252 days: 19
  // days give null, 300 are ranked on 252.
  Json ivp = usable(A) && H.size() >= MIN_HISTORY ? _r(dunmere::iv_percentile(recent, *A), 1) : Json(nullptr);
  Json reply = Json::object();
  reply["intraday"] = std::move(day);
  reply["atmIv"] = percent_or_null(usable(A) ? A : std::nullopt);
  const Json& hv_20 = hv["20"];
  // Copied, not moved, because `hv_20` still refers into `hv` on the next line.
  reply["hv"] = hv;
  // Subtracts the rounded HV from the unrounded IV, then rounds: 0.1234 against 10.12 gives 2.22.
  reply["ivMinusHv"] = usable(A) && !hv_20.is_null() ? _r(*A * 100.0 - hv_20.get<double>(), 2) : Json(nullptr);
  reply["ivp"] = std::move(ivp);
  // Counts the days available even when there are too few for a percentile.
  reply["ivpDays"] = static_cast<std::int64_t>(recent.size());
  reply["vixPercentile"] = std::move(h.vix);
  reply["daily"] = daily_shown(h.rows);
  reply["hv20"] = std::move(hv20);
  reply["note"] = h.note;
  return ToolReply{std::move(reply), snap, std::move(series)};
}

}  // namespace tolvex
