// A connection's waits for room: a request that finds a room full waits in its queue, in
// order, watched meanwhile so a client that hangs up leaves at once, and told the host is busy
// once the wait has lasted its time.
#include <fmt/format.h>

#include "host/front/session.hpp"
#include "host/front/state.hpp"

namespace host::front {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A waiting client that sent bytes is looked at this often to see whether it hung up.
constexpr auto kHangupLook = std::chrono::milliseconds(100);
// A client told the host is busy may try again after this.
constexpr auto kRetryAfter = std::chrono::seconds(2);

}  // namespace

void Session::hold(Room& room, Room::Charge& charge, std::size_t total, Step then, Room::Judged judged) {
  const std::size_t more = total > charge.bytes() ? total - charge.bytes() : 0;
  if (more == 0 || room.try_grow(charge, more, judged)) return (this->*then)();
  wait_for(room, charge, more, then, judged);
}

void Session::wait_for(Room& room, Room::Charge& charge, std::size_t more, Step then, Room::Judged judged) {
  deadline_.pause();
  phase_ = Phase::kWaiting;
  request_->waited = true;
  const std::shared_ptr<Session> self = shared_from_this();
  request_->waiter = room.wait(
      charge, more, [self, then] { self->guarded([&] { self->granted(then); }); },
      [self] { self->guarded([&] { self->wait_over(); }); }, judged);
  if (&room == &front_.budget) front_.budget_pressed();
  watch_hangup();
}

// A client that hung up while it waited, and was not seen yet, goes now rather than run.
void Session::granted(Step then) {
  if (phase_ != Phase::kWaiting) return;
  stop_watching();
  if (peer_gone(socket_.native_handle())) return close();
  deadline_.resume();
  (this->*then)();
}

void Session::wait_over() {
  if (phase_ != Phase::kWaiting) return;
  stop_watching();
  Reply r = error_reply(503, fmt::format("The host is busy: this request waited {} s for room to be served; try again in "
                                         "a moment.",
                                         limits_.wait_seconds));
  r.retry_after = kRetryAfter;
  const bool whole = !request_->reader;  // its call waited for the budget
  respond(std::move(r), whole ? Unread::kNothing : Unread::kBody);
}

// While it waits for room, a client that hangs up leaves at once, its memory given back and
// its call never run.
void Session::watch_hangup() {
  const std::uint64_t at = ++looking_;
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), at](const error_code& ec) {
    self->guarded([&] {
      if (ec || at != self->looking_ || self->phase_ != Phase::kWaiting) return;
      if (peer_gone(self->socket_.native_handle())) return self->close();
      // Bytes came (the rest of its request, or the next one): looked at again in a moment.
      self->arm_look(kHangupLook, Phase::kWaiting, &Session::watch_hangup);
    });
  });
}

void Session::stop_looks() {
  ++looking_;
  looks_.cancel();
}

void Session::stop_watching() {
  stop_looks();
  error_code ignored;
  socket_.cancel(ignored);
}

}  // namespace host::front
