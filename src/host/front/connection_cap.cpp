#include "host/front/connection_cap.hpp"

#include <algorithm>
#include <array>

#include "common/descriptors.hpp"

namespace host::front {

namespace {

// Descriptors kept for the host's own files (the store, archives) and outside requests.
constexpr std::size_t kReserveFloor = 128;
// Of each list, this many are looked at for one to close, so a full cap costs each accept a
// bounded number of looks.
constexpr std::size_t kLookAtMost = 64;
// A connection that has sent nothing yet, or whose request is arriving, is closed for room
// only once it has been so this long: a request sent at once has come whole by then, so a
// crowd that connects again as fast as it is closed cannot push out one still on its way.
constexpr auto kSendsWithin = std::chrono::milliseconds(10);
constexpr std::size_t kManyConnections = 512;
// A connection whose client has taken nothing of its reply this long may go, as an idle one.
constexpr auto kStalled = std::chrono::seconds(1);
// While calls wait for memory, one whose client has never shown it reads its reply and has
// taken nothing of it this long gives that reply's part back: a slow reader may pause a second
// or two between reads before what it takes shows, and a crowd that never reads is not
// answered again and again faster than this.
constexpr auto kUnreadUnderPressure = std::chrono::seconds(5);

std::size_t cap_of(std::size_t configured) {
  if (configured > 0) return configured;
  const std::size_t limit = common::raise_descriptor_limit();
  const std::size_t reserve = std::max(kReserveFloor, limit / 8);
  return limit > 2 * reserve ? limit - reserve : std::max<std::size_t>(limit / 2, 1);
}

struct Look {
  Closable* who;
  Clock::time_point since;
};

// The first of a list, copied: closing one, or a look at one, changes the list.
template <class List>
std::array<Look, kLookAtMost> first_of(const List& list) {
  std::array<Look, kLookAtMost> out{};
  std::size_t n = 0;
  for (auto it = list.begin(); it != list.end() && n < out.size(); ++it) out[n++] = Look{it->who(), it->since()};
  return out;
}

}  // namespace

ConnectionCap::ConnectionCap(std::size_t configured, std::function<void()> drained)
    : max_(cap_of(configured)), drained_(std::move(drained)) {}

ConnectionCap::Slot::Slot(ConnectionCap& cap) : cap_(&cap) {
  ++cap.open_;
  cap.open_seen_.store(cap.open_, std::memory_order_relaxed);
  cap.peak_ = std::max(cap.peak_, cap.open_);
}

ConnectionCap::Slot& ConnectionCap::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    reset();
    cap_ = other.cap_;
    other.cap_ = nullptr;
  }
  return *this;
}

void ConnectionCap::Slot::reset() {
  if (!cap_) return;
  ConnectionCap& cap = *cap_;
  cap_ = nullptr;
  --cap.open_;
  cap.open_seen_.store(cap.open_, std::memory_order_relaxed);
  // A crowd leaves its buffers with the allocator: once most of it has gone, they go back.
  if (cap.peak_ >= kManyConnections && cap.open_ < cap.peak_ / 2) {
    cap.peak_ = cap.open_;
    if (cap.drained_) cap.drained_();
  }
}

ConnectionCap::Places& ConnectionCap::of(List l) {
  switch (l) {
    case List::kKept: return kept_;
    case List::kFresh: return fresh_;
    case List::kReading: return reading_;
    default: return sending_;
  }
}

void ConnectionCap::Place::move(List to) {
  if (to == list_ || !cap_) return;
  if (list_ == List::kNone) {
    cap_->listed_seen_.fetch_add(1, std::memory_order_relaxed);
  } else {
    Places& from = cap_->of(list_);
    from.erase(from.iterator_to(*this));
  }
  list_ = to;
  if (to == List::kNone) {
    cap_->listed_seen_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  cap_->of(to).push_back(*this);
  since_ = Clock::now();
}

void ConnectionCap::Place::progressed() {
  if (list_ != List::kSending) return;
  cap_->sending_.erase(cap_->sending_.iterator_to(*this));
  cap_->sending_.push_back(*this);
}

std::size_t ConnectionCap::placed(List l) const {
  switch (l) {
    case List::kKept: return kept_.size();
    case List::kFresh: return fresh_.size();
    case List::kReading: return reading_.size();
    case List::kSending: return sending_.size();
    case List::kNone: break;
  }
  return 0;
}

// In the order the header gives. The cheap looks come before a look at the socket.
bool ConnectionCap::make_room() {
  const auto now = Clock::now();
  for (const Look& l : first_of(kept_)) {
    if (!l.who) break;
    if (!l.who->has_unread_bytes() && !l.who->still_taking()) return l.who->close(), true;
  }
  for (const Look& l : first_of(sending_)) {
    if (!l.who) break;
    if (now - l.who->last_taken() >= kStalled) return l.who->close(), true;
  }
  // A new client's request may be on its way still (a client that sends its body apart from
  // its head may wait for the host's acknowledgement before it does).
  for (const Look& l : first_of(fresh_)) {
    if (!l.who || now - l.since < kSendsWithin) break;
    if (!l.who->has_unread_bytes()) return l.who->close(), true;
  }
  for (const Look& l : first_of(reading_)) {
    if (!l.who || now - l.since < kSendsWithin) break;
    if (l.who->arrival() == Closable::Arrival::kBelowLeastRate && !l.who->has_unread_bytes()) {
      return l.who->close_for_room(), true;
    }
  }
  return false;
}

void ConnectionCap::close_stalled(const std::function<bool()>& enough) {
  const auto now = Clock::now();
  for (const Look& l : first_of(sending_)) {
    if (!l.who || enough()) break;
    if (now - l.who->last_taken() >= kUnreadUnderPressure && !l.who->shows_it_reads()) l.who->close();
  }
}

void ConnectionCap::close_kept() {
  // Each goes to the end first, so one that stays listed is not met again.
  for (std::size_t n = kept_.size(); n > 0 && !kept_.empty(); --n) {
    Place& p = kept_.front();
    kept_.pop_front();
    kept_.push_back(p);
    p.who()->close();
  }
}

}  // namespace host::front
