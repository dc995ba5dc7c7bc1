// Accepting: every connection waiting is taken at once, each handed to `admit`. Past the
// connection cap a new one is held for room (the connections that fill the cap have often sent
// requests not read yet, a crowd accepted at once), each for its own moment from its accept,
// while accepting goes on; then it is told the host is busy. A few are held at once, their
// descriptors taken from the reserve; past them the kernel's backlog holds the rest.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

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
  // Arms accepting, and the held connections' tries for room, where a fault left them unarmed.
  void keep_accepting();
  // Stops accepting: new connections are refused by the system, those held for room are told
  // the host is busy. On the network thread.
  void close();

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    boost::asio::ip::tcp::socket socket;
    Clock::time_point until;  // told the host is busy once this passes
  };

  void accept();
  // Serves a new connection or holds it for room; false once no more may be held.
  bool take(boost::asio::ip::tcp::socket& socket);
  // Lets the held in, in the order they came, while there is room; the busy answer for those
  // whose time has passed.
  void serve_held();
  void arm_tries();

  boost::asio::io_context& io_;
  Admit admit_;
  boost::asio::ip::tcp::acceptor acceptor_;
  bool bound_ = false;
  bool accepting_ = false;
  bool pausing_ = false;
  bool trying_ = false;
  boost::asio::steady_timer pause_;
  boost::asio::steady_timer tries_;
  std::vector<Held> held_;  // in the order accepted, within a capacity taken at start
};

// Sends a whole reply written at start (`closing`, whose head closes the connection) where the
// socket takes it at once, and ends its sending side; what its client sent is read and dropped
// after it, as a socket closed with bytes unread would reset the answer away. Allocates nothing;
// the caller closes.
void tell(boost::asio::ip::tcp::socket& socket, const std::string& closing);
// Tells a connection the host has too many connections open (503, Retry-After: 1), as tell().
void tell_busy(boost::asio::ip::tcp::socket& socket);

}  // namespace host::front
