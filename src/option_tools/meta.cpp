// The reply header every tool page renders: what is shown, the spot and its change, the
// chain's figures, the near future and India VIX, the market state and the fill progress.
#include <cmath>

#include "common/time/dates.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/tolvex.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace tolvex {

namespace {

using quendal::Key;

// The near future and VIX of the MOCK market: the spot carried at the fixed rate over at
// most 30 days, and the ATM IV in points with a small premium.
Json mock_figures(const ChainSnapshot& snap) {
  double T = 0.0;
  // The last listed expiry sets the time, not the one shown. With no list T stays 0, the growth
  // factor is 1 and the future equals the spot.
  if (snap.expiries && !snap.expiries->empty()) T = dunmere::year_fraction(snap.expiries->back(), snap.ts);
  const double cap = 30.0 / 365.0;
  const double t = cap < T ? cap : T;
  const std::optional<double> iv = quendal::atm_iv(snap);
  const double a = iv && !quendal::is_null(*iv) ? *iv : 0.0;
  // An IV of 0.125 gives 12.5 points, times 1.04 = 13.0; without an IV the figure is 0.0 and not
  // null.
  return Json{{"fut", _r(snap.spot * std::exp(quendal::RATE * t))}, {"vix", _r(a * 100.0 * 1.04)}};
}

// The order of the tests matters: the NSE check goes by the snapshot, so a Dhan request served by
// the public chain reads the public record and not the broker's. Outside live mode neither is
// read, and the empty object leaves the market figures null.
Json market_record(const ToolContext& ctx, const ChainSnapshot& snap) {
  const bool live = ctx.mode == "live";
  if (live && snap.has(Key::source) && snap.source == "NSE") return data().nse_context(ctx.symbol);
  if (ctx.source == "dhan" && live) return data().market_context(ctx.symbol);
  if (snap.mock) return mock_figures(snap);
  return Json::object();
}

Json text_or_null(const ChainSnapshot& snap, Key k, const std::string& value) {
  return snap.has(k) ? Json(value) : Json(nullptr);
}

Json spot_change(const ChainSnapshot& snap) {
  const std::optional<double> prev = snap.spotPrev && !quendal::is_null(*snap.spotPrev) ? snap.spotPrev : std::nullopt;
  // Zero is excluded before the division below. 24100 against 24000 gives 0.42 percent.
  if (!prev || *prev == 0.0) return nullptr;
  return _r((snap.spot / *prev - 1.0) * 100.0);
}

// A null pointer means no series was asked for and gives null; an empty series gives an empty
// list.
Json times_of(const Series* series) {
  if (!series) return nullptr;
  Json out = Json::array();
  for (const SnapshotPtr& s : *series) out.push_back(quendal::value_json(*s, Key::ts));
  return out;
}

Json atm_strike(const ChainSnapshot& snap) {
  if (snap.strikes.empty()) return nullptr;
  const std::int64_t i = atm_i(snap);
  // The index is checked at both ends before it is used, so a search without a usable result shows
  // as null.
  if (i < 0 || static_cast<std::size_t>(i) >= snap.strikes.size()) return nullptr;
  return snap.strikes[static_cast<std::size_t>(i)];
}

// A missing, null or zero T gives the integer 0, while 0.02 years gives 7.3.
Json days_to_expiry(const ChainSnapshot& snap) {
  if (!snap.T || quendal::is_null(*snap.T) || *snap.T == 0.0) return 0;
  return _r(*snap.T * 365.0, 2);
}

std::int64_t whole_seconds(double now) { return common::to_int64(now).value_or(0); }

}  // namespace

// Keys appear in the reply in the order they are set here, and the tests pin both that order and
// the count of 30. The context should already have been through load(), which sets the fill and
// history fields.
Json meta(const ToolContext& ctx, const ChainSnapshot& snap, const Series* series) {
  const Json market = market_record(ctx, snap);
  // An empty list counts as not listed, and the context's expiries are shown instead.
  const bool listed = snap.expiries && !snap.expiries->empty();
  Json m = Json::object();
  m["symbol"] = snap.symbol;
  m["exchange"] = text_or_null(snap, Key::exchange, snap.exchange);
  m["expiry"] = snap.expiry;
  m["expiries"] = listed ? Json(*snap.expiries) : Json(ctx.expiries);
  m["source"] = text_or_null(snap, Key::source, snap.source);
  m["mock"] = snap.mock;
  m["band"] = snap.has(Key::band) ? snap.band : 0;
  m["mode"] = ctx.mode;
  m["day"] = ctx.day;
  m["days"] = ctx.days;
  m["ts"] = quendal::value_json(snap, Key::ts);
  m["spot"] = quendal::value_json(snap, Key::spot);
  m["spotChg"] = spot_change(snap);
  m["fwd"] = _r(snap.fwd);
  m["lot"] = snap.lot;
  m["lotSource"] = text_or_null(snap, Key::lotSource, snap.lotSource);
  m["step"] = dunmere::strike_step(snap.strikes);
  m["atm"] = atm_strike(snap);
  m["dte"] = days_to_expiry(snap);
  // The market record may carry numbers as text: "24100.456" is read by _f and rounded to
  // 24100.46.
  m["fut"] = _r(_f(common::get(market, "fut")));
  m["futChg"] = _r(_f(common::get(market, "futChg")));
  m["futExpiry"] = common::get(market, "futExpiry");
  m["vix"] = _r(_f(common::get(market, "vix")));
  m["vixChg"] = _r(_f(common::get(market, "vixChg")));
  m["times"] = times_of(series);
  m["marketOpen"] = snap.exchange == "MCX" ? _mcx_open(ctx.now) : dunmere::market_open(ctx.now);
  m["updated"] = whole_seconds(ctx.now);
  m["fallback"] = common::or_null(snap.fallback);
  m["fill"] = ctx.fill ? *ctx.fill : Json(nullptr);
  m["historyFrom"] = common::or_null(ctx.historyFrom);
  return m;
}

// Opens at minute 540 of the IST day (09:00) and closes at minute 1435 (23:55), which is already
// shut: Friday 23:54:59 is minute 1434 and open, 23:55:00 is not.
bool _mcx_open(double now) {
  const std::optional<std::int64_t> whole = common::to_int64(std::floor(now));
  if (!whole) return false;
  // The shift to local time comes before the split into day and minute, so that the weekday
  // changes at IST midnight.
  const std::int64_t local = *whole + dunmere::IST.seconds;
  const std::int64_t day_no = common::floor_div(local, std::int64_t{86400});
  const std::int64_t m = common::floor_mod(local, std::int64_t{86400}) / 60;
  return common::weekday(day_no) < 5 && 540 <= m && m < 1435;
}

}  // namespace tolvex
