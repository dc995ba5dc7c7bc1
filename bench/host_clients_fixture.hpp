// Raw-socket clients for the soaks that drive a host process from outside: one that reads its
// replies as fast as they come (Eager), one that sends its whole request before it reads
// (send_whole_then_read), a crowd of thousands on one thread that may send in paced pieces
// and take its replies a byte at a time (Crowd), what they saw, and the scenario of a crowd
// at the host's connection cap. All work on non-blocking sockets over poll, so none holds the
// host back by how it is written.
#pragma once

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
#include <cstring>
#include <functional>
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

namespace soak_clients {

using Clock = std::chrono::steady_clock;

// screener.sma on this many numbers replies about 73 MB.
constexpr std::size_t kLargeNumbers = 5'400'000;
// dunmere.price_grid's arguments for a reply of about 1.9 MB.
constexpr const char* kPriceGrid = "[100, [90, 110], 100000]";
// SO_RCVBUF of a client that never reads: the system takes in little of its reply.
constexpr int kStreamReceiveBuffer = 4096;
// Handshakes under way at once: a crowd's SYNs all at once would overflow the host's backlog,
// and a dropped SYN waits a second for its retry.
constexpr int kConnectingAtOnce = 256;
constexpr std::chrono::milliseconds kConnectWithin{2000};
constexpr std::chrono::seconds kSettleWithin{20};  // for a crowd's first connections
constexpr std::size_t kReadStep = 1u << 20;

// [[x, ...], 5]: `n` prices for screener.sma. Quarters plus i % 10 hundredths, so about half
// the five-point averages print long: the reply is about 13.5 bytes a number.
inline std::string averages_body(std::size_t n) {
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

// [1.25,1.25,...] of about `bytes`: host.version takes any arguments, so the reply is small
// and a soak of it is about the body.
inline std::string number_list_body(std::size_t bytes) {
  const std::size_t numbers = std::max<std::size_t>(1, (bytes - 1) / 5);
  std::string body;
  body.reserve(numbers * 5 + 1);
  body += '[';
  for (std::size_t i = 0; i < numbers; ++i) body += i ? ",1.25" : "1.25";
  return body + ']';
}

// A POST of averages_body(n) to screener.sma.
inline std::string averages_request(int port, std::size_t n) {
  const std::string body = averages_body(n);
  return soak::post_text(port, "/api/screener/sma", body, body.size());
}

// A POST of kPriceGrid to dunmere.price_grid.
inline std::string price_grid_request(int port) {
  return soak::post_text(port, "/api/dunmere/price_grid", kPriceGrid, std::string_view(kPriceGrid).size());
}

// A non-blocking socket whose handshake with 127.0.0.1:port is under way; -1 when none could
// be made. SO_RCVBUF goes before connecting, so the window stays that small.
inline int start_connect(int port, int receive_buffer) {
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
inline bool handshake_done(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

inline bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

inline int ms_until(Clock::time_point t) {
  return static_cast<int>(
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count()));
}

// A socket (non-blocking) whose handshake with 127.0.0.1:port went through by `until`; -1
// when it did not.
inline int connect_by(int port, int receive_buffer, Clock::time_point until) {
  const int fd = start_connect(port, receive_buffer);
  if (fd < 0) return -1;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, ms_until(until)) != 1 || !handshake_done(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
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

  // A kept connection the host closed while it was idle is opened again once, as ordinary
  // clients do, when nothing of the reply came on it.
  Fetched fetch(const std::string& request, Clock::time_point until) {
    const auto t0 = Clock::now();
    const bool reused = fd_ >= 0;
    Fetched f = exchange(request, until);
    if (reused && f.outcome == Outcome::kCut && f.received == 0) f = exchange(request, until);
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
    fd_ = connect_by(port_, 0, until);
    if (fd_ < 0) return false;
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

// Each of `clients` fetches `request` `times` over on its kept connection, one after another,
// all the clients at once; what every fetch saw, once the last has ended.
inline std::vector<Fetched> fetch_at_once(const std::vector<std::unique_ptr<Eager>>& clients,
                                          const std::string& request, int times, Clock::time_point until) {
  std::vector<Fetched> fetched;
  std::mutex mutex;
  std::vector<std::jthread> threads;
  for (const auto& c : clients) {
    threads.emplace_back([&, client = c.get()] {
      for (int k = 0; k < times; ++k) {
        const Fetched f = client->fetch(request, until);
        std::lock_guard lock(mutex);
        fetched.push_back(f);
      }
    });
  }
  threads.clear();
  return fetched;
}

// Clients that ask for `request` again and again and take each reply as fast as it comes,
// each allowed `reply_within` a reply, until stopped.
class EagerLoop {
 public:
  EagerLoop(int port, const std::string& request, int clients, Clock::duration reply_within) {
    for (int i = 0; i < clients; ++i) {
      threads_.emplace_back([this, port, &request, reply_within](std::stop_token stop) {
        Eager client(port);
        int counted = 0;  // of the client's connections
        while (!stop.stop_requested()) {
          const Fetched f = client.fetch(request, Clock::now() + reply_within);
          {
            std::lock_guard lock(mutex_);
            tally_.count(f);
            connections_ += client.connections() - counted;
          }
          counted = client.connections();
          // A host that died or will not connect is not called in a tight loop.
          if (f.outcome != Outcome::kWhole) soak::sleep_unless_stopped(stop, std::chrono::milliseconds(100));
        }
      });
    }
  }

  // Waits for the calls under way to end; what became of them all.
  Tally stop() {
    for (auto& t : threads_) t.request_stop();
    threads_.clear();
    return tally_;
  }
  // The connections the clients made; once stopped.
  int connections() const { return connections_; }

 private:
  std::mutex mutex_;
  Tally tally_;
  int connections_ = 0;
  std::vector<std::jthread> threads_;
};

// What errno means to a client: "broken pipe", "reset", or the system's words.
inline std::string socket_error_text(int error) {
  if (error == EPIPE) return "broken pipe";
  if (error == ECONNRESET) return "reset";
  return std::strerror(error);
}

// Hands all of `text` to the system on a non-blocking socket, reading nothing meanwhile; empty
// once it has all gone, else how it failed. `sent` counts the bytes that went.
inline std::string send_without_reading(int fd, std::string_view text, std::size_t& sent, Clock::time_point until,
                                        const std::stop_token& stop) {
  std::size_t done = 0;
  while (done < text.size()) {
    if (stop.stop_requested()) return "stopped while sending";
    if (Clock::now() >= until) return "send timed out";
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, std::min(100, ms_until(until))) <= 0) continue;
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && !would_block()) {
      return socket_error_text(errno) + " while sending";
    }
  }
  return {};
}

// Takes one reply whole into `reply`; empty once it is, else how it failed.
inline std::string read_reply(int fd, ReplyHead& reply, Clock::time_point until, const std::stop_token& stop) {
  std::vector<char> buffer(kReadStep);
  while (!reply.whole()) {
    if (stop.stop_requested()) return "stopped while reading";
    if (Clock::now() >= until) return "no whole reply in time";
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, std::min(100, ms_until(until))) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      reply.take(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0) {
      return reply.status ? "closed within a reply of " + std::to_string(reply.status) : "closed before a reply";
    } else if (!would_block()) {
      return socket_error_text(errno) + " while reading";
    }
  }
  return {};
}

// How a client that sends its whole request before it reads a byte of the reply fared, as
// Python's http.client does: to it a host that answers early and closes before the body is in
// is a broken pipe, never an answer.
struct SentWhole {
  int status = 0;        // of a whole reply; 0 when none came
  std::string failure;   // empty when a whole reply came: "broken pipe while sending", ...
  std::size_t sent = 0;  // bytes of the request handed to the system
  double seconds = 0;
};

// One such request on a fresh connection: `head`, then `body`, then its reply.
inline SentWhole send_whole_then_read(int port, std::string_view head, std::string_view body, Clock::time_point until,
                                      const std::stop_token& stop = {}) {
  const auto t0 = Clock::now();
  SentWhole r;
  const int fd = connect_by(port, 0, until);
  if (fd < 0) {
    r.failure = "unconnected";
  } else {
    ReplyHead reply;
    r.failure = send_without_reading(fd, head, r.sent, until, stop);
    if (r.failure.empty()) r.failure = send_without_reading(fd, body, r.sent, until, stop);
    if (r.failure.empty()) r.failure = read_reply(fd, reply, until, stop);
    ::close(fd);
    if (reply.whole()) r.status = reply.status;
  }
  r.seconds = soak::ms_since(t0) / 1000.0;
  return r;
}

// Counts `r` into `calls`: failed unless its whole reply came with status `want`.
inline void count_into(soak::Calls& calls, const SentWhole& r, int want) {
  calls.ms.push_back(r.seconds * 1000.0);
  std::string how = r.failure;
  if (how.empty() && r.status != want) how = "answered " + std::to_string(r.status);
  if (how.empty()) return;
  ++calls.failed;
  ++calls.failures[how];
}

// How a crowd takes what the host sends.
enum class Taking {
  kAll,           // as it comes, keeping its answers' statuses
  kNothing,       // never: only the host's close wakes it
  kAByteAtATime,  // once it has sent all, a byte each while, so its reply stays with the host
};

// How a crowd of raw connections behaves.
struct CrowdPlan {
  int lines = 0;          // connections held at once; for a stream, opened in all
  double per_second = 0;  // new connections a second; 0 opens them all at once
  std::string opening;    // sent first on each connection
  std::chrono::milliseconds drip{0};  // one byte of what is sent each `drip`; 0 sends it as fast as it goes
  std::string piece;                  // then sent `pieces` times, one each `piece_every`
  int pieces = 0;
  std::chrono::milliseconds piece_every{0};
  Taking taking = Taking::kAll;
  // A line taking a byte at a time takes one this often; lines are spread over
  // [take_every, take_every + take_spread].
  std::chrono::milliseconds take_every{0};
  std::chrono::milliseconds take_spread{0};
  bool returns = false;  // connects again as soon as the host has closed it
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
  int sent_whole = 0;   // connections that sent their opening and every piece
  int bytes_taken = 0;  // by the lines taking a byte at a time
  int takes_empty = 0;  // a byte was due and none had come yet
};

// Raw non-blocking connections, all tended by one thread over poll, so a crowd of thousands
// takes one core at most from the host.
class Crowd {
 public:
  Crowd(int port, CrowdPlan plan) : port_(port), plan_(std::move(plan)) {
    lines_.resize(static_cast<std::size_t>(plan_.lines));
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      lines_[i].take_every =
          plan_.take_every + plan_.take_spread * static_cast<long>(i) / std::max<long>(1, plan_.lines - 1);
    }
    figures_.read = plan_.taking == Taking::kAll;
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
    Clock::time_point at;  // the handshake's start, or when the next byte or piece is due
    int sent_pieces = -1;  // -1 while the opening goes
    std::size_t sent = 0;  // of what goes now
    Clock::time_point take_at;
    std::chrono::milliseconds take_every{0};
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
      open_due(start, opened, connecting);
      const auto before = Clock::now();
      polled.clear();
      polled_lines.clear();
      for (Line& l : lines_) {
        if (l.fd < 0) continue;
        polled.push_back({l.fd, events(l, before), 0});
        polled_lines.push_back(&l);
      }
      ::poll(polled.data(), polled.size(), 10);
      const auto after = Clock::now();
      for (std::size_t i = 0; i < polled.size(); ++i) {
        Line& l = *polled_lines[i];
        const bool was_connecting = l.step == Step::kConnecting;
        tend(l, polled[i].revents, after, scratch);
        if (was_connecting && l.step != Step::kConnecting) --connecting;
      }
    }
    for (Line& l : lines_) {
      if (l.fd >= 0) ::close(l.fd);
      l.fd = -1;
    }
  }

  // A stream opens its next connections as they fall due; a burst as fast as handshakes go.
  void open_due(Clock::time_point start, std::size_t& opened, int& connecting) {
    const auto now = Clock::now();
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
  }

  // A line that does not take all is woken only by the host's close: its bytes wait unread.
  short events(const Line& l, Clock::time_point now) const {
    short events = plan_.taking == Taking::kAll ? POLLIN : POLLRDHUP;
    if (l.step == Step::kConnecting || (l.step == Step::kSending && plan_.drip.count() == 0 && now >= l.at)) {
      events |= POLLOUT;
    }
    return events;
  }

  bool open(Line& l, Clock::time_point now) {
    l.fd = start_connect(port_, plan_.receive_buffer);
    l.sent_pieces = -1;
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

  // One line after a poll that found `got` on it.
  void tend(Line& l, short got, Clock::time_point now, std::vector<char>& scratch) {
    if (l.step == Step::kConnecting) {
      if (got == 0 && now - l.at < kConnectWithin) return;
      settle(l);
      if (got == 0 || !handshake_done(l.fd)) {
        ++figures_.connect_failures;
        end(l);
        return;
      }
      ++figures_.connections;
      l.step = Step::kSending;
      l.at = now;
    }
    if (l.step == Step::kSending && (plan_.drip.count() > 0 || (got & POLLOUT))) send_some(l, now);
    if (!closed(l, got, now, scratch)) return;
    ++figures_.closed_by_host;
    if (figures_.read && l.status_bytes == 0) ++figures_.closed_unanswered;
    end(l);
  }

  void end(Line& l) {
    ::close(l.fd);
    l.fd = -1;
    l.step = Step::kDone;
  }

  void send_some(Line& l, Clock::time_point now) {
    const std::string& text = l.sent_pieces < 0 ? plan_.opening : plan_.piece;
    std::size_t want = text.size() - l.sent;
    if (plan_.drip.count() > 0) {
      if (now < l.at) return;
      want = std::min<std::size_t>(want, 1);
      l.at += plan_.drip;
    }
    const ssize_t n = ::send(l.fd, text.data() + l.sent, want, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && !would_block()) {
      // The host has stopped taking it; its answer, or its close, is read as it comes.
      l.step = Step::kHolding;
      l.take_at = Clock::time_point::max();
      return;
    }
    if (n > 0) l.sent += static_cast<std::size_t>(n);
    if (l.sent < text.size()) return;
    l.sent = 0;
    if (++l.sent_pieces < plan_.pieces) {
      l.at = now + plan_.piece_every;
      return;
    }
    ++figures_.sent_whole;
    l.step = Step::kHolding;
    l.take_at = now + l.take_every;
  }

  // True once the host has closed or reset the connection, as far as this line can tell.
  bool closed(Line& l, short got, Clock::time_point now, std::vector<char>& scratch) {
    const bool hung_up = got & (POLLRDHUP | POLLHUP | POLLERR);
    switch (plan_.taking) {
      case Taking::kAll:
        return (hung_up || (got & POLLIN)) && take_all(l, scratch);
      case Taking::kNothing:
        return hung_up;
      case Taking::kAByteAtATime:
        return hung_up || (l.step == Step::kHolding && now >= l.take_at && take_a_byte(l));
    }
    return false;
  }

  // Takes what came, keeping the answer's status; true once the host has closed.
  bool take_all(Line& l, std::vector<char>& scratch) {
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

  // True once the host has closed.
  bool take_a_byte(Line& l) {
    char c;
    const ssize_t n = ::recv(l.fd, &c, 1, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && !would_block())) return true;
    if (n == 1) {
      ++figures_.bytes_taken;
    } else {
      ++figures_.takes_empty;
    }
    l.take_at += l.take_every;
    return false;
  }

  int port_;
  CrowdPlan plan_;
  std::vector<Line> lines_;
  CrowdFigures figures_;  // the crowd's thread's until it is joined
  std::atomic<int> settled_{0};
  std::jthread thread_;  // last: started once the rest is in place
};

// A stream of `per_second` new connections a second for `lasting`, each asking for a price
// grid and never reading it, with a window so small that the replies stay with the host.
inline CrowdPlan unread_price_grid_stream(int port, int per_second, std::chrono::seconds lasting) {
  CrowdPlan plan;
  plan.lines = per_second * static_cast<int>(lasting.count());
  plan.per_second = per_second;
  plan.opening = price_grid_request(port);
  plan.taking = Taking::kNothing;
  plan.receive_buffer = kStreamReceiveBuffer;
  return plan;
}

inline void report_crowd(benchmark::State& state, const std::string& name, const CrowdFigures& c) {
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
inline void await_settled(const Crowd& crowd, int lines, soak::ChildHost& host, const soak::HostWatch& watch) {
  const auto start = Clock::now();
  while (crowd.settled() < lines && Clock::now() - start < kSettleWithin && !soak::must_stop(host, watch)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The share of `calls` answered, which must be at least `share_bound`; their times, and how
// the others failed.
inline void report_answered_share(benchmark::State& state, const std::string& name, const soak::Calls& calls,
                                  double share_bound) {
  soak::report_times(state, name, calls, std::nullopt);
  const double total = static_cast<double>(calls.ms.size());
  state.counters[name + "_answered"] = total - calls.failed;
  state.counters[name + "_failed"] = calls.failed;
  const double unanswered = total > 0 ? calls.failed / total : 1.0;
  soak::check_at_most(state, (name + "_unanswered_pct").c_str(), 100.0 * unanswered, 100.0 * (1.0 - share_bound));
  soak::say_failures(name, calls);
}

inline void report_descriptors(benchmark::State& state, soak::ChildHost& host, const soak::HostWatch& watch) {
  state.counters["host_descriptor_limit"] = static_cast<double>(host.descriptor_limit());
  state.counters["peak_descriptors"] = watch.peak_descriptors();
}

// A scenario at the host's connection cap: a host held to `descriptor_limit` descriptors, a
// crowd that fills its connections, and a probe that calls host.version on fresh connections.
struct CapScenario {
  int descriptor_limit = 0;
  std::chrono::seconds probe_for{0};
  std::string crowd_name;  // the crowd's counters' prefix
  double answered_share_bound = 0;  // of the probe's calls
};

// Runs `scenario` with the crowd `plan_for(port)` makes for the host's port.
inline void probe_at_the_connection_cap(benchmark::State& state, const CapScenario& scenario,
                                        const std::function<CrowdPlan(int port)>& plan_for) {
  common::raise_descriptor_limit();
  for (auto _ : state) {
    soak::ChildOptions options;
    options.descriptor_limit = scenario.descriptor_limit;
    soak::ChildHost host(OSTREVANE_BINARY, options);
    if (!soak::started(state, host)) continue;
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    const CrowdPlan plan = plan_for(host.port);
    Crowd crowd(host.port, plan);
    await_settled(crowd, plan.lines, host, watch);
    // The host's connections are full, and its crowd's replies have gone untaken past the
    // second in which the cap keeps a reply still on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    soak::Probe probe(host.port, "/api/host/version", "[]", soak::kProbeEvery);
    state.counters["held_s"] = soak::hold(host, watch, scenario.probe_for);
    const soak::Calls calls = probe.stop();
    report_crowd(state, scenario.crowd_name, crowd.stop());
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    report_answered_share(state, "probe", calls, scenario.answered_share_bound);
    report_descriptors(state, host, watch);
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak::report_host(state, host);
  }
}

}  // namespace soak_clients
