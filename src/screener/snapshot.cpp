// One poll of the screener page: the settings cleaned, every symbol scanned on what the
// cache holds, the service's fields added, and the reply assembled.
#include <algorithm>
#include <cmath>
#include <optional>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "common/tolerant.hpp"
#include "screener/service.hpp"

namespace screener {

namespace {

constexpr const char* DEFAULT_MARKET = "NIFTY 50";
// Thrown when the engine returns null for a symbol's main candles; the loop in snapshot turns it
// into a skipped entry.
constexpr const char* TOO_SHORT = "History is too short (fewer than 30 bars).";
constexpr std::size_t MAX_TFS = 4;
// The largest universe for which "ALL" still adds the extra timeframes, since each timeframe can
// cost every symbol another candle request and engine run.
constexpr std::size_t ALL_LIMIT = 60;
constexpr std::size_t W52_DAYS = 252;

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

// Anything but an exact entry of MARKETS, a value of another type included, falls back to the
// default instead of failing the poll.
std::string clean_market(const Json& v) {
  if (!v.is_string()) return DEFAULT_MARKET;
  const auto& text = v.get_ref<const std::string&>();
  return std::find(MARKETS.begin(), MARKETS.end(), text) != MARKETS.end() ? text : DEFAULT_MARKET;
}

// Unknown entries are dropped without using up a place: "5m", "2h", "1h" gives "5m", "1h". Repeats
// are kept and do count towards the four.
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
  // A missing key means on. A key that is present, even with null, is decided by truthy.
  s.loskin = !cfg.contains("loskin") || common::truthy(loskin);
  s.glow = common::text_or(common::get(cfg, "glow"), "High");
  s.tfs = clean_tfs(common::get(cfg, "tfs"));
  s.tfs_for = common::text_or(common::get(cfg, "tfsFor"), "");
}

// The pointer is tested before it is dereferenced, so a null list counts as having no candles.
bool has_candles(const CachedCandles& c) { return c && c->is_array() && !c->empty(); }

// Tells the engine whether the last candle is still open and may yet change, or is final.
NewestBar newest(const Json& candles, std::string_view interval, const std::string& provider) {
  return bar_open(candles, interval, provider) ? NewestBar::forming : NewestBar::closed;
}

// A provider without a connection record gets an empty object, so the value handed to _need is
// always an object.
Json conn_of(const Json& connections, const std::string& provider) {
  const Json& c = common::get(connections, provider);
  return c.is_object() ? c : Json::object();
}

// The engine can return null instead of a row; the trend is then null too, not 0, which would read
// as a flat trend.
Json trend_or_null(const Json& row) { return row.is_object() ? common::get(row, "trend") : Json(); }

// One poll's state: its settings, universe, benchmark change and the lists it fills.
struct Poll {
  // The screener and the connections are borrowed, so a Poll must not outlive the snapshot call
  // that builds it. That call fills the first five members by position, so their order matters.
  Screener& screener;
  const Json& connections;
  Settings set;
  Universe u;
  std::optional<double> bench_chg;
  Json rows = Json::array();
  Json skipped = Json::array();
  // Symbols that have neither candles nor an error yet; they appear in no list, only in the
  // progress.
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

// An empty filter lets every row through, and a sector name only the rows that carry it. "ALL"
// depends on the size of the whole universe: 60 symbols pass, 61 do not.
bool timeframes_apply(const Poll& poll, const Json& row) {
  const std::string& f = poll.set.tfs_for;
  if (poll.set.tfs.empty()) return false;
  if (f.empty()) return true;
  for (const auto& s : row["sectors"]) {
    if (s.is_string() && s.get_ref<const std::string&>() == f) return true;
  }
  return f == "ALL" && poll.u.specs.size() <= ALL_LIMIT;
}

void add_timeframes(Poll& poll, const SymbolSpec& spec, const Json& conn, Json& row) {
  Json tfs = Json::object();
  for (const auto& tf : poll.set.tfs) {
    // The poll's own interval is already scanned, so its trend is reused without another request.
    if (tf == poll.set.interval) {
      tfs[tf] = row["trend"];
      continue;
    }
    const CachedCandles c = poll.screener._need(spec, tf, BARS, conn).candles;
    tfs[tf] = has_candles(c) ? trend_or_null(engine(*c, poll.set.p, newest(*c, tf, spec.provider))) : Json();
  }
  row["tfs"] = std::move(tfs);
}

// The 52-week record over the last 252 daily candles; only numeric highs and lows count.
Json w52_of(const Json& daily, const Json& price_value) {
  const std::size_t days = std::min(daily.size(), W52_DAYS);
  std::optional<double> hi, lo;
  // Starts at the oldest candle of the window: with 300 candles it reads 48 to 299, and with fewer
  // than 252 it reads them all.
  for (std::size_t i = daily.size() - days; i < daily.size(); ++i) {
    const Json& c = daily[i];
    const Json& h = common::get(c, "high");
    const Json& l = common::get(c, "low");
    if (h.is_number() && std::isfinite(h.get<double>())) hi = std::max(hi.value_or(h.get<double>()), h.get<double>());
    if (l.is_number() && std::isfinite(l.get<double>())) lo = std::min(lo.value_or(l.get<double>()), l.get<double>());
  }
  const auto price = common::finite_float(price_value);
  Json out = Json::object();
  out["hi"] = hi ? Json(*hi) : Json();
  out["lo"] = lo ? Json(*lo) : Json();
  // With a low of 80, a high of 120 and a price of 90, the position is 10 / 40 * 100 = 25. A flat
  // range gives null, as it would divide by zero. The result is not clamped to 0 to 100.
  out["pos"] = hi && lo && price && *hi > *lo ? Json((*price - *lo) / (*hi - *lo) * 100) : Json();
  // Zero at the high and negative below it: a price of 90 under a high of 120 gives -25.
  out["fromHigh"] = hi && price && *hi != 0 ? Json((*price / *hi - 1) * 100) : Json();
  out["days"] = days;
  return out;
}

void add_daily(const Poll& poll, const SymbolSpec& spec, const Json& daily, Json& row) {
  // On the daily interval the row is itself the daily scan, so the engine is not run again.
  const Json day = poll.set.interval == "1d" ? row : engine(daily, poll.set.p, newest(daily, "1d", spec.provider));
  // The weekly candles are built from the daily ones, so whether the week is still open is also
  // judged from the daily list.
  const Json week = engine(weekly(daily), poll.set.p, newest(daily, "1w", spec.provider));
  Json loskin = Json::object();
  loskin["d"] = trend_or_null(day);
  loskin["w"] = trend_or_null(week);
  // A null trend does not equal a numeric one, so a history too short for a weekly scan leaves
  // this false.
  loskin["aligned"] = loskin["d"] == row["trend"] && loskin["w"] == row["trend"];
  row["loskin"] = std::move(loskin);
  row["w52"] = w52_of(daily, row["price"]);
}

// One symbol: a row, a skipped entry, or counted as loading.
void scan_symbol(Poll& poll, const SymbolSpec& spec) {
  const Json conn = conn_of(poll.connections, spec.provider);
  const Need got = poll.screener._need(spec, poll.set.interval, BARS, conn);
  const bool scanned = has_candles(got.candles);
  CachedCandles daily;
  if (poll.set.loskin) {
    // Daily candles are requested only once the main list is there, so a symbol still loading does
    // not ask for two lists. On the daily interval both are the same list.
    daily = poll.set.interval == "1d" ? got.candles
            : scanned                 ? poll.screener._need(spec, "1d", DAILY_BARS, conn).candles
                                      : nullptr;
  }
  if (!scanned) {
    // No candles and no error means the data is still on its way; with an error the symbol is
    // skipped and the message passed on.
    if (got.error.empty()) {
      ++poll.loading;
    } else {
      poll.skipped.push_back(Json{{"symbol", spec.label}, {"key", spec.key}, {"error", got.error}});
    }
    return;
  }
  const Json& c = *got.candles;
  Json row = engine(c, poll.set.p, newest(c, poll.set.interval, spec.provider));
  if (row.is_null()) throw common::ValueError(TOO_SHORT);
  // An error beside usable candles does not drop the symbol; its row is marked stale instead.
  add_spec_fields(poll, spec, !got.error.empty(), row);
  if (timeframes_apply(poll, row)) add_timeframes(poll, spec, conn, row);
  row["movePower"] = common::round_to(move_power(row, poll.set.glow), 1);
  if (has_candles(daily)) add_daily(poll, spec, *daily, row);
  // Graded last, so that grade receives the row with its move power and any timeframe and daily
  // fields in place.
  row["grade"] = grade(row);
  poll.rows.push_back(std::move(row));
}

// Must run before the symbols are scanned, because add_spec_fields reads the change stored here.
// Without a usable row that change stays unset, every "rs" is null, and the reply still names the
// benchmark with null values.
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
  // Each symbol ends as a row, a skipped entry or a loading count, so done plus loading equals the
  // total: 40 rows, 3 skipped and 7 loading make 43 done of 50.
  const std::int64_t done = static_cast<std::int64_t>(poll.rows.size() + poll.skipped.size());
  // The summaries have to be taken before the rows are moved into the reply below, which leaves
  // poll.rows without its content.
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
  // Only the "INDIA SECTORS" market names the source of its member lists; for others the field is
  // an empty string.
  out["members"] = poll.set.market == "INDIA SECTORS" ? (sector_members().live ? "nse" : "builtin") : "";
  return out;
}

}  // namespace

Json Screener::snapshot(const Json& cfg_value, const Json& connections) {
  // Null settings are allowed and mean all defaults; any other value that is not an object fails
  // the whole poll.
  if (!cfg_value.is_object() && !cfg_value.is_null()) throw common::ValueError("The settings must be a record.");
  const Json cfg = cfg_value.is_null() ? Json::object() : cfg_value;
  Settings set;
  set.market = clean_market(common::get(cfg, "market"));
  set.interval = scan_interval(common::get(cfg, "interval"));
  set.watchlist = watchlist_text(common::get(cfg, "watchlist"));
  Universe u = universe(set.market, set.watchlist);
  clean_rest(cfg, set);
  // The universe was built from the market and watchlist above, before the settings are moved into
  // the poll.
  Poll poll{*this, connections, std::move(set), std::move(u), std::nullopt};
  Json benchmark = benchmark_of(poll);
  // Only a ValueError is contained to its symbol; any other exception ends the poll. A row is
  // stored as the last step of its scan, so a failed symbol leaves no half-filled row behind.
  for (const auto& spec : poll.u.specs) {
    // One unreadable cached list skips its symbol; the rest of the poll goes on.
    try {
      scan_symbol(poll, spec);
    } catch (const common::ValueError& e) {
      poll.skipped.push_back(Json{{"symbol", spec.label}, {"key", spec.key}, {"error", e.what()}});
    }
  }
  return reply_of(poll, std::move(benchmark));
}

}  // namespace screener
