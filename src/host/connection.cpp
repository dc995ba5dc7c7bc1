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
#include <sys/resource.h>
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
#include "common/text/text.hpp"
#include "common/threads/threads.hpp"
#include "host/fault_points.hpp"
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
// Past the replies' bound, a client that has taken nothing of its reply beyond what its system
// takes unread may be closed, once it has taken nothing for kStalledSeconds, so a crowd that
// asks at once and never reads is let go at once. By kFillSeconds into a reply (with bytes
// waiting for it) a client's system has taken what it takes unread (on loopback within a tenth
// of a second); a client has shown it reads once it has taken kReadingBytes more than that, or
// once it took kReaderBytes, more than a system takes unread. Such
// a client is never closed for the bound, however far the replies together pass it, as its
// system opens its window again only now and then. While the bound is passed, the front is looked at every
// kLookEverySeconds; each reply is looked at after kFirstLookSeconds, then ever less often, up
// to kUnreadLookSeconds until its client shows it reads.
constexpr std::size_t kReaderBytes = 1u << 20;
constexpr std::size_t kReadingBytes = 32 * 1024;
constexpr double kFillSeconds = 0.25;
constexpr double kStalledSeconds = 0.05;
constexpr double kLookEverySeconds = 0.025;
constexpr double kFirstLookSeconds = 0.025;
constexpr double kUnreadLookSeconds = 0.1;
// At the connection cap, a connection whose client has taken nothing of its reply beyond what
// its system takes unread, for this long, may be closed for room, as an idle one is.
constexpr double kCapStalledSeconds = 1.0;
// A call is taken to hold kCallBytesPerBodyByte for each byte of its body and kCallBytesPerValue
// for each value in it (told by its commas, see values_in) while it runs: a long list of numbers, read into
// values and answered with a list as long, takes some 100 bytes a number. One whose body has
// kLargeCall bytes or more waits for the memory budget, in order, while calls running and
// replies held use it; smaller calls go on, and count. A call counts at most half the budget, so
// one larger than that is not held back by replies that readers take slowly.
constexpr std::size_t kCallBytesPerBodyByte = 2;
constexpr std::size_t kCallBytesPerValue = 112;
constexpr std::size_t kLargeCall = 256 * 1024;
// The host's budget when none is set: a quarter of the machine's memory (and of the address
// space the process may take), within these.
constexpr std::size_t kLeastBudget = 256u << 20;
constexpr std::size_t kMostBudget = std::size_t{2} << 30;
// An unfinished head this small goes on while larger ones fill the heads' room, up to
// kSmallHeadsBeyond beyond it; heads holding kManyHeads together leave the allocator's free
// memory to be given back once they are gone.
constexpr std::size_t kSmallHead = 8 * 1024;
constexpr std::size_t kSmallHeadsBeyond = 32u << 20;
constexpr std::size_t kManyHeads = 32u << 20;
constexpr std::size_t kManyConnections = 512;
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
      head.path.assign(1, '/');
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

// The values a body holds, told by its commas: counted in a small body, estimated from evenly
// spread samples of a large one (a long list spreads its commas evenly), so a large body costs
// the network thread a few samples, not a pass over it.
std::size_t values_in(std::string_view body) {
  constexpr std::size_t kSamples = 16;
  constexpr std::size_t kSampleBytes = 4096;
  if (body.size() <= kLargeCall) return common::count_char(body, ',') + 1;
  const std::size_t stride = body.size() / kSamples;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < kSamples; ++i) seen += common::count_char(body.substr(i * stride, kSampleBytes), ',');
  return seen * (body.size() / kSamples) / kSampleBytes + 1;
}

std::size_t memory_budget(std::size_t configured) {
  if (configured > 0) return configured;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  std::size_t budget = kMostBudget;
  if (pages > 0 && page > 0) budget = static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(page);
  if (rlimit space{}; ::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    budget = std::min<std::size_t>(budget, space.rlim_cur / 4);
  }
  return std::clamp(budget, kLeastBudget, kMostBudget);
}

// What goes to a client whose request could not be served for want of memory: written once at
// start, so sending it allocates nothing.
std::string short_of_memory_text() {
  const Reply r = error_reply(503, "The host ran short of memory while serving this request; try again in a moment.");
  return head_text(r, r.body.size(), false, 0) + r.body;
}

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
        budget(memory_budget(l.memory_budget)),
        short_of_memory(short_of_memory_text()),
        workers(l.workers, l.outside_workers),
        // The bridge's pool runs nothing else, so each of its workers may take a bridge wait.
        bridge(l.bridge_workers + 1, l.bridge_workers) {}
  // The connections that wait go while the io context they use still lives.
  ~State() {
    body_waiters.clear();
    call_waiters.clear();
  }

  // Arms what must always be armed, accepting and taking ended calls back, where a fault
  // left it unarmed.
  void keep_serving();
  void accept();
  // Serves a new connection when there is room or room can be made; false leaves the socket.
  bool admit(tcp::socket& socket);
  // No room now, often because the connections that fill it have sent bytes not read yet (a
  // crowd accepted at once): accepting stops while they are read, and the new one tries again
  // every moment; past kRoomWaitSteps it is told the host is busy.
  void wait_for_room(tcp::socket socket, int tries);
  void refuse_busy(tcp::socket& socket);
  // Past the connection cap: the connection idle longest after a reply is closed to make
  // room, else one whose client has taken nothing of its reply for kCapStalledSeconds, else
  // the one whose request has been arriving longest, else the one that has been open longest
  // without sending; never one whose client has sent bytes not read yet, nor one that has
  // waited or been arriving less than kSendsWithinSeconds.
  void make_room();
  // After a large request or a large free: once no other has come for a moment, the
  // allocator's free memory goes back to the system (not after each one, so a stream of them
  // reuses it).
  void give_back_when_quiet();
  // Past the bound of replies whose clients have not shown they read, those that have taken
  // nothing for longest close, once they have taken nothing for kStalledSeconds; the bound is
  // looked at again when the next may be.
  void bound_replies();
  // The first kLookAtMost of `sending` (null past its end), copied: a look at one may move it.
  std::array<Session*, kLookAtMost> sending_front() const;
  // Whether a body may take `more` bytes of the bodies' room now.
  bool body_fits(std::size_t more, bool small) const {
    return body_bytes == 0 || body_bytes + more <= limits.bodies_bytes + (small ? kSmallBodiesBeyond : 0);
  }
  // Room for body bytes freed: bodies that wait for it go on, in the order they came.
  void wake_body_waiters();
  // Whether bodies, or calls, wait their turn; connections gone meanwhile leave the queue.
  bool bodies_waiting();
  bool calls_waiting();
  // When every body in the room waits for more room, none can finish: the oldest goes on.
  void unstick_bodies();
  // Whether unfinished heads hold more than their room, for a head of `held` bytes.
  bool heads_full(std::size_t held) const {
    return head_bytes > limits.heads_bytes + (held <= kSmallHead ? kSmallHeadsBeyond : 0);
  }
  void wake_head_waiters();
  // What calls and untaken replies hold of the budget, and whether a call charged `charge`
  // may start now.
  std::size_t budget_held() const { return call_bytes + reply_bytes; }
  bool budget_fits(std::size_t charge) const { return budget_held() == 0 || budget_held() + charge <= budget; }
  // Budget freed: calls that wait for it start, in the order they came.
  void start_waiting_calls();
  Workers& pool(Waits kind) { return kind == Waits::kOnBridge ? bridge : workers; }
  // From the worker that ran a connection's call: the connection goes back to this thread.
  void hand_back(std::shared_ptr<Session> session);
  // On this thread: takes the connections handed back, in the order their calls ended.
  void await_handed_back();
  void take_handed_back();

  ServerLimits limits;
  std::function<Decision(const RequestHead&)> decide;
  const std::size_t max_connections;
  const std::size_t budget;
  const std::string short_of_memory;
  // What every connection holds, kept here; declared before the io context, so connections
  // that its queued handlers keep are let go while it still lives.
  std::size_t connections = 0;
  std::size_t connections_peak = 0;  // since memory was last given back for them
  std::list<Session*> kept;     // waiting for a next request, the longest idle first
  std::list<Session*> fresh;    // waiting for a first request, the longest open first
  std::list<Session*> reading;  // reading a request, the longest reading first
  // With a reply not yet taken by a client not shown to read, the longest without progress
  // first (a client that reads is never closed for a bound, so it is in no list).
  std::list<Session*> sending;
  std::size_t body_bytes = 0;   // of bodies arriving or waiting for their call
  std::size_t body_bytes_peak = 0;  // since memory was last given back
  std::size_t body_holders = 0;  // connections whose bodies hold some of the room
  std::size_t stuck_holders = 0;  // of those, the ones waiting for more room
  // Waiting connections are held here, as nothing else of theirs is under way.
  std::deque<std::shared_ptr<Session>> body_waiters;  // in the order they came
  std::size_t head_bytes = 0;  // of unfinished heads
  std::size_t head_bytes_peak = 0;
  std::deque<std::weak_ptr<Session>> head_waiters;
  std::size_t reply_bytes = 0;  // of the buffers of replies not yet taken
  std::size_t unread_reply_bytes = 0;  // of those, the replies of clients not shown to read
  std::size_t call_bytes = 0;  // charged by calls running
  std::deque<std::shared_ptr<Session>> call_waiters;  // in the order they came
  bool starting_calls = false;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  bool accepting = false;  // an accept is armed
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
    bool armed = false;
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
    front_.connections_peak = std::max(front_.connections_peak, front_.connections);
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

  // Runs one step of the connection's work; a fault in it (an allocation that failed, say)
  // ends this connection alone, with the short-of-memory answer where one can still go.
  template <class Step>
  void guarded(Step&& step) {
    try {
      step();
    } catch (...) {
      fail();
    }
  }

  // When the client last took bytes of its reply (or the reply started): a look at what the
  // system still holds for it tells whether it has taken more since the last look.
  Clock::time_point progress() {
    const auto now = Clock::now();
    const std::size_t taken = taken_now();
    const bool more = taken > taken_seen_;
    if (more) {
      taken_seen_ = taken;
      progress_at_ = now;
    }
    if (!sending_) return progress_at_;
    if (!filled_ && now - reply_started_ >= after(kFillSeconds) && unacknowledged(socket_.native_handle()) > 0) {
      filled_ = true;
      taken_at_fill_ = of_reply();
    }
    if (!more) return progress_at_;
    if (reads_) return progress_at_;
    if (read_since_fill() || shows_it_reads()) {
      become_reader();
    } else {
      front_.sending.splice(front_.sending.end(), front_.sending, sending_at_);
    }
    return progress_at_;
  }

  // Of the reply under way, what its client has taken.
  std::size_t of_reply() const { return taken_seen_ - std::min(taken_seen_, reply_from_); }
  // Whether the client took, since its system was full, more than a system takes by itself
  // (one that packs what it holds unread, or whose last acknowledgement came late).
  bool read_since_fill() const { return filled_ && of_reply() >= taken_at_fill_ + kReadingBytes; }

  // Whether the client has taken more of the reply under way than a system takes unread.
  bool shows_it_reads() const { return of_reply() >= kReaderBytes; }
  bool sending_unread() const { return sending_ && !reads_; }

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
  // Whether the client is still taking its last reply from what the system holds for it: it
  // has taken some of it within the idle time.
  bool still_taking() {
    return unacknowledged(socket_.native_handle()) > 0 && Clock::now() - progress() < after(limits_.idle_seconds);
  }

  // A body that waits for room, the room it waits for, and its turn: the room is taken now,
  // the body read on a later turn of the loop.
  bool waits_for_body_room() const { return waiting_room_ && !left_; }
  std::size_t body_room_wanted() const { return room_wanted_; }
  bool body_is_small() const { return small_body_; }
  bool holds_body_room() const { return body_charge_ > 0; }
  enum class Turn { kInTurn, kPastRoom };
  void grant_body_room(Turn turn) {
    set_waiting_room(false);
    if (turn == Turn::kPastRoom) unstuck_ = true;
    charge_body(body_charge_ + room_wanted_);
    asio::post(front_.io, [self = shared_from_this()] { self->guarded([&] { self->room_granted(); }); });
  }

  // A head that waited for the heads' room tries again.
  void resume_head() {
    if (!waiting_head_room_ || left_) return;
    waiting_head_room_ = false;
    pump_head();
  }

  // A call that waited for the budget, and its turn.
  bool waits_for_budget() const { return waiting_call_ && !left_; }
  std::size_t call_charge() const { return call_charge_; }
  void start_call();

  // On the network thread, once the call's worker has handed the connection back.
  void call_ended();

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

  enum class Wake { kNone, kWaitingBodies };

  // Drops what the connection holds of the host's bounds, once.
  void leave(Wake wake) {
    if (left_) return;
    left_ = true;
    --front_.connections;
    // A crowd of connections leaves its buffers with the allocator: once most have gone, the
    // memory goes back at the next quiet moment.
    if (wake != Wake::kNone && front_.connections_peak >= kManyConnections &&
        front_.connections < front_.connections_peak / 2) {
      front_.connections_peak = front_.connections;
      front_.give_back_when_quiet();
    }
    place(Place::kNone);
    stop_sending(wake);
    const bool waited_for_room = waiting_room_;
    set_waiting_room(false);
    release_head(wake);
    // Bodies behind it in the queue may go on now.
    if (waited_for_room && wake != Wake::kNone) front_.wake_body_waiters();
    if (!in_call_) release_body(wake);
    if (drop_waiting_call() && wake != Wake::kNone) front_.start_waiting_calls();
  }

  // A call that waits for the budget is given up; true when there was one.
  bool drop_waiting_call() {
    if (!waiting_call_) return false;
    waiting_call_ = false;
    std::string().swap(call_body_);
    call_run_ = nullptr;
    return true;
  }

  // After a fault: the short-of-memory answer goes where no reply has started, then the
  // connection closes; nothing here may fail in turn.
  void fail() {
    if (left_) return;
    try {
      disarm();
      release_head();
      set_waiting_room(false);
      if (!in_call_) release_body();
      if (drop_waiting_call()) front_.start_waiting_calls();
      if (!sending_ && !in_call_ && !replied_) {
        place(Place::kNone);
        const std::string& text = front_.short_of_memory;
        [[maybe_unused]] const ssize_t wrote =
            ::send(socket_.native_handle(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        drain_bytes_ = kLingerBytes;
        drain_seconds_ = kLingerSeconds;
        return linger();
      }
    } catch (...) {
    }
    close();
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

  // A client that has shown it reads is never closed for the replies' bound.
  void become_reader() {
    front_.sending.erase(sending_at_);
    front_.unread_reply_bytes -= reply_charge_;
    reads_ = true;
  }

  void stop_sending(Wake wake = Wake::kWaitingBodies) {
    if (!sending_) return;
    if (!reads_) {
      front_.sending.erase(sending_at_);
      front_.unread_reply_bytes -= reply_charge_;
    }
    sending_ = false;
    reads_ = false;
    front_.reply_bytes -= reply_charge_;
    reply_charge_ = 0;
    if (wake != Wake::kNone) front_.start_waiting_calls();
  }

  void charge_body(std::size_t bytes) {
    if (bytes <= body_charge_) return;
    if (body_charge_ == 0) ++front_.body_holders;
    front_.body_bytes += bytes - body_charge_;
    body_charge_ = bytes;
    front_.body_bytes_peak = std::max(front_.body_bytes_peak, front_.body_bytes);
  }

  void release_body(Wake wake = Wake::kWaitingBodies) {
    if (body_charge_ == 0) return;
    front_.body_bytes -= body_charge_;
    --front_.body_holders;
    body_charge_ = 0;
    unstuck_ = false;
    // Many bodies at once (large or not) leave their memory with the allocator: once they
    // have gone, it goes back at the next quiet moment.
    if (front_.body_bytes_peak >= kManyBodies && wake != Wake::kNone) {
      front_.body_bytes_peak = front_.body_bytes;
      front_.give_back_when_quiet();
    }
    if (wake == Wake::kWaitingBodies) front_.wake_body_waiters();
  }

  // Waiting for the bodies' room, counted among the bodies that cannot finish while they
  // hold some of it.
  void set_waiting_room(bool waiting) {
    if (waiting == waiting_room_) return;
    waiting_room_ = waiting;
    if (holds_body_room()) waiting ? ++front_.stuck_holders : --front_.stuck_holders;
  }

  // What an unfinished head holds: its buffer and what the parser took of it.
  void charge_head() {
    const std::size_t held = buffer_.capacity() + (reader_ ? reader_->held_bytes() : 0);
    front_.head_bytes += held;
    front_.head_bytes -= head_charge_;
    head_charge_ = held;
    front_.head_bytes_peak = std::max(front_.head_bytes_peak, front_.head_bytes);
  }

  void release_head(Wake wake = Wake::kWaitingBodies) {
    if (head_charge_ == 0 && !waiting_head_room_) return;
    waiting_head_room_ = false;
    front_.head_bytes -= head_charge_;
    head_charge_ = 0;
    if (wake == Wake::kNone) return;
    // Many unfinished heads leave their memory with the allocator: it goes back once they
    // are gone.
    if (front_.head_bytes_peak >= kManyHeads && front_.head_bytes < front_.head_bytes_peak / 2) {
      front_.head_bytes_peak = front_.head_bytes;
      front_.give_back_when_quiet();
    }
    front_.wake_head_waiters();
  }

  // Cuts the step under way short once `d` passes; disarm() when it ends in time. Each
  // arming has its own number, so a time-out that fires late never cuts a later step.
  void arm_for(Clock::duration d) {
    const std::uint64_t armed = ++armed_;
    timed_out_ = false;
    timer_.expires_after(d);
    timer_.async_wait([self = shared_from_this(), armed](error_code ec) {
      if (ec || armed != self->armed_) return;
      self->guarded([&] { self->timed_out(); });
    });
  }
  void arm(double seconds) { arm_for(after(seconds)); }

  void timed_out() {
    timed_out_ = true;
    if (waiting_head_room_) {
      // Nothing is being read: the head that waited for room is out of time.
      release_head();
      return respond(late(), Unread::kBody);
    }
    error_code ignored;
    socket_.cancel(ignored);
  }

  void disarm() {
    ++armed_;
    timer_.cancel();
  }

  // A wait for room the host lacks is not the client's time: the request's clock stops, and
  // goes on from where it stood once the room is there.
  void stop_clock() {
    clock_left_ = std::max(timer_.expiry() - Clock::now(), Clock::duration::zero());
    disarm();
  }

  // A reply is cut once its client has taken nothing of it for the reply time; each look finds
  // whether it took more since, as a server's send time-out counts from the last write. A
  // client not shown to read is looked at often, so that its system's fill and the reading
  // after it are seen; one that reads, every tenth of the reply time.
  void arm_reply() {
    const std::uint64_t armed = ++armed_;
    timed_out_ = false;
    const double every = reads_ ? limits_.reply_seconds / 10 : look_every_;
    look_every_ = std::min(look_every_ * 2, kUnreadLookSeconds);
    timer_.expires_at(std::min(progress_at_ + after(limits_.reply_seconds), Clock::now() + after(every)));
    timer_.async_wait([self = shared_from_this(), armed](error_code ec) {
      if (ec || armed != self->armed_) return;
      self->guarded([&] {
        if (Clock::now() - self->progress() < after(self->limits_.reply_seconds)) return self->arm_reply();
        self->timed_out_ = true;
        error_code ignored;
        self->socket_.cancel(ignored);
      });
    });
  }

  // A kept connection closes once idle for the idle time; a client still taking its last
  // reply from what the system holds for it is not idle.
  void arm_idle() {
    const std::uint64_t armed = ++armed_;
    timed_out_ = false;
    timer_.expires_after(after(limits_.idle_seconds));
    timer_.async_wait([self = shared_from_this(), armed](error_code ec) {
      if (ec || armed != self->armed_) return;
      self->guarded([&] {
        if (self->still_taking()) return self->arm_idle();
        self->timed_out();
      });
    });
  }

  // A first request may take the request time to start; a later one the idle time.
  void await_request() {
    head_request_ = false;
    replied_ = false;
    reader_.emplace(ReaderLimits{HEAD_LIMIT, limits_.max_body});
    if (buffer_.size() > 0) return read_head();
    // A connection that waits holds no buffer.
    buffer_.shrink_to_fit();
    // A new client has mostly sent its request by now: read at once, before a crowd of
    // connections behind it can make it the one closed for room.
    if (served_ == 0 && has_unread_bytes()) return read_head();
    place(served_ == 0 ? Place::kFresh : Place::kKept);
    if (served_ == 0) {
      arm(limits_.request_seconds);
    } else {
      arm_idle();
    }
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      self->guarded([&] {
        self->place(Place::kNone);
        self->disarm();
        if (ec) return self->close();  // idle too long, closed for room, or the host stops
        self->read_head();
      });
    });
  }

  // The request's time starts with its first byte and covers its head and body.
  void read_head() {
    place(Place::kReading);
    arm(limits_.request_seconds);
    pump_head();
  }

  void pump_head() {
    fault_point(FaultStage::kHead);
    const auto data = buffer_.data();
    buffer_.consume(reader_->feed({static_cast<const char*>(data.data()), data.size()}));
    if (reader_->phase() == RequestReader::Phase::kFault) return refuse_read();
    if (reader_->phase() == RequestReader::Phase::kHeadDone) {
      release_head();
      return on_head();
    }
    // Most heads fit in a page: a crowd of new connections touches one each, not four.
    const std::size_t ask = std::clamp<std::size_t>(buffer_.size(), kFirstRead, kReadAhead);
    buffer_.prepare(ask);
    charge_head();
    // Past the heads' room a head that has grown waits (its clock runs on), so what heads
    // hold together stays bounded.
    if (front_.heads_full(head_charge_)) {
      waiting_head_room_ = true;
      front_.head_waiters.push_back(weak_from_this());
      return;
    }
    socket_.async_read_some(buffer_.prepare(ask), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->guarded([&] {
        self->buffer_.commit(n);
        if (!ec) return self->pump_head();
        self->disarm();
        self->release_head();
        if (self->timed_out_) return self->respond(self->late(), Unread::kBody);
        if (ec == asio::error::operation_aborted || ec == asio::error::eof || ec == asio::error::connection_reset) {
          return self->close();
        }
        self->respond(error_reply(400, "The request could not be read as HTTP."), Unread::kBody);
      });
    });
  }

  Reply late() const {
    return error_reply(408, fmt::format("The request did not arrive whole within {} s.", limits_.request_seconds));
  }

  void refuse_read() {
    disarm();
    release_head();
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
    } catch (const std::bad_alloc&) {
      throw;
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
    expects_continue_ = unread == Unread::kBody && f.version >= 11 && any_of_nocase(f.expects, "100-continue", Match::kWhole);
    await_body_room();
  }

  // A body whose length is announced waits for room for its whole length before its bytes
  // are read, so the room never holds halves that cannot finish; bodies are let in in the
  // order they came, a small one going on beside them.
  void await_body_room() {
    if (reader_->framing() != BodyFraming::kLength) return begin_body();
    room_wanted_ = static_cast<std::size_t>(reader_->announced_length());
    small_body_ = room_wanted_ <= kSmallBody;
    if ((small_body_ || !front_.bodies_waiting()) && front_.body_fits(room_wanted_, small_body_)) {
      charge_body(room_wanted_);
      return begin_body();
    }
    wait_for_body_room();
  }

  void wait_for_body_room() {
    stop_clock();
    set_waiting_room(true);
    front_.body_waiters.push_back(shared_from_this());
    front_.unstick_bodies();
  }

  void room_granted() {
    if (left_) return;
    arm_for(clock_left_);
    if (reader_->phase() == RequestReader::Phase::kHeadDone) return begin_body();
    pump_body();
  }

  // curl holds a large body until the server says it will take it (an HTTP/1.0 client is
  // never sent a 1xx answer): it is told once the body has room.
  void begin_body() {
    if (!expects_continue_) return read_body();
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](error_code ec, std::size_t) {
      self->guarded([&] {
        if (ec) return self->close();
        self->read_body();
      });
    });
  }

  void read_body() {
    reader_->start_body();
    pump_body();
  }

  // Takes what is buffered, then reads on until the body is whole: a plain body within the
  // room it took for its whole length, a chunked one step by step within the room bodies have
  // together.
  void pump_body() {
    fault_point(FaultStage::kBody);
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
    if (!plain) {
      // A chunked body counts as it arrives; a small one goes on while large ones fill the room.
      const std::size_t touched = reader_->body_bytes() + kReadAhead;
      room_wanted_ = touched > body_charge_ ? touched - body_charge_ : 0;
      small_body_ = touched <= kSmallBody;
      const bool in_turn = small_body_ || !front_.bodies_waiting();
      if (!unstuck_ && room_wanted_ > 0 && !(in_turn && front_.body_fits(room_wanted_, small_body_))) {
        return wait_for_body_room();
      }
    }
    // A body's reads grow with what has come, so a head that announces much and sends little
    // touches little.
    const std::size_t step = plain ? std::min({kBodyStep, std::max(kReadAhead, reader_->body_bytes()), reader_->remaining()})
                                   : kReadAhead;
    auto on_read = [self = shared_from_this(), plain](error_code ec, std::size_t n) {
      self->guarded([&] {
        if (plain) {
          self->reader_->wrote(n);
        } else {
          self->buffer_.commit(n);
        }
        if (ec) return self->body_not_whole();
        self->pump_body();
      });
    };
    if (plain) {
      const std::span<char> room = reader_->room(step);
      socket_.async_read_some(asio::buffer(room.data(), room.size()), std::move(on_read));
    } else {
      socket_.async_read_some(buffer_.prepare(kReadAhead), std::move(on_read));
    }
  }

  void body_not_whole() {
    disarm();
    const bool timed_out = timed_out_;
    reader_.reset();
    release_body();
    if (timed_out) return respond(late(), Unread::kBody);
    respond(error_reply(400, "The request body could not be read whole."), Unread::kBody);
  }

  // The whole request goes to a worker when the budget has room for it; its reply comes back
  // to this thread to be sent. The body's bytes count against the bodies' room until the call
  // ends.
  void dispatch() {
    fault_point(FaultStage::kDispatch);
    place(Place::kNone);
    ++served_;
    call_body_ = reader_->take_body();
    reader_.reset();
    call_run_ = std::move(accepted_.run);
    call_waits_ = accepted_.waits;
    accepted_ = Accepted{};
    call_charge_ =
        std::min(call_body_.size() * kCallBytesPerBodyByte + values_in(call_body_) * kCallBytesPerValue, front_.budget / 2);
    const bool large = call_body_.size() >= kLargeCall;
    if (large && !(!front_.calls_waiting() && front_.budget_fits(call_charge_))) {
      waiting_call_ = true;
      front_.call_waiters.push_back(shared_from_this());
      return;
    }
    start_call();
  }

  Outgoing outgoing(Reply reply, Unread unread) const {
    Outgoing out;
    out.keep_open = unread == Unread::kNothing && keep_open_ && !front_.stopped;
    out.body = std::move(reply.body);
    out.head = head_text(reply, out.body.size(), out.keep_open, limits_.idle_seconds);
    if (head_request_) std::string().swap(out.body);
    return out;
  }

  // The call's part on its worker: the reply, written and sent as far as the socket takes it
  // at once. A fault here leaves the short-of-memory answer to the network thread.
  void run_call(std::function<Reply(std::string)>& run, std::string& body) {
    const bool large_body = body.size() >= kLargeBytes;
    Outgoing out;
    bool failed = false;
    bool large = large_body;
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
      large = large || reply.body.size() >= kLargeBytes;
      fault_point(FaultStage::kReply);
      // What the socket takes now goes from here, so copying replies into the system is
      // spread over the workers; the network thread sends the rest. Nothing else touches
      // the socket while its call runs.
      out = outgoing(std::move(reply), Unread::kNothing);
      send_now(out);
      try {
        compact(out);
      } catch (...) {
        // The rest stays where it is.
      }
    } catch (...) {
      failed = true;
      out = Outgoing{};
    }
    std::string().swap(body);
    ended_ = std::move(out);
    ended_large_ = large;
    answer_failed_ = failed;
  }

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

  // After a refusal, what the request announced is read and dropped before the connection
  // closes (within the request time), so a client that sends its whole body before it reads
  // reads the refusal; any other client's rest for a moment.
  void respond(Reply reply, Unread unread) {
    if (left_) return;
    fault_point(FaultStage::kRefusal);
    drain_bytes_ = kLingerBytes;
    drain_seconds_ = kLingerSeconds;
    if (unread == Unread::kBody && reader_ && reader_->framing() == BodyFraming::kLength &&
        (reader_->phase() == RequestReader::Phase::kHeadDone || reader_->phase() == RequestReader::Phase::kBody)) {
      const std::size_t arrived = reader_->body_bytes() + buffer_.size();
      const std::uint64_t announced = reader_->announced_length();
      drain_bytes_ = static_cast<std::size_t>(std::min<std::uint64_t>(
          announced > arrived ? announced - arrived : 0, std::numeric_limits<std::size_t>::max() / 2));
      drain_seconds_ = limits_.request_seconds;
    } else if (unread == Unread::kBody && reader_ && reader_->framing() == BodyFraming::kChunked) {
      // A chunked body's end is not known: what comes is dropped for the request time.
      drain_bytes_ = std::numeric_limits<std::size_t>::max();
      drain_seconds_ = limits_.request_seconds;
    }
    release_body();
    send(outgoing(std::move(reply), unread));
  }

  // Sends what is left of `out`; the buffers of a reply not taken at once count against the
  // replies' bound and the budget until they are let go.
  void send(Outgoing out) {
    if (left_) return;
    replied_ = replied_ || out.sent > 0;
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
    fault_point(FaultStage::kSend);
    reply_charge_ = out_head_.capacity() + out_body_.capacity();
    front_.reply_bytes += reply_charge_;
    // What it took before now, the reply's first bytes among them, is no progress later on;
    // a client may have read much of it already while the reply came to this thread.
    taken_seen_ = std::max(taken_seen_, taken_now());
    reads_ = shows_it_reads();
    filled_ = false;
    look_every_ = kFirstLookSeconds;
    progress_at_ = Clock::now();
    reply_started_ = progress_at_;
    if (!reads_) {
      front_.unread_reply_bytes += reply_charge_;
      sending_at_ = front_.sending.insert(front_.sending.end(), this);
    }
    sending_ = true;
    arm_reply();
    asio::async_write(socket_, unsent(out_head_, out_body_, sent_),
                      WholeRest{out_size_ - sent_, sent_, &sent_, handed_, &handed_},
                      [self = shared_from_this(), keep_open](error_code ec, std::size_t) {
                        self->guarded([&] { self->sent(keep_open, ec); });
                      });
    front_.bound_replies();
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

  // A large buffer is freed on the releaser's thread, and the free memory given back at the
  // quiet moment after the last of them.
  void let_go(std::string& text) {
    if (text.capacity() < kLargeBytes) return std::string().swap(text);
    front_.releaser.free(std::move(text));
    front_.give_back_when_quiet();
  }

  // After a reply that ends the connection: stop sending, then read and drop what the client
  // still sends (drain_bytes_ within drain_seconds_), so closing does not reset the connection
  // before the client has read the reply.
  void linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    if (drain_bytes_ == 0) return close();
    sink_ = std::make_unique<std::array<char, kReadAhead>>();
    arm(drain_seconds_);
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(*sink_), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->guarded([&] {
        self->drained_ += n;
        // A client that keeps the socket full is read at once each time: the time is looked at
        // here, as there is no read under way for the time-out to cancel.
        if (ec || self->timed_out_ || self->drained_ >= self->drain_bytes_) return self->close();
        self->drain();
      });
    });
  }

  Front::State& front_;
  const ServerLimits& limits_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::uint64_t armed_ = 0;
  bool timed_out_ = false;
  Clock::duration clock_left_{};  // of the request's time, while it waits for room
  beast::flat_buffer buffer_;
  std::optional<RequestReader> reader_;
  Accepted accepted_;
  bool keep_open_ = false;
  bool head_request_ = false;
  bool expects_continue_ = false;
  bool replied_ = false;  // bytes of a reply to the request under way have gone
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
  std::size_t drain_bytes_ = kLingerBytes;
  double drain_seconds_ = kLingerSeconds;
  // The connection's place in the host's bounds.
  bool left_ = false;
  Place place_ = Place::kNone;
  std::list<Session*>::iterator place_at_;
  bool sending_ = false;
  bool reads_ = false;  // its client has shown it reads the reply under way
  Clock::time_point reply_started_;
  bool filled_ = false;  // its client's system has had the time to take what it takes unread
  std::size_t taken_at_fill_ = 0;  // of the reply, by then
  double look_every_ = kFirstLookSeconds;
  std::size_t reply_from_ = 0;  // of handed_, what went before the reply under way
  std::list<Session*>::iterator sending_at_;
  std::size_t reply_charge_ = 0;
  std::size_t body_charge_ = 0;
  std::size_t head_charge_ = 0;
  bool waiting_head_room_ = false;
  bool in_call_ = false;
  bool waiting_room_ = false;
  std::size_t room_wanted_ = 0;
  bool small_body_ = false;
  bool unstuck_ = false;  // went on past the room, as every body in it waited
  // The call, from its request to its worker, and what it holds of the budget.
  std::string call_body_;
  std::function<Reply(std::string)> call_run_;
  Waits call_waits_ = Waits::kNothingOutside;
  std::size_t call_charge_ = 0;
  bool waiting_call_ = false;
  // The reply of the call that ended, as the worker hands it to the network thread.
  Outgoing ended_;
  bool ended_large_ = false;
  bool answer_failed_ = false;
  std::shared_ptr<Session> handed_keep_;
  Session* handed_next_ = nullptr;
};

void Session::start_call() {
  waiting_call_ = false;
  in_call_ = true;
  front_.call_bytes += call_charge_;
  try {
    front_.pool(call_waits_).submit(call_waits_, [self = shared_from_this()]() mutable {
      std::function<Reply(std::string)> run = std::move(self->call_run_);
      std::string body = std::move(self->call_body_);
      self->run_call(run, body);
      run = nullptr;  // what the call held is released before the connection goes back
      // The connection moves to the network thread, so it is let go there, never here.
      Front::State& front = self->front_;
      front.hand_back(std::move(self));
    });
  } catch (...) {
    in_call_ = false;
    front_.call_bytes -= call_charge_;
    call_charge_ = 0;
    throw;
  }
}

void Session::call_ended() {
  in_call_ = false;
  front_.call_bytes -= call_charge_;
  call_charge_ = 0;
  release_body();
  Outgoing out = std::move(ended_);
  // Read before the reply goes: a reply sent at once may start a pipelined request's call,
  // whose worker sets this anew.
  const bool large = ended_large_;
  const bool failed = answer_failed_;
  answer_failed_ = false;
  front_.start_waiting_calls();
  if (left_) return let_go(out.body);
  if (failed) return fail();
  send(std::move(out));
  if (large) front_.give_back_when_quiet();
}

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
    asio::post(io, [s = std::move(session)] { s->guarded([&] { s->call_ended(); }); });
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
  if (handed_back.fd < 0 || handed_back.armed) return;
  handed_back.wake.async_wait(asio::posix::stream_descriptor::wait_read, [this](error_code ec) {
    handed_back.armed = false;
    if (ec) return;
    // Armed again first: should that fail, the list waits (the eventfd stays readable) for
    // the loop to arm it once more.
    await_handed_back();
    take_handed_back();
  });
  handed_back.armed = true;
}

void Front::State::take_handed_back() {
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
    // This connection's reply may be lost with it; the others' go on.
    session->guarded([&] { session->call_ended(); });
    oldest = next;
  }
}

void Front::State::keep_serving() {
  if (!acceptor.is_open() || stopped) return;
  if (!accepting) accept();
  await_handed_back();
}

void Front::State::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    accepting = false;
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, say: try again in a moment rather than spin.
      accept_pause.expires_after(std::chrono::milliseconds(50));
      accept_pause.async_wait([this](error_code) { keep_serving(); });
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
  accepting = true;
}

bool Front::State::admit(tcp::socket& socket) {
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  if (connections >= max_connections) make_room();
  if (connections >= max_connections) return false;
  try {
    fault_point(FaultStage::kAccept);
    auto session = std::make_shared<Session>(*this, std::move(socket));
    session->guarded([&] { session->start(); });
  } catch (...) {
    // No memory for this connection: it is closed unanswered, and the next one tried.
    socket.close(ignored);
  }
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
  // A connection idle after its reply first, then one whose client has taken nothing of its
  // reply for a while, then a request that has been arriving longest (a client sending a byte
  // now and then), then a connection that has sent nothing yet. One whose client has sent what
  // is not read yet may hold a whole request: it is passed over, unless its client takes
  // nothing of the replies it asked for.
  const auto now = Clock::now();
  for (Session* s : kept) {
    if (!s->has_unread_bytes() && !s->still_taking()) return s->close();
  }
  for (Session* s : sending_front()) {
    if (!s) break;
    if (s->sending_unread() && now - s->progress() >= after(kCapStalledSeconds)) return s->close();
  }
  for (std::list<Session*>* list : {&reading, &fresh}) {
    int looked = 0;
    for (Session* s : *list) {
      if (++looked > kLookAtMost) break;
      // A new client's request may be on its way still (a client that sends its body apart
      // from its head may wait for the host's acknowledgement before it does).
      if (now - s->placed_at() < after(kSendsWithinSeconds)) break;
      if (!s->has_unread_bytes()) return s->close();
    }
  }
}

std::array<Session*, kLookAtMost> Front::State::sending_front() const {
  std::array<Session*, kLookAtMost> front{};
  std::size_t n = 0;
  for (auto it = sending.begin(); it != sending.end() && n < front.size(); ++it) front[n++] = *it;
  return front;
}

void Front::State::bound_replies() {
  const auto now = Clock::now();
  std::optional<Clock::time_point> next_look;
  // The list runs from the longest without progress (a look that finds progress moves a
  // connection to the end, or on to the readers). Of those at its front that have taken nothing
  // for kStalledSeconds, the one whose client has taken least of its reply goes first: a client
  // that took more than another's system takes unread is the likelier to be reading, its
  // system opening its window only now and then.
  const auto stalled = after(kStalledSeconds);
  while (unread_reply_bytes > limits.replies_bytes && !sending.empty()) {
    Session* least = nullptr;
    for (Session* s : sending_front()) {
      if (!s) break;
      const auto at = s->progress();
      if (!s->sending_unread()) continue;
      if (now - at < stalled) {
        next_look = std::min(next_look.value_or(at + stalled), at + stalled);
        continue;
      }
      if (!least || s->of_reply() < least->of_reply()) least = s;
    }
    if (!least) break;
    least->close();
  }
  if (unread_reply_bytes <= limits.replies_bytes || !next_look || reply_check_armed) return;
  try {
    reply_check.expires_at(std::min(*next_look, now + after(kLookEverySeconds)));
    reply_check.async_wait([this](error_code ec) {
      reply_check_armed = false;
      if (!ec) bound_replies();
    });
    reply_check_armed = true;
  } catch (...) {
    // Looked at again with the next reply.
  }
}

void Front::State::wake_body_waiters() {
  while (!body_waiters.empty()) {
    const std::shared_ptr<Session> s = body_waiters.front();
    if (!s->waits_for_body_room()) {
      body_waiters.pop_front();
      continue;
    }
    if (!body_fits(s->body_room_wanted(), s->body_is_small())) break;
    body_waiters.pop_front();
    s->guarded([&] { s->grant_body_room(Session::Turn::kInTurn); });
  }
  unstick_bodies();
}

bool Front::State::bodies_waiting() {
  while (!body_waiters.empty() && !body_waiters.front()->waits_for_body_room()) body_waiters.pop_front();
  return !body_waiters.empty();
}

bool Front::State::calls_waiting() {
  while (!call_waiters.empty() && !call_waiters.front()->waits_for_budget()) call_waiters.pop_front();
  return !call_waiters.empty();
}

void Front::State::unstick_bodies() {
  if (body_holders == 0 || stuck_holders < body_holders) return;
  for (auto it = body_waiters.begin(); it != body_waiters.end(); ++it) {
    const std::shared_ptr<Session> s = *it;
    if (!s->waits_for_body_room() || !s->holds_body_room()) continue;
    body_waiters.erase(it);
    s->guarded([&] { s->grant_body_room(Session::Turn::kPastRoom); });
    return;
  }
}

void Front::State::wake_head_waiters() {
  // As many go on, in the order they came, as the room has reads for; one that finds the room
  // full again waits at the end.
  std::size_t room = limits.heads_bytes > head_bytes ? limits.heads_bytes - head_bytes : 0;
  while (!head_waiters.empty() && room >= kReadAhead) {
    const std::shared_ptr<Session> s = head_waiters.front().lock();
    head_waiters.pop_front();
    if (!s) continue;
    room -= kReadAhead;
    try {
      asio::post(io, [s] { s->guarded([&] { s->resume_head(); }); });
    } catch (...) {
      s->guarded([&] { s->resume_head(); });
    }
  }
}

void Front::State::start_waiting_calls() {
  if (starting_calls) return;
  starting_calls = true;
  while (!call_waiters.empty()) {
    const std::shared_ptr<Session> s = call_waiters.front();
    if (!s->waits_for_budget()) {
      call_waiters.pop_front();
      continue;
    }
    if (!budget_fits(s->call_charge())) break;
    call_waiters.pop_front();
    s->guarded([&] { s->start_call(); });
  }
  starting_calls = false;
}

void Front::State::give_back_when_quiet() {
  try {
    const std::uint64_t seen = ++large_requests;
    quiet.expires_after(std::chrono::milliseconds(kQuietMs));
    quiet.async_wait([this, seen](error_code ec) {
      if (!ec && seen == large_requests) {
        given_back_at = Clock::now();
        releaser.give_back(common::GiveBack::kAtQuiet);
      }
    });
  } catch (...) {
    // The next large request or free arms it again.
  }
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
  while (!state_->stopped && state_->acceptor.is_open()) {
    try {
      // Accepting and taking ended calls back are armed again wherever a fault left them.
      state_->keep_serving();
      state_->io.run();
      if (state_->stopped) return;
      state_->io.restart();
    } catch (...) {
      // A fault outside any one connection's steps: the loop goes on, after a moment in which
      // memory may come free.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void Front::stop() {
  state_->stopped = true;
  state_->io.stop();
}

}  // namespace host
