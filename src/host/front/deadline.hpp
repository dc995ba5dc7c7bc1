// A request's time: armed, paused while the host lacks room for it and resumed after, and
// moved further out as a body arrives (within a bound on silence, when it has one). When it
// runs out it ends its request itself, through the callback it was armed with, whatever the
// connection's reads are doing. A timer that could not be armed again (no memory) is armed by
// the loop's next turn: the deadline still ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/list.hpp>

#include "host/front/room.hpp"

namespace host::front {

Clock::duration seconds(double s);

class UnarmedDeadlines;

class Deadline {
 public:
  explicit Deadline(boost::asio::io_context& io);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Arms again, on `io`, every running deadline whose timer a fault left unarmed; one that
  // fails again stays for the next call.
  static void arm_unarmed(boost::asio::io_context& io);

  // `ended` runs once `d` has passed, unless the deadline is disarmed, armed anew or paused
  // first; `owner` is kept alive while the timer waits, so `ended` (held here) must not hold
  // it.
  void arm(Clock::duration d, const std::shared_ptr<void>& owner, std::function<void()> ended);
  // As arm(), and it runs out also once `silence` passes with no activity().
  void arm(Clock::duration d, Clock::duration silence, const std::shared_ptr<void>& owner, std::function<void()> ended);
  // Bytes came: further out by `more`, and the silence starts again. Both only move the end
  // further out, so they are looked at only when the timer fires and a body's every read
  // costs no timer of its own.
  void activity(Clock::duration more) {
    expiry_ += more;
    last_activity_ = Clock::now();
  }
  // Stops the time, keeping what is left of it; resume() goes on from there.
  void pause();
  void resume();
  // Stops it; the timer's wait under way, holding the owner, ends when it fires.
  void disarm();
  // Stops it and ends the timer's wait now, letting the owner go: for an owner that ends.
  void end();

  // The time it has run since it was armed, less what activity() earned it; a pause is not
  // counted. A body that keeps to the rate its activity is given for has spent about nothing.
  Clock::duration spent() const;

  bool armed() const { return state_ == State::kRunning; }
  // Whether it ran out: a read that completes after that must not go on.
  bool ran_out() const { return state_ == State::kRanOut; }

 private:
  enum class State { kIdle, kRunning, kPaused, kRanOut };
  void begin(Clock::duration d, std::optional<Clock::duration> silence, const std::shared_ptr<void>& owner,
             std::function<void()> ended);
  void start();
  // start() from the timer's own handler: a fault leaves the deadline with the loop to arm.
  void start_again();
  void list_unarmed();
  void unlist();
  Clock::time_point ends_at() const;

  boost::asio::steady_timer timer_;
  UnarmedDeadlines& unarmed_;
  // Its place among the unarmed, left as it goes.
  friend class UnarmedDeadlines;
  boost::intrusive::list_member_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>> unarmed_hook_;
  State state_ = State::kIdle;
  Clock::time_point expiry_{};
  Clock::duration given_{};
  std::optional<Clock::duration> silence_;
  Clock::time_point last_activity_{};
  Clock::duration left_{};
  Clock::duration silence_left_{};
  std::uint64_t arming_ = 0;
  std::weak_ptr<void> owner_;
  bool waiting_ = false;  // a wait of the timer's is under way, until waiting_for_
  Clock::time_point waiting_for_{};
  std::function<void()> ended_;
};

}  // namespace host::front
