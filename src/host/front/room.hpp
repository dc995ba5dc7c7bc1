// A room: bytes that holders share up to a capacity, a small item's allowance beyond it, and
// a queue of waiters in the order they came, each with a deadline. While a large item waits,
// small ones go on only within the allowance, counted apart from the room proper, so the room
// itself drains for the large one. A holder that waits for more and does not fit has a way on:
// one at a time, the first such holder goes on past the room to its end, so holders that all
// wait never wedge it. What a holder takes is a Charge, which gives its bytes back when it goes,
// so no exit path can keep them. The heads' room, the bodies' room and the memory budget are
// three rooms.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace host::front {

using Clock = std::chrono::steady_clock;

class Room {
 public:
  struct Options {
    std::size_t capacity = 0;
    // An item of this many bytes or fewer goes on past waiters, until the room holds
    // `small_beyond` past its capacity, so cheap work goes on while large work waits; while a
    // large item waits, small ones go on only within those `small_beyond` bytes.
    std::size_t small_item = 0;
    std::size_t small_beyond = 0;
    // A waiter not let in by then is told so.
    Clock::duration max_wait = std::chrono::seconds(20);
    // Once the room has held this much, its falling to half of that calls `drained`, so the
    // allocator's free memory can go back after a crowd.
    std::size_t many = std::numeric_limits<std::size_t>::max();
  };

  class Charge {
   public:
    Charge() = default;
    Charge(Charge&& other) noexcept
        : room_(other.room_), bytes_(other.bytes_), beside_(other.beside_), passing_(other.passing_) {
      other.room_ = nullptr;
      other.bytes_ = 0;
      other.beside_ = 0;
      other.passing_ = false;
    }
    Charge& operator=(Charge&& other) noexcept;
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;
    ~Charge() { reset(); }

    std::size_t bytes() const { return bytes_; }
    // Holds `bytes` from now on, whatever the room holds: for what is there already (a
    // reply's real size in place of its estimate). What it grows by counts where its bytes
    // were let in, so the items behind see it at once.
    void set(std::size_t bytes);
    void reset() { set(0); }
    // It grows no more (a body read whole): should it be going on past the room, the next
    // holder that waits may. Giving bytes back does as much.
    void settle();
    // Whether it goes on past the room, every wait of it granted at once.
    bool passing() const { return passing_; }

   private:
    friend class Room;
    enum class Account { kRoom, kBeside };
    void grow(std::size_t more, Account to);
    void change(std::size_t to, std::size_t beside);
    Room* room_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t beside_ = 0;  // of bytes_, what counts against the small allowance
    bool passing_ = false;  // the room's one holder going on past it
  };

 public:
  class Waiter;

 private:
  struct Entry {
    Charge* charge;
    std::size_t more;
    std::size_t judged;  // the size its smallness is told by
    bool holds;  // the charge held bytes when it began to wait
    Clock::time_point deadline;
    std::function<void()> granted;
    std::function<void()> expired;
    Waiter* handle;
  };

 public:
  // A place in the queue; it leaves the queue when it goes.
  class Waiter {
   public:
    Waiter() = default;
    Waiter(Waiter&& other) noexcept { take(other); }
    Waiter& operator=(Waiter&& other) noexcept {
      if (this != &other) {
        leave();
        take(other);
      }
      return *this;
    }
    ~Waiter() { leave(); }
    bool waiting() const { return room_ != nullptr; }
    void leave();

   private:
    friend class Room;
    void take(Waiter& other);
    Room* room_ = nullptr;
    std::list<Entry>::iterator at_;
  };

  explicit Room(Options options, std::function<void()> drained = {});
  ~Room();
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  // Grants and deadlines run on `io` once attached; a detached room (the host stopping)
  // grants nothing more, tells no waiter and lets every waiter go.
  void attach(boost::asio::io_context& io);
  void detach();

  // What an item's smallness is told by: the bytes it holds, or a size known otherwise (a
  // call's estimate, where the charge holds a floor).
  struct Judged {
    std::optional<std::size_t> bytes;
    // Large whatever it holds (a call whose cost is not known yet).
    static Judged large() { return Judged{std::numeric_limits<std::size_t>::max()}; }
  };

  // Grows `c` by `more` now when that fits and it is its turn: no one waits, or it is small.
  bool try_grow(Charge& c, std::size_t more, Judged judged = {});
  // Takes `bytes` at once, whatever the room holds.
  Charge take_now(std::size_t bytes);
  // Waits in order for `more` to fit beside `c`: `granted` runs once `c` holds it, or
  // `expired` once the wait passes the room's max_wait. Neither runs once the Waiter goes.
  [[nodiscard]] Waiter wait(Charge& c, std::size_t more, std::function<void()> granted,
                            std::function<void()> expired, Judged judged = {});

  // Whether an item of `total` bytes judged so is a small one here.
  bool small_item(std::size_t total, Judged judged = {}) const { return small(judged.bytes.value_or(total)); }

  std::size_t held() const { return held_; }
  // Of held(), what small items hold within the allowance while large ones wait.
  std::size_t held_beside() const { return beside_; }
  // Whether a holder goes on past the room now.
  bool passing() const { return pass_out_; }
  // From any thread, for figures and tests.
  std::size_t held_now() const { return held_seen_.load(std::memory_order_relaxed); }
  std::size_t waiting() const { return queue_.size(); }
  // What the first waiter lacks of the room proper; 0 when none waits.
  std::size_t short_by() const;
  std::size_t capacity() const { return options_.capacity; }
  // Arms the clock of the waiters' deadlines, and the try again of a turn that could not be
  // had, where a fault left them unarmed.
  void arm_clocks();

 private:
  bool small(std::size_t total) const { return total <= options_.small_item; }
  // Where `more` of an item goes now, or none while it does not fit.
  std::optional<Charge::Account> place(std::size_t more, bool small_item) const;
  void change(std::size_t from, std::size_t to, std::size_t beside_from, std::size_t beside_to);
  // Lets waiters in, in order, on a later turn of the loop; should that turn not be had, the
  // room's clock takes it in a moment. Never throws: charges change as their holders go.
  void schedule() noexcept;
  void serve();
  // The first holder that waits and does not fit goes on past the room, when none does.
  void pass_on();
  void end_pass(Charge& c) noexcept;
  void expire();
  void arm_deadline();
  void arm_turn();
  Entry pop(std::list<Entry>::iterator it);

  Options options_;
  std::function<void()> drained_;
  std::size_t held_ = 0;
  std::size_t beside_ = 0;  // of held_, what counts against the small allowance
  std::atomic<std::size_t> held_seen_{0};
  std::size_t peak_ = 0;
  std::size_t holders_ = 0;
  std::size_t waiting_holders_ = 0;
  std::size_t large_waiting_ = 0;
  bool pass_out_ = false;  // a charge goes on past the room
  std::list<Entry> queue_;
  boost::asio::io_context* io_ = nullptr;
  std::optional<boost::asio::steady_timer> timer_;
  std::optional<Clock::time_point> armed_for_;
  bool serving_scheduled_ = false;
  // A turn that could not be had is tried again on a clock of its own, and by the waiters'
  // clock should that one not be armed either.
  std::optional<boost::asio::steady_timer> turn_;
  bool turn_missed_ = false;
  bool turn_armed_ = false;
};

}  // namespace host::front
