// The order-block scan: the engine over every symbol of up to eight screener segments,
// read only from the candles the screener's cache already holds.
#include <algorithm>
#include <set>

#include "chart_engines/blevantor/bars.hpp"
#include "chart_engines/blevantor/blevantor.hpp"
#include "chart_engines/blevantor/record.hpp"
#include "chart_engines/blevantor/settings.hpp"
#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace blevantor {

namespace {

// Further valid names are ignored without an error once this many are collected.
constexpr std::size_t MAX_SEGMENTS = 8;
constexpr std::size_t ROW_EVENTS = 6;
constexpr std::size_t REPLY_ERRORS = 4;
constexpr const char* DEFAULT_SEGMENT = "NIFTY 50";
constexpr const char* WATCHLIST = "WATCHLIST";
constexpr const char* WATCHLIST_EMPTY =
    "Your watchlist has no NSE / BSE, Binance or MT5 symbols to scan";

struct Request {
  std::string interval;
  std::vector<std::string> wanted;
  std::string watchlist;
  common::Json settings;
  std::int64_t recent = 3;
  common::Json connections;
};

// A symbol to scan, with the segment under which it was first listed; that segment is the one its
// row shows.
struct Pick {
  std::string segment;
  common::Json spec;
};

// Everything one call gathers besides its request.
struct Tally {
  // Filled completely before the first symbol is read; its size becomes the reply's symbol count.
  std::vector<Pick> specs;
  std::vector<std::string> errors;
  common::Json rows = common::Json::array();
  std::int64_t loading = 0;
  std::int64_t failed = 0;
};

std::vector<std::string> wanted_segments(const common::Json& segments,
                                         const std::vector<std::string>& markets) {
  std::vector<std::string> wanted;
  if (segments.is_array()) {
    for (const auto& name : segments) {
      if (!name.is_string()) continue;
      const auto& text = name.get_ref<const std::string&>();
      // Names must match a known market exactly. Unknown names and values that are not text are
      // dropped silently and use up none of the places.
      if (std::find(markets.begin(), markets.end(), text) == markets.end()) continue;
      if (wanted.size() < MAX_SEGMENTS) wanted.push_back(text);
    }
  }
  // Reached also when all the names were rejected, so a scan has at least one segment.
  if (wanted.empty()) wanted.push_back(DEFAULT_SEGMENT);
  return wanted;
}

common::Json connections_of(const common::Json& value) {
  common::Json conns = common::Json::object();
  if (!value.is_object()) return conns;
  for (const auto& [provider, conn] : value.items()) {
    // Entries that are not objects are dropped, so a provider with a malformed connection is
    // treated like one without any.
    if (conn.is_object()) conns[provider] = conn;
  }
  return conns;
}

Request read_request(const common::Json& body, const std::vector<std::string>& markets,
                     const IntervalFn& scan_interval) {
  Request q;
  q.interval = scan_interval(common::get(body, "interval"));
  q.wanted = wanted_segments(common::get(body, "segments"), markets);
  const common::Json& watchlist = common::get(body, "watchlist");
  // A falsy value such as null becomes empty text; anything else is passed on in its text form.
  q.watchlist = common::truthy(watchlist) ? common::py_str(watchlist) : "";
  const common::Json& settings = common::get(body, "settings");
  q.settings = settings.is_object() ? settings : common::Json::object();
  // The number may come back as an integer or as a floating value. The latter is converted, and 3
  // is used when it has no 64-bit integer form.
  const common::Json recent = _num(common::get(body, "recent"), 3, 1, 50);
  q.recent = recent.is_number_integer() ? recent.get<std::int64_t>()
                                        : common::to_int64(recent.get<double>()).value_or(3);
  q.connections = connections_of(common::get(body, "connections"));
  return q;
}

std::string key_of(const common::Json& spec) {
  const common::Json& key = common::get(spec, "key");
  // A key that is not text is identified by its JSON form, so the number 5 and the text "5" count
  // as the same symbol.
  return key.is_string() ? key.get<std::string>() : key.dump();
}

// One segment's candidates enter the pick list, first listing wins, SCAN_LIMIT at most.
void pick_segment(const std::string& segment, const Request& q, const UniverseFn& universe,
                  std::set<std::string>& seen, Tally& tally) {
  std::pair<common::Json, common::Json> resolved;
  try {
    // A ValueError ends this segment only: its sentence is noted and the caller goes on with the
    // next one.
    resolved = universe(segment, q.watchlist);
  } catch (const common::ValueError& e) {
    tally.errors.push_back(segment == WATCHLIST ? std::string(WATCHLIST_EMPTY)
                                                : segment + ": " + e.what());
    return;
  }
  // Pointers into `resolved`, valid until this function returns; accepted specs are copied into
  // the tally.
  std::vector<const common::Json*> candidates;
  // The second half of the pair goes ahead of the members, so it gets a place first when the limit
  // is near. The watchlist contributes only its members.
  if (segment != WATCHLIST) candidates.push_back(&resolved.second);
  if (resolved.first.is_array()) {
    for (const auto& member : resolved.first) candidates.push_back(&member);
  }
  for (const common::Json* spec : candidates) {
    if (!spec->is_object()) continue;
    std::string key = key_of(*spec);
    // `seen` is shared by the segments of one scan, so a symbol listed in two of them is read
    // once. At the limit the rest are passed over without an error.
    if (seen.count(key) || tally.specs.size() >= SCAN_LIMIT) continue;
    seen.insert(key);
    tally.specs.push_back({segment, *spec});
  }
}

// The times of the newest `bars` entries as the getter sent them; 0 where a time is missing.
std::vector<std::int64_t> candle_times(const common::Json& candles, std::size_t bars) {
  std::vector<std::int64_t> times;
  // Counting from the end keeps the times matched to the newest bars when the getter sent more
  // entries than were analysed.
  const std::size_t from = candles.size() > bars ? candles.size() - bars : 0;
  for (std::size_t k = from; k < candles.size(); ++k) {
    const common::Json& t = common::get(candles[k], "time");
    times.push_back(common::truthy(t) ? detail::whole_time(t) : 0);
  }
  return times;
}

// The events of the newest `recent` + 1 bars, the last ROW_EVENTS of them.
common::Json fresh_events(const common::Json& res, const std::vector<std::int64_t>& times,
                          std::int64_t recent) {
  // With 100 bars and `recent` at 3, the last index is 99 and the cutoff is the time at index 96,
  // so events on bars 96 to 99 pass.
  const std::int64_t last = res["bars"].get<std::int64_t>() - 1;
  std::int64_t cutoff = 0;
  if (!times.empty()) {
    const std::int64_t at = last - recent;
    // When `recent` reaches back to or past the first bar, the first time is the cutoff.
    cutoff = at > 0 && at < static_cast<std::int64_t>(times.size()) ? times[at] : times.front();
  }
  std::vector<const common::Json*> fresh;
  for (const auto& e : res["events"]) {
    const auto& type = e["type"].get_ref<const std::string&>();
    // The cutoff is inclusive. Other event types are left out before the cap, so they cannot push
    // these three out of the row.
    if (e["time"].get<std::int64_t>() >= cutoff &&
        (type == "new" || type == "touch" || type == "break")) {
      fresh.push_back(&e);
    }
  }
  common::Json events = common::Json::array();
  const std::size_t from = fresh.size() > ROW_EVENTS ? fresh.size() - ROW_EVENTS : 0;
  for (std::size_t k = from; k < fresh.size(); ++k) events.push_back(*fresh[k]);
  return events;
}

// Moves the three block objects out of `res`, which is no longer complete afterwards; the caller
// must not read its status again.
common::Json row_of(const Pick& p, common::Json& res, common::Json events,
                    const std::vector<std::int64_t>& times) {
  common::Json& st = res["status"];
  const common::Json& spec = p.spec;
  return detail::Record(13)
      .add("key", common::get(spec, "key"))
      .add("symbol", common::get(spec, "label"))
      .add("provider", common::get(spec, "provider"))
      .add("exchange", common::has(spec, "exchange") ? common::get(spec, "exchange") : "")
      .add("raw", common::get(spec, "symbol"))
      .add("segment", p.segment)
      .add("price", st["price"])
      .add("trend", st["trend"])
      .add("inside", std::move(st["inside"]))
      .add("nearestBull", std::move(st["nearestBull"]))
      .add("nearestBear", std::move(st["nearestBear"]))
      .add("events", std::move(events))
      .add("barTime", times.empty() ? common::Json(nullptr) : common::Json(times.back()))
      .done();
}

// One picked symbol: counted while its candles are missing, skipped when too short, and
// failed with its sentence when a candle's time is unreadable.
void read_symbol(const Pick& p, const Request& q, const NeedFn& need, Tally& tally) {
  const common::Json& provider = common::get(p.spec, "provider");
  // Without a usable connection the getter receives an empty object, so it is still asked for the
  // candles.
  const common::Json& conn = provider.is_string() ? common::get(q.connections, provider.get<std::string>())
                                                  : common::null_json();
  auto [cached, error] =
      need(p.spec, q.interval, SCAN_BARS, conn.is_object() ? conn : common::Json::object());
  // No candles and no error text means they are still to come, so the symbol counts as loading;
  // with an error text it counts as failed. The text itself is not passed on to the reply.
  if (!cached || common::is_empty(*cached)) {
    (error.empty() ? tally.loading : tally.failed) += 1;
    return;
  }
  const common::Json& candles = *cached;
  try {
    // The row is appended as the last step, so an exception from any step before it leaves no
    // partial row behind.
    common::Json res = analyse(candles, q.settings);
    // The length comes from the bars analysed, not from the cached list, because fresh_events
    // indexes the times by bar.
    const auto times = candle_times(candles, res["bars"].get<std::size_t>());
    common::Json events = fresh_events(res, times, q.recent);
    tally.rows.push_back(row_of(p, res, std::move(events), times));
  } catch (const CandleTimeError& e) {
    tally.failed += 1;
    tally.errors.push_back(key_of(p.spec) + ": " + e.what());
  } catch (const common::ValueError&) {
    // Too few usable candles: the symbol comes in once the cache holds enough.
  }
}

// Used for the reply's clock values; one that to_int64 cannot convert becomes 0.
std::int64_t whole_number(double x) { return common::to_int64(x).value_or(0); }

}  // namespace

common::Json scan(const common::Json& body, const NeedFn& need, const UniverseFn& universe,
                  const std::vector<std::string>& markets, const IntervalFn& scan_interval) {
  const double started = common::now();
  const Request q = read_request(body, markets, scan_interval);
  Tally tally;
  std::set<std::string> seen;
  // Segments are resolved in the requested order before any candles are read, so duplicates and
  // the symbol limit are settled first and earlier segments have priority.
  for (const auto& segment : q.wanted) pick_segment(segment, q, universe, seen, tally);
  for (const auto& p : tally.specs) read_symbol(p, q, need, tally);

  common::Json errors = common::Json::array();
  // The earliest sentences are kept. Segment errors were collected first, so they can crowd out
  // those of single symbols.
  for (std::size_t k = 0; k < tally.errors.size() && k < REPLY_ERRORS; ++k) {
    errors.push_back(tally.errors[k]);
  }
  common::Json reply = common::Json::object();
  reply["rows"] = std::move(tally.rows);
  reply["interval"] = q.interval;
  reply["segments"] = q.wanted;
  // Can exceed rows, loading and failed together, because symbols with too few candles appear in
  // none of them. A segment that could not be resolved shows up in the errors, not in the failed
  // count.
  reply["symbols"] = static_cast<std::int64_t>(tally.specs.size());
  reply["loading"] = tally.loading;
  reply["failed"] = tally.failed;
  reply["errors"] = std::move(errors);
  reply["at"] = whole_number(common::now());
  // The clock counts in seconds, so the difference is scaled to milliseconds; it covers reading
  // the request as well as the scan.
  reply["ms"] = whole_number((common::now() - started) * 1000);
  return reply;
}

}  // namespace blevantor
