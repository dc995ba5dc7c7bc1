// Calls handed to the workers and not back yet, looked at every so often for a client that
// hung up: one timer serves them all, so a call a worker takes at once costs no watch of its
// own, and one that waits long is ended soon after its client goes.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/intrusive/list.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/front/room.hpp"

namespace host::front {

class QueuedCalls {
 public:
  class Call {
   public:
    virtual ~Call() = default;
    // Looked at once it has been listed a while; may leave the list.
    virtual void look() = 0;

   private:
    friend class QueuedCalls;
    // Left as it goes: a call a stopping pool drops may end before the list does.
    using Hook = boost::intrusive::list_member_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;
    Hook hook_;
    Clock::time_point since_{};
  };

  explicit QueuedCalls(boost::asio::io_context& io) : timer_(io) {}
  ~QueuedCalls();
  QueuedCalls(const QueuedCalls&) = delete;
  QueuedCalls& operator=(const QueuedCalls&) = delete;

  // On the network thread. Listing allocates nothing; the look's clock is armed when none is.
  void add(Call& c);
  void remove(Call& c);
  // Arms the looks where a fault left them unarmed.
  void keep_looking();

 private:
  void look();

  boost::asio::steady_timer timer_;
  bool armed_ = false;
  // Linked through the calls themselves: the longest listed first.
  boost::intrusive::list<Call, boost::intrusive::member_hook<Call, Call::Hook, &Call::hook_>,
                         boost::intrusive::constant_time_size<false>>
      calls_;
};

}  // namespace host::front
