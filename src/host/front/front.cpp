#include "host/front/front.hpp"

#include <algorithm>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/memory.hpp"
#include "host/fault_points.hpp"
#include "host/front/reply_writer.hpp"
#include "host/front/session.hpp"
#include "host/front/state.hpp"

namespace host {

namespace front {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// An unfinished head this small goes on while larger ones fill the heads' room, up to
// kSmallHeadsBeyond beyond it; heads holding kManyHeads together leave the allocator's free
// memory to be given back once they are gone.
constexpr std::size_t kSmallHead = 8 * 1024;
constexpr std::size_t kSmallHeadsBeyond = 32u << 20;
constexpr std::size_t kManyHeads = 32u << 20;
// A body this small goes on beside waiting ones, up to kSmallBodiesBeyond beyond the room.
constexpr std::size_t kSmallBody = 64 * 1024;
constexpr std::size_t kSmallBodiesBeyond = 64u << 20;
constexpr std::size_t kManyBodies = 64u << 20;
// A call whose estimate is this small (a body of some 2,000 values or fewer, to an entry whose
// last reply was no larger) goes on beside waiting ones, up to kSmallCallsBeyond beyond the
// budget, so cheap calls go on while large ones wait their turn.
constexpr std::size_t kSmallCall = 256 * 1024;
constexpr std::size_t kSmallCallsBeyond = 64u << 20;
constexpr std::size_t kManyCalls = 64u << 20;
// The budget when none is set: a quarter of the machine's memory, and a third of the address
// space the process may still take, within these.
constexpr std::size_t kLeastBudget = 256u << 20;
constexpr std::size_t kMostBudget = std::size_t{2} << 30;

std::size_t memory_budget(std::size_t configured) {
  if (configured > 0) return configured;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  std::size_t budget = kMostBudget;
  if (pages > 0 && page > 0) budget = static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(page);
  if (rlimit space{}; ::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    // What the process holds already (its code, its threads' stacks) is not the calls'.
    const std::size_t held = common::address_space_bytes();
    const std::size_t free = space.rlim_cur > held ? space.rlim_cur - held : 0;
    budget = std::min<std::size_t>(budget, free / 3);
  }
  return std::clamp(budget, kLeastBudget, kMostBudget);
}

Room::Options room(std::size_t capacity, std::size_t small_item, std::size_t small_beyond, double wait_seconds,
                   std::size_t many) {
  return Room::Options{capacity, small_item, small_beyond, seconds(wait_seconds), many};
}

// While calls wait for the budget, replies not taken are looked at this often.
constexpr auto kStalledLook = std::chrono::milliseconds(100);

// While the host stops, whether requests are still under way is looked at this often.
constexpr auto kQuietLook = std::chrono::milliseconds(10);

// Ends the loop once no head, body, call or reply holds room, or at `until` whatever does; at
// once when there is no memory to look again with.
void end_when_quiet(State& s, const std::shared_ptr<asio::steady_timer>& look, Clock::time_point until) {
  const auto now = Clock::now();
  if ((s.heads.held() == 0 && s.bodies.held() == 0 && s.budget.held() == 0) || now >= until) {
    s.ended = true;
    return s.io.stop();
  }
  try {
    look->expires_after(std::min<Clock::duration>(kQuietLook, until - now));
    look->async_wait([&s, look, until](const boost::system::error_code&) { end_when_quiet(s, look, until); });
  } catch (...) {
    s.ended = true;
    s.io.stop();
  }
}

}  // namespace

State::State(const ServerLimits& l, std::function<Decision(const RequestHead&)> d)
    : limits(l),
      decide(std::move(d)),
      short_of_memory(closing_text(
          error_reply(503, "The host ran short of memory while serving this request; try again in a moment."))),
      cap(l.connections, [this] { give_back_when_quiet(); }),
      heads(room(l.heads_bytes, kSmallHead, kSmallHeadsBeyond, l.wait_seconds, kManyHeads),
            [this] { give_back_when_quiet(); }),
      bodies(room(l.bodies_bytes, kSmallBody, kSmallBodiesBeyond, l.wait_seconds, kManyBodies),
             [this] { give_back_when_quiet(); }),
      budget(room(memory_budget(l.memory_budget), kSmallCall, kSmallCallsBeyond, l.wait_seconds, kManyCalls),
             [this] { give_back_when_quiet(); }),
      costs(CallCosts::Options{budget.capacity()}),
      acceptor(io, [this](tcp::socket& socket) { return admit(socket); }),
      workers(l.workers, l.outside_workers),
      // The bridge's pool runs nothing else, so each of its workers may take a bridge wait.
      bridge(l.bridge_workers, l.bridge_workers, Workers::Runs::kOnlyOutsideWaits) {
  heads.attach(io);
  bodies.attach(io);
  budget.attach(io);
}

State::~State() {
  stopping = true;
  // Waiting connections are held by their rooms' queues: they go now, while the loop lives.
  heads.detach();
  bodies.detach();
  budget.detach();
}

void State::give_back_when_quiet() {
  if (!stopping) give_back.when_quiet();
}

// An unread reply would hold its part of the budget for the whole reply time, and calls wait
// behind it: one whose client has not shown it reads and has taken nothing for five seconds
// goes, as many as the first call waiting lacks. The first look comes a moment after the wait
// begins, then one every kStalledLook while calls wait.
void State::budget_pressed() {
  if (stalled_look_armed || stopping) return;
  try {
    stalled_look.expires_after(kStalledLook);
    stalled_look.async_wait([this](const boost::system::error_code& ec) {
      stalled_look_armed = false;
      if (ec || budget.waiting() == 0) return;
      cap.close_stalled([this] { return budget.short_by() == 0; });
      budget_pressed();
    });
    stalled_look_armed = true;
  } catch (...) {
    // Looked at again when the next call waits.
  }
}

bool State::admit(tcp::socket& socket) {
  boost::system::error_code ignored;
  // Stopping: a new connection is not served.
  if (stopped) {
    socket.close(ignored);
    return true;
  }
  socket.set_option(tcp::no_delay(true), ignored);
  if (cap.full()) cap.make_room();
  if (cap.full()) return false;
  try {
    fault_point(FaultStage::kAccept);
    std::make_shared<Session>(*this, std::move(socket))->start();
  } catch (...) {
    // No memory for this connection: it is told so where the socket takes it, and closed.
    front::tell(socket, short_of_memory);
    socket.close(ignored);
  }
  return true;
}

}  // namespace front

Front::Front(const ServerLimits& limits, std::function<Decision(const RequestHead&)> decide)
    : state_(std::make_unique<front::State>(limits, std::move(decide))) {}

Front::~Front() = default;

int Front::bind(int port) { return state_->acceptor.bind(port); }

void Front::run() {
  auto& s = *state_;
  if (!s.acceptor.bound() || s.ended) return;
  // A stop that lets requests end closes the acceptor first; a fault in that while goes on.
  while (!s.ended && (s.acceptor.is_open() || s.stopped)) {
    try {
      // Accepting, taking ended calls back and the clocks of the rooms' waits and of requests
      // are armed again wherever a fault left them.
      s.acceptor.keep_accepting();
      s.handed.await();
      s.queued.keep_looking();
      for (front::Room* room : {&s.heads, &s.bodies, &s.budget}) room->arm_clocks();
      front::Deadline::arm_unarmed(s.io);
      s.io.run();
      if (s.ended) return;
      s.io.restart();
    } catch (...) {
      // A fault outside any one connection's steps: the loop goes on, after a moment in which
      // memory may come free.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void Front::stop(Stopping how, std::chrono::milliseconds grace) {
  front::State& s = *state_;
  s.stopped = true;  // replies from now on close their connections
  if (how == Stopping::kLetCallsEnd) {
    const auto until = front::Clock::now() + grace;
    try {
      boost::asio::post(s.io, [&s, until] {
        s.acceptor.close();
        s.cap.close_kept();
        std::shared_ptr<boost::asio::steady_timer> look;
        try {
          look = std::make_shared<boost::asio::steady_timer>(s.io);
        } catch (...) {
          s.ended = true;
          return s.io.stop();
        }
        front::end_when_quiet(s, look, until);
      });
      return;
    } catch (...) {
      // No memory to wait with: the loop ends now.
    }
  }
  s.ended = true;
  s.io.stop();
}

void Front::close_workers() {
  state_->workers.close();
  state_->bridge.close();
}

Held Front::held() const {
  return Held{state_->heads.held_now(), state_->bodies.held_now(), state_->budget.held_now(), state_->cap.open_now(),
              state_->cap.listed_now()};
}

}  // namespace host
