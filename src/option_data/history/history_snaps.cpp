/*
 * Rebuilds one session day as minute snapshots from the broker's history. The underlying's candles
 * come first, because their range can decide which strikes are asked for; then each contract's
 * chart is fetched, the answers are checked, and the session is walked minute by minute. The fetch
 * and the walk share flat vectors holding two entries per strike, so both must use the same index.
 * The contract record is held by the entry function for the whole run, since the strike band keeps
 * pointers into it. A problem that prevents the rebuild is raised as a DataError, while a limited
 * number of refused contracts is tolerated.
 */
#include "option_data/history/history_snaps.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/sources/minute_chart.hpp"
#include "option_data/recorder/outside_calls.hpp"
#include "option_data/store/settings.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace quendal {

namespace {

using common::Json;

// `minute` is the epoch second at which the minute starts, so it can be matched exactly against
// the session's minutes. A price that could not be read is NULL_VALUE.
struct Bar {
  std::int64_t minute;
  double open, high, low, close;
};

// One contract's minute of the day: its close, volume and open interest.
struct Row {
  double price, volume, oi;
};

// Serves both for the last row before the day and for the value carried from minute to minute
// during it.
struct PriceOi {
  double price, oi;
};

// Both vectors have the same length and index: the PE of the strike at position 3 is entry 2 * 3 +
// 1 = 7. An entry with no rows belongs to a contract that has no id, was refused, or had no usable
// row that day.
struct Contracts {
  std::vector<std::map<std::int64_t, Row>> day_rows;  // index 2 * strike + side
  std::vector<std::optional<PriceOi>> previous;
  std::int64_t refused = 0;
};

constexpr std::array<const char*, 2> SIDES = {"CE", "PE"};

double num(const Json& v) { return _f(v).value_or(NULL_VALUE); }

// The broker's own sentence, with the access token masked: the text reaches replies.
[[noreturn]] void as_data_error(const common::BrokerError& e) {
  // Must be called from inside a catch block, so that the broker's error being handled travels
  // along as the nested exception.
  std::throw_with_nested(common::DataError(without_token(e.what())));
}

// The broker session and the master's record of the chain.
Json master_record(const std::string& symbol, const std::string& expiry) {
  OutsideCalls calls = outside();
  if (!calls.dhan_connected()) throw common::DataError("Filling a past day needs a Dhan login.");
  const Json master = calls.instrument_master();
  const Json& m = common::get(master, symbol);
  const Json& expiries = common::get(m, "expiries");
  // listed_strikes later indexes this expiry without looking again, so it relies on this test
  // having passed.
  if (common::is_empty(m) || !expiries.is_object() || !expiries.contains(expiry)) {
    throw common::DataError(symbol + " " + expiry +
                            " contracts are not in Dhan's list (expired contracts' data does not come through "
                            "this route).");
  }
  return m;
}

// The underlying's one-minute candles of the day.
std::vector<Bar> day_bars(const brokers::Adapter& adapter, const std::string& symbol, const std::string& day) {
  const brokers::Instrument instrument = outside().underlying_instrument(symbol);
  const double start = static_cast<double>(session_start(day));
  Json bars;
  try {
    // 22500 seconds are 375 minutes, which is the session from 09:15 to 15:30.
    bars = adapter.fetch(instrument, "1m", {start, IST.seconds}, {start + 22500.0, IST.seconds});
  } catch (const common::BrokerError& e) {
    as_data_error(e);
  }
  std::vector<Bar> kept;
  for (const Json& b : bars.is_array() ? bars : Json::array()) {
    auto t = _f(common::get(b, "time"));
    auto whole = t ? common::to_int64(*t) : std::nullopt;
    // Candles with no readable time, or from another day than the one asked for, are dropped, so
    // the count below covers the wanted day only.
    if (!whole || ist_day(*t) != day) continue;
    // Rounds down to the start of the minute: a candle stamped 09:15:42 is filed under 09:15:00.
    // build_minutes looks minutes up by exact value, so an unrounded time would never match.
    kept.push_back({common::floor_div(*whole, std::int64_t{60}) * 60, num(common::get(b, "open")),
                    num(common::get(b, "high")), num(common::get(b, "low")), num(common::get(b, "close"))});
  }
  // Nine candles fail and ten pass. The test also guarantees that range_band finds a first bar to
  // take the opening price from.
  if (kept.size() < 10) throw common::DataError(day + ": Dhan returned no underlying data (a holiday, or the date is too old).");
  return kept;
}

// The expiry's strikes, ascending, each with its contracts' record.
std::vector<std::pair<double, const Json*>> listed_strikes(const Json& m, const std::string& expiry) {
  // The pointers lead into `m`, which therefore has to outlive the returned list.
  std::vector<std::pair<double, const Json*>> ks;
  for (const auto& [key, contracts] : m["expiries"][expiry].items()) {
    if (auto k = _f(Json(key))) ks.emplace_back(*k, &contracts);
  }
  // Keys are text, and as text "10000" comes before "9900". The numeric sort gives the ascending
  // order that the band and the snapshot columns follow.
  std::sort(ks.begin(), ks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return ks;
}

// Without a strike list: the day's range widened by `each_side` strikes, kept
// inside the band of each_side + 15 around the strike of the day's opening price.
std::vector<std::size_t> range_band(const std::vector<double>& ks, const std::vector<Bar>& bars,
                                    std::int64_t each_side) {
  // If no bar has a usable low or high, that limit stays infinite and no strike passes the test
  // below. The empty band then leads to no requests, and check_answers raises its no-data error.
  double lo = INFINITY, hi = -INFINITY;
  for (const Bar& b : bars) {
    if (!std::isnan(b.low)) lo = std::min(lo, b.low);
    if (!std::isnan(b.high)) hi = std::max(hi, b.high);
  }
  double step = dunmere::strike_step(ks);
  // Written as a negation so that a step that is not a number is replaced as well as zero or a
  // negative one.
  if (!(step > 0)) step = 1;
  const auto centre = static_cast<std::int64_t>(dunmere::atm_index(ks, bars.front().open));
  const std::vector<std::size_t> allowed = dunmere::band_indices(ks, centre, each_side + 15);
  std::vector<std::size_t> band;
  for (std::size_t i : allowed) {
    const double k = ks[i];
    // Both ends are included. With a low of 24490, a high of 24510, a step of 50 and each_side 12,
    // the limits are 23890 and 25110, so strikes 23900 to 25100 are kept.
    if (lo - each_side * step <= k && k <= hi + each_side * step) band.push_back(i);
  }
  return band;
}

std::vector<std::size_t> band_of(const std::vector<double>& ks, const std::vector<Bar>& bars,
                                 std::int64_t each_side, const std::optional<std::vector<double>>& strikes) {
  if (!strikes || strikes->empty()) return range_band(ks, bars, each_side);
  std::vector<std::size_t> band;
  for (std::size_t i = 0; i < ks.size(); ++i) {
    // The match is exact, and requested strikes that are not listed are dropped silently. Looping
    // over `ks` keeps the result ascending and free of repeats whatever the order of the request.
    if (std::find(strikes->begin(), strikes->end(), ks[i]) != strikes->end()) band.push_back(i);
  }
  return band;
}

// Anything but an array becomes null, which read_reply treats as a column without entries. The
// result refers into `reply`, so the reply must stay alive while it is used.
const Json& column(const Json& reply, const char* key) {
  const Json& v = common::get(reply, key);
  return v.is_array() ? v : common::null_json();
}

// One contract's reply split into the day's rows and the last earlier minute.
void read_reply(const Json& reply, const std::string& day, std::map<std::int64_t, Row>& rows,
                std::optional<PriceOi>& previous) {
  const Json& times = column(reply, "timestamp");
  const Json& prices = column(reply, "close");
  const Json& volumes = column(reply, "volume");
  // The column named open_interest is preferred, and oi is read only when the first is absent,
  // empty or not an array.
  const Json& ois = common::is_empty(column(reply, "open_interest")) ? column(reply, "oi") : column(reply, "open_interest");
  // Columns may be shorter than the list of times; an index past the end reads as no value.
  auto item = [](const Json& list, std::size_t i) { return list.is_array() && i < list.size() ? _f(list[i]) : std::nullopt; };
  const std::size_t n = times.is_array() ? times.size() : 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto t = _f(times[i]);
    auto whole = t ? common::to_int64(*t) : std::nullopt;
    auto price = item(prices, i);
    // A row needs a time and a price to count; volume and open interest may be missing.
    if (!whole || !price) continue;
    const std::int64_t minute = common::floor_div(*whole, std::int64_t{60}) * 60;
    const bool has_volume = volumes.is_array() && i < volumes.size();
    const std::optional<double> volume = has_volume ? item(volumes, i) : std::optional<double>(0.0);
    const std::optional<double> oi = item(ois, i);
    const std::string on = ist_day(static_cast<double>(minute));
    // Dates written YYYY-MM-DD sort as text in date order, so a plain comparison finds the earlier
    // days. Rows after the day match neither branch and are ignored.
    if (on < day) {
      // Each earlier row replaces the one before, so the last one in the reply remains. A row
      // without open interest keeps the figure already held: 7500 followed by a gap stays 7500,
      // and a gap at the very start gives 0.
      previous = PriceOi{*price, oi ? *oi : (previous ? previous->oi : 0.0)};
    } else if (on == day) {
      // A second row for the same minute replaces the first; their volumes are not added.
      rows[minute] = Row{*price, volume.value_or(0.0), oi.value_or(0.0)};
    }
  }
}

// Six days back lets the same request bring the rows before the day, from which the previous close
// and open interest are taken. A Monday reaches past the weekend: 2025-01-06 gives 2024-12-31.
std::string since_of(const std::string& day) {
  auto n = common::parse_iso_day(day);
  if (!n) throw common::ValueError("The day must be a date written YYYY-MM-DD.");
  return common::iso_day(*n - 6);
}

}  // namespace

namespace {

// The two vectors run in parallel, one entry per strike. The pointers lead into the master record
// held by history_snaps and are valid only as long as it is.
struct Band {
  std::vector<double> strikes;
  std::vector<const Json*> contracts;  // the master's {"CE": id, "PE": id} per strike
};

// Every contract's chart, one at a time, with a pause after each answer.
Contracts fetch_contracts(const Json& m, const Band& band, const std::string& symbol, const std::string& day,
                          const brokers::Adapter& adapter, const Progress& progress, std::stop_token stop) {
  const std::int64_t total = 2 * static_cast<std::int64_t>(band.strikes.size());
  const std::string since = since_of(day);
  Contracts c;
  c.day_rows.resize(static_cast<std::size_t>(total));
  c.previous.resize(static_cast<std::size_t>(total));
  std::int64_t looked = 0;
  for (std::size_t s = 0; s < band.strikes.size(); ++s) {
    for (std::size_t side = 0; side < 2; ++side) {
      const Json& sid = common::get(*band.contracts[s], SIDES[side]);
      // Counted before the check for an id, so a strike lacking one side still moves the count on
      // towards `total`.
      ++looked;
      if (common::is_empty(sid)) continue;
      // A stop met in a rate-limit pause would otherwise ask for every remaining contract unpaced.
      if (stop.stop_requested()) throw common::DataError("The rebuild was stopped.");
      progress(looked, total, fmt::format("{} {:g} {} ({}/{})", symbol, band.strikes[s], SIDES[side], looked, total));
      const Json body = {{"securityId", sid},           {"exchangeSegment", common::get(m, "segment")},
                         {"instrument", common::get(m, "instrument")}, {"interval", "1"},
                         {"oi", true},                  {"fromDate", since + " 09:15:00"},
                         {"toDate", day + " 15:30:00"}};
      Json reply;
      try {
        reply = _dhan_intraday(adapter, body, stop);
      } catch (const common::BrokerError& e) {
        // Login and connection failures would meet the remaining contracts too, so they end the
        // run at once. Other errors count as a refusal, and `continue` then skips the pause at the
        // end of the loop.
        if (e.code() == "AUTH" || e.code() == "LOGIN" || e.code() == "OFFLINE") as_data_error(e);
        ++c.refused;
        continue;
      }
      read_reply(reply, day, c.day_rows[2 * s + side], c.previous[2 * s + side]);
      // A pause cut short by a stop ends the run immediately. At a quarter of a second per answer,
      // 50 contracts spend at least 12.5 seconds here.
      if (!common::sleep_for(0.25, stop)) throw common::DataError("The rebuild was stopped.");
    }
  }
  return c;
}

// A day is stored only when some contract answered and few were refused; otherwise the
// sentence says which, and the day is tried again later.
void check_answers(const Contracts& c, std::int64_t total) {
  // Only rows of the day itself count; a contract that brought nothing but earlier days does not
  // make the day valid.
  const bool any = std::any_of(c.day_rows.begin(), c.day_rows.end(), [](const auto& rows) { return !rows.empty(); });
  if (!any) {
    std::string text = "Dhan returned no data for these contracts on that day";
    if (c.refused > 0) text += fmt::format(" ({} refused)", c.refused);
    throw common::DataError(text + ".");
  }
  // The limit is three refusals or a fifth of the contracts, whichever is larger: of 10 contracts
  // 3 may be refused, of 50 contracts 10.
  if (static_cast<double>(c.refused) > std::max(3.0, 0.2 * static_cast<double>(total))) {
    throw common::DataError(fmt::format(
        "Dhan refused {} of {} contracts. The day was not stored; it is tried again shortly.", c.refused, total));
  }
}

// The open-interest divisor: the lot when at least 90 % of the day's non-zero open interest are whole multiples of it.
double oi_divisor(const Contracts& c, std::int64_t lot) {
  // A lot of one leaves nothing to convert, and leaving here also keeps zero and negative lots out
  // of the division.
  if (lot <= 1) return 1.0;
  std::int64_t values = 0, multiples = 0;
  for (const auto& rows : c.day_rows) {
    for (const auto& [minute, row] : rows) {
      // Zero is a multiple of every lot and would say nothing about the unit, so it is left out of
      // the count.
      if (row.oi == 0.0) continue;
      ++values;
      if (row.oi == std::floor(row.oi) && std::fmod(row.oi, static_cast<double>(lot)) == 0.0) ++multiples;
    }
  }
  // With a lot of 75, figures such as 8250 and 8325 are quantities and the divisor is 75. Figures
  // of 110 to 119 contain no multiple of 75, so they are taken as lots already and the divisor is
  // 1, as it is when every figure is zero.
  if (values == 0 || static_cast<double>(multiples) / static_cast<double>(values) < 0.9) return 1.0;
  return static_cast<double>(lot);
}

// State that lasts from one minute to the next, indexed like Contracts::day_rows. It is right only
// if the minutes are visited oldest first, each one once.
struct Running {
  std::vector<std::optional<PriceOi>> carried;
  std::vector<double> volume;
};

// A missing value stays missing instead of turning into a number.
double over(const std::optional<double>& v, double divisor) { return v ? *v / divisor : NULL_VALUE; }

// One side's columns at minute `ts`, moving the carried values on.
void fill_side(Side& out, std::size_t side, std::int64_t ts, const Contracts& c, Running& run, double divisor,
               std::size_t strikes) {
  for (std::size_t s = 0; s < strikes; ++s) {
    const std::size_t k = 2 * s + side;
    auto row = c.day_rows[k].find(ts);
    if (row != c.day_rows[k].end()) {
      // A minute without a trade shows the last row's price and open interest. Before the
      // contract's first row of the day nothing is carried, so both are null, even if an earlier
      // day had a price.
      run.carried[k] = PriceOi{row->second.price, row->second.oi};
      // The sum is kept in the reply's own unit and divided only on output. Two rows of 150 with a
      // divisor of 75 show as 2 and then 4.
      run.volume[k] += row->second.volume;
    }
    const auto& now = run.carried[k];
    const auto& prev = c.previous[k];
    // Every column gets exactly one entry per strike, null included, so that position s means the
    // same strike in all of them.
    out.ltp.push_back(now ? now->price : NULL_VALUE);
    out.oi.push_back(over(now ? std::optional<double>(now->oi) : std::nullopt, divisor));
    out.prevOi.push_back(over(prev ? std::optional<double>(prev->oi) : std::nullopt, divisor));
    out.volume.push_back(run.volume[k] / divisor);
    out.iv.push_back(NULL_VALUE);
    out.bid.push_back(NULL_VALUE);
    out.ask.push_back(NULL_VALUE);
    out.prevClose.push_back(prev ? prev->price : NULL_VALUE);
  }
}

// The values that are the same for every minute of the day, gathered once before the minutes are
// built.
struct Frame {
  std::string symbol, exchange, expiry;
  std::optional<double> spot_prev;
  std::int64_t lot, band;
  std::vector<double> strikes;
};

ChainSnapshot minute_snapshot(const Frame& f, std::int64_t ts, double spot) {
  ChainSnapshot s;
  s.symbol = f.symbol;
  s.exchange = f.exchange;
  s.expiry = f.expiry;
  s.ts = static_cast<double>(ts);
  s.spot = spot;
  s.spotPrev = f.spot_prev.value_or(NULL_VALUE);
  s.lot = f.lot;
  s.lotSource = "FEED";
  s.source = "Dhan history";
  s.band = f.band;
  s.mock = false;
  s.strikes = f.strikes;
  // The two sides are marked here as well, although fill_side fills their columns only after this
  // function has returned.
  for (Key k : {Key::symbol, Key::exchange, Key::expiry, Key::ts, Key::spot, Key::spotPrev, Key::lot,
                Key::lotSource, Key::source, Key::band, Key::mock, Key::strikes, Key::ce, Key::pe}) {
    s.mark(k);
  }
  return s;
}

// One snapshot per session minute with an underlying candle.
MinuteSeries build_minutes(const Frame& f, const std::vector<Bar>& bars, const Contracts& c, double divisor,
                           const std::string& day) {
  std::map<std::int64_t, double> closes;
  for (const Bar& b : bars) closes[b.minute] = b.close;
  const double r = rate();
  Running run{std::vector<std::optional<PriceOi>>(c.day_rows.size()), std::vector<double>(c.day_rows.size(), 0.0)};
  MinuteSeries out;
  for (std::int64_t ts : session_minutes(day)) {
    auto close = closes.find(ts);
    // Without an underlying candle there is no spot, so the minute yields no snapshot.
    if (close == closes.end()) continue;
    ChainSnapshot s = minute_snapshot(f, ts, close->second);
    // Both sides share `run` without touching each other's entries: CE uses the even indexes and
    // PE the odd ones.
    fill_side(s.ce, 0, ts, c, run, divisor, f.strikes.size());
    fill_side(s.pe, 1, ts, c, run, divisor, f.strikes.size());
    enrich(s, r);
    aggregate(s);
    // From here on the snapshot is shared and const, so all changes to it have to come before this
    // line.
    out.push_back(std::make_shared<const ChainSnapshot>(std::move(s)));
  }
  return out;
}

// A missing, unreadable or zero lot becomes 1, which makes oi_divisor leave the figures undivided.
std::int64_t lot_of(const Json& m) {
  auto lot = _f(common::get(m, "lot"));
  auto whole = lot ? common::to_int64(*lot) : std::nullopt;
  return whole && *whole != 0 ? *whole : 1;
}

}  // namespace

MinuteSeries history_snaps(const std::string& symbol, const std::string& expiry, const std::string& day,
                           std::int64_t each_side, const Progress& progress,
                           const std::optional<std::vector<double>>& strikes, std::stop_token stop) {
  // Calling an empty std::function throws, so a caller without a progress callback gets one that
  // does nothing.
  const Progress report = progress ? progress : Progress([](std::int64_t, std::int64_t, const std::string&) {});
  const Json m = master_record(symbol, expiry);
  const std::shared_ptr<const brokers::Adapter> adapter = brokers::adapter_for(brokers::Dhan.name);
  report(0, 0, "The underlying's 1-minute data...");
  const std::vector<Bar> bars = day_bars(*adapter, symbol, day);
  const auto listed = listed_strikes(m, expiry);
  std::vector<double> ks;
  for (const auto& [k, contracts] : listed) ks.push_back(k);
  Band band;
  // The indexes refer to `ks`, which was copied from `listed` in the same order, so they fit both.
  for (std::size_t i : band_of(ks, bars, each_side, strikes)) {
    band.strikes.push_back(listed[i].first);
    band.contracts.push_back(listed[i].second);
  }
  const std::int64_t total = 2 * static_cast<std::int64_t>(band.strikes.size());
  const Contracts c = fetch_contracts(m, band, symbol, day, *adapter, report, stop);
  check_answers(c, total);
  const std::int64_t lot = lot_of(m);
  const double divisor = oi_divisor(c, lot);
  report(total, total, "Building minute snapshots...");
  const Json& exchange = common::get(m, "exchange");
  // A band of 0 tells that the strikes came from the caller's list and not from a width around the
  // day's range.
  const Frame frame{symbol, exchange.is_string() ? exchange.get<std::string>() : "", expiry,
                    _close_before(symbol, day), lot,
                    strikes && !strikes->empty() ? 0 : each_side, band.strikes};
  return build_minutes(frame, bars, c, divisor, day);
}

std::optional<double> _close_before(const std::string& symbol, const std::string& day) {
  if (day == ist_day(common::now())) return outside().previous_close(symbol);
  try {
    const Json rows = outside().daily_closes(symbol, 30);
    std::optional<double> last;
    bool any = false;
    for (const Json& row : rows.is_array() ? rows : Json::array()) {
      auto t = _f(common::get(row, "time"));
      if (!t || !(ist_day(*t) < day)) continue;
      // The last qualifying row wins, so the rows are expected oldest first. If its close cannot
      // be read, the result is none and not an older close.
      last = _f(common::get(row, "close"));
      any = true;
    }
    return any ? last : std::nullopt;
  } catch (...) {
    // The previous close is an extra: when it cannot be had, the snapshots carry a null spotPrev
    // and the rebuild goes on.
    return std::nullopt;
  }
}

}  // namespace quendal
