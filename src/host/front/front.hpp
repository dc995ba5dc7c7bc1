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

#include "host/front/decision.hpp"
#include "host/front/limits.hpp"

namespace host {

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
  // Once run() has returned: the workers take no more calls, and those still queued are
  // dropped; calls running go on to their end.
  void close_workers();
  Held held() const;

 private:
  std::unique_ptr<front::State> state_;
};

}  // namespace host
