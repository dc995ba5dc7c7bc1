// A loopback WebSocket server for tests: it accepts ws:// connections on 127.0.0.1, records
// the text each client sends, and sends or drops on the test's word.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class WebSocketServer {
 public:
  enum class Frame { kText, kBinary };

  // Listens on a free port at once; the destructor closes every connection and joins.
  WebSocketServer();
  ~WebSocketServer();
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  int port() const;
  // "ws://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path) const;

  // Connections whose handshake was accepted, in order; k below counts from 0.
  std::size_t connections() const;
  // The request target of connection k ("" before it exists).
  std::string target(std::size_t k) const;
  // The messages connection k sent, in order.
  std::vector<std::string> received(std::size_t k) const;
  // Waits (at most `limit`, real time) until connection k exists and sent `n` messages.
  bool wait_received(std::size_t k, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  bool wait_connections(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Whether connection k has ended (dropped, or closed by the client).
  bool ended(std::size_t k) const;

  void send(std::size_t k, const std::string& data, Frame frame = Frame::kText);
  // Cuts connection k without a closing handshake.
  void drop(std::size_t k);
  // While refusing, new sockets are closed before their handshake.
  void refuse(bool on);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace testing_support
