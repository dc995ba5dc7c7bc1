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
  double reply_seconds = 30.0;       // a reply's client may take nothing of it this long
  double idle_seconds = 5.0;         // a kept-open connection waits this long for its next request
  std::size_t workers = 64;          // calls run at once (reading requests holds none of them)
  // Of those, the most that calls waiting on outside things (the network) may take, so the
  // others always have workers left.
  std::size_t outside_workers = 48;
  // Workers of their own for calls that wait on the MT5 Bridge, so an EA that stopped
  // answering holds none of the above.
  std::size_t bridge_workers = 32;
  // Bytes that request bodies may hold together while they arrive and until their call ends;
  // beyond it a body waits for room (within the request's time).
  std::size_t bodies_bytes = 512u << 20;
  // Bytes of the buffers of replies whose clients have taken nothing beyond what their system
  // takes unread; beyond it those that have taken nothing for longest are closed (never a
  // client that has shown it reads its reply).
  std::size_t replies_bytes = 256u << 20;
  // Bytes that calls running and the replies they leave may hold together: a call on a large
  // body waits its turn while they hold it; 0 lets the host choose from the machine's memory.
  std::size_t memory_budget = 0;
  // Bytes that unfinished request heads may hold together; beyond it a head that has grown
  // past a few KiB waits for room (within the request's time).
  std::size_t heads_bytes = 64u << 20;
  // Open connections; 0 takes the descriptor limit less a reserve for the host's own files
  // and outside requests. Past it the longest idle connection is closed, never one whose
  // client has sent bytes not read yet.
  std::size_t connections = 0;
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
