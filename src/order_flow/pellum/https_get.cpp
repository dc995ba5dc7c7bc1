// Kept-open HTTPS GETs: one libcurl handle per connection, idle ones pooled per host (at
// most four, last in first out), the request-weight holds and the one retry of a dropped
// kept-open connection.
#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "common/clock.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "order_flow/pellum/exchange.hpp"

namespace pellum {

namespace {

constexpr std::size_t kIdlePerHost = 4;
constexpr double kLongestHold = 61.0;

struct HandleCloser {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Connection = std::unique_ptr<CURL, HandleCloser>;

struct SlistCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::mutex& pool_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<std::string, std::vector<Connection>>& pool() {
  static auto* p = new std::map<std::string, std::vector<Connection>>;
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

// What one transfer's callbacks share.
struct Transfer {
  long status = 0;
  std::string version;
  std::string reason;
  common::http::Headers headers;
  std::string body;
  double timeout = 0.0;
  std::optional<double> total;  // seconds for the whole exchange, however it trickles
  std::size_t cap = 0;          // most body bytes kept; 0 keeps all
  bool truncated = false;
  curl_off_t seen = -1;
  bool idle = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last = start;
};

// A status line starts a new set of headers (after "100 Continue", say).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->last = std::chrono::steady_clock::now();
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    t->headers.clear();
    const std::size_t sp = line.find(' ');
    t->version = std::string(line.substr(0, sp));
    const std::size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    t->reason = sp2 == std::string_view::npos ? "" : std::string(line.substr(sp2 + 1));
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->headers.emplace_back(std::string(common::strip(line.substr(0, colon))),
                            std::string(common::strip(line.substr(colon + 1))));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->last = std::chrono::steady_clock::now();
  if (t->cap != 0 && t->body.size() + n > t->cap) {
    t->body.append(data, t->cap - t->body.size());
    t->truncated = true;
    return 0;  // the rest is not read
  }
  t->body.append(data, n);
  return n;
}

// The time-out of every read: the longest silence between received (or sent) bytes.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow != t->seen) {
    t->seen = dlnow + ulnow;
    t->last = now;
    return 0;
  }
  if (std::chrono::duration<double>(now - t->last).count() > t->timeout) {
    t->idle = true;
    return 1;
  }
  return 0;
}

long milliseconds(double seconds) {
  const std::int64_t ms = common::to_int64(seconds * 1000.0).value_or(1);
  return static_cast<long>(std::clamp<std::int64_t>(ms, 1, 86400000));
}

Connection new_connection() {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* h = curl_easy_init();
  if (!h) throw NetworkError("Could not start an HTTPS connection (no HTTP client).");
  return Connection(h);
}

std::optional<std::string> header_of(const common::http::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (common::ascii_lower(key) == common::ascii_lower(name)) return value;
  }
  return std::nullopt;
}

// HTTP/1.1 persistence: "Connection: close", or HTTP/1.0 without "keep-alive", ends it.
bool keeps_open(const Transfer& t) {
  const std::string connection = common::ascii_lower(header_of(t.headers, "Connection").value_or(""));
  if (connection.find("close") != std::string::npos) return false;
  if (t.version == "HTTP/1.0") return connection.find("keep-alive") != std::string::npos;
  return true;
}

struct Attempt {
  Transfer transfer;
  bool fresh_connection = false;   // libcurl opened a new connection for it
  std::optional<std::string> failure;  // why no whole answer was read
};

// The request headers of a GET: the REST calls ask to keep the connection open; the
// daily download sends its User-Agent alone.
enum class HeaderSet { kKeptOpen, kUserAgentOnly };

// Why a transfer that curl ended read no whole answer.
std::string failure_reason(const Transfer& t, CURLcode code, const char* errors) {
  if (t.idle) return "no answer within " + common::float_repr(t.timeout) + " s";
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t.start;
  if (code == CURLE_OPERATION_TIMEDOUT && t.total && spent.count() >= *t.total) {
    return "no whole answer within " + common::float_repr(*t.total) + " s";
  }
  return *errors ? std::string(errors) : std::string(curl_easy_strerror(code));
}

// Sends the GET on `h`; `failure` says why when no whole answer was read. A body past
// `cap` bytes (0: no cap) stops the transfer and is marked truncated. The connection and
// every silence wait `timeout`, the whole transfer at most `total` when one is given.
Attempt send(CURL* h, const std::string& target, const std::string& netloc, double timeout,
             std::optional<double> total, HeaderSet header_set = HeaderSet::kKeptOpen, std::size_t cap = 0) {
  Attempt a;
  if (total) timeout = std::min(timeout, *total);
  a.transfer.timeout = timeout;
  a.transfer.total = total;
  a.transfer.cap = cap;
  std::unique_ptr<curl_slist, SlistCloser> headers(curl_slist_append(nullptr, "User-Agent: Ostrevane/1.0"));
  if (header_set == HeaderSet::kKeptOpen) curl_slist_append(headers.get(), "Connection: keep-alive");
  curl_slist_append(headers.get(), "Accept:");
  char errors[CURL_ERROR_SIZE] = {0};
  curl_easy_reset(h);  // keeps the handle's open connection
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(timeout));
  if (total) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds(*total));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca = exchange_settings().ca_file;
  if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &a.transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &a.transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
  const CURLcode code = curl_easy_perform(h);
  long connects = 0;
  curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
  a.fresh_connection = connects > 0;
  if (code == CURLE_WRITE_ERROR && a.transfer.truncated) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.transfer.status);
    curl_easy_reset(h);
    return a;
  }
  if (code != CURLE_OK) {
    const std::string why = failure_reason(a.transfer, code, errors);
    curl_easy_reset(h);
    a.failure = "Could not reach " + netloc + " (" + why + ").";
    return a;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.transfer.status);
  curl_easy_reset(h);  // the callbacks point into this frame
  return a;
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

void note_weight(const std::string& netloc, const Transfer& t) {
  const std::optional<long> limit = weight_limit(netloc);
  const std::optional<std::string> used = header_of(t.headers, "X-MBX-USED-WEIGHT-1M");
  if (!limit || !used || used->empty()) return;
  const std::optional<std::int64_t> weight = common::parse_integer(*used);
  if (!weight || *weight < *limit) return;
  const double now = common::now();
  detail::set_weight_hold(netloc, (std::floor(now / 60.0) + 1.0) * 60.0 + 0.5);
}

void hand_back(const std::string& netloc, Connection c, const Transfer& t) {
  if (!keeps_open(t)) return;  // closed as `c` goes
  std::lock_guard guard(pool_lock());
  std::vector<Connection>& idle = pool()[netloc];
  if (idle.size() < kIdlePerHost) idle.push_back(std::move(c));
}

Connection take_idle(const std::string& netloc) {
  std::lock_guard guard(pool_lock());
  auto it = pool().find(netloc);
  if (it == pool().end() || it->second.empty()) return nullptr;
  Connection c = std::move(it->second.back());
  it->second.pop_back();
  return c;
}

}  // namespace

HttpError::HttpError(std::string url, long code, std::string reason, common::http::Headers headers, std::string body)
    : common::ValueError("HTTP Error " + std::to_string(code) + ": " + reason),
      url_(std::move(url)),
      code_(code),
      reason_(std::move(reason)),
      headers_(std::move(headers)),
      body_(std::move(body)) {}

std::optional<std::string> HttpError::header(std::string_view name) const { return header_of(headers_, name); }

std::string _https_get(const std::string& url, double timeout) {
  const std::optional<detail::UrlSplit> parts = detail::split_url(url);
  if (!parts) throw common::ValueError("'" + url + "' is not an absolute address.");
  const std::string target = parts->origin + parts->path + (parts->query.empty() ? "" : "?" + parts->query);
  sleep_out_hold(parts->netloc);
  std::optional<Attempt> done;
  Connection c;
  for (int attempt = 0; attempt < 2 && !done; ++attempt) {
    c = attempt == 0 ? take_idle(parts->netloc) : nullptr;
    const bool reused = c != nullptr;
    if (!c) c = new_connection();
    Attempt a = send(c.get(), target, parts->netloc, timeout,
                     common::http::within_budget(LONGEST_REQUEST, parts->netloc));
    if (!a.failure) {
      done = std::move(a);
      break;
    }
    c.reset();
    // Only a failure on the kept-open connection itself earns the second attempt; when
    // libcurl already replaced a dead one on its own, that was the second.
    if (!reused || a.fresh_connection || attempt == 1) throw NetworkError(*a.failure);
  }
  note_weight(parts->netloc, done->transfer);
  hand_back(parts->netloc, std::move(c), done->transfer);
  if (done->transfer.status >= 400) {
    throw HttpError(url, done->transfer.status, done->transfer.reason, std::move(done->transfer.headers),
                    std::move(done->transfer.body));
  }
  return std::move(done->transfer.body);
}

namespace detail {

std::optional<std::string> plain_get(const std::string& url, double timeout, std::size_t max_bytes) {
  const std::optional<UrlSplit> parts = split_url(url);
  if (!parts) return std::nullopt;
  // A daily file runs to tens of megabytes: only a call's budget ends its transfer.
  double left = 0.0;
  try {
    left = common::http::within_budget(std::numeric_limits<double>::infinity(), parts->netloc);
  } catch (const NetworkError&) {
    return std::nullopt;
  }
  Connection c = new_connection();
  Attempt a = send(c.get(), parts->origin + parts->path + (parts->query.empty() ? "" : "?" + parts->query),
                   parts->netloc, timeout, std::isfinite(left) ? std::optional(left) : std::nullopt,
                   HeaderSet::kUserAgentOnly, max_bytes + 1);
  if (a.failure || a.transfer.status >= 400 || a.transfer.body.size() > max_bytes) return std::nullopt;
  return std::move(a.transfer.body);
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
