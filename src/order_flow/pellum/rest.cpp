// The exchange's REST calls: settings, the spot-then-mirror fallback with its six-hour
// mirror-first window, and the aggregate-trade page fetch.
#include <atomic>

#include "common/time/clock.hpp"
#include "common/json/json_text.hpp"
#include "common/setting.hpp"
#include "common/text/text.hpp"
#include "order_flow/pellum/exchange.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace pellum {

namespace {

// In seconds, like common::now().
constexpr double kMirrorFirst = 21600.0;
// Seconds allowed for a try that still has another target behind it, so a silent first host delays
// the fallback briefly.
constexpr double kEarlyTry = 3.0;

// Origins come from the environment once, at first use, with the built-in hosts as defaults. The
// CA file stays empty here and is filled in when exchange_settings() reads the record.
struct Settings {
  common::Guarded<ExchangeSettings> value{ExchangeSettings{}};
  Settings() {
    value.set({common::env_or("OSTREVANE_BINANCE_SPOT_URL", "https://api.binance.com"),
               common::env_or("OSTREVANE_BINANCE_MIRROR_URL", "https://data-api.binance.vision"),
               common::env_or("OSTREVANE_BINANCE_FUTURES_URL", "https://fapi.binance.com"),
               common::env_or("OSTREVANE_BINANCE_ARCHIVE_URL", "https://data.binance.vision"), ""});
  }
};

Settings& settings() {
  static Settings* s = new Settings;
  return *s;
}

// The clock time, in seconds, until which the mirror is tried first; 0.0 means no window is open.
// It is atomic because requests read and write it without a lock.
std::atomic<double>& mirror_until_value() {
  static std::atomic<double>* m = new std::atomic<double>(0.0);
  return *m;
}

// The API paths appended later begin with a slash, so a trailing one left here would double it.
std::string trimmed(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

// A string goes in as its bare text, since dumping it as JSON would add quotes.
std::string query_value(const common::Json& v) { return v.is_string() ? v.get<std::string>() : common::py_str(v); }

// One try: the GET and its JSON. A body that is no JSON throws JsonFailure.
struct JsonFailure {
  // Wrapped in a type of its own so binance_json can catch a bad body apart from other value
  // errors and rethrow the inner error after the last try.
  common::ValueError error;
};

common::Guarded<detail::HttpsGet>& https_get_slot() {
  static auto* slot = new common::Guarded<detail::HttpsGet>(detail::HttpsGet{});
  return *slot;
}

// The hook is copied out of its guard first, so the guard is not held during the request. An empty
// hook means the real _https_get.
common::Json try_target(const std::string& target, double timeout) {
  const detail::HttpsGet get = https_get_slot().get();
  const std::string body = get ? get(target, timeout) : _https_get(target, timeout);
  try {
    return common::parse(body, common::Tokens::kRefuse);
  } catch (const common::ValueError& e) {
    throw JsonFailure{common::ValueError("The exchange answered " + target + " with no JSON (" + e.what() + ")")};
  }
}

}  // namespace

// The fallback CA path goes into the returned copy and not into the stored settings, so it is
// looked up again on the next read.
ExchangeSettings exchange_settings() {
  ExchangeSettings s = settings().value.get();
  if (s.ca_file.empty()) s.ca_file = common::http::ca_file();
  return s;
}

// Changes are gathered in a copy and stored after the whole record has passed, so one unknown key
// or bad value leaves the current settings as they were. Keys missing from the record keep their
// values.
ExchangeSettings configure(const common::Json& record) {
  if (!record.is_object()) throw common::ValueError("pellum settings must be a record.");
  ExchangeSettings s = settings().value.get();
  const std::pair<const char*, std::string*> fields[] = {
      {"spot", &s.spot}, {"mirror", &s.mirror}, {"futures", &s.futures}, {"archive", &s.archive}, {"caFile", &s.ca_file}};
  for (const auto& [key, value] : record.items()) {
    bool known = false;
    for (const auto& [name, slot] : fields) {
      if (key != name) continue;
      known = true;
      if (!value.is_string()) throw common::ValueError("pellum setting \"" + key + "\" must be a text.");
      const std::string text = value.get<std::string>();
      // The CA file is a path, so it skips both the address check and the slash trimming.
      if (key != "caFile" && !detail::split_url(text)) {
        throw common::ValueError("pellum setting \"" + key + "\" must be an http(s) address, not '" + text + "'.");
      }
      *slot = key == "caFile" ? text : trimmed(text);
    }
    if (!known) throw common::ValueError("pellum has no setting \"" + key + "\".");
  }
  settings().value.set(s);
  return exchange_settings();
}

common::Json settings_json(const ExchangeSettings& s) {
  return {{"spot", s.spot}, {"mirror", s.mirror}, {"futures", s.futures}, {"archive", s.archive}, {"caFile", s.ca_file}};
}

// The bases are built from the current settings on each call, so a configure() takes effect with
// the next request.
std::string SPOT_API() { return settings().value.get().spot + "/api/v3/"; }
std::string MIRROR_API() { return settings().value.get().mirror + "/api/v3/"; }
std::string FUTURES_PAGE_BASE() { return settings().value.get().futures + "/fapi/v1/aggTrades?"; }

// Finds the limit by comparing the host part with the configured origins. Futures is compared
// first, so if both origins share a host, 2280 applies. Any other host, such as a separate mirror,
// gets no limit.
std::optional<long> weight_limit(const std::string& netloc) {
  const ExchangeSettings s = settings().value.get();
  const auto futures = detail::split_url(s.futures + "/");
  const auto spot = detail::split_url(s.spot + "/");
  if (futures && futures->netloc == netloc) return 2280;
  if (spot && spot->netloc == netloc) return 5400;
  return std::nullopt;
}

// A URL under the spot base gets a second target: the same path and query under the mirror base.
// Other URLs, futures pages among them, have one target, so their first failure is final.
common::Json binance_json(const std::string& url, double timeout) {
  std::vector<std::string> targets{url};
  const std::string spot = SPOT_API();
  const std::string mirror = MIRROR_API();
  if (url.rfind(spot, 0) == 0) {
    const std::string mirrored = mirror + url.substr(spot.size());
    if (common::now() < mirror_until_value().load()) targets = {mirrored, url};
    else targets = {url, mirrored};
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const bool last = i + 1 == targets.size();
    // With a timeout of 10, the first of two targets gets 3 seconds and the second gets 10 or
    // LONGEST_REQUEST, whichever is less.
    const double per_try = std::min(timeout, last ? LONGEST_REQUEST : kEarlyTry);
    try {
      common::Json value = try_target(targets[i], per_try);
      // Each mirror success restarts the six hours. A spot success leaves a running window alone,
      // so the mirror still goes first until it ends.
      if (targets[i].rfind(mirror, 0) == 0) mirror_until_value() = common::now() + kMirrorFirst;
      return value;
    } catch (const HttpError& e) {
      // A 400 says the request itself is wrong, and the other host would be sent the same one, so
      // it is passed on at once.
      if (e.code() == 400 || last) throw;
    } catch (const NetworkError&) {
      if (last) throw;
    } catch (const JsonFailure& e) {
      if (last) throw e.error;
    }
  }
  throw NetworkError("Could not reach the exchange.");  // not reached: the last try raises
}

bool binance_mirrored() { return common::now() < mirror_until_value().load(); }

// Symbol and limit come first as defaults. A parameter of the same name replaces the value in
// place, so a limit of 500 in params gives symbol, then limit=500, with no duplicate; other names
// are appended. Params that are not an object add nothing.
common::Json binance_fetch(const std::string& pair, const std::string& kind, const common::Json& params) {
  const std::string base = kind == "futures" ? FUTURES_PAGE_BASE() : SPOT_API() + "aggTrades?";
  std::vector<std::pair<std::string, std::string>> query{{"symbol", pair}, {"limit", std::to_string(PAGE)}};
  if (params.is_object()) {
    for (const auto& item : params.items()) {
      const std::string& key = item.key();
      const common::Json& value = item.value();
      auto same = std::find_if(query.begin(), query.end(), [&](const auto& entry) { return entry.first == key; });
      if (same != query.end()) same->second = query_value(value);
      else query.emplace_back(key, query_value(value));
    }
  }
  return binance_json(base + common::query_string(query));
}

namespace detail {

// Splits without decoding, and gives nothing for a scheme other than http or https or for an empty
// host. After the scheme, host:8443?x=1#z yields netloc host:8443, path / and query x=1.
std::optional<UrlSplit> split_url(const std::string& url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  const std::string scheme = common::ascii_lower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string rest = url.substr(scheme_end + 3);
  // The fragment goes before the path is looked for, so a slash or question mark inside it cannot
  // be mistaken for the start of a path or query.
  if (const std::size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  const std::size_t path_at = rest.find_first_of("/?");
  UrlSplit out;
  out.netloc = rest.substr(0, path_at);
  if (out.netloc.empty()) return std::nullopt;
  out.origin = scheme + "://" + out.netloc;
  const std::string tail = path_at == std::string::npos ? "" : rest.substr(path_at);
  const std::size_t q = tail.find('?');
  out.path = tail.substr(0, q);
  if (out.path.empty()) out.path = "/";
  if (q != std::string::npos) out.query = tail.substr(q + 1);
  return out;
}

// Clears the mirror window along with the connection state; the settings and the GET hook stay as
// they are.
void reset_exchange_state() {
  reset_connections_and_holds();
  mirror_until_value() = 0.0;
}

double mirror_until() { return mirror_until_value().load(); }

// Passing an empty function brings back the real request.
void set_https_get(HttpsGet get) { https_get_slot().set(std::move(get)); }

}  // namespace detail

}  // namespace pellum
