#include "host/front/acceptor.hpp"

#include <array>
#include <string>

#include "host/fault_points.hpp"
#include "host/front/decision.hpp"
#include "host/front/reply_writer.hpp"

namespace host::front {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr int kAcceptsAtOnce = 4096;
// Past the cap a new connection waits this long for room, tried again every kRoomStep.
constexpr auto kRoomWait = std::chrono::milliseconds(50);
constexpr auto kRoomStep = std::chrono::milliseconds(1);
// Held at once past the cap, of the reserve's descriptors (at least 128): enough that a crowd
// reconnecting as fast as it is refused passes in a few of kRoomWait.
constexpr std::size_t kHeldAtMost = 32;
// Out of descriptors, say: accepting tries again after this rather than spin.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

const std::string& busy_text() {
  static const std::string text = [] {
    Reply r = error_reply(503, "The host has too many connections open; try again in a moment.");
    r.retry_after = std::chrono::seconds(1);
    return closing_text(r);
  }();
  return text;
}

}  // namespace

Acceptor::Acceptor(asio::io_context& io, Admit admit)
    : io_(io), admit_(std::move(admit)), acceptor_(io), pause_(io), tries_(io) {
  // Written at start, as held connections are refused when memory may be short.
  busy_text();
  held_.reserve(kHeldAtMost);
}

int Acceptor::bind(int port) {
  error_code ec;
  const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port));
  if (acceptor_.is_open()) acceptor_.close(ec);
  acceptor_.open(at.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor_.close(ec);
    bound_ = false;
    return -1;
  }
  bound_ = true;
  return acceptor_.local_endpoint(ec).port();
}

void Acceptor::keep_accepting() {
  if (!acceptor_.is_open()) return;
  arm_tries();
  if (!accepting_ && !pausing_ && held_.size() < kHeldAtMost) accept();
}

void Acceptor::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    accepting_ = false;
    if (!acceptor_.is_open()) return;
    if (ec) {
      pause_.expires_after(kAcceptPause);
      pause_.async_wait([this](error_code) {
        pausing_ = false;
        keep_accepting();
      });
      pausing_ = true;
      return;
    }
    if (!take(socket)) return;
    // Every connection already waiting is taken now: one at a time, each would wait behind
    // all the work queued on this thread, and a crowd would hold a new client back that long.
    error_code none;
    acceptor_.non_blocking(true, none);
    for (int n = 0; n < kAcceptsAtOnce; ++n) {
      tcp::socket next(io_);
      acceptor_.accept(next, none);
      if (none) break;
      if (!take(next)) return;
    }
    accept();
  });
  accepting_ = true;
}

bool Acceptor::take(tcp::socket& socket) {
  // Behind connections held already, a new one waits its turn.
  if (held_.empty() && admit_(socket)) return true;
  held_.push_back(Held{std::move(socket), Clock::now() + kRoomWait});
  arm_tries();
  return held_.size() < kHeldAtMost;
}

void Acceptor::serve_held() {
  const auto now = Clock::now();
  // Once one finds no room, none behind it would: those are only told when their time is up.
  bool room = true;
  while (!held_.empty()) {
    Held& first = held_.front();
    if (room) room = admit_(first.socket);
    if (!room) {
      if (first.until > now) break;
      tell_busy(first.socket);
      error_code ignored;
      first.socket.close(ignored);
    }
    held_.erase(held_.begin());
  }
  keep_accepting();
}

void Acceptor::arm_tries() {
  if (trying_ || held_.empty()) return;
  fault_point(FaultStage::kAcceptClock);
  tries_.expires_after(kRoomStep);
  tries_.async_wait([this](error_code) {
    trying_ = false;
    serve_held();
  });
  trying_ = true;
}

void tell_busy(tcp::socket& socket) { tell(socket, busy_text()); }

void tell(tcp::socket& socket, const std::string& closing) {
  error_code ignored;
  socket.non_blocking(true, ignored);
  socket.send(asio::buffer(closing), 0, ignored);
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  std::array<char, 4096> sink;
  for (int i = 0; i < 16 && socket.receive(asio::buffer(sink), 0, ignored) > 0;) ++i;
}

void Acceptor::close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  pause_.cancel();
  tries_.cancel();
  for (Held& h : held_) {
    tell_busy(h.socket);
    h.socket.close(ignored);
  }
  held_.clear();
}

}  // namespace host::front
