// A request ended in any phase gives back everything it held: its charges of the heads' room,
// the bodies' room and the budget, its place under the connection cap, its wait. Each case
// leaves a request in one phase, ends it as a client would (hanging up), and waits for the
// host to hold nothing again.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/front_fixture.hpp"
#include "testing/raw_socket.hpp"
#include "testing/waiting.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Connecting;
using testing_support::RawSocket;
using testing_support::reply_charged;
using testing_support::request;
using testing_support::wait_until;

using Sockets = std::vector<std::unique_ptr<RawSocket>>;

class FrontEnding : public testing_support::FrontFixture {
 protected:
  // Reads the host's own figures once per look and wants all five at zero. The test polls it,
  // since the host learns of a hang-up in its own time.
  bool holds_nothing() {
    const host::Held h = front_->held();
    return h.heads == 0 && h.bodies == 0 && h.budget == 0 && h.connections == 0 && h.listed == 0;
  }
  // Takes a fresh look, so a failure message may show later figures than the ones that failed the
  // wait.
  std::string what_is_held() {
    const host::Held h = front_->held();
    return "heads " + std::to_string(h.heads) + ", bodies " + std::to_string(h.bodies) + ", budget " +
           std::to_string(h.budget) + ", connections " + std::to_string(h.connections) + ", listed " +
           std::to_string(h.listed);
  }
  // A failed send is only recorded: the socket still comes back, and the phase's own wait then
  // decides. The caller must keep the socket, as dropping it hangs up.
  std::unique_ptr<RawSocket> sent(const std::string& text, Connecting connecting = {}) {
    auto s = std::make_unique<RawSocket>(port_, connecting);
    EXPECT_TRUE(s->send(text));
    return s;
  }
};

// The length is only declared; each caller appends as much body as its phase needs, often less.
// Every line in `fields` must bring its own CRLF, because Content-Length follows directly.
std::string head_of(std::size_t length, const std::string& fields = "") {
  return "POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "Content-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

struct Phase {
  const char* what;
  std::function<void(host::ServerLimits&)> limits;
  // Leaves a request in its phase; true once it is there.
  std::function<bool(Sockets&)> reach;
};

TEST_F(FrontEnding, RequestEndedInAnyPhaseGivesEverythingBack) {
  const std::vector<Phase> phases = {
      // First: the gate, once open, stays open.
      {"queued for a worker and running on one",
       [](host::ServerLimits& l) {
         l.workers = 2;
         l.outside_workers = 1;
       },
       [this](Sockets& s) {
         s.push_back(sent(request("/held/plain", "")));
         s.push_back(sent(request("/held/plain", "")));
         // Both calls must be at the gate before the third request goes out, or that one could
         // take a worker instead of queueing.
         if (!wait_until([&] { return gate_.waiting() == 2; }, 10s)) return false;
         s.push_back(sent(request("/counted", "[1]")));
         return wait_until([&] { return front_->held().connections == 3 && front_->held().budget > 0; }, 10s);
       }},
      {"awaiting its first byte", [](host::ServerLimits&) {},
       [this](Sockets& s) {
         s.push_back(std::make_unique<RawSocket>(port_));
         return wait_until([&] { return front_->held().connections == 1; }, 10s);
       }},
      {"reading its head", [](host::ServerLimits&) {},
       [this](Sockets& s) {
         // The blank line that ends a head is left out, so the host goes on waiting for more of
         // it.
         s.push_back(sent("POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
         return wait_until([&] { return front_->held().heads > 0; }, 10s);
       }},
      {"told to send its body", [](host::ServerLimits&) {},
       [this](Sockets& s) {
         s.push_back(sent(head_of(1000, "Expect: 100-continue\r\n")));
         return wait_until([&] { return s.back()->unread_bytes() > 0; }, 10s);
       }},
      {"reading its body", [](host::ServerLimits&) {},
       [this](Sockets& s) {
         // A quarter of the declared body, so its read stays under way.
         s.push_back(sent(head_of(200'000) + std::string(50'000, 'b')));
         return wait_until([&] { return front_->held().bodies > 0; }, 10s);
       }},
      {"waiting for the bodies' room", [](host::ServerLimits& l) { l.bodies_bytes = 256 * 1024; },
       [this](Sockets& s) {
         // The declared lengths, 200,000 and 100,000, make 300,000, past the 262,144 bytes of
         // room, though either fits alone. The first must hold its share before the second is
         // sent.
         s.push_back(sent(head_of(200'000) + std::string(10'000, 'h')));
         if (!wait_until([&] { return front_->held().bodies > 0; }, 10s)) return false;
         s.push_back(sent(head_of(100'000) + std::string(100'000, 'w')));
         return wait_until([&] { return front_->held().connections == 2; }, 10s);
       }},
      {"waiting for the budget, and sending a reply not taken", [](host::ServerLimits& l) { l.memory_budget = 8u << 20; },
       [this](Sockets& s) {
         // The path's number is 100,663,296, twelve times the budget of 8,388,608. The wait is for
         // a charge one byte past that budget, so the 600,000-byte body sent next finds none left.
         s.push_back(sent(request("/big/" + std::to_string(96u << 20), ""), Connecting{4096}));
         if (!reply_charged(*front_, *s.back(), (8u << 20) + 1, 10s)) return false;
         s.push_back(sent(request("/size", std::string(600'000, 'w'))));
         return wait_until([&] { return front_->held().connections == 2; }, 10s);
       }},
      {"lingering after a refusal", [](host::ServerLimits& l) { l.max_body = 1000; },
       [this](Sockets& s) {
         // 5000 declared against a limit of 1000 is refused on the head alone, so the unread bytes
         // are the refusal and no body ever follows.
         s.push_back(sent(head_of(5000)));
         return wait_until([&] { return s.back()->unread_bytes() > 0; }, 10s);
       }},
      {"kept open after its reply", [](host::ServerLimits&) {},
       [this](Sockets& s) {
         s.push_back(sent(request("/size", "[1, 2]")));
         std::string reply;
         return s.back()->read_reply(10.0, &reply) && reply.rfind("HTTP/1.1 200 ", 0) == 0;
       }},
  };
  for (const Phase& p : phases) {
    host::ServerLimits limits;
    p.limits(limits);
    start(limits);
    Sockets sockets;
    ASSERT_TRUE(p.reach(sockets)) << p.what << ": not reached; " << what_is_held();
    // Hangs up before the gate opens: the other way round, a freed worker could take the queued
    // call while its client was still there.
    sockets.clear();
    gate_.open();  // calls held at the gate end; once open it stays so
    EXPECT_TRUE(wait_until([&] { return holds_nothing(); }, 15s)) << p.what << ": still held: " << what_is_held();
  }
  // Checked after the last phase, so a queued call that ran late would be counted too.
  EXPECT_EQ(counted_, 0) << "the call of a client that went ran";
}

}  // namespace
