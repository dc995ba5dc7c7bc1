// One connection's steps: wait for a request, read its head, take room for its body and read
// it, take the budget for its call and run it on a worker, write the reply, then wait for the
// next request or linger and close. The bounds are the parts it holds: charges of the rooms,
// a deadline, its place in the connection cap's lists, its reply's progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/front/call_cost.hpp"
#include "host/front/connection_cap.hpp"
#include "host/front/deadline.hpp"
#include "host/front/front.hpp"
#include "host/front/hand_back.hpp"
#include "host/front/read_buffer.hpp"
#include "host/front/reply_progress.hpp"
#include "host/front/reply_writer.hpp"
#include "host/front/room.hpp"
#include "host/request_reader.hpp"

namespace host::front {

struct State;

class Session : public std::enable_shared_from_this<Session>, public HandBack::Node, public Closable {
 public:
  Session(State& front, boost::asio::ip::tcp::socket socket);

  void start();
  // On the network thread, once the call's worker has handed the connection back.
  void handed_back() override;

  bool has_unread_bytes() override;
  bool still_taking() override;
  Clock::time_point last_taken() override;
  void close() override;

 private:
  enum class Phase {
    kAwaiting,   // for a request's first byte: a new connection's, or a kept one's next
    kHead,       // reading a head
    kContinue,   // telling the client to send its body
    kBody,       // reading a body
    kWaiting,    // for room in the heads' or bodies' room, or for the budget
    kCall,       // its call runs on a worker
    kSending,    // writing a reply
    kLingering,  // after a reply that closes: reading and dropping what still comes
    kClosed,
  };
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
  void start_call();
  void run_call(std::function<Reply(std::string)>& run, std::string& body);
  void call_ended();
  void respond(Reply reply, Unread unread);
  void send(Outgoing out);
  void look_at_reply();
  void sent(const boost::system::error_code& ec);
  void linger();
  void drain();

  // Holds `total` bytes of `room` in `charge`, then goes on with `then`; past the room, waits.
  void hold(Room& room, Room::Charge& charge, std::size_t total, Step then, Room::Judged judged = {});
  // A wait for room the host lacks: the request's time stops, the socket is watched so a
  // client that hangs up leaves the queue at once, and the wait ends in its room's time.
  void wait_for(Room& room, Room::Charge& charge, std::size_t more, Step then, Room::Judged judged = {});
  void granted(Step then);
  void wait_over();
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
  Deadline deadline_;
  boost::asio::steady_timer looks_;  // the reply's and the idle time's looks, the hangup watch's
  std::uint64_t looking_ = 0;  // each arming of looks_ or the watch, so a late one is let be
  ConnectionCap::Slot slot_;
  ConnectionCap::Place place_;
  Room::Charge head_charge_;
  Room::Charge body_charge_;
  Room::Charge call_charge_;
  Room::Waiter waiter_;
  ReadBuffer buffer_;
  std::optional<RequestReader> reader_;
  Accepted accepted_;
  bool keep_open_ = false;
  bool head_request_ = false;
  bool expects_continue_ = false;
  std::size_t served_ = 0;
  CallCost cost_;
  // The call, from its request to its worker, and the reply the worker hands back.
  std::string call_path_;  // its entry, whose last reply tells what its next call holds
  std::string call_body_;
  std::function<Reply(std::string)> call_run_;
  Waits call_waits_ = Waits::kNothingOutside;
  Outgoing ended_;
  enum class Ended { kReply, kLargeReply, kFault };
  Ended ended_as_ = Ended::kReply;
  Outgoing out_;
  ReplyProgress progress_;
  std::optional<Clock::time_point> taken_whole_at_;  // of a kept connection's last reply
  std::unique_ptr<char[]> sink_;  // what lingering reads is dropped here
  std::size_t drained_ = 0;
  std::size_t drain_bytes_ = 0;
  Clock::duration drain_time_{};
};

}  // namespace host::front
