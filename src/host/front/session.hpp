// One connection's steps: wait for a request, read its head, take room for its body and read
// it, take the budget for its call and run it on a worker, write the reply, then wait for the
// next request or linger and close. What a request holds is one Request, ended as one; the
// connection keeps only what outlives its requests: the socket, its slot under the cap, the
// bytes read ahead, its clocks and what the client took of its replies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/front/connection_cap.hpp"
#include "host/front/deadline.hpp"
#include "host/front/decision.hpp"
#include "host/front/hand_back.hpp"
#include "host/front/queued_calls.hpp"
#include "host/front/read_buffer.hpp"
#include "host/front/reply_progress.hpp"
#include "host/front/request.hpp"
#include "host/front/room.hpp"

namespace host::front {

struct State;

class Session : public std::enable_shared_from_this<Session>,
                public HandBack::Node,
                public QueuedCalls::Call,
                public Closable {
 public:
  Session(State& front, boost::asio::ip::tcp::socket socket);

  void start();
  // On the network thread, once the call's worker has handed the connection back.
  void handed_back() override;
  // A call queued for a worker a while: its client may have hung up.
  void look() override;

  bool has_unread_bytes() override;
  bool still_taking() override;
  // The cap's looks at a request arriving, and its closing for room (session_cap.cpp).
  Arrival arrival() override;
  void close_for_room() override;
  Clock::time_point last_taken() override;
  bool shows_it_reads() override;
  void close() override;

 private:
  enum class Phase {
    kAwaiting,   // for a request's first byte: a new connection's, or a kept one's next
    kHead,       // reading a head
    kContinue,   // telling the client to send its body
    kBody,       // reading a body
    kWaiting,    // for room in the heads' or bodies' room, or for the budget
    kCall,       // its call waits for a worker or runs on one
    kSending,    // writing a reply
    kLingering,  // after a reply that closes: reading and dropping what still comes
    kBetween,    // a request has ended and the next step not begun: nothing reads it
    kClosed,
  };
  // Where a call handed to the workers stands. The worker that takes it and the network
  // thread that sees its client go agree on it once, so a departed client's call never starts.
  enum class CallState : std::uint8_t { kNone, kQueued, kTaken };
  // What is left of the request when its reply goes out.
  enum class Unread { kNothing, kBody };
  using Step = void (Session::*)();

  // Runs one step; a fault in it (an allocation that failed) ends this connection alone.
  template <class F>
  void guarded(F&& step) {
    try {
      step();
    } catch (...) {
      fail();
    }
  }
  // The handler of every read and write: a request whose time ran out ends, whatever the
  // read or write brought.
  template <class Then>
  auto on_io(Then then);

  void await_request();
  void read_kept();
  void look_idle();
  void read_head();
  void pump_head();
  void read_head_more();
  void on_head();
  void await_body_room();
  void begin_body();
  void read_body();
  void pump_body();
  void read_body_more();
  void body_arrived(std::string_view bytes);
  void body_not_whole(const boost::system::error_code& ec);
  void dispatch();
  // The call waits for what it asks of the budget, then for a worker of its size.
  void call_asks(const BudgetAsk& ask);
  void start_call();
  // On the worker that takes the call; `start`, as its submit was told.
  void on_worker(Workers::Start start);
  void run_call(Request& r);
  void call_ended();
  // Cancels a call still queued for a worker; true when a worker has taken it (it runs, or
  // has run, and the connection waits for its hand-back).
  bool worker_holds_call();
  void respond(Reply reply, Unread unread);
  void send(Outgoing out);
  void look_at_reply();
  void sent(const boost::system::error_code& ec);
  // The request ends: the phase moves on first, so no step that follows reads it.
  void end_request(Phase next);
  void linger();
  void drain();

  // The waits for room (session_waits.cpp).
  // Holds `total` bytes of `room` in `charge`, then goes on with `then`; past the room, waits.
  void hold(Room& room, Room::Charge& charge, std::size_t total, Step then, Room::Judged judged = {});
  // A wait for room the host lacks: the request's time stops, the socket is watched so a
  // client that hangs up leaves the queue at once, and the wait ends in its room's time.
  void wait_for(Room& room, Room::Charge& charge, std::size_t more, Step then, Room::Judged judged = {});
  void granted(Step then);
  void wait_over();
  // Watches a request waiting for room: a client that hangs up leaves at once.
  void watch_hangup();
  void stop_watching();
  // Ends the reply's, the idle time's or the hang-up watch's looks under way.
  void stop_looks();
  void arm_look(Clock::duration after, Phase in, Step then);

  void time_out();
  void ran_out();
  void refuse_read();
  Reply late() const;
  Outgoing outgoing(Reply reply, Unread unread) const;
  void fail();

  State& front_;
  const ServerLimits& limits_;
  boost::asio::ip::tcp::socket socket_;
  Phase phase_ = Phase::kAwaiting;
  std::atomic<CallState> call_{CallState::kNone};
  // The connection's clock; each request arms it for its own times.
  Deadline deadline_;
  boost::asio::steady_timer looks_;  // the reply's and the idle time's looks, the hangup watch's
  std::uint64_t looking_ = 0;  // each arming of looks_ or the watch, so a late one is let be
  ConnectionCap::Slot slot_;
  ReadBuffer buffer_;  // what the client sent and is not used yet, the next request's start
  std::size_t served_ = 0;
  ReplyProgress progress_;  // what the client took of the replies handed to the system
  std::optional<Clock::time_point> taken_whole_at_;  // of a kept connection's last reply
  // After a reply that closes: what is still read and dropped, and for how long.
  std::unique_ptr<char[]> sink_;
  std::size_t drained_ = 0;
  std::size_t drain_bytes_ = 0;
  Clock::duration drain_time_{};
  // The request under way, from the wait for its first byte until its reply has gone.
  std::optional<Request> request_;
};

}  // namespace host::front
