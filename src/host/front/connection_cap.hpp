// The connection cap: how many connections may be open, and which one is closed to make room
// for a new one past it, in this order:
//   1. the one idle longest after a reply, never one whose client still takes that reply nor
//      one whose next request has come unread;
//   2. one whose client has taken nothing of its reply for a second, whatever it has sent
//      since (a pipelined request only waits behind that reply);
//   3. the one open longest that has sent nothing;
//   4. the one arriving longest of the requests behind the body's least rate (a body by more
//      than a second, a head by more than 10 ms), told the host is busy.
// Never a request that keeps to the least rate, one whose bytes wait unread (it may be whole),
// a call waiting or running, nor one of the last two kinds placed in the last 10 ms.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include <boost/intrusive/list.hpp>

#include "host/front/room.hpp"

namespace host::front {

// What the cap asks of a connection it may close.
class Closable {
 public:
  virtual ~Closable() = default;
  virtual bool has_unread_bytes() = 0;
  // Kept: whether its client still takes its last reply from what the system holds.
  virtual bool still_taking() = 0;
  // Sending: when its client last took bytes of its reply (looked at now), and whether it has
  // shown it reads that reply (as of that look).
  virtual Clock::time_point last_taken() = 0;
  virtual bool shows_it_reads() = 0;
  // Reading: whether its request comes at least at the body's least rate, as of its time so far
  // (a wait for room the host lacks not counted).
  enum class Arrival { kBelowLeastRate, kAtLeastRate };
  virtual Arrival arrival() = 0;
  virtual void close() = 0;
  // Reading: closes it with the busy answer, where one can still go.
  virtual void close_for_room() = 0;
};

class ConnectionCap {
 public:
  enum class List { kNone, kKept, kFresh, kReading, kSending };

  // `configured` connections, or 0 for the descriptor limit less a reserve.
  // `drained` runs once most of a crowd of connections has gone.
  ConnectionCap(std::size_t configured, std::function<void()> drained);

  // An open connection, counted while it lives.
  class Slot {
   public:
    Slot() = default;
    explicit Slot(ConnectionCap& cap);
    Slot(Slot&& other) noexcept : cap_(other.cap_) { other.cap_ = nullptr; }
    Slot& operator=(Slot&& other) noexcept;
    ~Slot() { reset(); }
    void reset();

   private:
    ConnectionCap* cap_ = nullptr;
  };

  // A connection's place in one of the lists, left when it goes.
  class Place {
   public:
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { move(List::kNone); }
    void bind(ConnectionCap& cap, Closable& who) {
      cap_ = &cap;
      who_ = &who;
    }
    void move(List to);
    // A sending connection whose client took more goes to the end of its list.
    void progressed();
    List list() const { return list_; }
    Clock::time_point since() const { return since_; }
    Closable* who() const { return who_; }

   private:
    ConnectionCap* cap_ = nullptr;
    Closable* who_ = nullptr;
    List list_ = List::kNone;
    Clock::time_point since_{};
    // Linked through the place itself, so a move between lists allocates nothing.
    friend class ConnectionCap;
    boost::intrusive::list_member_hook<> hook_;
  };

  bool full() const { return open_ >= max_; }
  // Closes one connection, when one may go; true when one went.
  bool make_room();
  // Closes connections whose clients have taken nothing of their replies for five seconds
  // and never showed they read them, the longest so first, until `enough` (calls wait for the
  // memory those replies hold). A reader, however slow, is never closed for it.
  void close_stalled(const std::function<bool()>& enough);
  // Closes every kept-open connection (the host stops: none has a request under way).
  void close_kept();
  std::size_t open() const { return open_; }
  // From any thread, for figures and tests.
  std::size_t open_now() const { return open_seen_.load(std::memory_order_relaxed); }
  std::size_t max() const { return max_; }
  // How many places `l` holds, for tests.
  std::size_t placed(List l) const;
  // Places in all the lists together, from any thread (tests: no ended request stays listed).
  std::size_t listed_now() const { return listed_seen_.load(std::memory_order_relaxed); }

 private:
  using Places = boost::intrusive::list<
      Place, boost::intrusive::member_hook<Place, boost::intrusive::list_member_hook<>, &Place::hook_>>;
  Places& of(List l);

  const std::size_t max_;
  std::function<void()> drained_;
  std::size_t open_ = 0;
  std::atomic<std::size_t> open_seen_{0};
  std::atomic<std::size_t> listed_seen_{0};
  std::size_t peak_ = 0;
  Places kept_;     // the longest idle first
  Places fresh_;    // the longest open first
  Places reading_;  // the longest reading first
  Places sending_;  // the longest without progress first
};

}  // namespace host::front
