#include "host/front/deadline.hpp"

#include <algorithm>

namespace host::front {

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
  owner_ = owner;
  ended_ = std::move(ended);
  const auto now = Clock::now();
  expiry_ = now + d;
  silence_ = silence;
  last_activity_ = now;
  start();
}

Clock::time_point Deadline::ends_at() const {
  return silence_ ? std::min(expiry_, last_activity_ + *silence_) : expiry_;
}

void Deadline::start() {
  state_ = State::kRunning;
  const std::uint64_t arming = ++arming_;
  std::shared_ptr<void> keep = owner_.lock();
  if (!keep) return;
  timer_.expires_at(ends_at());
  timer_.async_wait([this, keep = std::move(keep), arming](const boost::system::error_code& ec) {
    if (ec || arming != arming_ || state_ != State::kRunning) return;
    if (Clock::now() < ends_at()) return start();  // extended meanwhile
    state_ = State::kRanOut;
    // The callback may arm this deadline anew.
    const std::function<void()> ended = std::move(ended_);
    ended_ = nullptr;
    ended();
  });
}

void Deadline::pause() {
  if (state_ != State::kRunning) return;
  const auto now = Clock::now();
  left_ = std::max(expiry_ - now, Clock::duration::zero());
  silence_left_ = last_activity_ - now;
  state_ = State::kPaused;
  ++arming_;
  timer_.cancel();
}

void Deadline::resume() {
  if (state_ != State::kPaused) return;
  const auto now = Clock::now();
  expiry_ = now + left_;
  last_activity_ = now + silence_left_;
  start();
}

void Deadline::disarm() {
  if (state_ == State::kIdle) return;
  state_ = State::kIdle;
  ++arming_;
  timer_.cancel();
  ended_ = nullptr;
}

}  // namespace host::front
