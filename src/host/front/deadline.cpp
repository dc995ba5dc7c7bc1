#include "host/front/deadline.hpp"

#include <algorithm>

#include <boost/asio/execution_context.hpp>

#include "host/fault_points.hpp"

namespace host::front {

// An io_context's deadlines whose timers a fault left unarmed, linked through the deadlines
// themselves, so listing one allocates nothing.
class UnarmedDeadlines : public boost::asio::execution_context::service {
 public:
  inline static boost::asio::execution_context::id id;
  explicit UnarmedDeadlines(boost::asio::execution_context& context) : service(context) {}
  // Nothing to end: a listed deadline unlists itself as it goes.
  void shutdown() override {}

  using Hook = decltype(Deadline::unarmed_hook_);
  boost::intrusive::list<Deadline, boost::intrusive::member_hook<Deadline, Hook, &Deadline::unarmed_hook_>,
                         boost::intrusive::constant_time_size<false>>
      listed;
};

Deadline::Deadline(boost::asio::io_context& io)
    : timer_(io), unarmed_(boost::asio::use_service<UnarmedDeadlines>(io)) {}

Deadline::~Deadline() = default;

void Deadline::list_unarmed() {
  if (!unarmed_hook_.is_linked()) unarmed_.listed.push_back(*this);
}

void Deadline::unlist() { unarmed_hook_.unlink(); }

void Deadline::arm_unarmed(boost::asio::io_context& io) {
  UnarmedDeadlines& unarmed = boost::asio::use_service<UnarmedDeadlines>(io);
  while (!unarmed.listed.empty()) {
    Deadline* d = &unarmed.listed.front();
    d->unlist();
    if (d->state_ != State::kRunning) continue;
    try {
      d->start();
    } catch (...) {
      d->list_unarmed();
      throw;
    }
  }
}

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(s, 0.0)));
}

void Deadline::arm(Clock::duration d, const std::shared_ptr<void>& owner, std::function<void()> ended) {
  begin(d, std::nullopt, owner, std::move(ended));
}

void Deadline::arm(Clock::duration d, Clock::duration silence, const std::shared_ptr<void>& owner,
                   std::function<void()> ended) {
  begin(d, silence, owner, std::move(ended));
}

void Deadline::begin(Clock::duration d, std::optional<Clock::duration> silence, const std::shared_ptr<void>& owner,
                     std::function<void()> ended) {
  unlist();
  owner_ = owner;
  ended_ = std::move(ended);
  const auto now = Clock::now();
  expiry_ = now + d;
  given_ = d;
  silence_ = silence;
  last_activity_ = now;
  start();
}

Clock::time_point Deadline::ends_at() const {
  return silence_ ? std::min(expiry_, last_activity_ + *silence_) : expiry_;
}

void Deadline::start() {
  state_ = State::kRunning;
  const Clock::time_point at = ends_at();
  // The wait under way looks at the end again when it fires: only an earlier end waits anew,
  // so a request's arming, disarming and arming again cost its timer nothing.
  if (waiting_ && waiting_for_ <= at) return;
  const std::uint64_t arming = ++arming_;
  waiting_ = false;  // the wait under way, if any, ends here
  std::shared_ptr<void> keep = owner_.lock();
  if (!keep) return;
  timer_.expires_at(at);
  fault_point(FaultStage::kRequestClock);
  timer_.async_wait([this, keep = std::move(keep), arming](const boost::system::error_code& ec) {
    if (arming != arming_) return;
    waiting_ = false;
    if (ec || state_ != State::kRunning) return;
    if (Clock::now() < ends_at()) return start_again();  // extended meanwhile
    state_ = State::kRanOut;
    // The callback may arm this deadline anew.
    const std::function<void()> ended = std::move(ended_);
    ended_ = nullptr;
    ended();
  });
  waiting_ = true;
  waiting_for_ = at;
}

void Deadline::start_again() {
  try {
    start();
  } catch (...) {
    // Out of the loop, whose next turn arms it again.
    list_unarmed();
    throw;
  }
}

Clock::duration Deadline::spent() const {
  switch (state_) {
    case State::kRunning: return given_ - (expiry_ - Clock::now());
    case State::kPaused: return given_ - left_;
    case State::kIdle:
    case State::kRanOut: break;
  }
  return Clock::duration::zero();
}

void Deadline::pause() {
  unlist();
  if (state_ != State::kRunning) return;
  const auto now = Clock::now();
  left_ = std::max(expiry_ - now, Clock::duration::zero());
  silence_left_ = last_activity_ - now;
  state_ = State::kPaused;
}

void Deadline::resume() {
  if (state_ != State::kPaused) return;
  const auto now = Clock::now();
  expiry_ = now + left_;
  last_activity_ = now + silence_left_;
  start();
}

void Deadline::disarm() {
  unlist();
  if (state_ == State::kIdle) return;
  state_ = State::kIdle;
  ended_ = nullptr;
}

void Deadline::end() {
  disarm();
  if (!waiting_) return;
  waiting_ = false;
  ++arming_;
  timer_.cancel();
}

}  // namespace host::front
