// The trade store's road to the exchange: kept-open HTTPS GETs with request-weight holds,
// the REST calls with the public mirror, the page fetch and the daily archive reader.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "common/net/http.hpp"
#include "common/value/json.hpp"

namespace pellum {

// The server answered with a status of 400 or more.
class HttpError : public common::ValueError {
 public:
  HttpError(std::string url, long code, std::string reason, common::http::Headers headers, std::string body);
  const char* kind() const noexcept override { return "HTTPError"; }

  const std::string& url() const noexcept { return url_; }
  long code() const noexcept { return code_; }
  const std::string& reason() const noexcept { return reason_; }
  const common::http::Headers& headers() const noexcept { return headers_; }
  const std::string& body() const noexcept { return body_; }
  // The value of header `name`, looked up without regard to case.
  std::optional<std::string> header(std::string_view name) const;

 private:
  std::string url_;
  long code_;
  std::string reason_;
  common::http::Headers headers_;
  std::string body_;
};

// No whole answer was read: common::http::NetworkError, whose text names the host and cause.
using NetworkError = common::http::NetworkError;

// The most one REST request may take, whatever time-out its caller gives, and the most
// one host call spends on the exchange (each entry opens a budget of it).
inline constexpr double LONGEST_REQUEST = 30.0;
inline constexpr double LONGEST_CALL = 45.0;

// The exchange's addresses (origins without a trailing "/") and the CA file that verifies
// them; empty caFile uses the one of common/http. Each origin can also be given to the
// process as OSTREVANE_BINANCE_{SPOT,MIRROR,FUTURES,ARCHIVE}_URL.
struct ExchangeSettings {
  std::string spot;
  std::string mirror;
  std::string futures;
  std::string archive;
  std::string ca_file;
};
ExchangeSettings exchange_settings();
// Replaces the settings named in `record` ("spot", "mirror", "futures", "archive",
// "caFile"), each a text; ValueError for anything else. Returns the settings in force.
ExchangeSettings configure(const common::Json& record);
common::Json settings_json(const ExchangeSettings& s);

// Spot REST base (spot origin + "/api/v3/"), its mirror, and the futures page base.
std::string SPOT_API();
std::string MIRROR_API();
std::string FUTURES_PAGE_BASE();
// The per-minute weight at which a host ("host" or "host:port") is held; nullopt for the
// hosts without a limit (the mirror).
std::optional<long> weight_limit(const std::string& netloc);

// One GET over a kept-open connection of the URL's host, after any weight hold of that
// host; a dropped kept-open connection is replaced once. `timeout` bounds connecting and
// every silence; each try ends after LONGEST_REQUEST in all, or sooner when the thread's
// call budget ends. HttpError for a status of 400 or more, NetworkError when no answer
// could be read (or a weight hold outlasts the call budget).
std::string _https_get(const std::string& url, double timeout);

// The parsed JSON of a REST URL; spot calls fall back to the mirror (and ask it first for
// six hours after it answered). A try waits at most LONGEST_REQUEST, whatever `timeout`.
common::Json binance_json(const std::string& url, double timeout = 12.0);
bool binance_mirrored();
// One page of aggregate trades; the default fetch of every store.
common::Json binance_fetch(const std::string& pair, const std::string& kind, const common::Json& params);

namespace detail {
// Network location, path and query of an absolute URL (the fragment dropped).
struct UrlSplit {
  std::string origin;  // scheme "://" netloc
  std::string netloc;  // host, and ":" port when the URL names one
  std::string path;
  std::string query;
};
std::optional<UrlSplit> split_url(const std::string& url);
// A GET on a connection of its own that sends only "User-Agent: Ostrevane/1.0", with one
// time-out for connecting and every read, within the thread's call budget if one is open;
// the body when the status is below 400 and at most `max_bytes` came (no more than one
// byte past it is ever read), else nullopt.
std::optional<std::string> plain_get(const std::string& url, double timeout, std::size_t max_bytes);
// Forgets the idle connections, the weight holds and the mirror window (tests).
void reset_exchange_state();
void reset_connections_and_holds();
// Idle connections held for `netloc`, and the hold time of it (0 without one).
std::size_t idle_connections(const std::string& netloc);
double weight_hold(const std::string& netloc);
void set_weight_hold(const std::string& netloc, double until);
double mirror_until();
// What binance_json calls for each try (url, per-try time-out); empty restores _https_get.
using HttpsGet = std::function<std::string(const std::string& url, double timeout)>;
void set_https_get(HttpsGet get);
}  // namespace detail

}  // namespace pellum
