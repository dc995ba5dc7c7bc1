#include "host/front/queued_calls.hpp"

namespace host::front {

namespace {

// A call listed this long is looked at, and the list this often while it holds any.
constexpr auto kLookAfter = std::chrono::milliseconds(100);

}  // namespace

QueuedCalls::~QueuedCalls() { calls_.clear(); }

void QueuedCalls::add(Call& c) {
  if (c.hook_.is_linked()) return;
  c.since_ = Clock::now();
  calls_.push_back(c);
  keep_looking();
}

void QueuedCalls::remove(Call& c) {
  if (c.hook_.is_linked()) calls_.erase(calls_.iterator_to(c));
}

void QueuedCalls::keep_looking() {
  if (armed_ || calls_.empty()) return;
  try {
    timer_.expires_at(calls_.front().since_ + kLookAfter);
    timer_.async_wait([this](const boost::system::error_code& ec) {
      armed_ = false;
      if (!ec) look();
    });
    armed_ = true;
  } catch (...) {
    // Armed at the next call listed, or by the loop after a fault.
  }
}

void QueuedCalls::look() {
  const auto now = Clock::now();
  // A look may end its call, which leaves the list; one looked at goes to the end, so the list
  // stays in the order of the next look. Each is looked at once.
  for (std::size_t n = calls_.size(); n > 0 && !calls_.empty() && now - calls_.front().since_ >= kLookAfter; --n) {
    Call& c = calls_.front();
    calls_.pop_front();
    calls_.push_back(c);
    c.since_ = now;
    c.look();
  }
  keep_looking();
}

}  // namespace host::front
