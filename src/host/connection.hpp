// One client connection of the served host, with time limits of its own: a request must
// arrive whole within a set time once it starts, a kept-open connection with no next
// request closes, and a reply goes out in one write with no Nagle delay. Slow or idle
// clients so hold a worker for a bounded time only.
#pragma once

#include <httplib.h>

#include "host/server.hpp"

namespace host {

// The httplib server with the connection above in place of its own socket loop.
class LimitedServer : public httplib::Server {
 public:
  explicit LimitedServer(const ServerLimits& limits);

 private:
  bool process_and_close_socket(socket_t sock) override;

  ServerLimits limits_;
};

// Called from a handler: the connection closes once this reply is out (the rest of the
// request is not read, so the next bytes are not a request).
void close_after_reply();

// Called from a handler: reads the next `n` bytes of the request (its plain body) straight
// into `dst`, in large pieces and within the request's time limit. False when the client
// did not send them in time or no connection of ours serves this thread.
bool read_request_bytes(char* dst, std::size_t n);

}  // namespace host
