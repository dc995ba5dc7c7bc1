#include "host/connection.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
// GCC flags a boost::optional inside Beast's parser as maybe unset once it is inlined; the
// value is always set where it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <fmt/format.h>

#include "host/memory.hpp"

namespace host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeadLimit = 64 * 1024;  // request line and headers together
constexpr std::size_t kReadAhead = 16 * 1024;
constexpr double kLingerSeconds = 1.0;
constexpr std::size_t kLingerBytes = 64u << 20;
// A request or reply this large leaves the allocator's free memory to be given back.
constexpr std::size_t kLargeBytes = 1u << 20;
constexpr int kQuietMs = 500;

Clock::duration after(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

std::string_view view(beast::string_view v) { return {v.data(), v.size()}; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool equals_nocase(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_nocase(a, b); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target: the query cut off, %XX escapes decoded ("+" stays).
std::string path_of(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size()) {
      const int hi = hex_digit(target[i + 1]);
      const int lo = hex_digit(target[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += target[i];
  }
  return out;
}

std::string head_text(const Reply& r, std::size_t length, bool keep_open, double idle_seconds) {
  const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(r.status)));
  std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n", r.status,
                                 std::string_view(reason.data(), reason.size()), length);
  if (r.allow_post) head += "Allow: POST\r\n";
  head += keep_open ? fmt::format("Connection: keep-alive\r\nKeep-Alive: timeout={}\r\n",
                                  static_cast<long long>(std::ceil(idle_seconds)))
                    : std::string("Connection: close\r\n");
  head += "\r\n";
  return head;
}

// Asio's own conditions move at most 64 KiB per system call; a large body or reply goes in
// as few calls as the socket takes.
struct WholeRest {
  std::size_t size;
  std::size_t operator()(const error_code& ec, std::size_t done) const { return ec ? 0 : size - done; }
};

}  // namespace

std::string too_large(std::size_t limit) {
  return fmt::format("The request body is larger than the limit of {} bytes.", limit);
}

struct Front::State {
  State(const ServerLimits& l, std::function<Decision(const RequestHead&)> d)
      : limits(l), decide(std::move(d)), workers(l.workers, l.outside_workers) {}

  void accept();
  // After a large request: once no other large one has come for a moment, the allocator's
  // free memory goes back to the system (not after each one, so a stream of them reuses it).
  void give_back_when_quiet();

  ServerLimits limits;
  std::function<Decision(const RequestHead&)> decide;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  asio::steady_timer quiet{io};
  std::uint64_t large_requests = 0;
  // Declared after the io context, so its threads are joined (and the connections their
  // queued calls hold are let go) while the context still lives.
  Workers workers;
  std::atomic<bool> stopped{false};
  bool bound = false;
};

namespace {

// What is left of the request when its reply goes out.
enum class Unread { kNothing, kBody };

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Front::State& front, tcp::socket socket)
      : front_(front), limits_(front.limits), socket_(std::move(socket)), timer_(front.io) {}

  void start() { await_request(); }

 private:
  // Cuts the step under way short once `seconds` pass; disarm() when it ends in time. Each
  // arming has its own number, so a time-out that fires late never cuts a later step.
  void arm(double seconds) {
    const std::uint64_t armed = ++armed_;
    timed_out_ = false;
    timer_.expires_after(after(seconds));
    timer_.async_wait([self = shared_from_this(), armed](error_code ec) {
      if (ec || armed != self->armed_) return;
      self->timed_out_ = true;
      error_code ignored;
      self->socket_.cancel(ignored);
    });
  }

  void disarm() {
    ++armed_;
    timer_.cancel();
  }

  // A first request may take the request time to start; a later one the idle time.
  void await_request() {
    head_request_ = false;
    if (buffer_.size() > 0) return read_head();
    // A connection that waits holds no buffer.
    buffer_.shrink_to_fit();
    arm(served_ == 0 ? limits_.request_seconds : limits_.idle_seconds);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      self->disarm();
      if (ec) return self->close();  // idle too long, or the host stops
      self->read_head();
    });
  }

  // The request's time starts with its first byte and covers its head and body.
  void read_head() {
    arm(limits_.request_seconds);
    head_.emplace();
    head_->header_limit(kHeadLimit);
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());  // the body's limit is checked apart
    http::async_read_header(socket_, buffer_, *head_,
                            [self = shared_from_this()](error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(error_code ec) {
    if (ec) {
      disarm();
      if (timed_out_) {
        return respond(error_reply(408, fmt::format("The request did not arrive whole within {} s.", limits_.request_seconds)),
                       Unread::kBody);
      }
      if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted || ec == asio::error::eof ||
          ec == asio::error::connection_reset) {
        return close();
      }
      return respond(error_reply(400, "The request could not be read as HTTP."), Unread::kBody);
    }
    const auto& req = head_->get();
    keep_open_ = req.keep_alive();
    head_request_ = req.method() == http::verb::head;
    const bool chunked = head_->chunked();
    const std::uint64_t length = chunked ? 0 : head_->content_length().value_or(0);
    length_ = static_cast<std::size_t>(std::min<std::uint64_t>(length, limits_.max_body));
    const Unread unread = chunked || length > 0 ? Unread::kBody : Unread::kNothing;
    if (!chunked && req.find(http::field::transfer_encoding) != req.end()) {
      disarm();
      return respond(error_reply(400, "The request could not be read as HTTP."), Unread::kBody);
    }

    RequestHead head{std::string(req.method_string()), path_of(view(req.target())), std::nullopt};
    if (const auto origin = req.find(http::field::origin); origin != req.end()) head.origin = std::string(origin->value());
    Decision decision;
    try {
      decision = front_.decide(head);
    } catch (const std::exception& e) {
      decision = error_reply(500, std::string("Internal error: ") + e.what());
    }
    if (auto* refused = std::get_if<Reply>(&decision)) {
      disarm();
      return respond(std::move(*refused), unread);
    }
    Accepted accepted = std::get<Accepted>(std::move(decision));

    // Refused before the body is read: a form upload, a body over the limit, a packed body.
    std::optional<Reply> refusal;
    const auto type = req.find(http::field::content_type);
    const auto coding = req.find(http::field::content_encoding);
    if (type != req.end() && starts_with_nocase(view(type->value()), "multipart/form-data")) {
      refusal = error_reply(400, "The request body must be JSON text, not a form upload.");
    } else if (length > limits_.max_body) {
      refusal = error_reply(413, too_large(limits_.max_body));
    } else if (coding != req.end() && !equals_nocase(view(coding->value()), "identity")) {
      refusal = error_reply(415, "The request body must be sent as it is, without a Content-Encoding.");
    }
    if (refusal) {
      disarm();
      return respond(std::move(*refusal), Unread::kBody);
    }

    // curl holds a large body until the server says it will take it.
    const auto expect = req.find(http::field::expect);
    if (unread == Unread::kBody && expect != req.end() && equals_nocase(view(expect->value()), "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(kContinue),
                        [self = shared_from_this(), accepted = std::move(accepted)](error_code ec, std::size_t) mutable {
                          if (ec) {
                            self->disarm();
                            return self->close();
                          }
                          self->read_body(std::move(accepted));
                        });
      return;
    }
    read_body(std::move(accepted));
  }

  void read_body(Accepted accepted) {
    if (head_->chunked()) {
      chunked_.emplace(std::move(*head_));
      head_.reset();
      chunked_->body_limit(limits_.max_body);
      http::async_read(socket_, buffer_, *chunked_,
                       [self = shared_from_this(), accepted = std::move(accepted)](error_code ec, std::size_t) mutable {
                         self->disarm();
                         if (ec == http::error::body_limit) {
                           return self->respond(error_reply(413, too_large(self->limits_.max_body)), Unread::kBody);
                         }
                         if (ec) return self->body_not_whole();
                         self->body_ = std::move(self->chunked_->get().body());
                         self->chunked_.reset();
                         self->dispatch(std::move(accepted));
                       });
      return;
    }
    // A plain body goes straight from the socket into its string.
    const std::size_t length = length_;
    head_.reset();
    body_.resize(length);
    const std::size_t have = asio::buffer_copy(asio::buffer(body_), buffer_.data());
    buffer_.consume(have);
    if (have == length) {
      disarm();
      return dispatch(std::move(accepted));
    }
    asio::async_read(socket_, asio::buffer(body_.data() + have, length - have), WholeRest{length - have},
                     [self = shared_from_this(), accepted = std::move(accepted)](error_code ec, std::size_t) mutable {
                       self->disarm();
                       if (ec) return self->body_not_whole();
                       self->dispatch(std::move(accepted));
                     });
  }

  void body_not_whole() {
    std::string().swap(body_);
    chunked_.reset();
    respond(error_reply(400, "The request body could not be read whole."), Unread::kBody);
  }

  // The whole request goes to a worker; its reply comes back to this thread to be sent.
  void dispatch(Accepted accepted) {
    ++served_;
    front_.workers.submit(accepted.waits, [self = shared_from_this(), run = std::move(accepted.run),
                                           body = std::move(body_)]() mutable {
      const bool large_body = body.size() >= kLargeBytes;
      Reply reply;
      try {
        reply = run(std::move(body));
      } catch (const std::exception& e) {
        reply = error_reply(500, std::string("Internal error: ") + e.what());
      } catch (...) {
        reply = error_reply(500, "Internal error: unknown");
      }
      std::string().swap(body);
      const bool large = large_body || reply.body.size() >= kLargeBytes;
      asio::post(self->front_.io, [self, large, reply = std::move(reply)]() mutable {
        self->respond(std::move(reply), Unread::kNothing);
        if (large) self->front_.give_back_when_quiet();
      });
    });
    body_.clear();
  }

  void respond(Reply reply, Unread unread) {
    const bool keep_open = unread == Unread::kNothing && keep_open_ && !front_.stopped;
    out_body_ = std::move(reply.body);
    out_head_ = head_text(reply, out_body_.size(), keep_open, limits_.idle_seconds);
    const std::array<asio::const_buffer, 2> pieces = {
        asio::buffer(out_head_), head_request_ ? asio::const_buffer() : asio::const_buffer(asio::buffer(out_body_))};
    arm(limits_.reply_seconds);
    asio::async_write(socket_, pieces, WholeRest{asio::buffer_size(pieces)},
                      [self = shared_from_this(), keep_open](error_code ec, std::size_t) {
      self->disarm();
      std::string().swap(self->out_body_);
      if (ec) return self->close();
      if (!keep_open) return self->linger();
      self->await_request();
    });
  }

  // After a reply that ends the connection: stop sending, then read and drop what the
  // client still sends for a moment, so closing does not reset the connection before the
  // client has read the reply.
  void linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    sink_ = std::make_unique<std::array<char, kReadAhead>>();
    arm(kLingerSeconds);
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(*sink_), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ >= kLingerBytes) return self->close();
      self->drain();
    });
  }

  void close() {
    disarm();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  Front::State& front_;
  const ServerLimits& limits_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::uint64_t armed_ = 0;
  bool timed_out_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> chunked_;
  std::string body_;
  std::size_t length_ = 0;  // of a plain body
  bool keep_open_ = false;
  bool head_request_ = false;
  std::size_t served_ = 0;
  std::string out_head_;
  std::string out_body_;
  std::unique_ptr<std::array<char, kReadAhead>> sink_;
  std::size_t drained_ = 0;
};

}  // namespace

void Front::State::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, say: try again in a moment rather than spin.
      accept_pause.expires_after(std::chrono::milliseconds(50));
      accept_pause.async_wait([this](error_code) { accept(); });
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Session>(*this, std::move(socket))->start();
    accept();
  });
}

void Front::State::give_back_when_quiet() {
  const std::uint64_t seen = ++large_requests;
  quiet.expires_after(std::chrono::milliseconds(kQuietMs));
  quiet.async_wait([this, seen](error_code ec) {
    if (!ec && seen == large_requests) give_back_memory();
  });
}

Front::Front(const ServerLimits& limits, std::function<Decision(const RequestHead&)> decide)
    : state_(std::make_unique<State>(limits, std::move(decide))) {}

Front::~Front() = default;

int Front::bind(int port) {
  error_code ec;
  const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port));
  auto& a = state_->acceptor;
  if (a.is_open()) a.close(ec);
  a.open(at.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(at, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    a.close(ec);
    state_->bound = false;
    return -1;
  }
  state_->bound = true;
  return a.local_endpoint(ec).port();
}

void Front::run() {
  if (!state_->bound || state_->stopped) return;
  state_->accept();
  state_->io.run();
}

void Front::stop() {
  state_->stopped = true;
  state_->io.stop();
}

}  // namespace host
