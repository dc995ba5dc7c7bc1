// The served host on 127.0.0.1: POST /api/<module>/<function> with a JSON array of
// arguments, and POST /api/oa with one option-tools request body. Every reply is JSON.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace host {

struct ServerLimits {
  std::size_t max_body = 64u << 20;  // bytes of one request body (a day of trades fits)
  double request_seconds = 10.0;     // to receive one whole request once its first byte is in
  double reply_seconds = 30.0;       // to send one reply
  double idle_seconds = 5.0;         // a kept-open connection waits this long for its next request
  std::size_t workers = 64;          // calls run at once (reading requests holds none of them)
  // Of those, the most that calls waiting on outside things (the network, the MT5 Bridge)
  // may take, so the others always have workers left.
  std::size_t outside_workers = 48;
};

class Front;

class Server {
 public:
  explicit Server(ServerLimits limits = {});
  ~Server();

  // Binds 127.0.0.1:port (0 picks a free port) and returns the port bound, or -1.
  int bind(int port);
  // Serves until stop() from another thread.
  void listen();
  // Ends listen() wherever that thread is: not yet started, starting or serving.
  void stop();

 private:
  ServerLimits limits_;
  std::unique_ptr<Front> front_;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
};

}  // namespace host
