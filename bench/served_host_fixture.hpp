// One served host for a whole benchmark run, on a free loopback port.
#pragma once

#include <thread>

#include "host/server.hpp"

namespace bench_fixture {

struct ServedHost {
  host::Server server;
  int port = server.bind(0);
  std::thread loop{[this] { server.listen(); }};
  ~ServedHost() {
    server.stop();
    loop.join();
  }
};

inline ServedHost& served() {
  static ServedHost h;
  return h;
}

}  // namespace bench_fixture
