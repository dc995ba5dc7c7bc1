// The served host's front end: one thread reads every connection's requests asynchronously
// (Boost.Asio and Beast's parser) and hands only whole requests to the workers that run
// calls, so slow or idle clients hold no worker at all. Each connection has time limits of
// its own: a request must arrive whole within a set time once it starts, a reply's client
// must go on taking it, a kept-open connection with no next request closes; a connection
// stays open for as many requests as its client sends. What all clients hold together is
// bounded, by what the host lets start: connections (the longest idle is closed first),
// unfinished heads, bodies still arriving or waiting for their call (a body waits, in order,
// for room for its whole length), the memory of calls running and of the replies they leave
// (a large call waits its turn for the budget), and replies whose clients take nothing; a
// connection whose client keeps taking its reply, or may have sent its whole request, is
// never the one closed for a bound (at the connection cap, one whose client takes nothing of
// its replies may be). A fault while serving one connection ends it alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/server.hpp"
#include "host/workers.hpp"

namespace host {

// What a request's head says, for the host to decide on before its body is read.
struct RequestHead {
  std::string method;
  std::string path;  // percent-escapes decoded, the query cut off
  std::vector<std::string> hosts;    // every Host field's value
  std::vector<std::string> origins;  // every Origin field's value
  // The host and port of a target in absolute form ("http://127.0.0.1:8765/api/..."), which
  // stands for the Host field.
  std::optional<std::string> authority;
};

struct Reply {
  int status = 200;
  std::string body;     // JSON text
  bool allow_post = false;  // an "Allow: POST" header goes with it
};

// A request the host serves: the body is read, then `run` turns it into the reply on a
// worker of the kind given.
struct Accepted {
  Waits waits = Waits::kNothingOutside;
  std::function<Reply(std::string body)> run;
};
// A request refused on its head: the reply goes out and the body is never read.
using Decision = std::variant<Reply, Accepted>;

// The sentences of faults in the framing itself, so every reply is JSON.
Reply error_reply(int status, const std::string& sentence);

class Front {
 public:
  Front(const ServerLimits& limits, std::function<Decision(const RequestHead&)> decide);
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // Binds 127.0.0.1:port (0 picks one); the port bound, or -1.
  int bind(int port);
  // Serves on the calling thread until stop(); returns at once when stop() came first or
  // nothing is bound.
  void run();
  // From any thread.
  void stop();

  struct State;  // the acceptor, the connections' thread and the workers

 private:
  std::unique_ptr<State> state_;
};

}  // namespace host
