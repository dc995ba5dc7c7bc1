// One request's hold on the host, from the wait for its first byte until its reply has gone:
// its deadline's arming, its place in the connection cap's lists, the charges it holds of the
// heads' room, the bodies' room and the budget, its wait for one of them, its reader, its call
// and its reply. Ending a request is letting this object go: each part gives back what it
// holds, whatever phase the request was in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "host/front/call_cost.hpp"
#include "host/front/connection_cap.hpp"
#include "host/front/deadline.hpp"
#include "host/front/decision.hpp"
#include "host/front/give_back.hpp"
#include "host/front/reply_writer.hpp"
#include "host/front/room.hpp"
#include "host/request_reader.hpp"

namespace host::front {

// How a call came back from its worker.
enum class CallEnd {
  kReply,       // a reply to send
  kLargeReply,  // as kReply, after a large body or reply: memory goes back at a quiet moment
  kFault,       // no reply could be made (no memory): the short-of-memory answer goes instead
  kGone,        // not run: its client had gone when the worker took it
  kAskAgain,    // not run: its entry has since been seen to hold more than its charge
};

struct State;

class Request {
 public:
  // `deadline` is the connection's clock; the request owns its arming while it lives.
  Request(State& front, Deadline& deadline, Closable& who);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // A refusal: the body is never used, so its reader, its call and what they hold go now.
  void drop_body();

  Deadline& deadline;
  ConnectionCap::Place place;
  // The charges before the wait that may hold a pointer to one of them: the wait goes first.
  Room::Charge head_charge;
  Room::Charge body_charge;
  Room::Charge call_charge;
  Room::Waiter waiter;
  std::optional<RequestReader> reader;
  bool keep_open = false;
  bool head_request = false;
  bool expects_continue = false;
  // It waited for room: its client is looked at again before its call runs (as it is when the
  // call waits for a worker, which its worker is told).
  bool waited = false;
  Clock::time_point queued_at{};
  // Body bytes as they arrive, for the call's charge.
  CallCost cost;
  // The call: its entry (whose replies tell what its next calls hold), its worker kind and
  // run, its body; what its worker made of it (the reply and its status, or what the call asks
  // again), and the reply on its way out.
  CallCosts::Entry entry;
  CallCosts::Trial trial;
  // As the budget judged what it asked: a large call leaves some workers to small ones.
  CallSize size = CallSize::kLarge;
  Accepted accepted;
  std::string call_body;
  Outgoing ended;
  int ended_status = 0;
  CallEnd ended_as = CallEnd::kReply;
  BudgetAsk ask_again;
  Outgoing out;

 private:
  // Its large buffers are freed off the network thread while the host serves; never throws.
  void let_go(std::string& text) noexcept;

  State& front_;
};

}  // namespace host::front
