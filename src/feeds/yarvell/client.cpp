// The one road to the chart endpoint: the request, its failure sentences and the cache.
#include <mutex>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/net/fetch.hpp"
#include "common/json/json_text.hpp"
#include "common/setting.hpp"
#include "common/text/text.hpp"
#include "common/threads/timed_cache.hpp"
#include "common/text/utf8_check.hpp"
#include "feeds/yarvell/yarvell.hpp"

namespace yarvell {

namespace {

constexpr double kTimeout = 15.0;
// Seconds, counted from when the entry was stored, during which it may still stand in for a failed
// request.
constexpr double kStaleCover = 600.0;
// Far above any chart reply; only keeps a broken peer from filling memory.
constexpr std::size_t kMaxReply = 64u << 20;

const char* const kUnreachable = "Could not reach the public data. Check the internet.";
const char* const kEmpty = "The public data reply was empty. It will come back shortly.";

common::TextSetting& chart_base_setting() {
  static common::TextSetting s{std::string(DEFAULT_CHART_BASE)};
  return s;
}

// _LOCK: one map read or one map write at a time, never a request.
common::TimedCache<std::string, ChartResult>& cache() {
  static common::TimedCache<std::string, ChartResult> c;
  return c;
}

// Interval and span are encoded so that an "&" or "=" in them cannot start another parameter. A
// symbol such as "^NSEI" goes into the path as "%5ENSEI".
std::string address(const std::string& symbol, const std::string& interval,
                    const std::string& span) {
  return URL() + common::percent_encode(symbol, "/") +
         "?interval=" + common::percent_encode(interval) +
         "&range=" + common::percent_encode(span) + "&includePrePost=false";
}

common::http::Response send(const std::string& url) {
  common::http::Request r;
  r.url = url;
  r.headers = request_headers();
  r.connect_timeout = kTimeout;
  r.read_timeout = kTimeout;
  // One byte above the limit, so a reply of exactly kMaxReply bytes still fits.
  r.max_body = kMaxReply + 1;
  return common::fetch_or_refuse<common::ValueError>(r, kUnreachable);
}

// The status is checked before the body, so an error page that is not JSON is reported with its
// HTTP number and not as unreachable.
Json parse_reply(const common::http::Response& res) {
  if (res.status >= 400) {
    throw common::ValueError("Public data is not available right now (HTTP " +
                             std::to_string(res.status) + "). It will come back shortly.");
  }
  // A body that does not decode is as unreadable as one that does not parse.
  if (res.truncated || !common::valid_utf8(res.body)) throw common::ValueError(kUnreachable);
  try {
    return common::parse(res.body);
  } catch (const common::ValueError&) {
    throw common::ValueError(kUnreachable);
  }
}

// The first element of chart.result; any other shape is an empty reply.
ChartResult first_result(Json& reply) {
  // Each level is checked before it is indexed, so a wrong shape ends in a ValueError, the one
  // type chart() catches to fall back on a stored reply. A missing key is added as null by the
  // indexing and fails the next check.
  if (!reply.is_object()) throw common::ValueError(kEmpty);
  Json& chart = reply["chart"];
  if (!chart.is_object()) throw common::ValueError(kEmpty);
  Json& result = chart["result"];
  if (!result.is_array() || result.empty()) throw common::ValueError(kEmpty);
  Json& first = result[0];
  if (!first.is_object() || first.empty()) throw common::ValueError(kEmpty);
  // Moves the record out, so the caller's reply is spent afterwards. It is const because the cache
  // and every caller share the same object.
  return std::make_shared<const Json>(std::move(first));
}

ChartResult fetch_chart(const std::string& symbol, const std::string& interval,
                        const std::string& span) {
  Json reply = parse_reply(send(address(symbol, interval, span)));
  return first_result(reply);
}

}  // namespace

common::http::Headers request_headers() {
  common::http::Headers out;
  for (const auto& [name, value] : HEADERS) out.emplace_back(name, value);
  return out;
}

void set_chart_base(std::string base) { chart_base_setting().set(std::move(base)); }

std::string chart_base() { return chart_base_setting().get(); }

std::string URL() { return chart_base() + "/v8/finance/chart/"; }

// An empty "market" falls back to "symbol". Spaces are removed anywhere in the text, so "bank
// nifty" becomes BANKNIFTY; the result is a key of SYMBOLS or the call throws.
std::string market_of(const Json& body) {
  const Json* value = &common::get(body, "market");
  if (common::is_empty(*value)) value = &common::get(body, "symbol");
  std::string text = common::is_empty(*value) ? "" : common::py_str(*value);
  std::string key;
  for (char ch : common::ascii_upper(text)) {
    if (ch != ' ') key += ch;
  }
  if (lookup(SYMBOLS, key)) return key;
  throw common::ValueError((key.empty() ? std::string("This market") : key) +
                           " is not in the public feed (NIFTY, BANKNIFTY, SENSEX).");
}

// Serves a stored reply younger than ttl seconds, otherwise fetches. With a ttl of 60, an entry
// aged 300 seconds is fetched again and returned only if that fails; at 700 seconds the failure
// reaches the caller. No lock is held during the request, so two callers may fetch the same key at
// once and the later store stays.
ChartResult chart(const std::string& symbol, const std::string& interval,
                  const std::string& span, double ttl) {
  const std::string key = symbol + "|" + interval + "|" + span;
  const auto entry = cache().find(key);
  if (entry && common::now() - entry->stamp < ttl) return entry->value;
  ChartResult result;
  try {
    result = fetch_chart(symbol, interval, span);
  } catch (const common::ValueError&) {
    // The clock is read again because the failed request may itself have taken many seconds. The
    // stamp is not renewed, so the next call tries the source again.
    if (entry && common::now() - entry->stamp < kStaleCover) return entry->value;
    throw;
  }
  // Stamped after the fetch, so the age counts from the arrival of the reply. Failures are not
  // stored.
  cache().put(key, result, common::now());
  return result;
}

namespace detail {

// The cache key does not include the base address, so replies from an earlier base can be served
// until this is called.
void clear_chart_cache() { cache().clear(); }

}  // namespace detail

}  // namespace yarvell
