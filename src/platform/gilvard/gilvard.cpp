// The WebSocket client over Boost.Beast. Each connection runs its I/O on a thread of its
// own; the blocking calls hand their operation to it and wait, with a deadline, for its end.
#include "platform/gilvard/gilvard.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "common/net/http.hpp"

namespace gilvard {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

struct Address {
  bool secure = false;
  std::string host;
  std::string port;
  std::string target;  // path and query, "/" at least
  bool default_port = true;
};

Address parse_address(const std::string& url) {
  Address a;
  std::string_view rest = url;
  if (rest.starts_with("wss://")) {
    a.secure = true;
    rest.remove_prefix(6);
  } else if (rest.starts_with("ws://")) {
    rest.remove_prefix(5);
  } else {
    throw NetworkError("Not a WebSocket address: " + url);
  }
  const std::size_t slash = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, slash);
  a.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (a.target.front() == '?') a.target.insert(0, "/");
  const std::size_t colon = authority.rfind(':');
  // Without a colon the position is npos, and substr then takes the whole authority.
  a.host = std::string(authority.substr(0, colon));
  a.port = a.secure ? "443" : "80";
  if (colon != std::string_view::npos) {
    a.port = std::string(authority.substr(colon + 1));
    a.default_port = false;
  }
  if (a.host.empty() || a.port.empty() || a.port.find_first_not_of("0123456789") != std::string::npos) {
    throw NetworkError("Not a WebSocket address: " + url);
  }
  return a;
}

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& read_waiting_hook() {
  static std::function<void()> hook;
  return hook;
}

void read_waiting() {
  // Copied under the lock but called outside it, so a hook may itself replace the hook without a
  // deadlock. A call can therefore still be running just after the hook was removed.
  std::function<void()> hook;
  {
    std::lock_guard guard(hook_mutex());
    hook = read_waiting_hook();
  }
  if (hook) hook();
}

// One operation's end, shared with its completion handler so that a handler which runs after
// its waiter gave up touches nothing freed.
struct Pending {
  std::mutex m;
  // The _any variant is needed because only it can wait with a stop token.
  std::condition_variable_any cv;
  bool done = false;
  error_code ec;
  std::string data;
  bool binary = false;

  void finish(error_code e) {
    // The handler fills data and binary before it calls finish. Setting done under this mutex
    // makes them visible to the waiter, which reads them only after it has seen done.
    std::lock_guard guard(m);
    ec = e;
    done = true;
    cv.notify_all();
  }
};
using PendingPtr = std::shared_ptr<Pending>;

using Deadline = std::chrono::steady_clock::time_point;

Deadline after(double seconds) {
  // Negative times become a deadline of now, and huge ones are cut to 365 days so that the
  // conversion to clock ticks cannot overflow.
  const double capped = std::min(std::max(seconds, 0.0), 86400.0 * 365);
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(capped));
}

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

template <class Stream>
class Connection final : public WebSocket {
 public:
  explicit Connection(double timeout) : timeout_(timeout), ws_(make_stream()), resolver_(ioc_), work_(ioc_.get_executor()) {
    // Started in the body, once all the members it uses exist.
    io_ = std::thread([this] { ioc_.run(); });
  }
  // Joins the I/O thread before any member that its handlers use is destroyed.
  ~Connection() override { close(); }

  void open(const Address& a, Deadline deadline, std::stop_token stop);

  void settimeout(double seconds) override {
    std::lock_guard guard(lock_);
    // Applies from the next recv or send; one already waiting keeps the deadline it started with.
    timeout_ = seconds;
  }

  Message recv() override {
    // Beast allows one outstanding read per stream and recv takes no lock for it, so only one
    // thread at a time may read. buffer_ is touched on the I/O thread alone.
    const PendingPtr p = run([this](const PendingPtr& op) {
      buffer_.clear();
      ws_.async_read(buffer_, [this, op](error_code ec, std::size_t) {
        if (!ec) {
          op->data = beast::buffers_to_string(buffer_.data());
          op->binary = ws_.got_binary();
        }
        op->finish(ec);
      });
      // Called on the I/O thread after the read was started. Its handler cannot run until this
      // function returns, so the hook comes before the read's end.
      read_waiting();
    }, after(timeout()), {}, "read");
    return Message{std::move(p->data), p->binary};
  }

  void send_text(std::string_view text) override {
    // Held until the write ends, because Beast allows one write at a time. It is separate from
    // lock_, so a slow send does not hold up recv or close.
    std::lock_guard one_at_a_time(send_lock_);
    // The handler shares the copy: the caller's text may be gone before the write ends if the wait
    // times out.
    auto data = std::make_shared<std::string>(text);
    run([this, data](const PendingPtr& op) {
      ws_.text(true);
      ws_.async_write(net::buffer(*data), [op, data](error_code ec, std::size_t) { op->finish(ec); });
    }, after(timeout()), {}, "send");
  }

  void close() override {
    // A second caller waits until the first has finished, then returns. It must not be called on
    // the I/O thread, for instance from the read hook, since a thread cannot join itself.
    std::call_once(closing_, [this] {
      {
        std::lock_guard guard(lock_);
        closed_ = true;
        // Posted because the stream may only be touched on the I/O thread. Cancelling the resolver
        // ends a pending lookup; closing the socket ends a pending connect, read or write with an
        // error.
        net::post(ioc_, [this] {
          error_code ignored;
          resolver_.cancel();
          beast::get_lowest_layer(ws_).socket().close(ignored);
        });
      }
      // Without the guard, ioc_.run() returns as soon as the remaining handlers have run, which
      // lets the join finish.
      work_.reset();
      if (io_.joinable()) io_.join();
    });
  }

 private:
  Stream make_stream();

  double timeout() {
    std::lock_guard guard(lock_);
    return timeout_;
  }

  bool closed() {
    std::lock_guard guard(lock_);
    return closed_;
  }

  // Starts `start` on the I/O thread and waits for its end: WebSocketClosed once closed,
  // NetworkError for a failure, a time-out or a stop.
  template <class Start>
  PendingPtr run(Start start, Deadline deadline, std::stop_token stop, const char* what) {
    auto op = std::make_shared<Pending>();
    {
      // Posted under the lock, so an operation is either refused here or queued before
      // close's socket shutdown, which then ends it.
      std::lock_guard guard(lock_);
      if (closed_) throw WebSocketClosed("The connection is closed.");
      net::post(ioc_, [start, op] { start(op); });
    }
    std::unique_lock wait(op->m);
    // Yields whether the operation is done, so one that completed counts even if a stop came at
    // the same moment. A default token never stops. After giving up, the operation may still run;
    // its handler keeps op alive.
    const bool done = op->cv.wait_until(wait, stop, deadline, [&op] { return op->done; });
    if (!done) {
      if (stop.stop_requested()) throw NetworkError("The connection was stopped.");
      throw NetworkError(std::string("The stream timed out (") + what + ").");
    }
    if (op->ec) {
      // The order decides the kind of failure: first the peer's closing, then the aborted
      // operation that our own close leaves behind, and only then a network error.
      if (op->ec == websocket::error::closed) throw WebSocketClosed("The stream was closed by the other side.");
      // closed() takes lock_ while op->m is held. That is the only order used: the posting block
      // above releases lock_ before op->m is locked.
      if (closed()) throw WebSocketClosed("The connection is closed.");
      throw NetworkError(std::string("The stream failed (") + what + "): " + op->ec.message());
    }
    return op;
  }

  void tls_setup(const Address& a);

  std::mutex lock_;
  bool closed_ = false;
  double timeout_;
  std::mutex send_lock_;
  std::once_flag closing_;
  // The order of these members matters: make_stream runs while ws_ is being built and uses ioc_
  // and tls_, so both must be declared before it.
  net::io_context ioc_;
  std::optional<ssl::context> tls_;
  Stream ws_;
  tcp::resolver resolver_;
  // Keeps ioc_.run() from returning while no operation is pending, as between two recv calls.
  net::executor_work_guard<net::io_context::executor_type> work_;
  beast::flat_buffer buffer_;
  // Written by the lookup's handler and read by the connect step, both on the I/O thread.
  tcp::resolver::results_type endpoints_;
  std::thread io_;
};

template <>
PlainStream Connection<PlainStream>::make_stream() {
  return PlainStream(ioc_);
}

template <>
TlsStream Connection<TlsStream>::make_stream() {
  tls_.emplace(ssl::context::tls_client);
  tls_->set_verify_mode(ssl::verify_peer);
  const std::string ca = common::http::ca_file();
  if (ca.empty()) {
    tls_->set_default_verify_paths();
  } else {
    tls_->load_verify_file(ca);
  }
  return TlsStream(ioc_, *tls_);
}

// The server name for SNI and the name its certificate must carry.
template <>
void Connection<TlsStream>::tls_setup(const Address& a) {
  if (!SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), a.host.c_str())) {
    throw NetworkError("Could not set the TLS server name for " + a.host + ".");
  }
  ws_.next_layer().set_verify_callback(ssl::host_name_verification(a.host));
}

// Looks up the name, connects, does the TLS handshake for wss and then the WebSocket handshake,
// waiting for each step before the next. All share one deadline, so the time-out limits the whole
// attempt and not each step. The first failure throws; open_as then closes the connection.
template <class Stream>
void Connection<Stream>::open(const Address& a, Deadline deadline, std::stop_token stop) {
  run([this, a](const PendingPtr& op) {
    resolver_.async_resolve(a.host, a.port, [this, op](error_code ec, tcp::resolver::results_type results) {
      endpoints_ = results;
      op->finish(ec);
    });
  }, deadline, stop, "name lookup");
  run([this](const PendingPtr& op) {
    beast::get_lowest_layer(ws_).async_connect(endpoints_, [op](error_code ec, const tcp::endpoint&) { op->finish(ec); });
  }, deadline, stop, "connect");
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    // Runs on the caller's thread, which is possible because no operation is pending between two
    // steps. It must come before the handshake that uses both settings.
    tls_setup(a);
    run([this](const PendingPtr& op) {
      ws_.next_layer().async_handshake(ssl::stream_base::client, [op](error_code ec) { op->finish(ec); });
    }, deadline, stop, "TLS handshake");
  }
  // A port written in the URL is kept in the Host header, even if it is the usual one:
  // "host:8443", but "host" when none was given.
  const std::string host = a.default_port ? a.host : a.host + ":" + a.port;
  run([this, host, target = a.target](const PendingPtr& op) {
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "Ostrevane/2.0"); }));
    ws_.async_handshake(host, target, [op](error_code ec) { op->finish(ec); });
  }, deadline, stop, "handshake");
}

template <class Stream>
std::shared_ptr<WebSocket> open_as(const Address& a, double timeout, std::stop_token stop) {
  auto conn = std::make_shared<Connection<Stream>>(timeout);
  try {
    conn->open(a, after(timeout), stop);
  } catch (...) {
    // Waits for the I/O thread to end, so no handler is left running when the failure reaches the
    // caller.
    conn->close();
    throw;
  }
  return conn;
}

}  // namespace

namespace detail {

void set_read_waiting_hook(std::function<void()> hook) {
  std::lock_guard guard(hook_mutex());
  read_waiting_hook() = std::move(hook);
}

}  // namespace detail

std::shared_ptr<WebSocket> connect(const std::string& url, double timeout, std::stop_token stop) {
  const Address a = parse_address(url);
  try {
    // NetworkErrors from the steps pass through unchanged. A close during the handshake and errors
    // thrown by Boost itself, such as a CA file that cannot be loaded, are turned into
    // NetworkError with the host's name.
    if (a.secure) return open_as<TlsStream>(a, timeout, stop);
    return open_as<PlainStream>(a, timeout, stop);
  } catch (const WebSocketClosed& e) {
    throw NetworkError(std::string("Could not connect to ") + a.host + ": " + e.what());
  } catch (const boost::system::system_error& e) {
    throw NetworkError(std::string("Could not connect to ") + a.host + ": " + e.what());
  }
}

}  // namespace gilvard
