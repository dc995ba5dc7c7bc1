// The served host's front end: one thread reads every connection's requests asynchronously
// and hands only whole requests to the workers that run calls, so slow or idle clients hold
// no worker. What clients hold together is bounded by what the host lets start: heads, bodies
// and calls each take a charge of a room before they grow, and wait in order, for a bounded
// time, when it is full. No client that reads is closed to keep memory in bounds. A fault
// while serving one connection ends it alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/front/limits.hpp"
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
  // A Retry-After header, when the host is busy; zero for none.
  std::chrono::seconds retry_after{0};
};

// A request the host serves: the body is read, then `run` turns it into the reply on a
// worker of the kind given.
struct Accepted {
  Waits waits = Waits::kNothingOutside;
  std::function<Reply(std::string body)> run;
  // "<module>.<function>" when the host knows the entry, so what its calls hold is learned
  // from its replies; empty for a call that runs none (answered at once that there is none),
  // which is taken to hold its body alone.
  std::string entry{};
};
// A request refused on its head: the reply goes out and the body is never read.
using Decision = std::variant<Reply, Accepted>;

// The sentences of faults in the framing itself, so every reply is JSON.
Reply error_reply(int status, const std::string& sentence);

// What the host's rooms hold now, from any thread (figures and tests).
struct Held {
  std::size_t heads = 0;
  std::size_t bodies = 0;
  std::size_t budget = 0;
  std::size_t connections = 0;
  std::size_t listed = 0;  // places in the connection cap's lists
};

namespace front {
struct State;
}

// How Front::stop ends serving.
enum class Stopping {
  kAtOnce,       // the loop ends now: connections, and the replies of calls under way, are cut
  kLetCallsEnd,  // new connections are closed unserved; requests under way are answered (and
                 // their connections closed after), and the loop ends once none is left, or
                 // once the grace has passed whatever is
};
// What kLetCallsEnd gives requests under way, unless told otherwise.
inline constexpr std::chrono::milliseconds kStopGrace{5000};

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
  // From any thread; `grace` counts for kLetCallsEnd only.
  void stop(Stopping how = Stopping::kAtOnce, std::chrono::milliseconds grace = kStopGrace);
  Held held() const;

 private:
  std::unique_ptr<front::State> state_;
};

}  // namespace host
