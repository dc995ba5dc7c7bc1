// How far a connection's client has taken the replies handed to its system: what the system
// still holds unacknowledged tells what the client took and when it last took more. A reply
// is cut only when its client takes nothing of it for a stated time; a kept connection's idle
// time counts from the moment its last reply was taken whole.
#pragma once

#include <cstddef>

#include "host/front/limits.hpp"
#include "host/front/room.hpp"

namespace host::front {

class ReplyProgress {
 public:
  // A reply starts: what was handed before it is no part of it.
  void reply_starts(Clock::time_point now) {
    reply_from_ = handed_;
    last_progress_ = now;
    started_ = now;
    filled_ = false;
    taken_at_fill_ = 0;
  }
  // Of the reply under way, `gone` bytes have been handed to the system (by a worker or the
  // network thread).
  void handed(std::size_t gone) { handed_ = reply_from_ + gone; }
  // Looks at what the system holds for `fd`; true when the client took more since the last
  // look. A client that has taken all that was handed to its system counts as taking: it waits
  // for the host, not the host for it.
  bool look(int fd, Clock::time_point now);

  Clock::time_point last_progress() const { return last_progress_; }
  // Of the reply under way, what its client has taken.
  std::size_t of_reply() const { return taken_ > reply_from_ ? taken_ - reply_from_ : 0; }
  // Whether its client has shown, as of the last look, that it reads the reply under way: it
  // took more than a system takes unread, or more since its system was full. A reader's
  // system opens its window only now and then, so what it takes may show seconds apart.
  bool shows_it_reads() const;
  // Whether everything handed to the system has been taken, as of the last look.
  bool all_taken() const { return taken_ >= handed_; }

  // How long the client of a reply may take nothing: a reply of which nothing was ever
  // taken gets the head's time, any other the reply time.
  Clock::duration allowed(const ServerLimits& limits) const;
  bool stalled(const ServerLimits& limits, Clock::time_point now) const {
    return now - last_progress_ >= allowed(limits);
  }

 private:
  std::size_t handed_ = 0;
  std::size_t taken_ = 0;
  std::size_t reply_from_ = 0;
  Clock::time_point last_progress_{};
  Clock::time_point started_{};
  // Once the client's system has taken what it takes unread: what the client had taken then.
  bool filled_ = false;
  std::size_t taken_at_fill_ = 0;
};

// Bytes the system holds for a socket that its peer has not acknowledged yet.
std::size_t unacknowledged(int fd);
// Whether a socket's peer has sent bytes that are not read yet.
bool has_unread(int fd);
// Whether a socket's peer has closed its side or reset the connection.
bool peer_gone(int fd);

}  // namespace host::front
