// The served host on 127.0.0.1: POST /api/<module>/<function> with a JSON array of
// arguments, and POST /api/oa with one option-tools request body.
#pragma once

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace host {

class Server {
 public:
  Server();
  ~Server();

  // Binds 127.0.0.1:port (0 picks a free port) and returns the port bound, or -1.
  int bind(int port);
  // Serves until stop() from another thread.
  void listen();
  void stop();

 private:
  std::unique_ptr<httplib::Server> http_;
  int port_ = 0;
};

}  // namespace host
