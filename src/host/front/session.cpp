#include "host/front/session.hpp"

#include <algorithm>
#include <limits>

#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "host/fault_points.hpp"
#include "host/front/request_head.hpp"
#include "host/front/state.hpp"

namespace host::front {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A head's reads: most heads fit in the first, so a crowd of new connections touches a page
// each; later reads take up to kReadAhead, as do a chunked body's.
constexpr std::size_t kFirstRead = 4 * 1024 - 64;
constexpr std::size_t kReadAhead = 16 * 1024;
// The most one read of a plain body asks for: its pages are touched only as they fill.
constexpr std::size_t kBodyStep = 1u << 20;
// After a reply that closes, what the client still sends is read and dropped this long (up to
// this much), so closing does not reset the connection before the client has read the reply.
constexpr auto kLinger = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 64u << 20;
// A reply under way is looked at this often for its client's progress (at most; four times
// within the time it is allowed).
constexpr auto kReplyLook = std::chrono::seconds(1);
// A kept connection whose client still takes its last reply is looked at this often, so its
// idle time starts close to the moment it took the reply whole.
constexpr auto kTakingLook = std::chrono::milliseconds(50);
// A call a worker takes later than this after it was queued is looked at for a hang-up first.
constexpr auto kTakenAtOnce = std::chrono::milliseconds(1);

}  // namespace

Session::Session(State& front, tcp::socket socket)
    : front_(front),
      limits_(front.limits),
      socket_(std::move(socket)),
      deadline_(front.io),
      looks_(front.io),
      slot_(front.cap) {}

template <class Then>
auto Session::on_io(Then then) {
  return [self = shared_from_this(), then = std::move(then)](const error_code& ec, std::size_t n) {
    self->guarded([&] {
      if (self->phase_ == Phase::kClosed) return;
      if (self->deadline_.ran_out()) return self->ran_out();
      then(*self, ec, n);
    });
  };
}

void Session::start() {
  guarded([&] { await_request(); });
}

// ---- Waiting for a request

// A first request may take the head's time to start; a later one the idle time.
void Session::await_request() {
  request_.emplace(front_, deadline_, *this);
  request_->reader.emplace(ReaderLimits{HEAD_LIMIT, limits_.max_body});
  if (buffer_.size() > 0) return read_head();
  buffer_.release_if_empty();
  // A new client has mostly sent its request by now: read at once, before a crowd of
  // connections behind it can make it the one closed for room.
  if (served_ == 0 && has_unread_bytes()) return read_head();
  phase_ = Phase::kAwaiting;
  if (served_ == 0) {
    request_->place.move(ConnectionCap::List::kFresh);
    deadline_.arm(seconds(limits_.head_seconds), shared_from_this(), [this] { time_out(); });
  } else {
    request_->place.move(ConnectionCap::List::kKept);
    taken_whole_at_.reset();
    // The first look waits a moment: a client that sends its next request at once, as most
    // do, is never looked at (a look is a system call).
    arm_look(kTakingLook, Phase::kAwaiting, &Session::look_idle);
    // A read rather than a wait while the heads' room is at most half held, so arriving heads
    // keep the rest: a wait re-arms the socket's registration with the system (a call a
    // request), a read leaves it as it is.
    const std::size_t first = buffer_.capacity_for(kFirstRead);
    if (front_.heads.held() + first <= front_.heads.capacity() / 2 && front_.heads.try_grow(request_->head_charge, first)) {
      return read_kept();
    }
  }
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code& ec) {
    self->guarded([&] {
      if (self->phase_ != Phase::kAwaiting) return;
      self->deadline_.disarm();
      self->stop_looks();
      if (ec) return self->close();
      self->read_head();
    });
  });
}

void Session::read_kept() {
  socket_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](const error_code& ec, std::size_t n) {
    self->guarded([&] {
      if (self->phase_ != Phase::kAwaiting) return;
      self->buffer_.commit(n);
      self->stop_looks();
      if (ec) return self->close();
      self->read_head();
    });
  });
}

// A kept connection closes once its last reply has been taken whole and the idle time has
// passed since; a client that takes nothing of that reply for the reply time is let go too.
void Session::look_idle() {
  const auto now = Clock::now();
  progress_.look(socket_.native_handle(), now);
  if (!progress_.all_taken()) {
    if (progress_.stalled(limits_, now)) return close();
    return arm_look(kTakingLook, Phase::kAwaiting, &Session::look_idle);
  }
  if (!taken_whole_at_) taken_whole_at_ = now;
  const auto idle_until = *taken_whole_at_ + seconds(limits_.idle_seconds);
  if (now >= idle_until) return close();
  arm_look(idle_until - now, Phase::kAwaiting, &Session::look_idle);
}

void Session::arm_look(Clock::duration after, Phase in, Step then) {
  const std::uint64_t at = ++looking_;
  looks_.expires_after(after);
  looks_.async_wait([self = shared_from_this(), at, in, then](const error_code& ec) {
    if (ec || at != self->looking_ || self->phase_ != in) return;
    self->guarded([&] { ((*self).*then)(); });
  });
}

// ---- The head

void Session::read_head() {
  phase_ = Phase::kHead;
  request_->place.move(ConnectionCap::List::kReading);
  deadline_.arm(seconds(limits_.head_seconds), shared_from_this(), [this] { time_out(); });
  pump_head();
}

void Session::pump_head() {
  fault_point(FaultStage::kHead);
  Request& r = *request_;
  const std::string_view data = buffer_.data();
  buffer_.consume(r.reader->feed(data));
  if (r.reader->phase() == RequestReader::Phase::kFault) return refuse_read();
  if (r.reader->phase() == RequestReader::Phase::kHeadDone) {
    r.head_charge.reset();
    return on_head();
  }
  // The head's next read takes its room first; past the heads' room it waits, in order.
  const std::size_t ask = std::clamp<std::size_t>(buffer_.size(), kFirstRead, kReadAhead);
  hold(front_.heads, r.head_charge, buffer_.capacity_for(ask) + r.reader->held_bytes(), &Session::read_head_more);
}

void Session::read_head_more() {
  phase_ = Phase::kHead;
  const std::size_t ask = std::clamp<std::size_t>(buffer_.size(), kFirstRead, kReadAhead);
  socket_.async_read_some(buffer_.prepare(ask), on_io([](Session& s, const error_code& ec, std::size_t n) {
                            s.buffer_.commit(n);
                            if (!ec) return s.pump_head();
                            if (ec == asio::error::operation_aborted || ec == asio::error::eof ||
                                ec == asio::error::connection_reset) {
                              return s.close();
                            }
                            s.respond(error_reply(400, "The request could not be read as HTTP."), Unread::kBody);
                          }));
}

void Session::on_head() {
  Request& r = *request_;
  const RequestHeadFields& f = r.reader->head();
  r.keep_open = f.keep_alive;
  r.head_request = f.method == "HEAD";
  const Unread unread = r.reader->framing() == BodyFraming::kNone ? Unread::kNothing : Unread::kBody;
  Decision decision;
  RequestHead head = request_head(f);
  try {
    decision = front_.decide(head);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    decision = error_reply(500, std::string("Internal error: ") + e.what());
  }
  if (auto* refused = std::get_if<Reply>(&decision)) return respond(std::move(*refused), unread);
  r.accepted = std::get<Accepted>(std::move(decision));
  r.entry = front_.costs.entry(r.accepted.entry,
                               r.accepted.waits == Waits::kOnBridge ? Untaught::kByItsBody : Untaught::kAsLarge);
  // Refused before the body is read: a form upload, a body over the limit, a packed body.
  std::optional<Reply> refusal;
  if (is_form_upload(f)) {
    refusal = error_reply(400, "The request body must be JSON text, not a form upload.");
  } else if (r.reader->framing() == BodyFraming::kLength && r.reader->announced_length() > limits_.max_body) {
    refusal = error_reply(413, body_too_large(limits_.max_body));
  } else if (!sent_as_it_is(f.content_encodings)) {
    refusal = error_reply(415, "The request body must be sent as it is, without a Content-Encoding.");
  }
  if (refusal) return respond(std::move(*refusal), Unread::kBody);
  r.expects_continue = unread == Unread::kBody && expects_continue(f);
  // The body has a time of its own, which grows as it arrives; it may not fall silent as long.
  deadline_.arm(seconds(limits_.body_seconds), seconds(limits_.body_seconds), shared_from_this(), [this] { time_out(); });
  await_body_room();
}

// ---- The body

// A body whose length is announced takes room for its whole length before its bytes are
// read, so the room never holds halves that cannot finish.
void Session::await_body_room() {
  Request& r = *request_;
  if (r.reader->framing() != BodyFraming::kLength) return begin_body();
  hold(front_.bodies, r.body_charge, static_cast<std::size_t>(r.reader->announced_length()), &Session::begin_body);
}

// curl holds a large body until the server says it will take it: it is told once the body
// has room.
void Session::begin_body() {
  if (!request_->expects_continue) return read_body();
  phase_ = Phase::kContinue;
  static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  asio::async_write(socket_, asio::buffer(kContinue), on_io([](Session& s, const error_code& ec, std::size_t) {
                      if (ec) return s.close();
                      s.read_body();
                    }));
}

void Session::read_body() {
  request_->reader->start_body();
  pump_body();
}

// Takes what is buffered, then reads on until the body is whole: a plain body within the
// room it took for its whole length, a chunked one step by step within the bodies' room.
void Session::pump_body() {
  fault_point(FaultStage::kBody);
  Request& r = *request_;
  RequestReader& reader = *r.reader;
  const bool plain = reader.framing() == BodyFraming::kLength;
  if (buffer_.size() > 0 && reader.phase() == RequestReader::Phase::kBody) {
    const std::string_view data = buffer_.data();
    const std::size_t used = reader.feed(data);
    body_arrived(data.substr(0, used));
    buffer_.consume(used);
    // The rest of a plain body is read straight into place: the head's buffer goes.
    if (plain && reader.phase() == RequestReader::Phase::kBody) buffer_.release_if_empty();
  }
  if (reader.phase() == RequestReader::Phase::kFault) return refuse_read();
  if (reader.phase() == RequestReader::Phase::kDone) {
    deadline_.disarm();
    // Read whole, a chunked body that went on past the room lets the next one go on.
    r.body_charge.settle();
    return dispatch();
  }
  // A chunked body counts as it arrives.
  if (!plain) return hold(front_.bodies, r.body_charge, reader.body_bytes() + kReadAhead, &Session::read_body_more);
  read_body_more();
}

void Session::read_body_more() {
  phase_ = Phase::kBody;
  RequestReader& reader = *request_->reader;
  if (reader.framing() != BodyFraming::kLength) {
    socket_.async_read_some(buffer_.prepare(kReadAhead), on_io([](Session& s, const error_code& ec, std::size_t n) {
                              s.buffer_.commit(n);
                              if (ec) return s.body_not_whole(ec);
                              s.pump_body();
                            }));
    return;
  }
  // A body's reads grow with what has come, so a head that announces much and sends little
  // touches little.
  const std::size_t step = std::min({kBodyStep, std::max(kReadAhead, reader.body_bytes()), reader.remaining()});
  const std::span<char> room = reader.room(step);
  socket_.async_read_some(asio::buffer(room.data(), room.size()),
                          on_io([room](Session& s, const error_code& ec, std::size_t n) {
                            s.request_->reader->wrote(n);
                            s.body_arrived({room.data(), n});
                            if (ec) return s.body_not_whole(ec);
                            s.pump_body();
                          }));
}

// What arrives counts toward the call's cost and gives the body more time.
void Session::body_arrived(std::string_view bytes) {
  request_->cost.arrived(bytes);
  const double rate = static_cast<double>(std::max<std::size_t>(limits_.body_least_rate, 1));
  deadline_.activity(seconds(static_cast<double>(bytes.size()) / rate));
}

void Session::body_not_whole(const error_code& ec) {
  deadline_.disarm();
  // A client that stopped sending may still read why.
  if (ec == asio::error::connection_reset) return close();
  request_->drop_body();
  respond(error_reply(400, "The request body could not be read whole."), Unread::kBody);
}

// ---- The call

// The whole request goes to a worker once the budget holds its cost; the body's bytes count
// against the bodies' room until the call ends.
void Session::dispatch() {
  fault_point(FaultStage::kDispatch);
  Request& r = *request_;
  r.place.move(ConnectionCap::List::kNone);
  ++served_;
  r.call_body = r.reader->take_body();
  r.reader.reset();
  const BudgetAsk ask = front_.costs.ask(r.entry, r.cost, r.trial);
  call_asks(ask);
}

void Session::call_asks(const BudgetAsk& ask) {
  Request& r = *request_;
  r.size = front_.budget.small_item(ask.bytes, ask.judged) ? CallSize::kSmall : CallSize::kLarge;
  hold(front_.budget, r.call_charge, ask.bytes, &Session::start_call, ask.judged);
}

// Queued for a worker, the call is still watched: a client that hangs up before a worker
// takes it leaves, its call never run.
void Session::start_call() {
  Request& r = *request_;
  const Waits waits = r.accepted.waits;
  phase_ = Phase::kCall;
  call_.store(CallState::kQueued, std::memory_order_relaxed);
  r.queued_at = Clock::now();
  const Workers::Start start = front_.pool(waits).submit(waits, r.size, [self = shared_from_this()](Workers::Start how) mutable {
    self->on_worker(how);
    // The connection moves to the network thread, so it is let go there, never here.
    State& front = self->front_;
    front.handed.hand_back(std::move(self));
  });
  // Once queued the call is the worker's to read: what is written of it now is the network
  // thread's alone (the list of calls it watches for a hang-up).
  if (start == Workers::Start::kWaitsForWorker) front_.queued.add(*this);
}

void Session::look() {
  if (call_.load(std::memory_order_acquire) != CallState::kQueued) return;
  if (peer_gone(socket_.native_handle()) && !worker_holds_call()) close();
}

void Session::on_worker(Workers::Start start) {
  CallState queued = CallState::kQueued;
  // Its client went while it waited for this worker: the network thread has ended it.
  if (!call_.compare_exchange_strong(queued, CallState::kTaken, std::memory_order_acq_rel)) return;
  Request& r = *request_;
  // A call that waited, for room or for a worker, is looked at once more: its client may have
  // hung up a moment ago, before the network thread could see it. One taken at once is not (a
  // look per call).
  const bool waited = r.waited || start == Workers::Start::kWaitsForWorker;
  if ((waited || Clock::now() - r.queued_at > kTakenAtOnce) && peer_gone(socket_.native_handle())) {
    r.ended_as = CallEnd::kGone;
    return;
  }
  // Charged before a reply of its entry showed it holds more: charged again, in its turn.
  if (auto again = front_.costs.ask_again(r.entry, r.cost, r.call_charge.bytes())) {
    r.ask_again = *again;
    r.ended_as = CallEnd::kAskAgain;
    return;
  }
  run_call(r);
}

// The call's part on its worker: the reply, written and sent as far as the socket takes it
// at once (copying replies into the system is spread over the workers). Nothing else touches
// the socket while its call runs. A fault here leaves the short-of-memory answer to the
// network thread.
void Session::run_call(Request& r) {
  std::function<Reply(std::string)> run = std::move(r.accepted.run);
  std::string body = std::move(r.call_body);
  const bool large_body = body.size() >= kLargeBytes;
  Outgoing out;
  CallEnd as = CallEnd::kReply;
  try {
    fault_point(FaultStage::kCall);
    Reply reply;
    try {
      reply = run(std::move(body));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      reply = error_reply(500, std::string("Internal error: ") + e.what());
    } catch (...) {
      reply = error_reply(500, "Internal error: unknown");
    }
    std::string().swap(body);
    run = nullptr;  // what the call held is released before the connection goes back
    if (large_body || reply.body.size() >= kLargeBytes) as = CallEnd::kLargeReply;
    fault_point(FaultStage::kReply);
    r.ended_status = reply.status;
    out = outgoing(std::move(reply), Unread::kNothing);
    send_now(socket_.native_handle(), out);
    try {
      compact(out);
    } catch (...) {
      // The rest stays where it is.
    }
  } catch (...) {
    as = CallEnd::kFault;
    out = Outgoing{};
  }
  std::string().swap(body);
  run = nullptr;
  r.ended = std::move(out);
  r.ended_as = as;
}

void Session::handed_back() {
  guarded([&] { call_ended(); });
}

bool Session::worker_holds_call() {
  CallState state = CallState::kQueued;
  if (call_.compare_exchange_strong(state, CallState::kNone, std::memory_order_acq_rel)) return false;
  return state == CallState::kTaken;
}

void Session::call_ended() {
  // A call cancelled while queued was ended with its connection; the worker only hands it on.
  if (call_.load(std::memory_order_acquire) != CallState::kTaken) return;
  call_.store(CallState::kNone, std::memory_order_relaxed);
  front_.queued.remove(*this);
  // Closed while its call ran: the socket and the request were kept for the worker.
  if (phase_ == Phase::kClosed) return close();
  Request& r = *request_;
  if (r.ended_as == CallEnd::kGone) return close();
  // What it held goes back first, so calls that ask again never all hold part of the budget
  // while they wait for the rest.
  if (r.ended_as == CallEnd::kAskAgain) {
    r.call_charge.reset();
    return call_asks(r.ask_again);
  }
  r.body_charge.reset();
  if (r.ended_as == CallEnd::kFault) {
    r.call_charge.reset();
    phase_ = Phase::kAwaiting;  // no reply has started
    return fail();
  }
  Outgoing out = std::move(r.ended);
  const bool large = r.ended_as == CallEnd::kLargeReply;
  // The reply's real size replaces the call's estimate until its client has taken it, and
  // is what the entry's next call is taken to hold.
  r.call_charge.set(out.held());
  front_.costs.learn(r.entry, r.cost, CallReply{r.ended_status, out.held()});
  r.trial.reset();
  send(std::move(out));
  if (large) front_.give_back_when_quiet();
}

// ---- The reply

// After a refusal, what the request announced is read and dropped before the connection
// closes (for up to the head's time), so a client that sends its whole body before it reads
// reads the refusal; any other client's rest for a moment.
void Session::respond(Reply reply, Unread unread) {
  if (phase_ == Phase::kClosed) return;
  fault_point(FaultStage::kRefusal);
  deadline_.disarm();
  Request& r = *request_;
  drain_bytes_ = kLingerBytes;
  drain_time_ = kLinger;
  if (unread == Unread::kBody && r.reader && r.reader->framing() == BodyFraming::kLength &&
      (r.reader->phase() == RequestReader::Phase::kHeadDone || r.reader->phase() == RequestReader::Phase::kBody)) {
    const std::size_t arrived = r.reader->body_bytes() + buffer_.size();
    const std::uint64_t announced = r.reader->announced_length();
    drain_bytes_ = static_cast<std::size_t>(std::min<std::uint64_t>(
        announced > arrived ? announced - arrived : 0, std::numeric_limits<std::size_t>::max() / 2));
    drain_time_ = seconds(limits_.head_seconds);
  } else if (unread == Unread::kBody && r.reader && r.reader->framing() == BodyFraming::kChunked) {
    // A chunked body's end is not known: what comes is dropped for the head's time.
    drain_bytes_ = std::numeric_limits<std::size_t>::max();
    drain_time_ = seconds(limits_.head_seconds);
  }
  r.drop_body();
  send(outgoing(std::move(reply), unread));
}

Outgoing Session::outgoing(Reply reply, Unread unread) const {
  Outgoing out;
  out.keep_open = unread == Unread::kNothing && request_->keep_open && !front_.stopped;
  out.body = std::move(reply.body);
  out.head = head_text(reply, out.body.size(), out.keep_open ? KeepOpen::kYes : KeepOpen::kNo, limits_.idle_seconds);
  if (request_->head_request) std::string().swap(out.body);
  return out;
}

// Sends what is left of `out`; its buffers stay charged to the budget (a call's reply) until
// they are let go.
void Session::send(Outgoing out) {
  if (phase_ == Phase::kClosed) return;
  Request& r = *request_;
  phase_ = Phase::kSending;
  r.place.move(ConnectionCap::List::kNone);
  progress_.reply_starts(Clock::now());
  progress_.handed(out.gone());
  if (out.failed) return close();
  r.out = std::move(out);
  if (r.out.done()) return sent(error_code());
  fault_point(FaultStage::kSend);
  r.place.move(ConnectionCap::List::kSending);
  look_at_reply();
  asio::async_write(socket_, unsent(r.out), WholeRest{&r.out, r.out.sent, &progress_},
                    [self = shared_from_this()](const error_code& ec, std::size_t) {
                      self->guarded([&] {
                        // Closed while it wrote: the write held the request's buffers until now.
                        if (self->phase_ == Phase::kClosed) return self->end_request(Phase::kClosed);
                        if (self->phase_ != Phase::kSending) return;
                        self->sent(ec);
                      });
                    });
}

// A reply is cut once its client has taken nothing of it for the time it is allowed, as a
// server's send time-out counts from the last write.
void Session::look_at_reply() {
  const auto now = Clock::now();
  if (progress_.look(socket_.native_handle(), now)) request_->place.progressed();
  if (progress_.stalled(limits_, now)) {
    error_code ignored;
    socket_.cancel(ignored);  // the write ends, and the connection with it
    return;
  }
  const auto allowed = progress_.allowed(limits_);
  const auto cut_at = progress_.last_progress() + allowed;
  arm_look(std::min<Clock::duration>({kReplyLook, allowed / 4, cut_at - now}), Phase::kSending, &Session::look_at_reply);
}

// The reply has gone: the request ends, and everything it held with it.
void Session::sent(const error_code& ec) {
  stop_looks();
  const bool keep_open = request_->out.keep_open;
  end_request(Phase::kBetween);
  // A stopping host keeps no connection open for a next request.
  if (ec || front_.stopped) return close();
  if (!keep_open) return linger();
  await_request();
}

void Session::end_request(Phase next) {
  phase_ = next;
  request_.reset();
}

// After a reply that ends the connection: stop sending, then read and drop what the client
// still sends, so closing does not reset the connection before the client has read it.
void Session::linger() {
  end_request(Phase::kLingering);
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  if (drain_bytes_ == 0) return close();
  sink_ = std::make_unique<char[]>(kReadAhead);
  deadline_.arm(drain_time_, shared_from_this(), [this] { time_out(); });
  drain();
}

void Session::drain() {
  socket_.async_read_some(asio::buffer(sink_.get(), kReadAhead), on_io([](Session& s, const error_code& ec, std::size_t n) {
                            s.drained_ += n;
                            if (ec || s.drained_ >= s.drain_bytes_) return s.close();
                            s.drain();
                          }));
}

// ---- Time

// The request's time ran out: whatever the connection is doing ends.
void Session::time_out() {
  if (phase_ == Phase::kAwaiting) return close();
  error_code ignored;
  socket_.cancel(ignored);
}

// A read or write came back after the request's time ran out.
void Session::ran_out() {
  if (phase_ == Phase::kHead || phase_ == Phase::kBody || phase_ == Phase::kContinue) {
    const Reply reply = late();
    request_->drop_body();
    return respond(reply, Unread::kBody);
  }
  close();
}

Reply Session::late() const {
  if (phase_ == Phase::kHead) {
    return error_reply(408, fmt::format("The request did not arrive whole within {} s.", limits_.head_seconds));
  }
  return error_reply(408, fmt::format("The request body did not arrive in time: a body may take {} s and one more for "
                                      "every {} bytes that arrive, and may not stop for {} s.",
                                      limits_.body_seconds, limits_.body_least_rate, limits_.body_seconds));
}

void Session::refuse_read() {
  const ReadFault& fault = request_->reader->fault();
  respond(error_reply(fault.status, fault.sentence), Unread::kBody);
}

// After a fault: the short-of-memory answer goes where no reply has started, then the
// connection closes; nothing here may fail in turn.
void Session::fail() {
  if (phase_ == Phase::kClosed) return;
  try {
    // A reply under way is cut; a call a worker holds ends with its hand-back.
    const bool replying = phase_ == Phase::kSending || phase_ == Phase::kLingering;
    if (replying || worker_holds_call()) return close();
    front_.queued.remove(*this);
    deadline_.disarm();
    stop_watching();
    end_request(Phase::kLingering);
    const std::string& text = front_.short_of_memory;
    [[maybe_unused]] const ssize_t wrote =
        ::send(socket_.native_handle(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    drain_bytes_ = kLingerBytes;
    drain_time_ = kLinger;
    return linger();
  } catch (...) {
  }
  close();
}

// Ends the connection. A call a worker has taken keeps its socket open (the worker may be
// writing to it) and its request (the worker reads it) until the worker hands it back; a
// reply's write under way keeps the request, whose buffers it writes from, until it ends.
void Session::close() {
  if (!socket_.is_open()) return;
  const bool worker_has_it = worker_holds_call();
  front_.queued.remove(*this);
  const bool writing = phase_ == Phase::kSending;
  phase_ = Phase::kClosed;
  deadline_.end();
  stop_looks();
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  if (worker_has_it) return;
  socket_.close(ignored);
  slot_.reset();
  if (!writing) return end_request(Phase::kClosed);
  request_->place.move(ConnectionCap::List::kNone);
}

}  // namespace host::front
