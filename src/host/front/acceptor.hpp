// Accepting: every connection waiting is taken at once, each handed to `admit`; past the
// connection cap a new one waits a moment for room (the connections that fill the cap have
// often sent requests not read yet, a crowd accepted at once), then is told the host is busy.
#pragma once

#include <functional>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace host::front {

class Acceptor {
 public:
  // `admit` serves a socket, or returns false (leaving it) when the cap has no room.
  using Admit = std::function<bool(boost::asio::ip::tcp::socket&)>;
  Acceptor(boost::asio::io_context& io, Admit admit);

  // Binds 127.0.0.1:port (0 picks one); the port bound, or -1.
  int bind(int port);
  bool bound() const { return bound_; }
  bool is_open() const { return acceptor_.is_open(); }
  // Arms accepting where a fault left it unarmed.
  void keep_accepting();

 private:
  void accept();
  void wait_for_room(boost::asio::ip::tcp::socket socket, int tries);
  void refuse_busy(boost::asio::ip::tcp::socket& socket);

  boost::asio::io_context& io_;
  Admit admit_;
  boost::asio::ip::tcp::acceptor acceptor_;
  bool bound_ = false;
  bool accepting_ = false;
  boost::asio::steady_timer pause_;
  boost::asio::steady_timer room_wait_;
  std::optional<boost::asio::ip::tcp::socket> held_back_;
};

}  // namespace host::front
