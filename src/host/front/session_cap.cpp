// What the connection cap asks of a connection: whether it has bytes unread, whether its client
// still takes its reply, how fast its request comes; and its closing for room, with the busy
// answer a new connection past the cap would get.
#include <algorithm>

#include "host/front/acceptor.hpp"
#include "host/front/session.hpp"
#include "host/request_reader.hpp"

namespace host::front {

namespace {

// A request more than this behind the body's least rate arrives below it. A body's slack takes
// a client's pauses between writes (a file read, a generator); a head is sent at once by every
// client that means it, so a head dripped a byte at a time is behind as soon as a silent
// connection would be closed.
constexpr auto kBodyBehindAtMost = std::chrono::seconds(1);
constexpr auto kHeadBehindAtMost = std::chrono::milliseconds(10);

}  // namespace

// A body's bytes earn its deadline time at the least rate as they arrive, so what the deadline
// has spent beyond them tells its pace (a wait for room stops its time and counts for none). A
// head's time is fixed, so its bytes are counted here.
Closable::Arrival Session::arrival() {
  if (!request_ || !request_->reader) return Arrival::kAtLeastRate;
  const RequestReader& reader = *request_->reader;
  Clock::duration earned{};
  Clock::duration slack = kBodyBehindAtMost;
  if (reader.phase() == RequestReader::Phase::kHead) {
    const double rate = static_cast<double>(std::max<std::size_t>(limits_.body_least_rate, 1));
    earned = seconds(static_cast<double>(reader.held_bytes()) / rate);
    slack = kHeadBehindAtMost;
  }
  return deadline_.spent() - earned > slack ? Arrival::kBelowLeastRate : Arrival::kAtLeastRate;
}

// The client may send its request again in a moment. While the host writes to it (the body's
// go-ahead) nothing else is written, so it is closed without a word.
void Session::close_for_room() {
  const bool reading = phase_ == Phase::kHead || phase_ == Phase::kBody || phase_ == Phase::kWaiting;
  if (reading && socket_.is_open()) tell_busy(socket_);
  close();
}

bool Session::has_unread_bytes() { return has_unread(socket_.native_handle()); }

bool Session::still_taking() {
  const auto now = Clock::now();
  progress_.look(socket_.native_handle(), now);
  return !progress_.all_taken() && now - progress_.last_progress() < seconds(limits_.idle_seconds);
}

bool Session::shows_it_reads() { return progress_.shows_it_reads(); }

Clock::time_point Session::last_taken() {
  if (progress_.look(socket_.native_handle(), Clock::now()) && request_) request_->place.progressed();
  return progress_.last_progress();
}

}  // namespace host::front
