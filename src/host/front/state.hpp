// The front end's parts wired together: the rooms, the connection cap, the network loop,
// accepting, giving memory back, the workers and their hand-back. Declared in the order they
// must outlive one another: connections that the loop's queued handlers keep are let go while
// the loop, and the rooms they hold charges of, still live.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/front/acceptor.hpp"
#include "host/front/call_cost.hpp"
#include "host/front/connection_cap.hpp"
#include "host/front/front.hpp"
#include "host/front/give_back.hpp"
#include "host/front/hand_back.hpp"
#include "host/front/queued_calls.hpp"
#include "host/front/room.hpp"
#include "host/workers.hpp"

namespace host::front {

struct State {
  State(const ServerLimits& l, std::function<Decision(const RequestHead&)> d);
  ~State();

  // Serves a new connection when there is room or room can be made; false leaves the socket.
  bool admit(boost::asio::ip::tcp::socket& socket);
  Workers& pool(Waits kind) { return kind == Waits::kOnBridge ? bridge : workers; }
  // After a crowd or a large request; nothing once the host stops.
  void give_back_when_quiet();
  // A call waits for the budget: replies of clients that do not read give theirs back,
  // looked at while calls wait.
  void budget_pressed();

  const ServerLimits limits;
  const std::function<Decision(const RequestHead&)> decide;
  // Written once at start, so sending it allocates nothing.
  const std::string short_of_memory;
  bool stopping = false;  // the parts below go: nothing more is armed
  std::atomic<bool> stopped{false};  // stop() came: replies close their connections
  std::atomic<bool> ended{false};    // the loop ends: at once, or once the stop's requests are done
  ConnectionCap cap;
  Room heads;
  Room bodies;
  Room budget;
  CallCosts costs;  // what the calls of each known entry hold, learned from their replies
  boost::asio::io_context io{1};
  GiveBack give_back{io};
  Acceptor acceptor;
  HandBack handed{io};
  QueuedCalls queued{io};
  boost::asio::steady_timer stalled_look{io};
  bool stalled_look_armed = false;
  Workers workers;
  Workers bridge;
};

}  // namespace host::front
