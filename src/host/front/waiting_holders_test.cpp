// Rooms whose holders all wait for more than fits: chunked uploads that grow past the bodies'
// room, calls that ask the budget again once their entry has taught that they hold more, and a
// crowd of large heads past the heads' room. Holders that wait go on one at a time, each to its
// end, so no room wedges: every client is served, none left to wait out its time. Each case
// runs on real loopback sockets, with small limits so that it takes a few seconds.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/descriptors.hpp"
#include "host/front_fixture.hpp"
#include "testing/raw_socket.hpp"
#include "testing/waiting.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing_support::body_of;
using testing_support::RawSocket;
using testing_support::request;
using testing_support::seconds_since;
using testing_support::status_line;
using testing_support::wait_until;

using WaitingHolders = testing_support::FrontFixture;

// Every case's wait for room: a client answered only once it has passed was wedged.
constexpr double kWait = 10.0;
// Beyond the wait, for a loaded machine running the suite under ASan.
constexpr double kMargin = 5.0;

// What is left of a client's wait and margin, counted from `t`.
double left_of(Clock::time_point t) { return std::max(kWait + kMargin - seconds_since(t), 0.1); }

// One client's reply, and how long after it began sending it had come whole.
struct Answer {
  std::string reply;
  double seconds = 0;
};

// Whether every client got a 200 with `body` within the wait time. A crowd's failures are
// counted, the first few shown.
::testing::AssertionResult all_served(const std::vector<Answer>& answers, const std::string& body) {
  std::size_t failed = 0;
  std::string shown;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const Answer& a = answers[i];
    if (status_line(a.reply) == "HTTP/1.1 200 OK" && body_of(a.reply) == body && a.seconds < kWait) continue;
    if (++failed > 3) continue;
    shown += "\n  client " + std::to_string(i) + ", " + std::to_string(a.seconds) + " s on: " +
             (a.reply.empty() ? "no answer" : status_line(a.reply) + " " + body_of(a.reply).substr(0, 160));
  }
  if (failed == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failed << " of " << answers.size() << " clients not served within the "
                                       << kWait << " s wait:" << shown;
}

std::string chunk(const std::string& data) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx", data.size());
  return size + ("\r\n" + data + "\r\n");
}

// Runs `f` with the calling thread on one core: the workers made meanwhile count the cores
// from it, so large calls run one at a time. Threads made meanwhile keep that one core.
void on_one_core(const std::function<void()>& f) {
  cpu_set_t was;
  CPU_ZERO(&was);
  ASSERT_EQ(::sched_getaffinity(0, sizeof was, &was), 0);
  int first = 0;
  while (!CPU_ISSET(first, &was)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  f();
  ::sched_setaffinity(0, sizeof was, &was);
}

// A chunked body grows its charge of the bodies' room as it arrives, so uploads sent at once
// all hold part of the room and wait for more. Twelve of 4 MiB pass the 4 MiB room and half the
// allowance for small bodies beyond it (64 MiB, a constant) before any is whole.
TEST_F(WaitingHolders, ChunkedUploadsPastTheBodiesRoomAreAllServed) {
  host::ServerLimits limits;
  limits.bodies_bytes = 4u << 20;
  limits.max_body = 8u << 20;
  limits.memory_budget = 256u << 20;  // every call fits: only the bodies' room is tried
  limits.wait_seconds = kWait;
  start(limits);
  constexpr int kClients = 12;
  constexpr std::size_t kPiece = 64 * 1024;
  constexpr std::size_t kBody = 4u << 20;
  const std::string piece = chunk(std::string(kPiece, 'c'));
  std::vector<Answer> answers(kClients);
  std::latch connected(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      RawSocket s(port_);
      connected.arrive_and_wait();
      const auto t0 = Clock::now();
      bool open = s.send("POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
      for (std::size_t sent = 0; open && sent < kBody; sent += kPiece) open = s.send(piece);
      if (open) s.send("0\r\n\r\n");
      s.read_reply(left_of(t0), &answers[i].reply);
      answers[i].seconds = seconds_since(t0);
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_TRUE(all_served(answers, std::to_string(kBody)));
}

// Calls charged an eighth of the budget while their entry is not taught yet are charged again,
// for the whole budget, when a worker takes them once the entry's replies have taught that they
// hold more. Should each keep its eighth while it waits, together they fill the budget and each
// waits for what the others hold.
TEST_F(WaitingHolders, CallsThatAskTheBudgetAgainAreAllServed) {
  host::ServerLimits limits;
  limits.memory_budget = 64u << 20;
  limits.wait_seconds = kWait;
  on_one_core([&] { start(limits); });
  // A large call held at the gate keeps the one worker for large calls, so the calls behind it
  // are taken only once the entry is taught.
  RawSocket held(port_);
  ASSERT_TRUE(held.send(request("/held/plain", std::string(300'000, ' '))));
  ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 1; }, 10s));
  // The entry's two trials, held meanwhile: until they end, its calls ask as large ones of a
  // cost not known. Replies of 1 MiB to 5,000 bytes teach some 200 reply bytes a body byte.
  constexpr std::size_t kTaught = 1u << 20;
  std::vector<std::unique_ptr<RawSocket>> trials;
  for (int i = 0; i < 2; ++i) {
    trials.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(trials.back()->send(request("/ratio/" + std::to_string(kTaught) + "/held", std::string(5000, ' '))));
  }
  ASSERT_TRUE(wait_until([&] { return ratio_gate_.waiting() == 2; }, 10s));
  // Bodies of 1 MiB, which that ratio takes past the whole budget.
  constexpr int kCalls = 12;
  std::vector<std::unique_ptr<RawSocket>> calls;
  std::vector<Clock::time_point> sent_at;
  for (int i = 0; i < kCalls; ++i) {
    calls.push_back(std::make_unique<RawSocket>(port_));
    sent_at.push_back(Clock::now());
    ASSERT_TRUE(calls.back()->send(request("/ratio/2", "[1]" + std::string(1u << 20, ' '))));
    std::this_thread::sleep_for(2ms);
  }
  // Seven hold their eighths; the others wait for room.
  ASSERT_TRUE(wait_until([&] { return front_->held().budget >= limits.memory_budget / 8 * 7; }, 10s))
      << front_->held().budget << " bytes of the budget held";
  ratio_gate_.open();
  for (auto& t : trials) {
    std::string reply;
    ASSERT_TRUE(t->read_reply(kMargin, &reply)) << reply.substr(0, 300);
    ASSERT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  }
  for (auto& c : calls) {
    ASSERT_EQ(c->unread_bytes(), 0u) << "a call ran beside the held one: more than one worker takes large calls";
  }
  gate_.open();
  std::string released;
  ASSERT_TRUE(held.read_reply(kMargin, &released)) << released.substr(0, 300);
  std::vector<Answer> answers(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    calls[i]->read_reply(left_of(sent_at[i]), &answers[i].reply);
    answers[i].seconds = seconds_since(sent_at[i]);
  }
  EXPECT_TRUE(all_served(answers, "xx"));
}

// A head counts as small up to 8 KiB, and small heads go on beyond the heads' room (up to
// 32 MiB, a constant); a head of 16 KB sent whole at once takes its first reads there, some
// 8 KiB, then waits as a large one for the rest. A crowd of them all hold part and wait: 3,000
// hold some 24 MiB in those first reads alone, past the room and half the allowance beyond it.
TEST_F(WaitingHolders, CrowdOfLargeHeadsPastTheHeadsRoomIsAllServed) {
  host::ServerLimits limits;
  limits.heads_bytes = 64 * 1024;
  limits.wait_seconds = kWait;
  start(limits);
  constexpr std::size_t kCrowd = 3000;
  ASSERT_GE(common::raise_descriptor_limit(), 2 * kCrowd + 256) << "descriptors for both ends of the crowd";
  const std::string text = request("/size", "abc", "Cookie: " + std::string(16'000, 'k') + "\r\n");
  std::vector<std::unique_ptr<RawSocket>> crowd;
  for (std::size_t i = 0; i < kCrowd; ++i) {
    crowd.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(crowd.back()->connected()) << "client " << i;
  }
  // Connected first, so the heads arrive together.
  const auto t0 = Clock::now();
  for (auto& s : crowd) ASSERT_TRUE(s->send(text));
  std::vector<Answer> answers(kCrowd);
  for (std::size_t i = 0; i < kCrowd; ++i) {
    crowd[i]->read_reply(left_of(t0), &answers[i].reply);
    answers[i].seconds = seconds_since(t0);
  }
  EXPECT_TRUE(all_served(answers, "3"));
}

}  // namespace
