#include "host/front/queued_calls.hpp"

namespace host::front {

namespace {

// A call listed this long is looked at, and the list this often while it holds any.
constexpr auto kLookAfter = std::chrono::milliseconds(100);

}  // namespace

QueuedCalls::~QueuedCalls() {
  while (first_) remove(*first_);
}

void QueuedCalls::add(Call& c) {
  if (c.in_) return;
  c.in_ = this;
  c.since_ = Clock::now();
  c.prev_ = last_;
  c.next_ = nullptr;
  (last_ ? last_->next_ : first_) = &c;
  last_ = &c;
  keep_looking();
}

void QueuedCalls::remove(Call& c) {
  if (c.in_ != this) return;
  (c.prev_ ? c.prev_->next_ : first_) = c.next_;
  (c.next_ ? c.next_->prev_ : last_) = c.prev_;
  c.in_ = nullptr;
  c.prev_ = c.next_ = nullptr;
}

void QueuedCalls::keep_looking() {
  if (armed_ || !first_) return;
  try {
    timer_.expires_at(first_->since_ + kLookAfter);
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
  // A look may end its call, which leaves the list: the next is taken first.
  for (Call* c = first_; c && now - c->since_ >= kLookAfter;) {
    Call* next = c->next_;
    c->since_ = now;
    c->look();
    if (c->in_ == this && c != last_) {
      // Looked at: to the end, so the list stays in the order of the next look.
      remove(*c);
      c->in_ = this;
      c->prev_ = last_;
      (last_ ? last_->next_ : first_) = c;
      last_ = c;
    }
    c = next;
    if (c && c->since_ == now) break;  // back round to those just looked at
  }
  keep_looking();
}

}  // namespace host::front
