// The one HTTP(S) client of the system, over libcurl: GET and POST with headers, connect
// and read time-outs, a cap on body bytes, redirects on or off and the final address.
// Each thread keeps its own handle, so connections to a host stay open between requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.hpp"

namespace common::http {

// A request that never reached an answer: no connection, a failed name lookup, a
// time-out, a TLS failure or a broken transfer. The text names the host and the cause.
class NetworkError : public ValueError {
 public:
  explicit NetworkError(const std::string& message) : ValueError(message) {}
  const char* kind() const noexcept override { return "NetworkError"; }
};

enum class Method { kGet, kPost };
enum class Redirects { kFollow, kRefuse };
// kReuse keeps the thread's connection to a host open between requests; kOwn opens a
// connection for this request alone and closes it once the body is read.
enum class Connection { kReuse, kOwn };

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  Method method = Method::kGet;
  std::string url;
  Headers headers;
  std::string body;                 // sent with kPost
  double connect_timeout = 15.0;    // seconds to establish the connection
  double read_timeout = 15.0;       // seconds without a byte once connected
  double total_timeout = 30.0;      // seconds for the whole exchange, however it trickles
  std::size_t max_body = 0;         // most body bytes kept; 0 keeps everything
  Redirects redirects = Redirects::kFollow;
  Connection connection = Connection::kReuse;
  std::string ca_file;  // the CA bundle for this request; empty: the set_ca_file one
  std::string site;     // how a failure names the server; empty: the address's host
};

struct Response {
  long status = 0;
  std::string body;
  std::string final_url;     // the address that answered, after any redirects
  std::string redirect_url;  // with kRefuse: the absolute target of a 3xx answer, else ""
  bool truncated = false;    // the server had more than max_body bytes to send
  std::string version;       // of the last status line: "HTTP/1.1", say
  std::string reason;        // the reason phrase of that status line
  Headers headers;           // the answer's headers, as sent, after its last status line
};

// Sends one request. An answer with any status is returned; only a request that got no
// answer throws NetworkError.
Response fetch(const Request& request);

// One HTTP/1.1 connection a caller keeps between requests itself, for a pool of its own
// (the request's `connection` is not looked at): it connects on first use and stays open
// while the server keeps it. One request at a time.
class KeptConnection {
 public:
  KeptConnection();
  ~KeptConnection();
  KeptConnection(KeptConnection&&) noexcept;
  KeptConnection& operator=(KeptConnection&&) noexcept;

  // True when the last request made a new connection rather than using the open one; a
  // connection it could not make does not count.
  bool opened_last() const noexcept { return opened_last_; }

 private:
  friend Response fetch(const Request& request, KeptConnection& connection);
  struct Handle;
  std::unique_ptr<Handle> handle_;
  bool opened_last_ = false;
};

// fetch on `connection`.
Response fetch(const Request& request, KeptConnection& connection);

// The value of header `name` in `headers`, looked up without regard to case.
std::optional<std::string> header_value(const Headers& headers, std::string_view name);

// A time limit shared by every request this thread sends while the budget lives: the host
// opens one per call, so an entry that asks many addresses in a row (a chain per expiry)
// cannot hold its caller past it. Budgets nest; the nearest end holds. Once it is spent,
// a request fails at once with NetworkError. It is kept on common/clock, as all time is.
class CallBudget {
 public:
  explicit CallBudget(double seconds);
  ~CallBudget();
  CallBudget(const CallBudget&) = delete;
  CallBudget& operator=(const CallBudget&) = delete;

 private:
  std::optional<double> outer_;
};

// The seconds a request that may take `seconds` has, cut to what this thread's CallBudget
// leaves: for a client of its own that cannot go through fetch. Once the budget is spent,
// NetworkError "Could not reach <host> (...)".
double within_budget(double seconds, const std::string& host);

// Ties every request this thread sends while the scope lives to `stop`: once a stop is
// requested, a request in flight ends within about a second and a new one fails at once,
// both with NetworkError. A background loader opens one so its owner can end it at exit.
// Scopes nest; the nearest one holds.
class StopScope {
 public:
  explicit StopScope(std::stop_token stop);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  std::optional<std::stop_token> outer_;
};

// The CA bundle that verifies HTTPS peers; empty uses the system's store.
void set_ca_file(std::string path);
std::string ca_file();

// Scheme and host of an absolute address, both in lower case; nullopt when it does not
// parse as one.
struct UrlParts {
  std::string scheme;
  std::string host;
};
std::optional<UrlParts> parse_url(const std::string& url);

}  // namespace common::http
