// One poll of the screener page: the settings cleaned, every symbol scanned on what the
// cache holds, the service's fields added, and the reply assembled.
#include <algorithm>
#include <functional>
#include <cmath>
#include <optional>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/threads/threads.hpp"
#include "common/numbers/tolerant.hpp"
#include "screener/service/service.hpp"

namespace screener {

namespace {

constexpr const char* DEFAULT_MARKET = "NIFTY 50";
constexpr const char* TOO_SHORT = "History is too short (fewer than 30 bars).";
constexpr std::size_t MAX_TFS = 4;
constexpr std::size_t ALL_LIMIT = 60;
constexpr std::size_t W52_DAYS = 252;
// A poll's engine runs are spread over up to eight threads, a dozen symbols each at least.
constexpr common::Parallelism POLL_THREADS{8, 12};

struct Settings {
  std::string market;
  std::string interval;
  std::string watchlist;
  bool loskin = true;
  std::string glow;
  std::vector<std::string> tfs;
  std::string tfs_for;
  Json p;
};

std::string clean_market(const Json& v) {
  if (!v.is_string()) return DEFAULT_MARKET;
  const auto& text = v.get_ref<const std::string&>();
  return std::find(MARKETS.begin(), MARKETS.end(), text) != MARKETS.end() ? text : DEFAULT_MARKET;
}

std::vector<std::string> clean_tfs(const Json& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& tf : v) {
    if (!tf.is_string() || out.size() == MAX_TFS) continue;
    const auto& t = tf.get_ref<const std::string&>();
    if (t == "5m" || t == "15m" || t == "1h" || t == "4h") out.push_back(t);
  }
  return out;
}

// The rest of the settings, read after the universe as the poll reads them.
void clean_rest(const Json& cfg, Settings& s) {
  s.p = params(cfg);
  const Json& loskin = common::get(cfg, "loskin");
  s.loskin = !cfg.contains("loskin") || common::truthy(loskin);
  s.glow = common::text_or(common::get(cfg, "glow"), "High");
  s.tfs = clean_tfs(common::get(cfg, "tfs"));
  s.tfs_for = common::text_or(common::get(cfg, "tfsFor"), "");
}

bool has_candles(const CachedCandles& c) { return c && c->is_array() && !c->empty(); }

NewestBar newest(const Json& candles, std::string_view interval, const std::string& provider) {
  return bar_open(candles, interval, provider) ? NewestBar::forming : NewestBar::closed;
}

Json conn_of(const Json& connections, const std::string& provider) {
  const Json& c = common::get(connections, provider);
  return c.is_object() ? c : Json::object();
}

Json trend_or_null(const Json& row) { return row.is_object() ? common::get(row, "trend") : Json(); }

// One symbol's way through the poll.
struct Work {
  const SymbolSpec* spec = nullptr;
  Json conn;
  Need got;
  CachedCandles daily;
  CachedCandles scanned;                  // the candles `row` (or `skip`) comes from
  Json row;                               // null until scanned
  bool extra = false;                     // the extra timeframes apply
  std::vector<CachedCandles> timeframes;  // per extra timeframe; null where none is asked
  std::string skip;                       // the sentence of a symbol that is skipped
};

// One poll's state: its settings, universe, benchmark change and the lists it fills.
struct Poll {
  Screener& screener;
  const Json& connections;
  Settings set;
  Universe u;
  std::optional<double> bench_chg;
  Json rows = Json::array();
  Json skipped = Json::array();
  std::int64_t loading = 0;
};

void add_spec_fields(const Poll& poll, const SymbolSpec& spec, bool stale, Json& row) {
  row["symbol"] = spec.label;
  row["key"] = spec.key;
  row["provider"] = spec.provider;
  row["exchange"] = spec.exchange;
  row["raw"] = spec.symbol;
  row["sector"] = spec.sector;
  row["sectors"] = spec.sectors && !spec.sectors->empty() ? Json(*spec.sectors) : Json::array({spec.sector});
  const auto chg = common::finite_float(common::get(row, "chg"));
  row["rs"] = poll.bench_chg && chg ? Json(*chg - *poll.bench_chg) : Json();
  row["stale"] = stale;
}

bool timeframes_apply(const Poll& poll, const Json& row) {
  const std::string& f = poll.set.tfs_for;
  if (poll.set.tfs.empty()) return false;
  if (f.empty()) return true;
  for (const auto& s : row["sectors"]) {
    if (s.is_string() && s.get_ref<const std::string&>() == f) return true;
  }
  return f == "ALL" && poll.u.specs.size() <= ALL_LIMIT;
}

// The engine's trend on each extra timeframe's cached candles; the scan's own where the
// timeframe is the interval.
void add_timeframes(const Poll& poll, const Work& w, Json& row) {
  Json tfs = Json::object();
  for (std::size_t i = 0; i < poll.set.tfs.size(); ++i) {
    const std::string& tf = poll.set.tfs[i];
    const CachedCandles& c = w.timeframes[i];
    if (tf == poll.set.interval) {
      tfs[tf] = row["trend"];
    } else {
      tfs[tf] = has_candles(c) ? trend_or_null(engine(*c, poll.set.p, newest(*c, tf, w.spec->provider))) : Json();
    }
  }
  row["tfs"] = std::move(tfs);
}

// The 52-week record over the last 252 daily candles; only numeric highs and lows count.
Json w52_of(const Json& daily, const Json& price_value) {
  const std::size_t days = std::min(daily.size(), W52_DAYS);
  std::optional<double> hi, lo;
  for (std::size_t i = daily.size() - days; i < daily.size(); ++i) {
    const Json& c = daily[i];
    const Json& h = common::get(c, "high");
    const Json& l = common::get(c, "low");
    if (h.is_number() && std::isfinite(h.get<double>())) hi = std::max(hi.value_or(h.get<double>()), h.get<double>());
    if (l.is_number() && std::isfinite(l.get<double>())) lo = std::min(lo.value_or(l.get<double>()), l.get<double>());
  }
  const auto price = common::finite_float(price_value);
  Json out = Json::object();
  out["hi"] = common::or_null(hi);
  out["lo"] = common::or_null(lo);
  out["pos"] = hi && lo && price && *hi > *lo ? Json((*price - *lo) / (*hi - *lo) * 100) : Json();
  out["fromHigh"] = hi && price && *hi != 0 ? Json((*price / *hi - 1) * 100) : Json();
  out["days"] = days;
  return out;
}

void add_daily(const Poll& poll, const SymbolSpec& spec, const Json& daily, Json& row) {
  const Json day = poll.set.interval == "1d" ? row : engine(daily, poll.set.p, newest(daily, "1d", spec.provider));
  const Json week = engine(weekly(daily), poll.set.p, newest(daily, "1w", spec.provider));
  Json loskin = Json::object();
  loskin["d"] = trend_or_null(day);
  loskin["w"] = trend_or_null(week);
  loskin["aligned"] = loskin["d"] == row["trend"] && loskin["w"] == row["trend"];
  row["loskin"] = std::move(loskin);
  row["w52"] = w52_of(daily, row["price"]);
}

// Runs `step` on one symbol; an unreadable cached list skips the symbol with its sentence.
void guarded(Work& w, const std::function<void(Work&)>& step) {
  try {
    step(w);
  } catch (const common::ValueError& e) {
    w.skip = e.what();
    w.row = Json();
  }
}

// Runs `step` on every symbol not skipped, spread over a few threads; the rest of the poll
// goes on past a symbol that fails.
void each_symbol(std::vector<Work>& works, const std::function<void(Work&)>& step) {
  common::in_parallel(works.size(), "screener-poll", POLL_THREADS, [&](std::size_t i) {
    Work& w = works[i];
    if (w.skip.empty()) guarded(w, step);
  });
}

// The engine's row on the symbol's `scanned` candles; too short a list is skipped.
void scan_row(const Poll& poll, Work& w) {
  if (!has_candles(w.scanned)) return;
  const Json& c = *w.scanned;
  Json row = engine(c, poll.set.p, newest(c, poll.set.interval, w.spec->provider));
  if (row.is_null()) throw common::ValueError(TOO_SHORT);
  w.row = std::move(row);
}

// Every symbol scanned on what the cache holds now, spread over threads. Nothing is queued
// here, so the walk that follows still asks the cache in its own order.
std::vector<Work> scan_ahead(Poll& poll) {
  std::vector<Work> works(poll.u.specs.size());
  for (std::size_t i = 0; i < works.size(); ++i) {
    Work& w = works[i];
    w.spec = &poll.u.specs[i];
    w.conn = conn_of(poll.connections, w.spec->provider);
    w.scanned = poll.screener.cached(*w.spec, poll.set.interval);
  }
  each_symbol(works, [&](Work& w) { scan_row(poll, w); });
  return works;
}

void ask_daily(Poll& poll, Work& w) {
  if (!poll.set.loskin) return;
  if (poll.set.interval == "1d") {
    w.daily = w.got.candles;
  } else if (has_candles(w.got.candles)) {
    w.daily = poll.screener._need(*w.spec, "1d", DAILY_BARS, w.conn).candles;
  }
}

void ask_timeframes(Poll& poll, Work& w) {
  w.timeframes.resize(poll.set.tfs.size());
  for (std::size_t i = 0; i < poll.set.tfs.size(); ++i) {
    const std::string& tf = poll.set.tfs[i];
    if (tf != poll.set.interval) w.timeframes[i] = poll.screener._need(*w.spec, tf, BARS, w.conn).candles;
  }
}

// The cache asked symbol by symbol, as the fetch queues are to fill: the scan candles, the
// daily candles and, once the row exists, the extra timeframes. A fetch that landed since
// the scan ahead is scanned again here, so each row comes from the candles `_need` gave.
void walk(Poll& poll, std::vector<Work>& works) {
  for (Work& w : works) {
    w.got = poll.screener._need(*w.spec, poll.set.interval, BARS, w.conn);
    ask_daily(poll, w);
    if (w.got.candles != w.scanned) {
      w.scanned = w.got.candles;
      w.row = Json();
      w.skip.clear();
      guarded(w, [&](Work& x) { scan_row(poll, x); });
    }
    if (w.row.is_null()) continue;
    add_spec_fields(poll, *w.spec, !w.got.error.empty(), w.row);
    w.extra = timeframes_apply(poll, w.row);
    if (w.extra) ask_timeframes(poll, w);
  }
}

// The rest of a scanned row: extra timeframes, move power, daily and weekly read-outs, grade.
void finish_row(const Poll& poll, Work& w) {
  if (w.row.is_null()) return;
  Json& row = w.row;
  if (w.extra) add_timeframes(poll, w, row);
  row["movePower"] = common::round_to(move_power(row, poll.set.glow), 1);
  if (has_candles(w.daily)) add_daily(poll, *w.spec, *w.daily, row);
  row["grade"] = grade(row);
}

// Rows, skipped entries and the loading count, in universe order.
void collect(Poll& poll, std::vector<Work>& works) {
  for (Work& w : works) {
    if (!w.skip.empty()) {
      poll.skipped.push_back(Json{{"symbol", w.spec->label}, {"key", w.spec->key}, {"error", w.skip}});
    } else if (!w.row.is_null()) {
      poll.rows.push_back(std::move(w.row));
    } else if (w.got.error.empty()) {
      ++poll.loading;
    } else {
      poll.skipped.push_back(Json{{"symbol", w.spec->label}, {"key", w.spec->key}, {"error", w.got.error}});
    }
  }
}

Json benchmark_of(Poll& poll) {
  const SymbolSpec& bench = poll.u.benchmark;
  const CachedCandles c = poll.screener._need(bench, poll.set.interval, BARS, conn_of(poll.connections, bench.provider)).candles;
  Json row;
  // A benchmark list that cannot be scanned leaves the poll without relative strength.
  try {
    if (has_candles(c)) row = engine(*c, poll.set.p);
  } catch (const common::ValueError&) {
    row = Json();
  }
  if (row.is_object()) poll.bench_chg = common::finite_float(common::get(row, "chg"));
  Json out = Json::object();
  out["symbol"] = bench.label;
  for (const char* k : {"chg", "price", "trend"}) out[k] = row.is_object() ? common::get(row, k) : Json();
  return out;
}

Json reply_of(Poll& poll, Json benchmark) {
  const std::int64_t done = static_cast<std::int64_t>(poll.rows.size() + poll.skipped.size());
  Json breadth = detail::breadth(poll.rows);
  Json movers = Json{{"bull", detail::movers(poll.rows, 1)}, {"bear", detail::movers(poll.rows, -1)}};
  Json sectors = detail::sector_table(poll.set.market, poll.rows);
  Json out = Json::object();
  out["market"] = poll.set.market;
  out["interval"] = poll.set.interval;
  out["rows"] = std::move(poll.rows);
  out["skipped"] = std::move(poll.skipped);
  out["progress"] = Json{{"done", done}, {"total", poll.u.specs.size()}, {"loading", poll.loading}};
  out["benchmark"] = std::move(benchmark);
  out["breadth"] = std::move(breadth);
  out["movers"] = std::move(movers);
  out["sectors"] = std::move(sectors);
  out["updated"] = static_cast<std::int64_t>(std::trunc(common::now()));
  out["members"] = poll.set.market == "INDIA SECTORS" ? (sector_members().live ? "nse" : "builtin") : "";
  return out;
}

}  // namespace

Json Screener::snapshot(const Json& cfg_value, const Json& connections) {
  if (!cfg_value.is_object() && !cfg_value.is_null()) throw common::ValueError("The settings must be a record.");
  const Json cfg = cfg_value.is_null() ? Json::object() : cfg_value;
  Settings set;
  set.market = clean_market(common::get(cfg, "market"));
  set.interval = scan_interval(common::get(cfg, "interval"));
  set.watchlist = watchlist_text(common::get(cfg, "watchlist"));
  Universe u = universe(set.market, set.watchlist);
  clean_rest(cfg, set);
  Poll poll{*this, connections, std::move(set), std::move(u), std::nullopt};
  Json benchmark = benchmark_of(poll);
  // The engine runs are spread over threads around the walk that asks the cache in order.
  std::vector<Work> works = scan_ahead(poll);
  walk(poll, works);
  each_symbol(works, [&](Work& w) { finish_row(poll, w); });
  collect(poll, works);
  return reply_of(poll, std::move(benchmark));
}

}  // namespace screener
