#include "host/connection.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include <linux/sockios.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

#include "common/descriptors.hpp"
#include "common/memory.hpp"
#include "common/threads/threads.hpp"
#include "host/http_text.hpp"
#include "host/request_reader.hpp"

namespace host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadAhead = 16 * 1024;
constexpr std::size_t kFirstRead = 4 * 1024 - 64;
// The most one read of a plain body asks for; a body's pages are touched only as they fill.
constexpr std::size_t kBodyStep = 1u << 20;
constexpr std::size_t kSmallBody = 64 * 1024;
// Small bodies go on while large ones fill the bodies' room, up to this much beyond it.
constexpr std::size_t kSmallBodiesBeyond = 64u << 20;
// Bodies holding this much together leave the allocator's free memory to be given back.
constexpr std::size_t kManyBodies = 64u << 20;
constexpr int kAcceptsAtOnce = 4096;
constexpr int kRoomWaitStepMs = 1;
constexpr int kRoomWaitSteps = 50;
constexpr double kLingerSeconds = 1.0;
constexpr std::size_t kLingerBytes = 64u << 20;
// A request or reply this large leaves the allocator's free memory to be given back.
constexpr std::size_t kLargeBytes = 1u << 20;
constexpr int kQuietMs = 500;
// While large requests keep coming, the host looks at its resident memory this often, and
// past kPressureBytes gives its free memory back at most every kPressureGiveBackSeconds.
constexpr double kPressureLookSeconds = 0.25;
constexpr double kPressureGiveBackSeconds = 1.0;
constexpr std::size_t kPressureBytes = std::size_t{1} << 30;
// Descriptors kept for the host's own files (the store, archives) and outside requests.
constexpr std::size_t kReserveFloor = 128;
// Past the connection cap, this many connections of each kind are looked at for one to close.
constexpr int kLookAtMost = 64;
// A connection that has sent nothing yet, or whose request is arriving, is closed for room only
// once it has been so this long: a request sent at once has come whole by then, so a crowd
// that connects again as fast as it is closed cannot push out one still on its way.
constexpr double kSendsWithinSeconds = 0.01;
// Past the replies' bound, a client that has taken nothing of its reply for a while may be
// closed; one still taking its reply never is (its system goes on taking bytes into its
// receive buffer even while the client itself is held up). A client that has shown it reads
// (it took kReaderBytes of its reply, or half of it) gets kReaderStalledSeconds; one that has
// taken no more than its system takes unread gets kStalledSeconds, so a crowd that asks at once
// and never reads is let go at once. While the bound is passed, what clients have taken is
// looked at every kLookEverySeconds.
constexpr std::size_t kReaderBytes = 1u << 20;
constexpr double kReaderStalledSeconds = 1.0;
constexpr double kStalledSeconds = 0.05;
constexpr double kLookEverySeconds = 0.025;
// A reply whose untaken rest is at most this share of its buffer moves the rest to a buffer
// of its own size, so a client that stops reading holds only what it has not taken.
constexpr std::size_t kCompactShare = 4;

Clock::duration after(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

// True when every coding of every Content-Encoding field is "identity".
bool sent_as_it_is(const std::vector<std::string>& fields) {
  const auto codings = list_elements(fields);
  return std::all_of(codings.begin(), codings.end(), [](std::string_view c) { return equals_nocase(c, "identity"); });
}

enum class Match { kWhole, kStart };

bool any_of_nocase(const std::vector<std::string>& values, std::string_view text, Match match) {
  return std::any_of(values.begin(), values.end(), [&](const std::string& v) {
    const std::string_view t = trim_spaces(v);
    return match == Match::kWhole ? equals_nocase(t, text) : starts_with_nocase(t, text);
  });
}

// The path of a request target: the query cut off, %XX escapes decoded ("+" stays).
std::string path_of(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size()) {
      const int hi = hex_digit(target[i + 1]);
      const int lo = hex_digit(target[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += target[i];
  }
  return out;
}

// What the host decides on, from the head's fields: the path of an origin-form target, or
// the host and path of an absolute-form one.
RequestHead request_head(const RequestHeadFields& f) {
  RequestHead head{f.method, {}, f.hosts, f.origins, std::nullopt};
  std::string_view target = f.target;
  constexpr std::string_view kScheme = "http://";
  if (starts_with_nocase(target, kScheme)) {
    target.remove_prefix(kScheme.size());
    const std::size_t end = std::min(target.find_first_of("/?#"), target.size());
    head.authority = std::string(target.substr(0, end));
    target.remove_prefix(end);
    if (target.empty() || target.front() != '/') {
      head.path = "/";
      return head;
    }
  }
  head.path = path_of(target);
  return head;
}

std::string head_text(const Reply& r, std::size_t length, bool keep_open, double idle_seconds) {
  const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(r.status)));
  std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n", r.status,
                                 std::string_view(reason.data(), reason.size()), length);
  if (r.allow_post) head += "Allow: POST\r\n";
  head += keep_open ? fmt::format("Connection: keep-alive\r\nKeep-Alive: timeout={}\r\n",
                                  static_cast<long long>(std::ceil(idle_seconds)))
                    : std::string("Connection: close\r\n");
  head += "\r\n";
  return head;
}

// Asio's own conditions move at most 64 KiB per system call; a large reply goes out in as
// few calls as the socket takes, and how much of it has gone is kept.
struct WholeRest {
  std::size_t size;
  std::size_t before;  // of the reply, sent before this write
  std::size_t* sent;
  std::size_t handed_before;  // of the connection, handed to the system before this write
  std::size_t* handed;
  std::size_t operator()(const error_code& ec, std::size_t done) const {
    *sent = before + done;
    *handed = handed_before + done;
    return ec ? 0 : size - done;
  }
};

// Bytes the system holds for a socket that its peer has not acknowledged yet.
std::size_t unacknowledged(int fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

// Whether a socket's peer has sent bytes that are not read yet.
bool has_unread(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

// Large buffers are freed, and free memory given back, on a thread of their own: giving a
// block back to the system waits on the address space that busy workers are faulting in, and
// neither the network thread nor a buffer queued behind calls may wait for that.
class Releaser {
 public:
  Releaser() : thread_(common::start_thread("host-release", [this](std::stop_token stop) { run(stop); })) {}
  ~Releaser() {
    thread_.request_stop();
    wake_.notify_one();
  }
  void free(std::string text) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(text));
    }
    wake_.notify_one();
  }
  // The allocator's free memory goes back to the system once the buffers queued are freed.
  void give_back(common::GiveBack when) {
    {
      std::lock_guard lock(mutex_);
      // A give-back at a quiet moment covers one under load.
      if (!give_back_ || when == common::GiveBack::kAtQuiet) give_back_ = when;
    }
    wake_.notify_one();
  }

 private:
  void run(const std::stop_token& stop) {
    std::vector<std::string> taken;
    while (true) {
      std::optional<common::GiveBack> give_back;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop.stop_requested() || !queue_.empty() || give_back_; });
        if (queue_.empty() && !give_back_) return;
        taken.swap(queue_);
        std::swap(give_back, give_back_);
      }
      taken.clear();
      if (give_back) common::give_back_memory(*give_back);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> queue_;
  std::optional<common::GiveBack> give_back_;
  std::jthread thread_;  // last: stopped and joined first
};

std::size_t connection_cap(std::size_t configured) {
  if (configured > 0) return configured;
  const std::size_t limit = common::raise_descriptor_limit();
  const std::size_t reserve = std::max(kReserveFloor, limit / 8);
  return limit > 2 * reserve ? limit - reserve : std::max<std::size_t>(limit / 2, 1);
}

}  // namespace

class Session;

struct Front::State {
  State(const ServerLimits& l, std::function<Decision(const RequestHead&)> d)
      : limits(l),
        decide(std::move(d)),
        max_connections(connection_cap(l.connections)),
        workers(l.workers, l.outside_workers),
        // The bridge's pool runs nothing else, so each of its workers may take a bridge wait.
        bridge(l.bridge_workers + 1, l.bridge_workers) {}

  void accept();
  // Serves a new connection when there is room or room can be made; false leaves the socket.
  bool admit(tcp::socket& socket);
  // No room now, often because the connections that fill it have sent bytes not read yet (a
  // crowd accepted at once): accepting stops while they are read, and the new one tries again
  // every moment; past kRoomWaitSteps it is told the host is busy.
  void wait_for_room(tcp::socket socket, int tries);
  void refuse_busy(tcp::socket& socket);
  // Past the connection cap: the connection idle longest after a reply is closed to make
  // room, else the one whose request has been arriving longest, else the one that has been
  // open longest without sending; never one whose client has sent bytes not read yet, nor one
  // that has waited or been arriving less than kSendsWithinSeconds.
  void make_room();
  // After a large request: once no other large one has come for a moment, the allocator's
  // free memory goes back to the system (not after each one, so a stream of them reuses it).
  void give_back_when_quiet();
  // Past the reply bound: the connections whose clients have taken nothing for longest
  // close, once they have taken nothing for kStalledSeconds (kReaderStalledSeconds for a
  // client that has shown it reads); the bound is looked at again when the next may be.
  void bound_replies();
  // Room for body bytes freed: bodies that wait for it go on.
  void wake_body_waiters();
  Workers& pool(Waits kind) { return kind == Waits::kOnBridge ? bridge : workers; }
  // From the worker that ran a connection's call: the connection goes back to this thread.
  void hand_back(std::shared_ptr<Session> session);
  // On this thread: takes the connections handed back, in the order their calls ended.
  void await_handed_back();

  ServerLimits limits;
  std::function<Decision(const RequestHead&)> decide;
  const std::size_t max_connections;
  // What every connection holds, kept here; declared before the io context, so connections
  // that its queued handlers keep are let go while it still lives.
  std::size_t connections = 0;
  std::list<Session*> kept;     // waiting for a next request, the longest idle first
  std::list<Session*> fresh;    // waiting for a first request, the longest open first
  std::list<Session*> reading;  // reading a request, the longest reading first
  // With a reply not yet taken, the longest without progress first: those whose clients have
  // not shown they read, and those whose clients have.
  std::list<Session*> sending;
  std::list<Session*> sending_readers;
  std::size_t body_bytes = 0;   // of bodies arriving or waiting for their call
  std::size_t body_bytes_peak = 0;  // since memory was last given back
  std::size_t reply_bytes = 0;  // of the buffers of replies not yet taken
  std::deque<std::weak_ptr<Session>> body_waiters;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  asio::steady_timer room_wait{io};
  std::optional<tcp::socket> held_back;
  asio::steady_timer quiet{io};
  asio::steady_timer reply_check{io};
  bool reply_check_armed = false;
  Releaser releaser;
  std::uint64_t large_requests = 0;
  Clock::time_point pressure_looked_at{};
  Clock::time_point given_back_at{};
  // Ended calls come back through a lock-free list and an eventfd, not asio's queue: a
  // worker preempted while it held the queue's lock held this thread, and every client,
  // back for as long as the busy cores kept it off.
  struct HandedBack {
    explicit HandedBack(asio::io_context& io) : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), wake(io) {
      error_code ec;
      if (fd >= 0) wake.assign(fd, ec);
      if (ec) {
        ::close(fd);
        fd = -1;
      }
    }
    ~HandedBack();
    int fd;
    asio::posix::stream_descriptor wake;
    std::atomic<Session*> top{nullptr};  // the last handed back; each holds the one before
  };
  HandedBack handed_back{io};
  // Declared after the io context, so their threads are joined (and the connections their
  // queued calls hold are let go) while the context still lives.
  Workers workers;
  Workers bridge;
  std::atomic<bool> stopped{false};
  bool bound = false;
};

namespace {

// What is left of the request when its reply goes out.
enum class Unread { kNothing, kBody };

}  // namespace

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Front::State& front, tcp::socket socket)
      : front_(front), limits_(front.limits), socket_(std::move(socket)), timer_(front.io) {
    ++front_.connections;
  }
  // At the host's end, with the network thread stopped: nothing more may be queued on it.
  ~Session() { leave(Wake::kNone); }

  void start() { await_request(); }

  // Closes the connection; whatever it was doing ends.
  void close() {
    disarm();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    leave(Wake::kWaitingBodies);
  }

  // When the client last took bytes of its reply (or the reply started): a look at what the
  // system still holds for it tells whether it has taken more since the last look.
  Clock::time_point progress() {
    if (const std::size_t taken = taken_now(); taken > taken_seen_) {
      taken_seen_ = taken;
      progress_at_ = Clock::now();
      if (sending_) {
        auto& from = sending_list();
        reads_ = reads_ || shows_it_reads();
        sending_list().splice(sending_list().end(), from, sending_at_);
      }
    }
    return progress_at_;
  }

  // Whether the client has taken enough of the reply under way to be taken for a reader.
  bool shows_it_reads() const {
    const std::size_t of_reply = taken_seen_ - std::min(taken_seen_, reply_from_);
    return of_reply >= std::min(kReaderBytes, out_size_ / 2);
  }
  std::list<Session*>& sending_list() { return reads_ ? front_.sending_readers : front_.sending; }

  // Bytes of replies the client has taken (its system acknowledged them).
  std::size_t taken_now() {
    const std::size_t queued = unacknowledged(socket_.native_handle());
    return handed_ > queued ? handed_ - queued : 0;
  }

  // Since when the connection has been in the list of connections that may be closed for room
  // that holds it.
  Clock::time_point placed_at() const { return placed_at_; }

  // Whether the client has sent bytes the host has not read (its request may be whole).
  bool has_unread_bytes() { return has_unread(socket_.native_handle()); }

  // A body that waited for room tries again.
  void resume_body() {
    if (!waiting_room_) return;
    waiting_room_ = false;
    pump_body();
  }

 private:
  enum class Wake { kNone, kWaitingBodies };

  // Drops what the connection holds of the host's bounds, once.
  void leave(Wake wake) {
    if (left_) return;
    left_ = true;
    --front_.connections;
    place(Place::kNone);
    stop_sending();
    waiting_room_ = false;
    if (!in_call_) release_body(wake);
  }

  // Which of the front's lists of connections that may be closed for room holds this one.
  enum class Place { kNone, kKept, kFresh, kReading };
  std::list<Session*>& list_of(Place p) {
    return p == Place::kKept ? front_.kept : p == Place::kFresh ? front_.fresh : front_.reading;
  }
  void place(Place to) {
    if (to == place_) return;
    if (place_ != Place::kNone) list_of(place_).erase(place_at_);
    place_ = to;
    if (to == Place::kNone) return;
    auto& list = list_of(to);
    place_at_ = list.insert(list.end(), this);
    placed_at_ = Clock::now();
  }

  void stop_sending() {
    if (!sending_) return;
    sending_list().erase(sending_at_);
    sending_ = false;
    reads_ = false;
    front_.reply_bytes -= reply_charge_;
    reply_charge_ = 0;
  }

  void charge_body(std::size_t bytes) {
    if (bytes <= body_charge_) return;
    front_.body_bytes += bytes - body_charge_;
    body_charge_ = bytes;
    front_.body_bytes_peak = std::max(front_.body_bytes_peak, front_.body_bytes);
  }

  void release_body(Wake wake = Wake::kWaitingBodies) {
    if (body_charge_ == 0) return;
    front_.body_bytes -= body_charge_;
    body_charge_ = 0;
    // Many bodies at once (large or not) leave their memory with the allocator: once they
    // have gone, it goes back at the next quiet moment.
    if (front_.body_bytes_peak >= kManyBodies && wake != Wake::kNone) {
      front_.body_bytes_peak = front_.body_bytes;
      front_.give_back_when_quiet();
    }
    if (wake == Wake::kWaitingBodies) front_.wake_body_waiters();
  }

  // Cuts the step under way short once `seconds` pass; disarm() when it ends in time. Each
  // arming has its own number, so a time-out that fires late never cuts a later step.
  void arm(double seconds) {
    const std::uint64_t armed = ++armed_;
    timed_out_ = false;
    timer_.expires_after(after(seconds));
    timer_.async_wait([self = shared_from_this(), armed](error_code ec) {
      if (ec || armed != self->armed_) return;
      self->timed_out_ = true;
      if (self->waiting_room_) {
        // Nothing is being read: the body that waited for room is out of time.
        self->waiting_room_ = false;
        return self->body_not_whole();
      }
      error_code ignored;
      self->socket_.cancel(ignored);
    });
  }

  void disarm() {
    ++armed_;
    timer_.cancel();
  }

  // A reply is cut once its client has taken nothing of it for the reply time; each look finds
  // whether it took more since, as a server's send time-out counts from the last write.
  void arm_reply() {
    const std::uint64_t armed = ++armed_;
    timed_out_ = false;
    // Progress is seen at a look, not when it was made: looks come often enough that the time
    // without it is told to a tenth of the reply time.
    timer_.expires_at(std::min(progress_at_ + after(limits_.reply_seconds), Clock::now() + after(limits_.reply_seconds / 10)));
    timer_.async_wait([self = shared_from_this(), armed](error_code ec) {
      if (ec || armed != self->armed_) return;
      if (Clock::now() - self->progress() < after(self->limits_.reply_seconds)) return self->arm_reply();
      self->timed_out_ = true;
      error_code ignored;
      self->socket_.cancel(ignored);
    });
  }

  // A first request may take the request time to start; a later one the idle time.
  void await_request() {
    head_request_ = false;
    reader_.emplace(ReaderLimits{HEAD_LIMIT, limits_.max_body});
    if (buffer_.size() > 0) return read_head();
    // A connection that waits holds no buffer.
    buffer_.shrink_to_fit();
    // A new client has mostly sent its request by now: read at once, before a crowd of
    // connections behind it can make it the one closed for room.
    if (served_ == 0 && has_unread_bytes()) return read_head();
    place(served_ == 0 ? Place::kFresh : Place::kKept);
    arm(served_ == 0 ? limits_.request_seconds : limits_.idle_seconds);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      self->place(Place::kNone);
      self->disarm();
      if (ec) return self->close();  // idle too long, closed for room, or the host stops
      self->read_head();
    });
  }

  // The request's time starts with its first byte and covers its head and body.
  void read_head() {
    place(Place::kReading);
    arm(limits_.request_seconds);
    pump_head();
  }

  void pump_head() {
    const auto data = buffer_.data();
    buffer_.consume(reader_->feed({static_cast<const char*>(data.data()), data.size()}));
    if (reader_->phase() == RequestReader::Phase::kFault) return refuse_read();
    if (reader_->phase() == RequestReader::Phase::kHeadDone) return on_head();
    // Most heads fit in a page: a crowd of new connections touches one each, not four.
    const std::size_t ask = std::clamp<std::size_t>(buffer_.size(), kFirstRead, kReadAhead);
    socket_.async_read_some(buffer_.prepare(ask), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->buffer_.commit(n);
      if (!ec) return self->pump_head();
      self->disarm();
      if (self->timed_out_) return self->respond(self->late(), Unread::kBody);
      if (ec == asio::error::operation_aborted || ec == asio::error::eof || ec == asio::error::connection_reset) {
        return self->close();
      }
      self->respond(error_reply(400, "The request could not be read as HTTP."), Unread::kBody);
    });
  }

  Reply late() const {
    return error_reply(408, fmt::format("The request did not arrive whole within {} s.", limits_.request_seconds));
  }

  void refuse_read() {
    disarm();
    const ReadFault& fault = reader_->fault();
    respond(error_reply(fault.status, fault.sentence), Unread::kBody);
  }

  void on_head() {
    const RequestHeadFields& f = reader_->head();
    keep_open_ = f.keep_alive;
    head_request_ = f.method == "HEAD";
    const Unread unread = reader_->framing() == BodyFraming::kNone ? Unread::kNothing : Unread::kBody;

    const RequestHead head = request_head(f);
    Decision decision;
    try {
      decision = front_.decide(head);
    } catch (const std::exception& e) {
      decision = error_reply(500, std::string("Internal error: ") + e.what());
    }
    if (auto* refused = std::get_if<Reply>(&decision)) {
      disarm();
      return respond(std::move(*refused), unread);
    }
    accepted_ = std::get<Accepted>(std::move(decision));

    // Refused before the body is read: a form upload, a body over the limit, a packed body.
    std::optional<Reply> refusal;
    if (any_of_nocase(f.content_types, "multipart/form-data", Match::kStart)) {
      refusal = error_reply(400, "The request body must be JSON text, not a form upload.");
    } else if (reader_->framing() == BodyFraming::kLength && reader_->announced_length() > limits_.max_body) {
      refusal = error_reply(413, body_too_large(limits_.max_body));
    } else if (!sent_as_it_is(f.content_encodings)) {
      refusal = error_reply(415, "The request body must be sent as it is, without a Content-Encoding.");
    }
    if (refusal) {
      disarm();
      return respond(std::move(*refusal), Unread::kBody);
    }

    // curl holds a large body until the server says it will take it (an HTTP/1.0 client is
    // never sent a 1xx answer).
    if (unread == Unread::kBody && f.version >= 11 && any_of_nocase(f.expects, "100-continue", Match::kWhole)) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) return self->close();
        self->read_body();
      });
      return;
    }
    read_body();
  }

  void read_body() {
    reader_->start_body();
    pump_body();
  }

  // Takes what is buffered, then reads on until the body is whole, within the room the
  // host's bodies have together.
  void pump_body() {
    const bool plain = reader_->framing() == BodyFraming::kLength;
    if (buffer_.size() > 0 && reader_->phase() == RequestReader::Phase::kBody) {
      const auto data = buffer_.data();
      buffer_.consume(reader_->feed({static_cast<const char*>(data.data()), data.size()}));
      // The rest of a plain body is read straight into place: the head's buffer goes.
      if (plain && buffer_.size() == 0 && reader_->phase() == RequestReader::Phase::kBody) buffer_.shrink_to_fit();
    }
    charge_body(reader_->body_bytes());
    if (reader_->phase() == RequestReader::Phase::kFault) return refuse_read();
    if (reader_->phase() == RequestReader::Phase::kDone) {
      disarm();
      return dispatch();
    }
    // A body's reads grow with what has come, so a head that announces much and sends little
    // touches little.
    const std::size_t step =
        plain ? std::min({kBodyStep, std::max(kReadAhead, reader_->body_bytes()), reader_->remaining()}) : kReadAhead;
    // A small body goes on while large bodies fill the room, so quick calls are not held;
    // a body announced large is not small, however little of it has come.
    const std::size_t touched = reader_->body_bytes() + step;
    const std::size_t more = touched > body_charge_ ? touched - body_charge_ : 0;
    const bool small = plain ? reader_->announced_length() <= kSmallBody : touched <= kSmallBody;
    const std::size_t limit = limits_.bodies_bytes + (small ? kSmallBodiesBeyond : 0);
    if (more > 0 && front_.body_bytes > 0 && front_.body_bytes + more > limit) {
      waiting_room_ = true;
      front_.body_waiters.push_back(weak_from_this());
      return;
    }
    auto on_read = [self = shared_from_this(), plain](error_code ec, std::size_t n) {
      if (plain) {
        self->reader_->wrote(n);
      } else {
        self->buffer_.commit(n);
      }
      if (ec) return self->body_not_whole();
      self->pump_body();
    };
    if (plain) {
      const std::span<char> room = reader_->room(step);
      charge_body(reader_->body_bytes());
      socket_.async_read_some(asio::buffer(room.data(), room.size()), std::move(on_read));
    } else {
      socket_.async_read_some(buffer_.prepare(kReadAhead), std::move(on_read));
    }
  }

  void body_not_whole() {
    disarm();
    reader_.reset();
    release_body();
    if (timed_out_) return respond(late(), Unread::kBody);
    respond(error_reply(400, "The request body could not be read whole."), Unread::kBody);
  }

  // The whole request goes to a worker; its reply comes back to this thread to be sent. The
  // body's bytes count against the bodies' room until the call ends.
  void dispatch() {
    place(Place::kNone);
    ++served_;
    in_call_ = true;
    std::string body = reader_->take_body();
    reader_.reset();
    Accepted accepted = std::move(accepted_);
    accepted_ = Accepted{};
    front_.pool(accepted.waits)
        .submit(accepted.waits, [self = shared_from_this(), run = std::move(accepted.run), body = std::move(body)]() mutable {
          const bool large_body = body.size() >= kLargeBytes;
          Reply reply;
          try {
            reply = run(std::move(body));
          } catch (const std::exception& e) {
            reply = error_reply(500, std::string("Internal error: ") + e.what());
          } catch (...) {
            reply = error_reply(500, "Internal error: unknown");
          }
          std::string().swap(body);
          const bool large = large_body || reply.body.size() >= kLargeBytes;
          // What the socket takes now goes from here, so copying replies into the system is
          // spread over the workers; the network thread sends the rest. Nothing else touches
          // the socket while its call runs.
          Outgoing out = self->outgoing(std::move(reply), Unread::kNothing);
          self->send_now(out);
          compact(out);
          self->ended_ = std::move(out);
          self->ended_large_ = large;
          // The connection moves to the network thread, so it is let go there, never here.
          Front::State& front = self->front_;
          front.hand_back(std::move(self));
        });
  }

 public:
  // On the network thread, once the call's worker has handed the connection back.
  void call_ended() {
    in_call_ = false;
    release_body();
    Outgoing out = std::move(ended_);
    // Read before the reply goes: a reply sent at once may start a pipelined request's call,
    // whose worker sets this anew.
    const bool large = ended_large_;
    if (left_) return let_go(out.body);
    send(std::move(out));
    if (large) front_.give_back_when_quiet();
  }

 private:
  friend struct Front::State;

  // A reply ready to go, and how much of it has gone already.
  struct Outgoing {
    std::string head;
    std::string body;  // not sent for a HEAD request
    bool keep_open = false;
    std::size_t sent = 0;
    std::size_t handed = 0;  // bytes the system took, compacted or not
    bool failed = false;
  };

  // When the system took most of a large reply at once, its rest moves to a buffer of its own
  // size (on the worker, which has the time), so what the host holds for a client that stops
  // reading is what that client has not taken.
  static void compact(Outgoing& out) {
    const std::size_t total = out.head.size() + out.body.size();
    if (out.failed || out.body.capacity() < kLargeBytes || out.sent >= total) return;
    const std::size_t rest = total - out.sent;
    if (rest > out.body.capacity() / kCompactShare) return;
    std::string tail;
    tail.reserve(rest);
    if (out.sent < out.head.size()) tail.append(out.head, out.sent);
    tail.append(out.body, out.sent > out.head.size() ? out.sent - out.head.size() : 0);
    std::string().swap(out.head);
    out.body.swap(tail);
    out.sent = 0;
  }

  Outgoing outgoing(Reply reply, Unread unread) const {
    Outgoing out;
    out.keep_open = unread == Unread::kNothing && keep_open_ && !front_.stopped;
    out.body = std::move(reply.body);
    out.head = head_text(reply, out.body.size(), out.keep_open, limits_.idle_seconds);
    if (head_request_) std::string().swap(out.body);
    return out;
  }

  // What of a reply's head and body is still to go once `sent` bytes have gone.
  static std::array<asio::const_buffer, 2> unsent(const std::string& head, const std::string& body, std::size_t sent) {
    if (sent < head.size()) return {asio::buffer(head) + sent, asio::buffer(body)};
    return {asio::const_buffer(), asio::buffer(body) + (sent - head.size())};
  }

  // Whatever of `out` the socket takes at once, without waiting.
  void send_now(Outgoing& out) const {
    const std::size_t total = out.head.size() + out.body.size();
    while (out.sent < total) {
      const auto rest = unsent(out.head, out.body, out.sent);
      iovec pieces[2];
      for (std::size_t i = 0; i < rest.size(); ++i) pieces[i] = {const_cast<void*>(rest[i].data()), rest[i].size()};
      msghdr message{};
      message.msg_iov = pieces;
      message.msg_iovlen = rest.size();
      const ssize_t wrote = ::sendmsg(const_cast<tcp::socket&>(socket_).native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (wrote > 0) {
        out.sent += static_cast<std::size_t>(wrote);
        out.handed += static_cast<std::size_t>(wrote);
        continue;
      }
      if (wrote < 0 && errno == EINTR) continue;
      out.failed = wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
      return;
    }
  }

  void respond(Reply reply, Unread unread) {
    if (left_) return;
    send(outgoing(std::move(reply), unread));
  }

  // Sends what is left of `out`; the buffers of a reply not taken at once count against the
  // replies' bound until they are let go.
  void send(Outgoing out) {
    if (left_) return;
    place(Place::kNone);
    reply_from_ = handed_;
    handed_ += out.handed;
    if (out.failed) return close();
    out_head_ = std::move(out.head);
    out_body_ = std::move(out.body);
    out_size_ = out_head_.size() + out_body_.size();
    sent_ = out.sent;
    const bool keep_open = out.keep_open;
    if (sent_ == out_size_) return sent(keep_open, error_code());
    reply_charge_ = out_head_.capacity() + out_body_.capacity();
    front_.reply_bytes += reply_charge_;
    // What it took before now, the reply's first bytes among them, is no progress later on;
    // a client may have read much of it already while the reply came to this thread.
    taken_seen_ = std::max(taken_seen_, taken_now());
    reads_ = shows_it_reads();
    progress_at_ = Clock::now();
    sending_at_ = sending_list().insert(sending_list().end(), this);
    sending_ = true;
    front_.bound_replies();
    arm_reply();
    asio::async_write(socket_, unsent(out_head_, out_body_, sent_),
                      WholeRest{out_size_ - sent_, sent_, &sent_, handed_, &handed_},
                      [self = shared_from_this(), keep_open](error_code ec, std::size_t) { self->sent(keep_open, ec); });
  }

  void sent(bool keep_open, error_code ec) {
    disarm();
    let_go(out_head_);
    let_go(out_body_);
    stop_sending();
    out_size_ = 0;
    if (ec || left_) return close();
    if (!keep_open) return linger();
    await_request();
  }

  void let_go(std::string& text) {
    if (text.capacity() >= kLargeBytes) return front_.releaser.free(std::move(text));
    std::string().swap(text);
  }

  // After a reply that ends the connection: stop sending, then read and drop what the
  // client still sends for a moment, so closing does not reset the connection before the
  // client has read the reply.
  void linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    sink_ = std::make_unique<std::array<char, kReadAhead>>();
    arm(kLingerSeconds);
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(*sink_), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ >= kLingerBytes) return self->close();
      self->drain();
    });
  }

  Front::State& front_;
  const ServerLimits& limits_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::uint64_t armed_ = 0;
  bool timed_out_ = false;
  beast::flat_buffer buffer_;
  std::optional<RequestReader> reader_;
  Accepted accepted_;
  bool keep_open_ = false;
  bool head_request_ = false;
  std::size_t served_ = 0;
  std::string out_head_;
  std::string out_body_;
  std::size_t out_size_ = 0;
  std::size_t sent_ = 0;
  std::size_t handed_ = 0;  // bytes of replies the system took for this connection
  std::size_t taken_seen_ = 0;  // of those, what its client had acknowledged at the last look
  Clock::time_point progress_at_;
  Clock::time_point placed_at_;
  std::unique_ptr<std::array<char, kReadAhead>> sink_;
  std::size_t drained_ = 0;
  // The connection's place in the host's bounds.
  bool left_ = false;
  Place place_ = Place::kNone;
  std::list<Session*>::iterator place_at_;
  bool sending_ = false;
  bool reads_ = false;  // its client has shown it reads the reply under way
  std::size_t reply_from_ = 0;  // of handed_, what went before the reply under way
  std::list<Session*>::iterator sending_at_;
  std::size_t reply_charge_ = 0;
  std::size_t body_charge_ = 0;
  bool in_call_ = false;
  bool waiting_room_ = false;
  // The reply of the call that ended, as the worker hands it to the network thread.
  Outgoing ended_;
  bool ended_large_ = false;
  std::shared_ptr<Session> handed_keep_;
  Session* handed_next_ = nullptr;
};

Front::State::HandedBack::~HandedBack() {
  // Connections handed back after the network thread stopped are let go here.
  Session* s = top.exchange(nullptr);
  while (s) {
    Session* next = s->handed_next_;
    s->handed_keep_.reset();
    s = next;
  }
}

void Front::State::hand_back(std::shared_ptr<Session> session) {
  if (handed_back.fd < 0) {
    asio::post(io, [s = std::move(session)] { s->call_ended(); });
    return;
  }
  Session* s = session.get();
  s->handed_keep_ = std::move(session);
  Session* last = handed_back.top.load(std::memory_order_relaxed);
  do {
    s->handed_next_ = last;
  } while (!handed_back.top.compare_exchange_weak(last, s, std::memory_order_release, std::memory_order_relaxed));
  // Only the first of a batch wakes the network thread; it takes the whole list.
  if (last == nullptr) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t wrote = ::write(handed_back.fd, &one, sizeof one);
  }
}

void Front::State::await_handed_back() {
  if (handed_back.fd < 0) return;
  handed_back.wake.async_wait(asio::posix::stream_descriptor::wait_read, [this](error_code ec) {
    if (ec) return;
    await_handed_back();
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(handed_back.fd, &count, sizeof count);
    // The list holds the last handed back first: turned round, calls are taken as they ended.
    Session* oldest = nullptr;
    for (Session* s = handed_back.top.exchange(nullptr, std::memory_order_acquire); s;) {
      Session* next = s->handed_next_;
      s->handed_next_ = oldest;
      oldest = s;
      s = next;
    }
    while (oldest) {
      Session* next = oldest->handed_next_;
      oldest->handed_next_ = nullptr;
      const std::shared_ptr<Session> session = std::move(oldest->handed_keep_);
      try {
        session->call_ended();
      } catch (...) {
        // This connection's reply is lost with it; the others' go on.
        session->close();
      }
      oldest = next;
    }
  });
}

void Front::State::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, say: try again in a moment rather than spin.
      accept_pause.expires_after(std::chrono::milliseconds(50));
      accept_pause.async_wait([this](error_code) { accept(); });
      return;
    }
    if (!admit(socket)) return wait_for_room(std::move(socket), 0);
    // Every connection already waiting is taken now: one at a time, each would wait behind
    // all the work queued on this thread, and a crowd would hold a new client back that long.
    error_code none;
    acceptor.non_blocking(true, none);
    for (int n = 0; n < kAcceptsAtOnce; ++n) {
      tcp::socket next(io);
      acceptor.accept(next, none);
      if (none) break;
      if (!admit(next)) return wait_for_room(std::move(next), 0);
    }
    accept();
  });
}

bool Front::State::admit(tcp::socket& socket) {
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  if (connections >= max_connections) make_room();
  if (connections >= max_connections) return false;
  std::make_shared<Session>(*this, std::move(socket))->start();
  return true;
}

void Front::State::wait_for_room(tcp::socket socket, int tries) {
  held_back.emplace(std::move(socket));
  room_wait.expires_after(std::chrono::milliseconds(kRoomWaitStepMs));
  room_wait.async_wait([this, tries](error_code ec) {
    if (ec || !held_back) return;
    tcp::socket socket = std::move(*held_back);
    held_back.reset();
    if (admit(socket)) return accept();
    if (tries + 1 < kRoomWaitSteps) return wait_for_room(std::move(socket), tries + 1);
    refuse_busy(socket);
    accept();
  });
}

void Front::State::refuse_busy(tcp::socket& socket) {
  static const std::string kBusy = [] {
    const Reply r = error_reply(503, "The host has too many connections open; try again in a moment.");
    return head_text(r, r.body.size(), false, 0) + r.body;
  }();
  error_code ignored;
  socket.non_blocking(true, ignored);
  socket.send(asio::buffer(kBusy), 0, ignored);
  // Closed with its request unread, the connection would be reset, and the answer with it.
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  std::array<char, 4096> sink;
  for (int i = 0; i < 16 && socket.receive(asio::buffer(sink), 0, ignored) > 0;) ++i;
  socket.close(ignored);
}

void Front::State::make_room() {
  // A connection idle after its reply first, then a request that has been arriving longest (a
  // client sending a byte now and then), then a connection that has sent nothing yet. One
  // whose client has sent what is not read yet may hold a whole request: it is passed over.
  const auto now = Clock::now();
  for (std::list<Session*>* list : {&kept, &reading, &fresh}) {
    int looked = 0;
    for (Session* s : *list) {
      if (++looked > kLookAtMost) break;
      // A new client's request may be on its way still (a client that sends its body apart
      // from its head may wait for the host's acknowledgement before it does).
      if (list != &kept && now - s->placed_at() < after(kSendsWithinSeconds)) break;
      if (!s->has_unread_bytes()) return s->close();
    }
  }
}

void Front::State::bound_replies() {
  const auto now = Clock::now();
  std::optional<Clock::time_point> next_look;
  // Each list runs from the longest without progress; a look that finds progress moves a
  // connection to the end (or on to the readers), so a walk stops at the first that has made
  // some of late.
  for (std::list<Session*>* list : {&sending, &sending_readers}) {
    const auto stalled = after(list == &sending ? kStalledSeconds : kReaderStalledSeconds);
    while (reply_bytes > limits.replies_bytes && !list->empty()) {
      Session* first = list->front();
      const auto at = first->progress();
      if (list->empty() || list->front() != first) continue;
      if (now - at < stalled) {
        next_look = std::min(next_look.value_or(at + stalled), at + stalled);
        break;
      }
      first->close();
    }
  }
  if (reply_bytes <= limits.replies_bytes || !next_look || reply_check_armed) return;
  reply_check_armed = true;
  reply_check.expires_at(std::min(*next_look, now + after(kLookEverySeconds)));
  reply_check.async_wait([this](error_code ec) {
    reply_check_armed = false;
    if (!ec) bound_replies();
  });
}

void Front::State::wake_body_waiters() {
  std::deque<std::weak_ptr<Session>> waiting;
  waiting.swap(body_waiters);
  for (auto& w : waiting) {
    if (auto s = w.lock()) asio::post(io, [s] { s->resume_body(); });
  }
}

void Front::State::give_back_when_quiet() {
  const std::uint64_t seen = ++large_requests;
  quiet.expires_after(std::chrono::milliseconds(kQuietMs));
  quiet.async_wait([this, seen](error_code ec) {
    if (!ec && seen == large_requests) {
      given_back_at = Clock::now();
      releaser.give_back(common::GiveBack::kAtQuiet);
    }
  });
  // Under a stream of large requests that moment never comes, while each worker's heap keeps
  // what its calls freed: once the host holds much, it gives back anyway, now and then.
  const auto now = Clock::now();
  if (now - pressure_looked_at < after(kPressureLookSeconds)) return;
  pressure_looked_at = now;
  if (now - given_back_at >= after(kPressureGiveBackSeconds) && common::resident_bytes() > kPressureBytes) {
    given_back_at = now;
    releaser.give_back(common::GiveBack::kUnderLoad);
  }
}

Front::Front(const ServerLimits& limits, std::function<Decision(const RequestHead&)> decide)
    : state_(std::make_unique<State>(limits, std::move(decide))) {}

Front::~Front() = default;

int Front::bind(int port) {
  error_code ec;
  const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port));
  auto& a = state_->acceptor;
  if (a.is_open()) a.close(ec);
  a.open(at.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(at, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    a.close(ec);
    state_->bound = false;
    return -1;
  }
  state_->bound = true;
  return a.local_endpoint(ec).port();
}

void Front::run() {
  if (!state_->bound || state_->stopped) return;
  state_->await_handed_back();
  state_->accept();
  while (!state_->stopped) {
    try {
      state_->io.run();
      return;
    } catch (const std::exception&) {
      // A fault on one connection: its handler is gone, and with it the connection; the
      // others go on.
    } catch (...) {
    }
  }
}

void Front::stop() {
  state_->stopped = true;
  state_->io.stop();
}

}  // namespace host
