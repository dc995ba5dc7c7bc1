// A WebSocket client: ws:// and wss:// (peer certificate and host name verified), whole
// messages in, text messages out, a send allowed while another thread waits in recv.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace gilvard {

// Every failure of a connection.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The network failed: no connection, a lost one, a time-out, a refused handshake.
class NetworkError : public Failure {
 public:
  using Failure::Failure;
};

// The connection is closed, by this side or by the peer.
class WebSocketClosed : public Failure {
 public:
  using Failure::Failure;
};

struct Message {
  std::string data;
  bool binary = false;  // a binary message: bytes, not necessarily UTF-8
};

class WebSocket {
 public:
  virtual ~WebSocket() = default;
  // How long recv waits for a message, and a send for its write, in seconds.
  virtual void settimeout(double seconds) = 0;
  // The next whole message.
  virtual Message recv() = 0;
  // One text message; safe while another thread waits in recv. After close it fails at once.
  virtual void send_text(std::string_view text) = 0;
  // Releases the connection; a waiting recv ends with WebSocketClosed. Safe to call twice.
  virtual void close() = 0;
};

// Opens a connection within `timeout` seconds; a stop request ends the attempt at once.
using Connector =
    std::function<std::shared_ptr<WebSocket>(const std::string& url, double timeout, std::stop_token stop)>;

// The real client. TLS peers are checked against the CA file of common::http when one is
// set, else the system's store.
std::shared_ptr<WebSocket> connect(const std::string& url, double timeout, std::stop_token stop = {});

namespace detail {

// Runs on a connection's I/O thread each time a recv's read has started waiting on the
// socket, so a test can act while a reader is surely blocked. None by default; {} removes it.
void set_read_waiting_hook(std::function<void()> hook);

}  // namespace detail

}  // namespace gilvard
