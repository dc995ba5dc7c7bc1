#include "host/front/request.hpp"

#include "host/front/state.hpp"

namespace host::front {

Request::Request(State& front, Deadline& d, Closable& who) : deadline(d), front_(front) { place.bind(front.cap, who); }

Request::~Request() {
  deadline.disarm();
  let_go(out.head);
  let_go(out.body);
  let_go(ended.body);
  let_go(call_body);
}

void Request::let_go(std::string& text) noexcept {
  // A host stopping lets its connections go after the releaser has gone.
  if (front_.stopping) return std::string().swap(text);
  front_.give_back.let_go(text);
}

void Request::drop_body() {
  waiter.leave();
  head_charge.reset();
  reader.reset();
  accepted = Accepted{};
  let_go(call_body);
  body_charge.reset();
  call_charge.reset();
}

}  // namespace host::front
