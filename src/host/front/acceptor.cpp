#include "host/front/acceptor.hpp"

#include <array>
#include <string>

#include "host/front/front.hpp"
#include "host/front/reply_writer.hpp"

namespace host::front {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr int kAcceptsAtOnce = 4096;
// Past the cap a new connection tries again every kRoomStep, kRoomTries times.
constexpr auto kRoomStep = std::chrono::milliseconds(1);
constexpr int kRoomTries = 50;
// Out of descriptors, say: accepting tries again after this rather than spin.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

}  // namespace

Acceptor::Acceptor(asio::io_context& io, Admit admit)
    : io_(io), admit_(std::move(admit)), acceptor_(io), pause_(io), room_wait_(io) {}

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
  if (acceptor_.is_open() && !accepting_ && !held_back_) accept();
}

void Acceptor::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    accepting_ = false;
    if (!acceptor_.is_open()) return;
    if (ec) {
      pause_.expires_after(kAcceptPause);
      pause_.async_wait([this](error_code) { keep_accepting(); });
      return;
    }
    if (!admit_(socket)) return wait_for_room(std::move(socket), 0);
    // Every connection already waiting is taken now: one at a time, each would wait behind
    // all the work queued on this thread, and a crowd would hold a new client back that long.
    error_code none;
    acceptor_.non_blocking(true, none);
    for (int n = 0; n < kAcceptsAtOnce; ++n) {
      tcp::socket next(io_);
      acceptor_.accept(next, none);
      if (none) break;
      if (!admit_(next)) return wait_for_room(std::move(next), 0);
    }
    accept();
  });
  accepting_ = true;
}

void Acceptor::wait_for_room(tcp::socket socket, int tries) {
  held_back_.emplace(std::move(socket));
  room_wait_.expires_after(kRoomStep);
  room_wait_.async_wait([this, tries](error_code ec) {
    if (ec || !held_back_) return;
    tcp::socket socket = std::move(*held_back_);
    held_back_.reset();
    if (admit_(socket)) return accept();
    if (tries + 1 < kRoomTries) return wait_for_room(std::move(socket), tries + 1);
    refuse_busy(socket);
    accept();
  });
}

void Acceptor::refuse_busy(tcp::socket& socket) {
  static const std::string kBusy = [] {
    Reply r = error_reply(503, "The host has too many connections open; try again in a moment.");
    r.retry_after = std::chrono::seconds(1);
    return closing_text(r);
  }();
  error_code ignored;
  socket.non_blocking(true, ignored);
  socket.send(asio::buffer(kBusy), 0, ignored);
  // Closed with its request unread, the connection would be reset, and the answer with it.
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  std::array<char, 4096> sink;
  for (int i = 0; i < 16 && socket.receive(asio::buffer(sink), 0, ignored) > 0;) ++i;
  socket.close(ignored);
}

}  // namespace host::front
