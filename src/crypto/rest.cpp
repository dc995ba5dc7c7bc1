// The one way out to the venues: a cached JSON GET keyed by URL, the Binance and OKX down
// states, and the venue envelopes of Bybit and OKX.
#include <algorithm>
#include <tuple>
#include <utility>

#include "common/time/clock.hpp"
#include "common/net/http.hpp"
#include "common/json/json_text.hpp"
#include "common/setting.hpp"
#include "common/text/text.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

constexpr std::size_t kCacheMax = 600;
constexpr std::size_t kCacheDrop = 200;
constexpr double kWarmTimeout = 12.0;
constexpr double kColdTimeout = 3.0;
// Past this a request that still trickles is given up, whatever its reads do.
constexpr double kWholeRequest = 3600.0;

std::string trimmed(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

common::Guarded<Venues>& venue_setting() {
  static auto* setting = [] {
    const Venues defaults;
    return new common::Guarded<Venues>(
        Venues{trimmed(common::env_or("OSTREVANE_BINANCE_FUTURES_URL", defaults.binance)),
               trimmed(common::env_or("OSTREVANE_BYBIT_URL", defaults.bybit)),
               trimmed(common::env_or("OSTREVANE_OKX_URL", defaults.okx))});
  }();
  return *setting;
}

std::string unreachable(const std::string& host) { return "Could not reach " + host + ". Check the internet."; }

bool is_unreachable(const DataError& e) { return std::string_view(e.what()).starts_with("Could not reach"); }

// The answer of one request on a connection of its own; DataError for every failure the
// user can act on.
Shared fetch_json(const std::string& url, double timeout) {
  common::http::Request request;
  request.url = url;
  request.headers = {{"User-Agent", "Ostrevane/2.0"}, {"Accept", "application/json"}};
  request.connect_timeout = timeout;
  request.read_timeout = timeout;
  request.total_timeout = kWholeRequest;
  request.connection = common::http::Connection::kOwn;
  const std::string host = detail::netloc(url);
  common::http::Response response;
  try {
    response = common::http::fetch(request);
  } catch (const common::http::NetworkError&) {
    throw DataError(unreachable(host));
  }
  if (response.status >= 400) {
    throw DataError(host + " refused the request (" + std::to_string(response.status) +
                    "). Try again in a little while.");
  }
  try {
    return std::make_shared<const Json>(common::parse(response.body));
  } catch (const common::ValueError&) {
    throw DataError(unreachable(host));
  }
}

// The hit's pointer is moved out, not copied: every thread that reads one answer counts on
// the same shared count.
Shared cached(const std::string& url, double ttl) {
  std::optional<detail::UrlCache::Entry> entry = detail::url_cache().find(url);
  if (entry && common::now() - entry->stored < ttl) return std::move(entry->value);
  return nullptr;
}

// A venue client's call through `state`: refused at once while down, put down for
// BINANCE_RETRY when the venue cannot be reached, warm after any answer.
Shared guarded_get(detail::DownState& state, const std::string& base, const std::string& url, double ttl) {
  const double now = common::now();
  if (now < state.down_until.load()) throw DataError(unreachable(detail::netloc(base)));
  const double timeout = detail::timeout_for(state, now);
  Shared answer;
  try {
    answer = _get(url, ttl, timeout);
  } catch (const DataError& e) {
    if (is_unreachable(e)) state.down_until.store(common::now() + BINANCE_RETRY);
    throw;
  }
  state.ok_at.store(common::now());
  return answer;
}

std::string venue_url(const std::string& base, const std::string& path, const Params& params) {
  return base + path + "?" + common::query_string(params);
}

// The elements of a list, or none for anything else.
Json elements(const Json* list) {
  if (list == nullptr || !list->is_array()) return Json::array();
  return *list;
}

const Json* member(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

std::string message_of(const Json& answer, const char* key) {
  const Json* msg = member(answer, key);
  return msg == nullptr ? "no message" : common::py_str(*msg);
}

bool bybit_ok(const Json& code) {
  if (code.is_number() || code.is_boolean()) return code == 0 || code == false;
  return code.is_string() && code.get_ref<const std::string&>() == "0";
}

}  // namespace

Venues venues() { return venue_setting().get(); }

void set_venues(Venues v) {
  v.binance = trimmed(std::move(v.binance));
  v.bybit = trimmed(std::move(v.bybit));
  v.okx = trimmed(std::move(v.okx));
  venue_setting().set(std::move(v));
}

Shared _get(const std::string& url, double ttl, double timeout) {
  if (ttl != 0) {
    if (Shared hit = cached(url, ttl)) return hit;
  }
  Shared answer = fetch_json(url, timeout);
  if (ttl != 0) detail::url_cache().store(url, common::now(), answer);
  return answer;
}

Shared _bn(const std::string& path, double ttl) {
  const std::string base = venues().binance;
  return guarded_get(detail::binance_state(), base, base + path, ttl);
}

bool binance_down() { return common::now() < detail::binance_state().down_until.load(); }

Json _bybit(const std::string& path, double ttl, const Params& params) { return *bybit_rows(path, ttl, params); }

// The list is handed out inside the cached answer (an aliasing pointer), so a large list
// read often is not copied each time.
Shared bybit_rows(const std::string& path, double ttl, const Params& params) {
  static const Shared kNone = std::make_shared<const Json>(Json::array());
  const Shared answer = _get(venue_url(venues().bybit, path, params), ttl);
  if (!answer->is_object()) throw DataError("Bybit: no answer");
  const Json* code = member(*answer, "retCode");
  if (code == nullptr || !bybit_ok(*code)) throw DataError("Bybit: " + message_of(*answer, "retMsg"));
  const Json* result = member(*answer, "result");
  const Json* list = result == nullptr ? nullptr : member(*result, "list");
  if (list == nullptr || !list->is_array()) return kNone;
  return Shared(answer, list);
}

Json _okx(const std::string& path, double ttl, const Params& params) {
  const std::string base = venues().okx;
  const Shared answer = guarded_get(detail::okx_state(), base, venue_url(base, path, params), ttl);
  if (!answer->is_object()) throw DataError("OKX: no answer");
  const Json* code = member(*answer, "code");
  if (code == nullptr || common::py_str(*code) != "0") throw DataError("OKX: " + message_of(*answer, "msg"));
  return elements(member(*answer, "data"));
}

namespace detail {

DownState& binance_state() {
  static DownState* state = new DownState;
  return *state;
}

DownState& okx_state() {
  static DownState* state = new DownState;
  return *state;
}

double timeout_for(const DownState& state, double now) {
  return now - state.ok_at.load() < BINANCE_RETRY ? kWarmTimeout : kColdTimeout;
}

std::string netloc(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return "";
  const std::string_view rest = url.substr(scheme + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

std::optional<UrlCache::Entry> UrlCache::find(const std::string& url) const {
  std::lock_guard guard(lock_);
  auto it = slots_.find(url);
  if (it == slots_.end()) return std::nullopt;
  return Entry{it->second.stored, it->second.value};
}

// A replaced or evicted answer is released after the lock: freeing a large tree must not
// hold up other threads' hits.
void UrlCache::store(const std::string& url, double now, Shared value) {
  std::vector<Shared> released;
  std::lock_guard guard(lock_);
  auto [it, inserted] = slots_.try_emplace(url, Slot{now, next_, value});
  if (inserted) {
    ++next_;
  } else {
    it->second.stored = now;
    released.push_back(std::exchange(it->second.value, std::move(value)));
  }
  if (slots_.size() > kCacheMax) evict(released);
}

// Oldest stored first; equal times by first insertion (each slot's order is its own). The
// slots are erased through their iterators, which other erasures leave valid.
void UrlCache::evict(std::vector<Shared>& released) {
  struct Aged {
    double stored;
    std::uint64_t order;
    decltype(slots_)::iterator at;
  };
  std::vector<Aged> aged;
  aged.reserve(slots_.size());
  for (auto it = slots_.begin(); it != slots_.end(); ++it) aged.push_back({it->second.stored, it->second.order, it});
  const std::size_t drop = std::min(kCacheDrop, aged.size());
  std::partial_sort(aged.begin(), aged.begin() + static_cast<std::ptrdiff_t>(drop), aged.end(),
                    [](const Aged& a, const Aged& b) { return std::tie(a.stored, a.order) < std::tie(b.stored, b.order); });
  released.reserve(released.size() + drop);
  for (std::size_t k = 0; k < drop; ++k) {
    released.push_back(std::move(aged[k].at->second.value));
    slots_.erase(aged[k].at);
  }
}

std::size_t UrlCache::size() const {
  std::lock_guard guard(lock_);
  return slots_.size();
}

void UrlCache::clear() {
  std::lock_guard guard(lock_);
  slots_.clear();
}

void UrlCache::erase(const std::string& url) {
  Shared released;
  std::lock_guard guard(lock_);
  auto it = slots_.find(url);
  if (it == slots_.end()) return;
  released = std::move(it->second.value);
  slots_.erase(it);
}

UrlCache& url_cache() {
  static UrlCache* cache = new UrlCache;
  return *cache;
}

void reset_state() {
  url_cache().clear();
  for (DownState* state : {&binance_state(), &okx_state()}) {
    state->down_until.store(0.0);
    state->ok_at.store(0.0);
  }
}

}  // namespace detail

}  // namespace zephrin
