#include "host/front/room.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "host/fault_points.hpp"

namespace host::front {

namespace {

// A turn that could not be had is taken by the clock this much later.
constexpr auto kTurnAgain = std::chrono::milliseconds(1);

}  // namespace

Room::Charge& Room::Charge::operator=(Charge&& other) noexcept {
  if (this != &other) {
    reset();
    room_ = other.room_;
    bytes_ = other.bytes_;
    beside_ = other.beside_;
    passing_ = other.passing_;
    other.room_ = nullptr;
    other.bytes_ = 0;
    other.beside_ = 0;
    other.passing_ = false;
  }
  return *this;
}

void Room::Charge::set(std::size_t bytes) {
  if (bytes == bytes_ || !room_) return;
  const bool gives_back = bytes < bytes_;
  // What it grows by counts where it was let in; what it gives back leaves the allowance first.
  std::size_t beside = beside_;
  if (bytes > bytes_) {
    if (beside_ > 0) beside += bytes - bytes_;
  } else {
    beside -= std::min(beside_, bytes_ - bytes);
  }
  change(bytes, beside);
  // A holder going on past the room has reached its end once it gives back.
  if (gives_back) settle();
}

void Room::Charge::settle() {
  if (passing_ && room_) room_->end_pass(*this);
}

void Room::Charge::grow(std::size_t more, Account to) {
  change(bytes_ + more, beside_ + (to == Account::kBeside ? more : 0));
}

void Room::Charge::change(std::size_t to, std::size_t beside) {
  const std::size_t from = bytes_, beside_from = beside_;
  bytes_ = to;
  beside_ = beside;
  room_->change(from, to, beside_from, beside);
}

void Room::Waiter::leave() {
  if (!room_) return;
  Room* room = room_;
  room->pop(at_);
  // Those behind it may fit now (a large waiter held them back).
  room->schedule();
}

void Room::Waiter::take(Waiter& other) {
  room_ = other.room_;
  at_ = other.at_;
  other.room_ = nullptr;
  if (room_) at_->handle = this;
}

Room::Room(Options options, std::function<void()> drained) : options_(options), drained_(std::move(drained)) {}

Room::~Room() { detach(); }

void Room::attach(boost::asio::io_context& io) {
  io_ = &io;
  timer_.emplace(io);
  turn_.emplace(io);
}

void Room::detach() {
  io_ = nullptr;
  timer_.reset();
  armed_for_.reset();
  turn_.reset();
  turn_armed_ = false;
  turn_missed_ = false;
  // What waits goes now; a waiter that goes may let others go in turn.
  while (!queue_.empty()) pop(queue_.begin());
}

std::optional<Room::Charge::Account> Room::place(std::size_t more, bool small_item) const {
  using Account = Charge::Account;
  const std::size_t proper = held_ - beside_;
  const std::size_t capacity = options_.capacity, beyond = options_.small_beyond;
  // An item larger than the room goes on once the room proper is empty.
  if (held_ == 0 || (!small_item && proper == 0)) return Account::kRoom;
  // Past both, nothing goes: a reply found larger than its charge holds back all behind it.
  if (held_ + more > capacity + beyond) return std::nullopt;
  if (!small_item) return proper + more <= capacity ? std::optional(Account::kRoom) : std::nullopt;
  // While a large item waits, small ones go on only beside the room, which drains for it.
  if (large_waiting_ == 0 && proper + more <= capacity) return Account::kRoom;
  if (beside_ + more <= beyond) return Account::kBeside;
  return std::nullopt;
}

bool Room::try_grow(Charge& c, std::size_t more, Judged judged) {
  if (c.room_ && c.room_ != this) return false;
  if (c.passing_) {
    c.grow(more, Charge::Account::kRoom);
    return true;
  }
  const bool small_item = small(judged.bytes.value_or(c.bytes_ + more));
  if (!(small_item || queue_.empty())) return false;
  const std::optional<Charge::Account> to = place(more, small_item);
  if (!to) return false;
  c.room_ = this;
  c.grow(more, *to);
  return true;
}

Room::Charge Room::take_now(std::size_t bytes) {
  Charge c;
  c.room_ = this;
  c.set(bytes);
  return c;
}

Room::Waiter Room::wait(Charge& c, std::size_t more, std::function<void()> granted, std::function<void()> expired,
                        Judged judged) {
  c.room_ = this;
  Waiter w;
  const bool holds = c.bytes_ > 0;
  queue_.push_back(Entry{&c, more, judged.bytes.value_or(c.bytes_ + more), holds, Clock::now() + options_.max_wait, std::move(granted), std::move(expired), &w});
  w.room_ = this;
  w.at_ = std::prev(queue_.end());
  if (holds) ++waiting_holders_;
  if (!small(w.at_->judged)) ++large_waiting_;
  arm_deadline();
  // Every holder may be waiting now, so none could finish without this one going on.
  schedule();
  return w;
}

std::size_t Room::short_by() const {
  if (queue_.empty()) return 0;
  const std::size_t wanted = held_ - beside_ + queue_.front().more;
  return wanted > options_.capacity ? wanted - options_.capacity : 0;
}

Room::Entry Room::pop(std::list<Entry>::iterator it) {
  Entry e = std::move(*it);
  queue_.erase(it);
  if (e.holds) --waiting_holders_;
  if (!small(e.judged)) --large_waiting_;
  if (e.handle) e.handle->room_ = nullptr;
  return e;
}

void Room::change(std::size_t from, std::size_t to, std::size_t beside_from, std::size_t beside_to) {
  held_ = held_ - from + to;
  beside_ = beside_ - beside_from + beside_to;
  held_seen_.store(held_, std::memory_order_relaxed);
  if (from == 0) ++holders_;
  if (to == 0) --holders_;
  if (to > from) {
    peak_ = std::max(peak_, held_);
    return;
  }
  if (peak_ >= options_.many && held_ < peak_ / 2) {
    peak_ = held_;
    if (drained_ && io_) drained_();
  }
  if (!queue_.empty()) schedule();
}

void Room::schedule() noexcept {
  if (serving_scheduled_ || !io_ || queue_.empty()) return;
  try {
    fault_point(FaultStage::kRoomTurn);
    boost::asio::post(*io_, [this] {
      serving_scheduled_ = false;
      serve();
    });
    serving_scheduled_ = true;
  } catch (...) {
    // Tried again in a moment; should that clock not be armed either, the waiters' clock takes
    // the turn, or the loop arms it after the fault, as it does every clock.
    turn_missed_ = true;
    try {
      arm_turn();
    } catch (...) {
    }
  }
}

void Room::serve() {
  if (!io_) return;
  turn_missed_ = false;
  // In order; a small item goes on past a large one that does not fit yet.
  bool large_blocked = false;
  for (auto it = queue_.begin(); it != queue_.end();) {
    const bool small_item = small(it->judged);
    // The holder going on past the room has each wait granted, to its end.
    const std::optional<Charge::Account> to = it->charge->passing_           ? Charge::Account::kRoom
                                              : large_blocked && !small_item ? std::nullopt
                                                                             : place(it->more, small_item);
    if (!to) {
      large_blocked = large_blocked || !small_item;
      ++it;
      continue;
    }
    Entry e = pop(it);
    e.charge->grow(e.more, *to);
    e.granted();
    // What the grant did may have changed the queue: start again from its front.
    it = queue_.begin();
    large_blocked = false;
    if (!io_) return;
  }
  pass_on();
  arm_deadline();
}

// A holder that waits for more than fits may hold what the others need to finish, and they
// what it needs: when every holder waits none can give back, and one that does not wait (an
// idle connection's buffer, a slow upload) may not for long. So the first holder that waits
// goes on past the room, to its end, and the next once it has settled and the room is back
// within its capacity and the small allowance. The room so holds at most those and that one
// item, which its own limit bounds (a head's, a body's, the whole budget).
void Room::pass_on() {
  if (pass_out_ || waiting_holders_ == 0) return;
  // Past its capacity and allowance the room waits for holders that do not wait to give back;
  // when none is left, the first that waits goes on all the same.
  if (held_ > options_.capacity + options_.small_beyond && waiting_holders_ < holders_) return;
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (!it->holds || it->charge->bytes_ == 0) continue;
    Entry e = pop(it);
    e.charge->passing_ = true;
    pass_out_ = true;
    e.charge->grow(e.more, Charge::Account::kRoom);
    e.granted();
    return;
  }
}

void Room::end_pass(Charge& c) noexcept {
  c.passing_ = false;
  pass_out_ = false;
  schedule();
}

void Room::arm_clocks() {
  arm_deadline();
  arm_turn();
}

void Room::arm_turn() {
  if (!turn_missed_ || turn_armed_ || !turn_) return;
  turn_->expires_after(kTurnAgain);
  turn_->async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    turn_armed_ = false;
    if (turn_missed_) serve();
  });
  turn_armed_ = true;
}

void Room::arm_deadline() {
  if (!timer_ || queue_.empty()) return;
  // Every waiter waits as long, so the front's deadline comes first.
  const Clock::time_point at = queue_.front().deadline;
  if (armed_for_ && *armed_for_ <= at) return;
  // Set once the wait is armed: a wait that could not be is armed again at the next call.
  armed_for_.reset();
  fault_point(FaultStage::kRoomClock);
  timer_->expires_at(at);
  timer_->async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    armed_for_.reset();
    // Waiters that fit go in before those past their time are told so.
    if (turn_missed_) serve();
    expire();
  });
  armed_for_ = at;
}

void Room::expire() {
  const auto now = Clock::now();
  while (io_ && !queue_.empty() && queue_.front().deadline <= now) {
    Entry e = pop(queue_.begin());
    e.expired();
  }
  arm_deadline();
}

}  // namespace host::front
