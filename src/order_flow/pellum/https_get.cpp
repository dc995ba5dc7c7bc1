// Kept-open HTTPS GETs over common/http: idle connections pooled per host (at most four,
// last in first out), the request-weight holds and the one retry of a dropped kept-open
// connection.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "common/time/clock.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "order_flow/pellum/exchange.hpp"

namespace pellum {

namespace {

constexpr std::size_t kIdlePerHost = 4;
constexpr double kLongestHold = 61.0;
// A daily file runs to tens of megabytes: only the thread's call budget (which common/http
// applies to every request) ends its transfer.
constexpr double kNoWholeLimit = 86400.0;

using common::http::KeptConnection;

std::mutex& pool_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<std::string, std::vector<KeptConnection>>& pool() {
  static auto* p = new std::map<std::string, std::vector<KeptConnection>>;
  return *p;
}
std::mutex& hold_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<std::string, double>& holds() {
  static auto* h = new std::map<std::string, double>;
  return *h;
}

// HTTP/1.1 persistence: "Connection: close", or HTTP/1.0 without "keep-alive", ends it.
bool keeps_open(const common::http::Response& r) {
  const std::string connection =
      common::ascii_lower(common::http::header_value(r.headers, "Connection").value_or(""));
  if (connection.find("close") != std::string::npos) return false;
  if (r.version == "HTTP/1.0") return connection.find("keep-alive") != std::string::npos;
  return true;
}

// The request headers of a GET: the REST calls ask to keep the connection open; the
// daily download sends its User-Agent alone.
enum class HeaderSet { kKeptOpen, kUserAgentOnly };

// A GET of `url` named by `netloc` in its failures, with one time-out for connecting and
// every silence and `whole` seconds for the whole transfer, however it trickles. A body past
// `cap` bytes (0: no cap) stops the transfer and is marked truncated.
common::http::Request get_request(const std::string& url, const std::string& netloc, double timeout, double whole,
                                  HeaderSet header_set = HeaderSet::kKeptOpen, std::size_t cap = 0) {
  common::http::Request r;
  r.url = url;
  r.headers = {{"User-Agent", "Ostrevane/1.0"}};
  if (header_set == HeaderSet::kKeptOpen) r.headers.emplace_back("Connection", "keep-alive");
  r.headers.emplace_back("Accept", "");  // libcurl's own Accept is not sent
  r.connect_timeout = timeout;
  r.read_timeout = timeout;
  r.total_timeout = whole;
  r.max_body = cap;
  r.redirects = common::http::Redirects::kRefuse;
  r.ca_file = exchange_settings().ca_file;
  r.site = netloc;
  return r;
}

// Sleeps out the host's weight hold, at most 61 s. A hold that outlasts the call's budget
// fails at once: sleeping it out would leave no time for the request.
void sleep_out_hold(const std::string& netloc) {
  const double wait = std::min(detail::weight_hold(netloc) - common::now(), kLongestHold);
  if (wait <= 0) return;
  if (common::http::within_budget(wait, netloc) < wait) {
    throw NetworkError("Could not reach " + netloc +
                       " (the exchange holds it past the call's time for outside requests).");
  }
  common::sleep_for(wait);
}

void note_weight(const std::string& netloc, const common::http::Response& r) {
  const std::optional<long> limit = weight_limit(netloc);
  const std::optional<std::string> used = common::http::header_value(r.headers, "X-MBX-USED-WEIGHT-1M");
  if (!limit || !used || used->empty()) return;
  const std::optional<std::int64_t> weight = common::parse_integer(*used);
  if (!weight || *weight < *limit) return;
  const double now = common::now();
  detail::set_weight_hold(netloc, (std::floor(now / 60.0) + 1.0) * 60.0 + 0.5);
}

void hand_back(const std::string& netloc, KeptConnection c, const common::http::Response& r) {
  if (!keeps_open(r)) return;  // closed as `c` goes
  std::lock_guard guard(pool_lock());
  std::vector<KeptConnection>& idle = pool()[netloc];
  if (idle.size() < kIdlePerHost) idle.push_back(std::move(c));
}

std::optional<KeptConnection> take_idle(const std::string& netloc) {
  std::lock_guard guard(pool_lock());
  auto it = pool().find(netloc);
  if (it == pool().end() || it->second.empty()) return std::nullopt;
  KeptConnection c = std::move(it->second.back());
  it->second.pop_back();
  return c;
}

// The request target of an address: its path, and its query when that is not empty.
std::string target_of(const detail::UrlSplit& parts) {
  return parts.origin + parts.path + (parts.query.empty() ? "" : "?" + parts.query);
}

}  // namespace

HttpError::HttpError(std::string url, long code, std::string reason, common::http::Headers headers, std::string body)
    : common::ValueError("HTTP Error " + std::to_string(code) + ": " + reason),
      url_(std::move(url)),
      code_(code),
      reason_(std::move(reason)),
      headers_(std::move(headers)),
      body_(std::move(body)) {}

std::optional<std::string> HttpError::header(std::string_view name) const {
  return common::http::header_value(headers_, name);
}

std::string _https_get(const std::string& url, double timeout) {
  const std::optional<detail::UrlSplit> parts = detail::split_url(url);
  if (!parts) throw common::ValueError("'" + url + "' is not an absolute address.");
  sleep_out_hold(parts->netloc);
  const common::http::Request request = get_request(target_of(*parts), parts->netloc, timeout, LONGEST_REQUEST);
  for (int attempt = 0;; ++attempt) {
    std::optional<KeptConnection> c = attempt == 0 ? take_idle(parts->netloc) : std::nullopt;
    const bool reused = c.has_value();
    if (!c) c.emplace();
    common::http::Response r;
    try {
      r = common::http::fetch(request, *c);
    } catch (const NetworkError&) {
      // Only a failure on the kept-open connection itself earns the second attempt; when
      // libcurl already replaced a dead one on its own, that was the second.
      if (!reused || c->opened_last()) throw;
      continue;  // the failed connection closes as `c` goes
    }
    note_weight(parts->netloc, r);
    hand_back(parts->netloc, std::move(*c), r);
    if (r.status >= 400) throw HttpError(url, r.status, std::move(r.reason), std::move(r.headers), std::move(r.body));
    return std::move(r.body);
  }
}

namespace detail {

std::optional<std::string> plain_get(const std::string& url, double timeout, std::size_t max_bytes) {
  const std::optional<UrlSplit> parts = split_url(url);
  if (!parts) return std::nullopt;
  KeptConnection own;  // closed once the body is read
  try {
    common::http::Response r = common::http::fetch(
        get_request(target_of(*parts), parts->netloc, timeout, kNoWholeLimit, HeaderSet::kUserAgentOnly,
                    max_bytes + 1), own);
    if (r.status >= 400 || r.body.size() > max_bytes) return std::nullopt;
    return std::move(r.body);
  } catch (const NetworkError&) {
    return std::nullopt;
  }
}

std::size_t idle_connections(const std::string& netloc) {
  std::lock_guard guard(pool_lock());
  auto it = pool().find(netloc);
  return it == pool().end() ? 0 : it->second.size();
}

double weight_hold(const std::string& netloc) {
  std::lock_guard guard(hold_lock());
  auto it = holds().find(netloc);
  return it == holds().end() ? 0.0 : it->second;
}

void set_weight_hold(const std::string& netloc, double until) {
  std::lock_guard guard(hold_lock());
  holds()[netloc] = until;
}

void reset_connections_and_holds() {
  {
    std::lock_guard guard(pool_lock());
    pool().clear();
  }
  std::lock_guard guard(hold_lock());
  holds().clear();
}

}  // namespace detail

}  // namespace pellum
