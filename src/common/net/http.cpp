/*
 * Sends HTTP requests through libcurl, one blocking transfer at a time per handle. perform resets
 * the handle, points libcurl's callbacks at a Transfer on its own stack, and turns the outcome
 * into a Response or, through fail, into a NetworkError. The call budget and the stop token are
 * thread-local and read when a request starts, so they bind the thread that opened the scope and
 * no other. The CA path is shared by the whole process behind a mutex. A handle belongs to its
 * thread or to a KeptConnection, and a reset between requests leaves its open connections alive.
 */
#include "common/net/http.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "common/time/clock.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"

namespace common::http {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The end of the innermost CallBudget of this thread, if any, on the project's clock.
thread_local std::optional<double> budget_end;
// The stop of the innermost StopScope of this thread, if any.
thread_local std::optional<std::stop_token> thread_stop;

// A function-local static is built on first use, so order of initialisation between source files
// does not matter.
std::mutex& ca_mutex() {
  static std::mutex m;
  return m;
}

std::string& ca_path() {
  static std::string path;
  return path;
}

// One handle per thread: curl_easy_reset keeps its connection cache, so a thread that
// asks the same host again reuses the open connection.
class Handle {
 public:
  // libcurl's global set-up must come before any handle and run once, even when several threads
  // make their first handle together. A failed curl_easy_init leaves null, which perform reports.
  Handle() {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = curl_easy_init();
  }
  ~Handle() {
    if (handle_) curl_easy_cleanup(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  CURL* get() const { return handle_; }

 private:
  CURL* handle_ = nullptr;
};

CURL* thread_handle() {
  thread_local Handle handle;
  return handle.get();
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks of one transfer share.
struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  bool sized = false;  // the body's room was taken for its announced length
  std::size_t cap = 0;
  bool truncated = false;
  double read_timeout = 0.0;
  double total_timeout = 0.0;
  bool connected = false;
  // on_progress sets this or `stopped` before it aborts. libcurl reports both aborts with the same
  // code, so fail needs the flags to tell them apart.
  bool idle = false;
  bool stopped = false;
  // A default token never reports a stop, so a request outside any StopScope needs no special
  // case.
  std::stop_token stop;
  // No real count is -1, so the first progress call registers as movement and starts the silence
  // from there.
  curl_off_t seen = -1;
  SteadyClock::time_point last = SteadyClock::now();
  std::string version;
  std::string reason;
  Headers headers;
};

// A large answer is read into room taken once for its Content-Length, not regrown and
// copied along the way. The length is a hint only: capped, and never trusted for more.
void reserve_body(Transfer& t) {
  constexpr curl_off_t kMostReserved = 16 << 20;
  // Set before the lookup, so an answer without a length is asked about once and not on each
  // chunk.
  t.sized = true;
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return;
  auto room = static_cast<std::size_t>(std::min(length, kMostReserved));
  if (t.cap != 0) room = std::min(room, t.cap);
  t.body.reserve(room);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->last = SteadyClock::now();
  if (!t->sized) reserve_body(*t);
  // With a cap of 10 and a first chunk of 16384 bytes, 10 are kept and the transfer ends. A body
  // of exactly the cap passes untruncated; it takes one byte more to get here.
  if (t->cap != 0 && t->body.size() + n > t->cap) {
    t->body.append(data, t->cap - t->body.size());
    t->truncated = true;
    return 0;  // stops the transfer: the rest is not wanted
  }
  t->body.append(data, n);
  return n;
}

// A status line starts the headers afresh (after "100 Continue" or a redirect).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->headers.clear();
    // For "HTTP/1.1 429 Too Many Requests" the spaces are at 8 and 12, so the version is
    // "HTTP/1.1" and the reason starts at 13. A line without a second space leaves the reason
    // empty.
    const std::size_t sp = line.find(' ');
    t->version = std::string(line.substr(0, sp));
    const std::size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    t->reason = sp2 == std::string_view::npos ? "" : std::string(line.substr(sp2 + 1));
    return n;
  }
  const std::size_t colon = line.find(':');
  // Splits at the first colon, so a value may hold colons itself. The blank line that ends the
  // headers has none and is skipped.
  if (colon != std::string_view::npos) {
    t->headers.emplace_back(std::string(strip(line.substr(0, colon))), std::string(strip(line.substr(colon + 1))));
  }
  return n;
}

// Called once the connection is up (or reused) and before the request goes out.
int on_connected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  // Restarts the silence here, so time spent on connecting does not count against the read
  // time-out.
  t->last = SteadyClock::now();
  return CURL_PREREQFUNC_OK;
}

// The read time-out: the longest silence once connected, measured between received bytes.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  // libcurl calls this about once a second even when nothing moves, which bounds how late a stop
  // or a silence is noticed.
  if (t->stop.stop_requested()) {
    t->stopped = true;
    return 1;
  }
  const auto now = SteadyClock::now();
  if (dlnow + ulnow != t->seen) {
    t->seen = dlnow + ulnow;
    t->last = now;
    return 0;
  }
  // Until the connection is up, the connect time-out governs and silence means nothing.
  if (!t->connected) return 0;
  const std::chrono::duration<double> quiet = now - t->last;
  if (quiet.count() > t->read_timeout) {
    t->idle = true;
    return 1;
  }
  return 0;
}

// Clamps to 1 ms up to a day. The floor matters because libcurl reads 0 as "use the default" or
// "no limit": 0.25 s gives 250, while 0.0004 s would round down to 0 and gives 1.
long milliseconds(double seconds) {
  auto ms = to_int64(seconds * 1000.0).value_or(0);
  if (ms < 1) ms = 1;
  if (ms > 86400000) ms = 86400000;
  return static_cast<long>(ms);
}

// An address that does not parse is returned whole, so the error sentence still names something.
std::string host_of(const std::string& url) {
  auto parts = parse_url(url);
  return parts && !parts->host.empty() ? parts->host : url;
}

std::string site_of(const Request& request) { return request.site.empty() ? host_of(request.url) : request.site; }

std::string seconds_text(double s) {
  return fmt::format("{:g}", s);
}

// The order of the tests decides the sentence. A stop comes first, whatever code libcurl gave; a
// time-out is then split by whether the connection was up, since the same code covers both.
[[noreturn]] void fail(const Request& request, CURLcode code, const Transfer& t,
                       const char* detail) {
  const std::string host = site_of(request);
  if (t.stopped) throw NetworkError("Could not reach " + host + " (the request was stopped).");
  if (code == CURLE_OPERATION_TIMEDOUT && t.connected) {
    throw NetworkError("Could not reach " + host + " (no whole answer within " +
                       seconds_text(t.total_timeout) + " s).");
  }
  if (t.idle) {
    throw NetworkError("Could not reach " + host + " (no answer within " +
                       seconds_text(request.read_timeout) + " s).");
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // The same minimum that set_options gave libcurl: a connect limit of 15 s under 0.25 s of
    // budget reads "within 0.25 s".
    throw NetworkError("Could not reach " + host + " (no connection within " +
                       seconds_text(std::min(request.connect_timeout, t.total_timeout)) + " s).");
  }
  // The buffer stays empty when libcurl has no detail to add; the code's general text serves then.
  std::string why = (detail && *detail) ? detail : curl_easy_strerror(code);
  throw NetworkError("Could not reach " + host + " (" + why + ").");
}

Slist header_list(const Request& request) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  // A POST body goes at once, without waiting for "100 Continue".
  list = curl_slist_append(list, "Expect:");
  return Slist(list);
}

// libcurl copies the strings set here but keeps bare pointers to `headers`, `errors` and `t`, so
// these must outlive the transfer. The limits come from t.total_timeout, already cut to the
// budget, not from the request.
void set_options(CURL* h, const Request& request, Transfer& t, curl_slist* headers,
                 char* errors) {
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same two schemes, so an answer cannot lead the client to a file or
  // another protocol.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(std::min(request.connect_timeout, t.total_timeout)));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds(t.total_timeout));
  const bool follow = request.redirects == Redirects::kFollow;
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  if (request.connection == Connection::kOwn) {
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  }
  if (request.method == Method::kPost) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The size must be set before the copy: libcurl then copies that many bytes, where it would
    // otherwise stop at the first zero byte.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  // The request's own bundle wins over the process-wide one; with neither, libcurl's default store
  // stays in force.
  const std::string ca = request.ca_file.empty() ? ca_file() : request.ca_file;
  if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  // Progress calls are off by default, and without them neither the read time-out nor a stop would
  // take effect.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
}

std::string info_text(CURL* h, CURLINFO what) {
  char* text = nullptr;
  if (curl_easy_getinfo(h, what, &text) != CURLE_OK || text == nullptr) return "";
  // The text belongs to the handle, so it is copied out before the handle is reset.
  return text;
}

}  // namespace

// With 0.25 s left, a request allowed 30 s gets 0.25. With 0.0005 s left it throws, since
// milliseconds() would otherwise round the rest up to 1 ms and send it.
double within_budget(double seconds, const std::string& host) {
  if (!budget_end) return seconds;
  const double left = *budget_end - common::now();
  // curl counts whole milliseconds: less than one left is spent.
  if (left < 0.001) {
    throw NetworkError("Could not reach " + host + " (the call's time for outside requests is spent).");
  }
  return std::min(seconds, left);
}

// A nested budget can shorten the time but not extend it: under an outer end 30 s away, asking for
// 60 leaves 30 and asking for 10 gives 10. Negative seconds count as zero, a budget spent from the
// start.
CallBudget::CallBudget(double seconds) : outer_(budget_end) {
  const double end = common::now() + std::max(seconds, 0.0);
  budget_end = outer_ ? std::min(*outer_, end) : end;
}

CallBudget::~CallBudget() { budget_end = outer_; }

// Replaces the outer token and does not join it: while this scope lives, a stop asked of the outer
// one is not seen by requests.
StopScope::StopScope(std::stop_token stop) : outer_(thread_stop) { thread_stop = std::move(stop); }

StopScope::~StopScope() { thread_stop = outer_; }

namespace {

// The request on `h`: the thread's handle with libcurl's defaults, or (with `opened`) a
// kept one that speaks HTTP/1.1, holds at most its one connection and says in `opened`
// whether this request opened it, a failed request too.
Response perform(CURL* h, const Request& request, bool* opened) {
  if (h == nullptr) throw NetworkError("Could not reach " + site_of(request) + " (no HTTP client).");
  if (thread_stop && thread_stop->stop_requested()) {
    throw NetworkError("Could not reach " + site_of(request) + " (the request was stopped).");
  }
  // Clears the options of the last request but keeps open connections, the basis of reuse.
  curl_easy_reset(h);
  Transfer t;
  t.handle = h;
  if (thread_stop) t.stop = *thread_stop;
  t.cap = request.max_body;
  t.read_timeout = request.read_timeout;
  // Throws here, before anything is sent, once the budget is spent.
  t.total_timeout = within_budget(request.total_timeout, site_of(request));
  Slist headers = header_list(request);
  char errors[CURL_ERROR_SIZE] = {0};
  set_options(h, request, t, headers.get(), errors);
  if (opened != nullptr) {
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
  }

  const CURLcode code = curl_easy_perform(h);
  long connects = 0;
  if (opened != nullptr && curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK) {
    *opened = connects > 0;
  }
  // A write error with `truncated` set is on_body ending the transfer at the cap, so it counts as
  // an answer.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.truncated)) {
    // Drops the pointers into this frame before the exception unwinds it.
    curl_easy_reset(h);
    fail(request, code, t, errors);
  }
  Response out;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  out.final_url = info_text(h, CURLINFO_EFFECTIVE_URL);
  if (request.redirects == Redirects::kRefuse) out.redirect_url = info_text(h, CURLINFO_REDIRECT_URL);
  out.body = std::move(t.body);
  out.truncated = t.truncated;
  out.version = std::move(t.version);
  out.reason = std::move(t.reason);
  out.headers = std::move(t.headers);
  curl_easy_reset(h);  // the callbacks point into this frame
  return out;
}

}  // namespace

Response fetch(const Request& request) { return perform(thread_handle(), request, nullptr); }

// Completes the type the header only declares, which keeps libcurl out of the header. The
// destructor and moves are defaulted below it because unique_ptr needs the full type to delete.
struct KeptConnection::Handle : http::Handle {};

KeptConnection::KeptConnection() : handle_(std::make_unique<Handle>()) {}
KeptConnection::~KeptConnection() = default;
KeptConnection::KeptConnection(KeptConnection&&) noexcept = default;
KeptConnection& KeptConnection::operator=(KeptConnection&&) noexcept = default;

Response fetch(const Request& request, KeptConnection& connection) {
  // Cleared first, so a request that throws before its transfer does not leave the previous answer
  // standing.
  connection.opened_last_ = false;
  // A moved-from connection has no handle; perform then throws NetworkError.
  return perform(connection.handle_ ? connection.handle_->get() : nullptr, request, &connection.opened_last_);
}

std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
  // When a header repeats, the first one wins.
  for (const auto& [key, value] : headers) {
    if (ascii_lower(key) == ascii_lower(name)) return value;
  }
  return std::nullopt;
}

void set_ca_file(std::string path) {
  std::lock_guard lock(ca_mutex());
  ca_path() = std::move(path);
}

// Returns a copy made under the lock, so a later set_ca_file cannot change a string in use.
std::string ca_file() {
  std::lock_guard lock(ca_mutex());
  return ca_path();
}

std::optional<UrlParts> parse_url(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<UrlParts> out;
  // Without flags libcurl guesses no scheme, so "example.com/x" is refused and not read as http.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      out = UrlParts{ascii_lower(scheme), ascii_lower(host)};
    }
    // Both start as null, which curl_free accepts, so this also serves when only the scheme was
    // obtained.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace common::http
