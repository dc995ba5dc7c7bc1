// Soak: the host's front end, between reading requests and sending replies, each scenario on
// a host process of its own for a bounded time. (a) 6 clients at once ask for a 73 MB list of
// averages and read it at full speed, twice: no reply is cut off; (b) for 30 s, 200 new
// connections a second ask for a 1.9 MB price grid and never read it, while one client asks
// for a 27 MB list again and again and reads it at full speed: that client is never cut off
// and the host stays under 1.5 GB; (c) a host held to 256 descriptors meets 300 heads sent a
// byte a second that connect again as soon as they are closed: 99% of a probe's calls on
// fresh connections are answered; (d) 12,000 connections announce a 64 MiB body, send its
// first 64 KiB and hold past the request time: the host stays under 700 MB. Exits 1 when a
// bound is broken.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/descriptors.hpp"
#include "host_soak_fixture.hpp"
#include "soak_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kLargeNumbers = 5'400'000;
constexpr std::size_t kHonestNumbers = 2'000'000;
constexpr const char* kPriceGrid = "[100, [90, 110], 100000]";
constexpr int kRounds = 2;
constexpr seconds kReplyWithin{60};  // a reply not whole by then is late
constexpr double kStreamRssBoundMb = 1500.0;
constexpr double kAnnouncedRssBoundMb = 700.0;
constexpr double kAnsweredShareBound = 0.99;
constexpr std::size_t kAnnouncedBytes = 64u << 20;
constexpr std::size_t kBodyPartBytes = 64u << 10;
constexpr int kStreamReceiveBuffer = 4096;
constexpr int kSlowHeadsDescriptorLimit = 256;
// Handshakes under way at once: a crowd's SYNs all at once would overflow the host's backlog,
// and a dropped SYN waits a second for its retry.
constexpr int kConnectingAtOnce = 256;
constexpr milliseconds kConnectWithin{2000};
constexpr seconds kSettleWithin{20};  // for a crowd's first connections
constexpr std::size_t kReadStep = 1u << 20;

// [[x, ...], 5]: `n` prices for screener.sma. Quarters plus i % 10 hundredths, so about half
// the five-point averages print long: the reply is about 13.5 bytes a number.
std::string averages_body(std::size_t n) {
  std::string body = "[[";
  body.reserve(n * 8 + 8);
  char text[32];
  for (std::size_t i = 0; i < n; ++i) {
    if (i) body += ',';
    const double x = 100.0 + static_cast<double>(i % 1000) * 0.25 + static_cast<double>(i % 10) * 0.01;
    body.append(text, std::to_chars(text, text + sizeof text, x).ptr);
  }
  return body + "], 5]";
}

// A POST of averages_body(n) to screener.sma.
std::string averages_request(int port, std::size_t n) {
  const std::string body = averages_body(n);
  return soak::post_text(port, "/api/screener/sma", body, body.size());
}

// The start of a long list of lines, cut off at `bytes`: it never parses, as it never ends.
std::string body_start(std::size_t bytes) {
  std::string body = "[[[";
  while (body.size() < bytes) body += "101.25,";
  body.resize(bytes);
  return body;
}

// A non-blocking socket whose handshake with 127.0.0.1:port is under way; -1 when none could
// be made. SO_RCVBUF goes before connecting, so the window stays that small.
int start_connect(int port, int receive_buffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS) return fd;
  ::close(fd);
  return -1;
}

// Whether the handshake of a socket that polled writable (or failed) went through.
bool handshake_done(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

int ms_until(Clock::time_point t) {
  return static_cast<int>(std::max<long long>(0, std::chrono::duration_cast<milliseconds>(t - Clock::now()).count()));
}

// How one request read at full speed ended. A reply is whole when its head and the bytes its
// Content-Length gives have come; cut when the connection closed or was reset before that.
enum class Outcome { kWhole, kCut, kLate, kUnconnected };

struct Fetched {
  Outcome outcome = Outcome::kUnconnected;
  int status = 0;
  std::size_t announced = 0;  // head and Content-Length bytes, once the head has come
  std::size_t received = 0;
  double seconds = 0;
};

// The start of a reply: its head once whole, and what came of the body.
struct ReplyHead {
  std::string head;
  std::optional<std::size_t> length;  // of the body, once the head is in
  std::size_t body = 0;
  int status = 0;
  bool closes = false;

  void take(const char* data, std::size_t n) {
    if (length) {
      body += n;
      return;
    }
    head.append(data, n);
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) return;
    body = head.size() - (end + 4);
    head.resize(end + 4);
    if (head.rfind("HTTP/1.", 0) == 0 && head.size() >= 12) status = std::atoi(head.c_str() + 9);
    const std::size_t field = head.find("Content-Length: ");
    length = field == std::string::npos ? 0 : std::strtoull(head.c_str() + field + 16, nullptr, 10);
    closes = head.find("Connection: close") != std::string::npos;
  }
  bool whole() const { return length && body >= *length; }
};

// A client that sends its request and takes the reply as fast as it comes, on a connection it
// keeps for the next request while the host keeps it open.
class Eager {
 public:
  explicit Eager(int port) : port_(port), buffer_(kReadStep) {}
  ~Eager() { drop(); }
  Eager(const Eager&) = delete;
  Eager& operator=(const Eager&) = delete;

  int connections() const { return connections_; }

  Fetched fetch(const std::string& request, Clock::time_point until) {
    const auto t0 = Clock::now();
    Fetched f = exchange(request, until);
    f.seconds = soak::ms_since(t0) / 1000.0;
    return f;
  }

 private:
  Fetched exchange(const std::string& request, Clock::time_point until) {
    Fetched f;
    if (fd_ < 0 && !connect(until)) return f;
    ReplyHead reply;
    std::size_t sent = 0;
    bool sending = true;
    const auto done = [&](Outcome outcome) {
      f.outcome = outcome;
      f.status = reply.status;
      f.announced = reply.length ? reply.head.size() + *reply.length : 0;
      f.received = reply.head.size() + reply.body;
      if (outcome != Outcome::kWhole || reply.closes || sending) drop();
      return f;
    };
    while (Clock::now() < until) {
      pollfd p{fd_, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      if (::poll(&p, 1, std::min(100, ms_until(until))) <= 0) continue;
      if (sending && (p.revents & POLLOUT)) {
        const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += static_cast<std::size_t>(n);
        // A host that stopped taking the request may still have answered it.
        if ((n < 0 && !would_block()) || sent == request.size()) sending = false;
      }
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      for (;;) {
        const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (n > 0) {
          reply.take(buffer_.data(), static_cast<std::size_t>(n));
          if (reply.whole()) return done(Outcome::kWhole);
          continue;
        }
        if (n < 0 && would_block()) break;
        return done(Outcome::kCut);
      }
    }
    return done(Outcome::kLate);
  }

  bool connect(Clock::time_point until) {
    fd_ = start_connect(port_, 0);
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, ms_until(until)) != 1 || !handshake_done(fd_)) {
      drop();
      return false;
    }
    ++connections_;
    return true;
  }

  void drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int port_;
  int fd_ = -1;
  int connections_ = 0;
  std::vector<char> buffer_;
};

// What became of a kind of request read at full speed.
struct Tally {
  int whole = 0, cut = 0, late = 0, unconnected = 0;
  std::size_t announced = 0;  // the largest reply's bytes
  std::vector<double> seconds;
  std::map<int, int> cut_after;  // the status of replies cut off, 0 when no head came

  void count(const Fetched& f) {
    announced = std::max(announced, f.announced);
    switch (f.outcome) {
      case Outcome::kWhole:
        ++whole;
        seconds.push_back(f.seconds);
        break;
      case Outcome::kCut:
        ++cut;
        ++cut_after[f.status];
        std::fprintf(stderr, "cut off after %.1f of %.1f MB (status %d, %.1f s)\n", static_cast<double>(f.received) / 1e6,
                     static_cast<double>(f.announced) / 1e6, f.status, f.seconds);
        break;
      case Outcome::kLate:
        ++late;
        break;
      case Outcome::kUnconnected:
        ++unconnected;
        break;
    }
  }

  void report(benchmark::State& state, const std::string& name) const {
    state.counters[name + "_whole"] = whole;
    soak::check_at_most(state, (name + "_cut").c_str(), cut, 0);
    soak::check_at_most(state, (name + "_late").c_str(), late, 0);
    soak::check_at_most(state, (name + "_unconnected").c_str(), unconnected, 0);
    state.counters[name + "_reply_MB"] = static_cast<double>(announced) / 1e6;
    state.counters[name + "_median_s"] = soak::median(seconds);
    state.counters[name + "_worst_s"] = seconds.empty() ? 0.0 : *std::max_element(seconds.begin(), seconds.end());
  }
};

// How a crowd of raw connections behaves.
struct CrowdPlan {
  int lines = 0;          // connections held at once; for a stream, opened in all
  double per_second = 0;  // new connections a second; 0 opens them all at once
  std::string opening;    // sent on each connection
  milliseconds drip{0};   // one byte of the opening each `drip`; 0 sends it as fast as it goes
  bool reads = true;      // takes what the host sends, keeping its answers' statuses
  bool returns = false;   // connects again as soon as the host has closed it
  int receive_buffer = 0;
};

// What a crowd saw.
struct CrowdFigures {
  bool read = false;  // whether the answers below were looked for
  int connections = 0;
  int connect_failures = 0;
  int closed_by_host = 0;     // closed or reset by the host, as far as the client can tell
  std::map<int, int> answers;  // by status
  int closed_unanswered = 0;
};

// Raw non-blocking connections, all tended by one thread over poll, so a crowd of thousands
// takes one core at most from the host.
class Crowd {
 public:
  Crowd(int port, CrowdPlan plan) : port_(port), plan_(std::move(plan)) {
    lines_.resize(static_cast<std::size_t>(plan_.lines));
    figures_.read = plan_.reads;
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  ~Crowd() { stop(); }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  // Connections made or given up on, of the first ones.
  int settled() const { return settled_; }

  // Every connection closed; what the crowd saw.
  CrowdFigures stop() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    return figures_;
  }

 private:
  enum class Step { kUnopened, kConnecting, kSending, kHolding, kDone };
  struct Line {
    int fd = -1;
    Step step = Step::kUnopened;
    Clock::time_point at;  // the handshake's start, or when the next drip is due
    std::size_t sent = 0;
    char status_line[12];
    std::size_t status_bytes = 0;
    bool settled = false;  // its first handshake went through or failed
  };

  void run(const std::stop_token& stop) {
    const auto start = Clock::now();
    std::vector<pollfd> polled;
    std::vector<Line*> polled_lines;
    std::size_t opened = 0;
    int connecting = 0;
    std::vector<char> scratch(64 * 1024);
    while (!stop.stop_requested()) {
      const auto now = Clock::now();
      // A stream opens its next connections as they fall due; a burst as fast as handshakes go.
      const std::size_t due = plan_.per_second > 0
                                  ? static_cast<std::size_t>(std::chrono::duration<double>(now - start).count() * plan_.per_second)
                                  : lines_.size();
      for (Line& l : lines_) {
        if (connecting >= kConnectingAtOnce) break;
        const bool opens = (l.step == Step::kUnopened && opened < due) || (l.step == Step::kDone && plan_.returns);
        if (!opens) continue;
        if (l.step == Step::kUnopened) ++opened;
        if (open(l, now)) ++connecting;
      }
      polled.clear();
      polled_lines.clear();
      for (Line& l : lines_) {
        if (l.fd < 0) continue;
        short events = plan_.reads ? POLLIN : POLLRDHUP;
        if (l.step == Step::kConnecting || (l.step == Step::kSending && plan_.drip.count() == 0)) events |= POLLOUT;
        polled.push_back({l.fd, events, 0});
        polled_lines.push_back(&l);
      }
      ::poll(polled.data(), polled.size(), 10);
      const auto after = Clock::now();
      for (std::size_t i = 0; i < polled.size(); ++i) {
        Line& l = *polled_lines[i];
        const short got = polled[i].revents;
        if (l.step == Step::kConnecting) {
          const bool answered = got != 0;
          if (!answered && after - l.at < kConnectWithin) continue;
          --connecting;
          settle(l);
          if (!answered || !handshake_done(l.fd)) {
            ++figures_.connect_failures;
            end(l);
            continue;
          }
          ++figures_.connections;
          l.step = Step::kSending;
          l.at = after;
        }
        if (l.step == Step::kSending) send_some(l, after);
        if (l.fd >= 0 && (got & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) && closed(l, scratch)) {
          ++figures_.closed_by_host;
          if (l.status_bytes == 0) ++figures_.closed_unanswered;
          end(l);
        }
      }
    }
    for (Line& l : lines_) {
      if (l.fd >= 0) ::close(l.fd);
      l.fd = -1;
    }
  }

  bool open(Line& l, Clock::time_point now) {
    l.fd = start_connect(port_, plan_.receive_buffer);
    l.sent = 0;
    l.status_bytes = 0;
    if (l.fd < 0) {
      ++figures_.connect_failures;
      settle(l);
      l.step = Step::kDone;
      return false;
    }
    l.step = Step::kConnecting;
    l.at = now;
    return true;
  }

  void settle(Line& l) {
    if (l.settled) return;
    l.settled = true;
    ++settled_;
  }

  void end(Line& l) {
    ::close(l.fd);
    l.fd = -1;
    l.step = Step::kDone;
  }

  void send_some(Line& l, Clock::time_point now) {
    std::size_t want = plan_.opening.size() - l.sent;
    if (plan_.drip.count() > 0) {
      if (now < l.at) return;
      want = std::min<std::size_t>(want, 1);
      l.at += plan_.drip;
    }
    const ssize_t n = ::send(l.fd, plan_.opening.data() + l.sent, want, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) l.sent += static_cast<std::size_t>(n);
    if (l.sent == plan_.opening.size()) l.step = Step::kHolding;
  }

  // Takes what came (a reader); true once the host has closed or reset the connection.
  bool closed(Line& l, std::vector<char>& scratch) {
    if (!plan_.reads) return true;  // only a hang-up wakes one that never reads
    for (;;) {
      const ssize_t n = ::recv(l.fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
      if (n <= 0) return n == 0 || !would_block();
      const std::size_t keep = std::min(sizeof l.status_line - l.status_bytes, static_cast<std::size_t>(n));
      std::copy_n(scratch.data(), keep, l.status_line + l.status_bytes);
      if (l.status_bytes < sizeof l.status_line && l.status_bytes + keep == sizeof l.status_line) {
        // "HTTP/1.1 408"
        ++figures_.answers[std::atoi(std::string(l.status_line + 9, 3).c_str())];
      }
      l.status_bytes += keep;
    }
  }

  int port_;
  CrowdPlan plan_;
  std::vector<Line> lines_;
  CrowdFigures figures_;  // the crowd's thread's until it is joined
  std::atomic<int> settled_{0};
  std::jthread thread_;  // last: started once the rest is in place
};

void report_crowd(benchmark::State& state, const std::string& name, const CrowdFigures& c) {
  state.counters[name + "_connections"] = c.connections;
  state.counters[name + "_connect_failures"] = c.connect_failures;
  state.counters[name + "_closed_by_host"] = c.closed_by_host;
  if (!c.read) return;
  int answered = 0;
  for (const auto& [status, n] : c.answers) {
    state.counters[name + "_answered_" + std::to_string(status)] = n;
    answered += n;
  }
  state.counters[name + "_answered"] = answered;
  state.counters[name + "_closed_unanswered"] = c.closed_unanswered;
}

// Until every first connection of the crowd is made or given up on, within kSettleWithin.
void await_settled(const Crowd& crowd, int lines, soak::ChildHost& host, const soak::HostWatch& watch) {
  const auto start = Clock::now();
  while (crowd.settled() < lines && Clock::now() - start < kSettleWithin && !soak::must_stop(host, watch)) {
    std::this_thread::sleep_for(milliseconds(20));
  }
}

void report_descriptors(benchmark::State& state, soak::ChildHost& host, const soak::HostWatch& watch) {
  state.counters["host_descriptor_limit"] = static_cast<double>(host.descriptor_limit());
  state.counters["peak_descriptors"] = watch.peak_descriptors();
}

// (a) Large replies that every client reads as fast as they come.
void large_replies_read_at_once(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    const std::string request = averages_request(host.port, kLargeNumbers);
    soak::HostWatch watch(host);
    std::vector<std::unique_ptr<Eager>> readers;
    for (int i = 0; i < clients; ++i) readers.push_back(std::make_unique<Eager>(host.port));
    Tally tally;
    std::mutex mutex;
    const auto start = Clock::now();
    for (int round = 1; round <= kRounds && !soak::must_stop(host, watch); ++round) {
      const auto round_start = Clock::now();
      {
        std::vector<std::jthread> threads;
        for (auto& reader : readers) {
          threads.emplace_back([&, r = reader.get()] {
            const Fetched f = r->fetch(request, round_start + kReplyWithin);
            std::lock_guard lock(mutex);
            tally.count(f);
          });
        }
      }
      state.counters["round" + std::to_string(round) + "_s"] = soak::ms_since(round_start) / 1000.0;
    }
    soak::say_if_safety_stopped(watch);
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    tally.report(state, "replies");
    state.counters["request_MB"] = static_cast<double>(request.size()) / 1e6;
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak::report_host(state, host);
  }
}

// (b) A stream of connections that never read a reply, and one client beside them that
// reads its large replies at full speed.
void honest_reader_beside_unread_stream(benchmark::State& state) {
  common::raise_descriptor_limit();
  const int per_second = static_cast<int>(state.range(0));
  constexpr seconds kStreamFor{30};
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    const std::string request = averages_request(host.port, kHonestNumbers);
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    CrowdPlan plan;
    plan.lines = per_second * static_cast<int>(kStreamFor.count());
    plan.per_second = per_second;
    plan.opening = soak::post_text(host.port, "/api/dunmere/price_grid", kPriceGrid, std::string_view(kPriceGrid).size());
    plan.reads = false;
    plan.receive_buffer = kStreamReceiveBuffer;
    Crowd stream(host.port, plan);
    Tally honest;
    int honest_connections = 0;
    std::mutex mutex;
    std::jthread reader([&](std::stop_token stop) {
      Eager client(host.port);
      while (!stop.stop_requested()) {
        const Fetched f = client.fetch(request, Clock::now() + kReplyWithin);
        {
          std::lock_guard lock(mutex);
          honest.count(f);
          honest_connections = client.connections();
        }
        // A host that died or will not connect is not called in a tight loop.
        if (f.outcome != Outcome::kWhole) soak::sleep_unless_stopped(stop, milliseconds(100));
      }
    });
    while (Clock::now() - start < kStreamFor && !soak::must_stop(host, watch)) std::this_thread::sleep_for(milliseconds(20));
    soak::say_if_safety_stopped(watch);
    state.counters["held_s"] = soak::ms_since(start) / 1000.0;
    // Past the safety stop the stream goes first, so the last honest call ends soon.
    std::optional<CrowdFigures> seen;
    if (soak::must_stop(host, watch)) seen = stream.stop();
    reader.request_stop();
    reader.join();
    if (!seen) seen = stream.stop();
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    honest.report(state, "honest");
    state.counters["honest_connections"] = honest_connections;
    report_crowd(state, "stream", *seen);
    report_descriptors(state, host, watch);
    soak::check_at_most(state, "peak_rss_MB", watch.peak_mb(), kStreamRssBoundMb);
    soak::report_host(state, host);
  }
}

// (c) Heads sent a byte a second that fill a host's connections and come back once closed,
// while a probe calls host.version on fresh connections.
void slow_heads_at_the_connection_cap(benchmark::State& state) {
  common::raise_descriptor_limit();
  constexpr seconds kProbeFor{15};
  for (auto _ : state) {
    soak::ChildOptions options;
    options.descriptor_limit = kSlowHeadsDescriptorLimit;
    soak::ChildHost host(OSTREVANE_BINARY, options);
    if (!soak::started(state, host)) continue;
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    CrowdPlan plan;
    plan.lines = static_cast<int>(state.range(0));
    // About 100 bytes at a byte a second: it is never whole within the request time.
    plan.opening = soak::post_text(host.port, "/api/host/version", "[]", 2);
    plan.drip = seconds(1);
    plan.returns = true;
    Crowd slow(host.port, plan);
    await_settled(slow, plan.lines, host, watch);
    std::this_thread::sleep_for(milliseconds(500));  // the host's connections are full
    soak::Probe probe(host.port, "/api/host/version", "[]", soak::kProbeEvery);
    state.counters["held_s"] = soak::hold(host, watch, kProbeFor);
    const soak::Calls calls = probe.stop();
    report_crowd(state, "slow", slow.stop());
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    soak::report_times(state, "probe", calls, std::nullopt);
    const double total = static_cast<double>(calls.ms.size());
    state.counters["probe_answered"] = total - calls.failed;
    state.counters["probe_failed"] = calls.failed;
    const double unanswered = total > 0 ? calls.failed / total : 1.0;
    soak::check_at_most(state, "probe_unanswered_pct", 100.0 * unanswered, 100.0 * (1.0 - kAnsweredShareBound));
    soak::say_failures("probe", calls);
    report_descriptors(state, host, watch);
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak::report_host(state, host);
  }
}

// (d) Heads that announce the largest body the host takes, then its first 64 KiB, and hold.
void part_bodies_of_large_announcements(benchmark::State& state) {
  common::raise_descriptor_limit();
  constexpr seconds kHoldFor{12};  // past the host's 10 s for a whole request
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    CrowdPlan plan;
    plan.lines = static_cast<int>(state.range(0));
    plan.opening = soak::post_text(host.port, "/api/dunmere/sum_lines", body_start(kBodyPartBytes), kAnnouncedBytes);
    Crowd crowd(host.port, plan);
    await_settled(crowd, plan.lines, host, watch);
    state.counters["connect_s"] = soak::ms_since(start) / 1000.0;
    state.counters["held_s"] = soak::hold(host, watch, kHoldFor);
    report_crowd(state, "announced", crowd.stop());
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    report_descriptors(state, host, watch);
    soak::check_at_most(state, "peak_rss_MB", watch.peak_mb(), kAnnouncedRssBoundMb);
    soak::report_host(state, host);
  }
}

BENCHMARK(large_replies_read_at_once)->Name("BM_LargeRepliesReadAtOnce")->ArgName("clients")->Arg(6)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(honest_reader_beside_unread_stream)->Name("BM_HonestReaderBesideUnreadStream")->ArgName("per_second")->Arg(200)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(slow_heads_at_the_connection_cap)->Name("BM_SlowHeadsAtTheConnectionCap")->ArgName("slow_heads")->Arg(300)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(part_bodies_of_large_announcements)->Name("BM_PartBodiesOfLargeAnnouncements")->ArgName("connections")->Arg(12000)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
