// The front end's times and rooms against clients that keep sending and then stop, hang up
// while they wait, take their replies slowly or late, or fill the heads' room: every wait has
// an end, and no client that keeps its side of the bargain is cut. Each case runs on real
// loopback sockets, with small limits so that it takes a few seconds.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "host/front_fixture.hpp"
#include "testing/raw_socket.hpp"
#include "testing/waiting.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing_support::body_of;
using testing_support::Connecting;
using testing_support::RawSocket;
using testing_support::reply_charged;
using testing_support::request;
using testing_support::seconds_since;
using testing_support::status_line;
using testing_support::wait_until;

using FrontLimits = testing_support::FrontFixture;

// Beyond any time the host is allowed, for a loaded machine running the suite under ASan.
constexpr double kMargin = 5.0;

Clock::duration after(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A whole 503 that tells when to come back (Retry-After, in seconds) and why (a JSON "error"
// sentence).
::testing::AssertionResult is_busy_reply(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 503 ", 0) != 0) {
    return ::testing::AssertionFailure() << "not a 503: " << (reply.empty() ? "nothing" : reply.substr(0, 300));
  }
  const std::size_t head_end = reply.find("\r\n\r\n");
  std::string head = reply.substr(0, head_end + 2);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t field = head.find("\r\nretry-after:");
  if (field == std::string::npos) return ::testing::AssertionFailure() << "a 503 without Retry-After: " << reply.substr(0, 300);
  const std::size_t value = head.find_first_not_of(' ', field + 14);
  const std::size_t end = head.find("\r\n", value);
  if (value >= end || head.find_first_not_of("0123456789", value) < end) {
    return ::testing::AssertionFailure() << "a Retry-After that is not seconds: " << reply.substr(0, 300);
  }
  const std::string body = body_of(reply);
  return testing_support::is_error_record(body);
}

// What a call that waited for room may get: its own answer, or a busy reply once the wait ends.
::testing::AssertionResult served_or_busy(const std::string& reply, const std::string& body) {
  if (reply.rfind("HTTP/1.1 200 ", 0) != 0) return is_busy_reply(reply);
  if (body_of(reply) != body) return ::testing::AssertionFailure() << "a 200 with " << body_of(reply).substr(0, 100);
  return ::testing::AssertionSuccess();
}

enum class Framing { kPlain, kChunked };

std::string chunk(const std::string& data) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx", data.size());
  return size + ("\r\n" + data + "\r\n");
}

struct Poured {
  std::size_t sent = 0;   // body bytes
  std::string answered;   // what the host sent before the last of them went
  bool closed = false;
};

// Body bytes at `per_second`, a piece every 50 ms, for `seconds` or until `most` have gone;
// before each piece, stops once the host has answered or closed.
Poured pour(RawSocket& s, Framing framing, std::size_t per_second, double seconds, std::size_t most) {
  constexpr auto kStep = 50ms;
  const std::size_t piece = std::max<std::size_t>(per_second / 20, 1);
  Poured p;
  const auto start = Clock::now();
  auto next = start;
  while (p.sent < most && Clock::now() - start < after(seconds)) {
    p.closed = !s.read_available(&p.answered);
    if (p.closed || !p.answered.empty()) break;
    const std::string data(std::min(piece, most - p.sent), 'x');
    if (!s.send(framing == Framing::kChunked ? chunk(data) : data)) {
      p.closed = true;
      break;
    }
    p.sent += data.size();
    next += kStep;
    std::this_thread::sleep_until(next);
  }
  return p;
}

std::string head_of(Framing framing, std::size_t length) {
  return "POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         (framing == Framing::kChunked ? std::string("Transfer-Encoding: chunked\r\n")
                                       : "Content-Length: " + std::to_string(length) + "\r\n") +
         "\r\n";
}

// A body's time grows with the bytes that come: a sender faster than the least rate is not cut
// while it sends, however far past the head and body times, and once it falls silent it is
// told so (or closed) within the time its bytes earned.
TEST_F(FrontLimits, BodyThatFallsSilentEndsWithinTheTimeItsBytesEarned) {
  host::ServerLimits limits;
  limits.head_seconds = 1.0;
  limits.body_seconds = 1.0;
  limits.body_least_rate = 32 * 1024;
  start(limits);
  const struct {
    const char* what;
    Framing framing;
  } cases[] = {{"chunked", Framing::kChunked}, {"announced as 8 MiB", Framing::kPlain}};
  for (const auto& c : cases) {
    RawSocket s(port_);
    ASSERT_TRUE(s.send(head_of(c.framing, 8u << 20))) << c.what;
    const auto body_start = Clock::now();
    // Half again the least rate, for twice the head and body times.
    const Poured p = pour(s, c.framing, limits.body_least_rate * 3 / 2, 2.0, SIZE_MAX);
    EXPECT_TRUE(p.answered.empty() && !p.closed)
        << c.what << ": cut while it sent, after " << p.sent << " bytes: " << status_line(p.answered);
    if (!p.answered.empty() || p.closed) continue;
    const double earned = limits.body_seconds + static_cast<double>(p.sent) / static_cast<double>(limits.body_least_rate);
    const double left = earned - seconds_since(body_start) + kMargin;
    bool closed = false;
    const std::string reply = s.read_until_closed(left, &closed);
    EXPECT_TRUE(closed || reply.rfind("HTTP/1.1 408 ", 0) == 0)
        << c.what << ": " << (reply.empty() ? "silence" : status_line(reply)) << " " << seconds_since(body_start)
        << " s after its body began, having earned " << earned << " s";
    if (!reply.empty()) {
      EXPECT_EQ(status_line(reply).substr(0, 13), "HTTP/1.1 408 ") << c.what;
    }
  }
}

// The body time is kept while the host is busy taking bytes: a client that pours as fast as it
// can across the moment its first time runs out, then falls silent, is told so (or closed)
// within the time its bytes earned, never left waiting without end.
TEST_F(FrontLimits, TimeRunningOutWhileBytesPourInIsKept) {
  host::ServerLimits limits;
  limits.head_seconds = 1.0;
  limits.body_seconds = 1.0;
  limits.body_least_rate = 128u << 20;  // a flood earns seconds, not hours
  limits.max_body = 512u << 20;
  start(limits);
  constexpr std::size_t kAnnounced = 256u << 20;
  RawSocket s(port_);
  ASSERT_TRUE(s.send(head_of(Framing::kPlain, kAnnounced)));
  const auto body_start = Clock::now();
  std::this_thread::sleep_until(body_start + 850ms);
  const std::string piece(1u << 20, 'x');
  std::size_t sent = 0;
  std::string answered;
  // The body stays a piece short of whole.
  while (sent + 2 * piece.size() <= kAnnounced && seconds_since(body_start) < 1.5 && s.read_available(&answered) &&
         answered.empty() && s.send(piece)) {
    sent += piece.size();
  }
  const double earned = limits.body_seconds + static_cast<double>(sent) / static_cast<double>(limits.body_least_rate);
  bool closed = false;
  const std::string reply = answered + s.read_until_closed(std::max(earned - seconds_since(body_start), 0.0) + kMargin, &closed);
  EXPECT_TRUE(closed || reply.rfind("HTTP/1.1 408 ", 0) == 0)
      << (reply.empty() ? "silence" : status_line(reply)) << " " << seconds_since(body_start) << " s after its body began, "
      << sent << " bytes having earned " << earned << " s";
  if (!reply.empty()) {
    EXPECT_EQ(status_line(reply).substr(0, 13), "HTTP/1.1 408 ");
  }
}

// A steady sender whose body takes several body times in all is never cut: the bytes of each
// moment earn the next.
TEST_F(FrontLimits, SteadySlowSenderIsNeverCut) {
  host::ServerLimits limits;
  limits.head_seconds = 1.0;
  limits.body_seconds = 1.0;
  limits.body_least_rate = 32 * 1024;
  start(limits);
  constexpr std::size_t kBody = 600'000;
  RawSocket s(port_);
  ASSERT_TRUE(s.send(head_of(Framing::kPlain, kBody)));
  const auto t0 = Clock::now();
  // Some four times the least rate, for about four seconds.
  const Poured p = pour(s, Framing::kPlain, 150'000, 30.0, kBody);
  ASSERT_EQ(p.sent, kBody) << "cut after " << seconds_since(t0) << " s: " << status_line(p.answered);
  std::string reply;
  EXPECT_TRUE(s.read_reply(kMargin, &reply)) << reply.substr(0, 300);
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(reply), "600000");
}

// Something that holds a room or the budget, so that the calls behind it wait.
struct Holder {
  const char* what;
  host::ServerLimits limits;
  std::size_t body;  // of the calls that wait behind it
  std::function<std::unique_ptr<RawSocket>(int port, const host::Front& front)> hold;
};

// The head and body times and the reply time stay at their defaults, far past each case: the
// holders keep what they hold until they go.
std::vector<Holder> holders() {
  host::ServerLimits budget;
  budget.memory_budget = 8u << 20;
  host::ServerLimits bodies;
  bodies.bodies_bytes = 256 * 1024;
  return {
      {"the budget, held by a reply its client takes none of", budget, 600'000,
       [](int port, const host::Front& front) {
         // Past the budget and what small calls may take beyond it, so every call waits.
         constexpr std::size_t kReply = 96u << 20;
         auto s = std::make_unique<RawSocket>(port, Connecting{4096});
         EXPECT_TRUE(s->send(request("/big/" + std::to_string(kReply), "")));
         EXPECT_TRUE(reply_charged(front, *s, kReply, 5s));
         return s;
       }},
      {"the bodies' room, held by a body still arriving", bodies, 100'000,
       [](int port, const host::Front& front) {
         constexpr std::size_t kBody = 200'000;
         auto s = std::make_unique<RawSocket>(port);
         EXPECT_TRUE(s->send(head_of(Framing::kPlain, kBody) + std::string(10'000, 'h')));
         EXPECT_TRUE(wait_until([&] { return front.held().bodies >= kBody; }, 5s));
         return s;
       }},
  };
}

// While a call waits for the budget, a reply whose client has taken nothing of it for five
// seconds, and never showed it reads, gives its part back, long before the wait time; a client that keeps taking its reply, however
// slowly, keeps it and gets it whole, one that pauses longer than that between its reads too.
TEST_F(FrontLimits, RepliesNotTakenMakeWayForCallsThatWait) {
  host::ServerLimits limits;
  limits.memory_budget = 32u << 20;
  start(limits);
  // The readers' replies together leave room for the waiting call: only the reply not taken
  // holds it back, so its wait does not hang on how fast the readers are served.
  constexpr std::size_t kTaken = 4u << 20;
  RawSocket reader(port_, Connecting{64 * 1024});
  ASSERT_TRUE(reader.send(request("/big/" + std::to_string(kTaken), "")));
  std::string taken;
  std::thread reading([&] { taken = testing_support::read_slowly(reader, kTaken, 1u << 20, 100ms, 60s); });
  constexpr std::size_t kPaused = 4u << 20;
  RawSocket pausing(port_);
  ASSERT_TRUE(pausing.send(request("/big/" + std::to_string(kPaused), "")));
  std::string paused;
  std::thread pauses([&] { paused = testing_support::read_slowly(pausing, kPaused, 1u << 20, 1500ms, 60s); });
  constexpr std::size_t kStuck = 40u << 20;
  RawSocket stuck(port_, Connecting{4096});
  ASSERT_TRUE(stuck.send(request("/big/" + std::to_string(kStuck), "")));
  ASSERT_TRUE(reply_charged(*front_, stuck, kStuck, 5s)) << front_->held().budget << " bytes of the budget held";

  RawSocket waiting(port_);
  const auto t0 = Clock::now();
  ASSERT_TRUE(waiting.send(request("/size", std::string(600'000, 'w'))));
  std::string reply;
  EXPECT_TRUE(waiting.read_reply(limits.wait_seconds, &reply)) << seconds_since(t0) << " s: " << reply.substr(0, 300);
  EXPECT_EQ(body_of(reply), "600000") << status_line(reply);
  bool closed = false;
  const std::string rest = stuck.read_until_closed(kMargin, &closed);
  EXPECT_TRUE(closed) << "the reply not taken still holds its part; " << rest.size() << " bytes of it read, "
                      << status_line(rest);
  reading.join();
  pauses.join();
  EXPECT_TRUE(testing_support::has_whole_body(taken, kTaken)) << taken.size() << " bytes of the slow reader's reply";
  EXPECT_TRUE(testing_support::has_whole_body(paused, kPaused)) << paused.size() << " bytes of the pausing reader's reply";
}

// A call that waits for the budget or a room is answered once the wait time has passed,
// however long the holder holds on: served, or told the host is busy and when to come back.
TEST_F(FrontLimits, WaitsForRoomEndWithinTheWaitTime) {
  for (Holder& h : holders()) {
    h.limits.wait_seconds = 1.0;
    start(h.limits);
    const auto holder = h.hold(port_, *front_);
    RawSocket s(port_);
    const auto t0 = Clock::now();
    ASSERT_TRUE(s.send(request("/size", std::string(h.body, 'b')))) << h.what;
    std::string reply;
    EXPECT_TRUE(s.read_reply(h.limits.wait_seconds + kMargin, &reply))
        << h.what << ": no answer " << seconds_since(t0) << " s on: " << reply.substr(0, 300);
    EXPECT_TRUE(served_or_busy(reply, std::to_string(h.body))) << h.what;
  }
}

// Waiting connections are watched: the calls of clients that hung up while they waited never
// run, and what they waited for is there for the next client once the holder goes. The test
// waits for what it must see (the host closing the connections that went), never for a time
// that a busy machine can outrun.
TEST_F(FrontLimits, CallsOfClientsThatHungUpWhileWaitingNeverRun) {
  for (Holder& h : holders()) {
    h.limits.wait_seconds = 10.0;  // the waits end by the hang-ups, not by the time
    start(h.limits);
    counted_ = 0;
    auto holder = h.hold(port_, *front_);
    std::vector<std::unique_ptr<RawSocket>> waiting;
    for (int i = 0; i < 4; ++i) {
      waiting.push_back(std::make_unique<RawSocket>(port_));
      ASSERT_TRUE(waiting.back()->send(request("/counted", std::string(h.body, 'w')))) << h.what;
    }
    ASSERT_TRUE(wait_until([&] { return front_->held().connections == 5; }, 10s)) << h.what;
    for (auto& w : waiting) {
      std::string early;
      w->read_available(&early);
      EXPECT_EQ(early, "") << h.what << ": answered past what is held";
    }
    EXPECT_EQ(counted_, 0) << h.what << ": a call ran past what is held";
    waiting.clear();
    EXPECT_TRUE(wait_until([&] { return front_->held().connections == 1; }, 10s))
        << h.what << ": " << front_->held().connections << " connections open after the hang-ups";
    holder.reset();
    const auto t0 = Clock::now();
    const std::string reply = call(request("/counted", std::string(h.body, 'n')), kMargin);
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK") << h.what << ", " << seconds_since(t0) << " s on: " << reply.substr(0, 300);
    EXPECT_EQ(body_of(reply), std::to_string(h.body)) << h.what;
    // Every connection gone, no call is left to run.
    EXPECT_TRUE(wait_until([&] { return front_->held().connections == 0; }, 10s)) << h.what;
    EXPECT_EQ(counted_, 1) << h.what;
  }
}

// A client that hangs up while its call waits for a worker never has it run, however soon
// after it sent the call: the call is watched until a worker takes it and looked at again then.
TEST_F(FrontLimits, CallsOfClientsThatHungUpWhileQueuedForAWorkerNeverRun) {
  host::ServerLimits limits;
  limits.workers = 2;
  limits.outside_workers = 1;
  start(limits);
  counted_ = 0;
  // Both workers held at the gate.
  std::vector<std::unique_ptr<RawSocket>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(held.back()->send(request("/held/plain", "")));
  }
  ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 2; }, 10s));
  // Each call queued holds the budget as a held one does: all of them are queued before they go.
  const std::size_t per_call = front_->held().budget / 2;
  std::vector<std::unique_ptr<RawSocket>> queued;
  for (int i = 0; i < 20; ++i) {
    queued.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(queued.back()->send(request("/counted", "[1]")));
  }
  ASSERT_TRUE(wait_until([&] { return front_->held().budget >= 22 * per_call; }, 10s)) << front_->held().budget;
  queued.clear();
  EXPECT_TRUE(wait_until([&] { return front_->held().connections == 2; }, 10s))
      << front_->held().connections << " connections open after the hang-ups";
  gate_.open();
  for (auto& h : held) {
    std::string reply;
    EXPECT_TRUE(h->read_reply(kMargin, &reply));
    EXPECT_EQ(body_of(reply), "held");
  }
  held.clear();
  EXPECT_TRUE(wait_until([&] { return front_->held().connections == 0 && front_->held().budget == 0; }, 10s));
  EXPECT_EQ(counted_, 0);
}

struct Taken {
  std::string head;
  std::size_t body = 0;
};

// A reply taken in reads of at most 1 MiB as it comes, with `pause` after each until the first
// MiB is in (a client busy with something else); until `body_bytes` of its body have come, the
// host closes, or `within` passes.
Taken take_busily(RawSocket& s, std::size_t body_bytes, std::chrono::milliseconds pause, double within) {
  constexpr std::size_t kRead = 1u << 20;
  Taken t;
  std::size_t taken = 0;
  bool head_whole = false;
  std::string piece;
  const auto until = Clock::now() + after(within);
  while (t.body < body_bytes && Clock::now() < until) {
    piece.clear();
    // A read takes what the system holds now, as one of a 1 MiB buffer does.
    const bool open = s.read_available(&piece, std::clamp<std::size_t>(s.unread_bytes(), 1, kRead));
    taken += piece.size();
    if (head_whole) {
      t.body += piece.size();
    } else {
      t.head += piece;
      const std::size_t end = t.head.find("\r\n\r\n");
      if (end != std::string::npos) {
        head_whole = true;
        t.body = t.head.size() - end - 4;
        t.head.resize(end + 4);
      }
    }
    if (!open) break;
    if (piece.empty()) {
      std::this_thread::sleep_for(1ms);
    } else if (taken < kRead) {
      std::this_thread::sleep_for(pause);
    }
  }
  return t;
}

// Many clients that each take a large reply, pausing now and then before they have taken much,
// all get the whole of it: no bound of the host's memory cuts a client that reads.
TEST_F(FrontLimits, BusyReadersAllGetTheirWholeReplies) {
  host::ServerLimits limits;
  limits.memory_budget = std::size_t{2} << 30;  // the replies fit the budget: only their taking is tried
  start(limits);
  constexpr int kReaders = 24;
  constexpr std::size_t kReply = 20'000'000;
  std::vector<Taken> got(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      // A small window, so that its system takes far less than the first MiB unread.
      RawSocket s(port_, Connecting{64 * 1024});
      if (s.send(request("/big/" + std::to_string(kReply), ""))) got[i] = take_busily(s, kReply, 100ms, 20.0);
    });
  }
  for (auto& r : readers) r.join();
  for (int i = 0; i < kReaders; ++i) {
    EXPECT_EQ(status_line(got[i].head), "HTTP/1.1 200 OK") << "reader " << i;
    EXPECT_EQ(got[i].body, kReply) << "reader " << i;
  }
}

// Connections whose heads stay unfinished, each past what a small head may take beyond the
// heads' room, together many times that room.
std::vector<std::unique_ptr<RawSocket>> unfinished_heads(int port, int n) {
  std::vector<std::unique_ptr<RawSocket>> crowd;
  const std::string unfinished = "POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(12'000, 'p');
  for (int i = 0; i < n; ++i) {
    crowd.push_back(std::make_unique<RawSocket>(port));
    EXPECT_TRUE(crowd.back()->send(unfinished));
  }
  std::this_thread::sleep_for(300ms);  // read as far as the room lets them
  return crowd;
}

// A request that arrives whole while unfinished heads fill their room is served, or at worst
// told the host is busy once the wait time has passed: never timed out, never left unanswered.
TEST_F(FrontLimits, WholeSmallRequestsGoOnWhileUnfinishedHeadsFillTheirRoom) {
  host::ServerLimits limits;
  limits.heads_bytes = 64 * 1024;
  limits.head_seconds = 10.0;  // the crowd stays unfinished for the whole case
  limits.wait_seconds = 1.0;
  start(limits);
  const auto crowd = unfinished_heads(port_, 24);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a short request", request("/size", "abc")},
      {"a request with 6 KiB of fields", request("/size", "abc", "X-Pad: " + std::string(6000, 'f') + "\r\n")},
  };
  for (const auto& c : cases) {
    RawSocket s(port_);
    const auto t0 = Clock::now();
    ASSERT_TRUE(s.send(c.text)) << c.what;
    std::string reply;
    EXPECT_TRUE(s.read_reply(limits.wait_seconds + kMargin, &reply))
        << c.what << ": no answer " << seconds_since(t0) << " s on: " << reply.substr(0, 300);
    EXPECT_TRUE(served_or_busy(reply, "3")) << c.what;
  }
}

// Heads that wait for room hold none of it, and the connections of clients that hung up leave:
// once the crowd hangs up, a large head, waiting or new, is served at once.
TEST_F(FrontLimits, HeadsThatWaitAndHangUpLeaveTheirRoom) {
  host::ServerLimits limits;
  limits.heads_bytes = 64 * 1024;
  limits.head_seconds = 12.0;
  limits.wait_seconds = 10.0;  // room must come from the hang-ups, not from waits that end
  start(limits);
  auto crowd = unfinished_heads(port_, 24);
  const std::string large = request("/size", "abc", "X-Pad: " + std::string(20'000, 'l') + "\r\n");
  RawSocket waiting(port_);
  ASSERT_TRUE(waiting.send(large));
  std::string waited;
  EXPECT_FALSE(waiting.read_until("\r\n\r\n", 0.5, &waited)) << "the heads' room was not full: " << waited.substr(0, 300);
  crowd.clear();
  const auto t0 = Clock::now();
  EXPECT_TRUE(waiting.read_reply(kMargin, &waited))
      << "the waiting head, " << seconds_since(t0) << " s after the hang-ups: " << waited.substr(0, 300);
  EXPECT_EQ(status_line(waited), "HTTP/1.1 200 OK") << waited.substr(0, 300);
  EXPECT_EQ(body_of(waited), "3");
  const std::string reply = call(large, kMargin);
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK") << "a new head, " << seconds_since(t0) << " s after the hang-ups: "
                                                  << reply.substr(0, 300);
  EXPECT_EQ(body_of(reply), "3");
}

// Most of it stays with the host's system, as the client's window is small: its worker hands
// it over whole at once.
constexpr std::size_t kTakenLate = 566'000;

// A kept connection's idle time counts from when its last reply was taken whole, not from when
// the host handed the reply to its system: a client that takes it past half the idle time, and
// asks again past the idle time from the handing over, is answered.
TEST_F(FrontLimits, IdleTimeCountsFromTheReplyTakenWhole) {
  host::ServerLimits limits;
  limits.idle_seconds = 2.0;
  start(limits);
  RawSocket s(port_, Connecting{64 * 1024});
  ASSERT_TRUE(s.send(request("/big/" + std::to_string(kTakenLate), "")));
  ASSERT_TRUE(wait_until([&] { return s.unread_bytes() > 0; }, 5s));
  const auto arrived = Clock::now();
  std::this_thread::sleep_for(1400ms);
  std::string reply;
  ASSERT_TRUE(s.read_reply(kMargin, &reply)) << reply.size() << " bytes came";
  ASSERT_TRUE(testing_support::has_whole_body(reply, kTakenLate));
  std::this_thread::sleep_for(900ms);
  std::string next;
  EXPECT_TRUE(s.send(request("/size", "abc")) && s.read_reply(kMargin, &next))
      << "closed within the idle time of its reply taken whole, " << seconds_since(arrived)
      << " s after the reply came: " << next.substr(0, 300);
  EXPECT_EQ(body_of(next), "3");
}

// A reply its worker sent whole at once starts the idle time when the client's system took it:
// a client that then asks nothing is closed after the idle time, neither before it (from an
// earlier reply's progress) nor long after.
TEST_F(FrontLimits, ReplySentWholeAtOnceStartsTheIdleTime) {
  host::ServerLimits limits;
  limits.idle_seconds = 1.0;
  start(limits);
  const struct {
    const char* what;
    bool large_before;
  } cases[] = {{"the first reply", false}, {"after a large reply taken a moment before", true}};
  for (const auto& c : cases) {
    RawSocket s(port_, Connecting{64 * 1024});
    if (c.large_before) {
      std::string large;
      ASSERT_TRUE(s.send(request("/big/" + std::to_string(kTakenLate), "")) && s.read_reply(kMargin, &large)) << c.what;
      std::this_thread::sleep_for(600ms);
    }
    ASSERT_TRUE(s.send(request("/size", "abc"))) << c.what;
    ASSERT_TRUE(wait_until([&] { return s.unread_bytes() > 0; }, 5s)) << c.what;
    const auto arrived = Clock::now();
    std::this_thread::sleep_until(arrived + after(limits.idle_seconds / 2));
    bool closed = false;
    s.read_until_closed(0.05, &closed);
    EXPECT_FALSE(closed) << c.what << ": closed " << seconds_since(arrived) << " s after its reply came";
    if (closed) continue;
    s.read_until_closed(limits.idle_seconds + 0.7 - seconds_since(arrived), &closed);
    EXPECT_TRUE(closed) << c.what << ": still open " << seconds_since(arrived) << " s after its reply came";
  }
}

// A reply its worker handed over whole, of which the client takes what its own system holds and
// then nothing, is cut after the reply time like any reply its client stops taking: the host's
// system holding the rest is no progress.
TEST_F(FrontLimits, ReplyHandedOverWholeButNotTakenIsCut) {
  host::ServerLimits limits;
  limits.reply_seconds = 1.0;
  limits.head_seconds = 1.0;
  limits.idle_seconds = 1.0;
  start(limits);
  RawSocket s(port_, Connecting{64 * 1024});
  ASSERT_TRUE(s.send(request("/big/" + std::to_string(kTakenLate), "")));
  ASSERT_TRUE(wait_until([&] { return s.unread_bytes() > 0; }, 5s));
  const auto arrived = Clock::now();
  // Taking nothing meanwhile, then asking again: a connection still open answers after the reply.
  std::this_thread::sleep_until(arrived + after(limits.reply_seconds + 0.7));
  s.send(request("/size", "abc"));
  bool closed = false;
  const std::string got = s.read_until_closed(kMargin, &closed);
  EXPECT_TRUE(closed) << got.size() << " bytes came";
  EXPECT_EQ(got.find("HTTP/1.1 ", 1), std::string::npos) << "still open " << limits.reply_seconds + 0.7
                                                          << " s after the reply came: answered again";
}

}  // namespace

// Calls each estimated past the whole budget take all of it, so they run one at a time, each
// answered in its turn, while a small call goes on beside them.
TEST_F(FrontLimits, CallsLargerThanTheBudgetRunOneAtATime) {
  host::ServerLimits limits;
  limits.memory_budget = 256u << 20;
  start(limits);
  // Some 2.5 M numbers: estimated past the budget by what they hold once read.
  std::string numbers = "[";
  for (int i = 0; i < 2'500'000; ++i) numbers += "1,";
  numbers += "1]";
  RawSocket first(port_), second(port_);
  ASSERT_TRUE(first.send(request("/held/plain", numbers)));
  ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 1; }, 20s));
  EXPECT_EQ(front_->held().budget, limits.memory_budget) << "the first took less than the whole budget";
  ASSERT_TRUE(second.send(request("/held/plain", numbers)));
  // A small call is served beside them at once.
  const std::string small = call(request("/size", "[1, 2]"), kMargin);
  EXPECT_EQ(status_line(small), "HTTP/1.1 200 OK") << small.substr(0, 300);
  EXPECT_FALSE(wait_until([&] { return gate_.waiting() > 1; }, 1s)) << "the second ran beside the first";
  gate_.open();
  for (RawSocket* s : {&first, &second}) {
    std::string reply;
    EXPECT_TRUE(s->read_reply(20.0, &reply)) << reply.substr(0, 300);
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK") << reply.substr(0, 300);
    EXPECT_EQ(body_of(reply), "held");
  }
  EXPECT_EQ(gate_.waiting(), 2);
}
