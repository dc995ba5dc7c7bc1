// The served host on 127.0.0.1: POST /api/<module>/<function> with a JSON array of
// arguments, and POST /api/oa with one option-tools request body. Every reply is JSON.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "host/front/limits.hpp"

namespace host {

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
