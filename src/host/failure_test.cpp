// An allocation failure at each place the front end allocates while serving one connection:
// that connection alone ends, with a 503 where an answer can still go, and the host goes on
// accepting and serving every other connection, those opened before the failure among them.
#include "host/fault_points.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "host/front/front.hpp"
#include "host/front_fixture.hpp"
#include "testing/raw_socket.hpp"
#include "testing/waiting.hpp"

namespace {

using host::FaultStage;
using testing_support::body_of;
using testing_support::Connecting;
using testing_support::RawSocket;
using testing_support::request;
using testing_support::wait_until;

// Every wait is bounded, so a connection left hanging fails its case rather than the run.
constexpr auto kWait = std::chrono::seconds(5);
constexpr double kWaitSeconds = 5.0;
// Larger than what the system takes at once for a client that reads nothing until the failure
// has come, so the network thread has the rest of it to send.
constexpr std::size_t kLargeReply = 16u << 20;

// How the connection that met the failure may end.
enum class Ending {
  kClosed,  // closed, with a 503 or without a word: its head was not read yet
  k503,     // a 503 with an error sentence, then closed: its head (or all of it) was read
  kCut,     // closed with the start of its own reply (or a 503, when none of it had gone)
};

struct Row {
  const char* what;
  FaultStage stage;
  std::string text;   // the request, or its first part
  std::string later;  // sent once the first part is in, when not empty
  Connecting how;
  Ending ending;
};

std::vector<Row> failure_rows() {
  const std::string plain = request("/size", "[1, 2, 3]");
  const std::string head = "POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 9\r\n\r\n";
  return {
      {"accept", FaultStage::kAccept, plain, "", {}, Ending::kClosed},
      {"head", FaultStage::kHead, plain, "", {}, Ending::kClosed},
      {"refusal of a path", FaultStage::kRefusal, request("/refused", "[1]"), "", {}, Ending::k503},
      {"refusal of a head over the limit", FaultStage::kRefusal,
       request("/size", "[1]", "X-Pad: " + std::string(70'000, 'p') + "\r\n"), "", {}, Ending::kClosed},
      {"body sent with its head", FaultStage::kBody, plain, "", {}, Ending::k503},
      {"body sent after its head", FaultStage::kBody, head, "[1, 2, 3]", {}, Ending::k503},
      {"dispatch", FaultStage::kDispatch, plain, "", {}, Ending::k503},
      {"call", FaultStage::kCall, plain, "", {}, Ending::k503},
      {"reply", FaultStage::kReply, plain, "", {}, Ending::k503},
      {"send", FaultStage::kSend, request("/big/" + std::to_string(kLargeReply), ""), "", Connecting{64 * 1024},
       Ending::kCut},
  };
}

// A failure asked for and never met is met here, so it cannot fall on a later case.
void drop_pending(FaultStage stage) {
  try {
    host::fault_point(stage);
  } catch (const std::bad_alloc&) {
  }
}

// The value of a reply head's Content-Length, when it has one.
std::optional<std::size_t> announced_length(const std::string& reply, std::size_t head_end) {
  const std::size_t field = reply.find("Content-Length: ");
  if (field == std::string::npos || field > head_end) return std::nullopt;
  return std::stoul(reply.substr(field + 16, 20));
}

// A whole 503 whose body is a JSON record with an "error" sentence.
::testing::AssertionResult is_error_reply(const std::string& reply, std::size_t head_end) {
  const std::string body = reply.substr(head_end + 4);
  const std::optional<std::size_t> length = announced_length(reply, head_end);
  if (!length || *length != body.size()) return ::testing::AssertionFailure() << "a 503 not whole: " << reply;
  return testing_support::is_error_record(body);
}

// The start of the reply to /big/kLargeReply, and no more.
::testing::AssertionResult is_start_of_large_reply(const std::string& reply, std::size_t head_end) {
  const std::optional<std::size_t> length = announced_length(reply, head_end);
  if (!length || *length != kLargeReply) {
    return ::testing::AssertionFailure() << "another request's reply: " << reply.substr(0, head_end);
  }
  const std::size_t body = reply.size() - head_end - 4;
  if (body > kLargeReply || reply.find_first_not_of('x', head_end + 4) != std::string::npos) {
    return ::testing::AssertionFailure() << "a body that is not its own (" << body << " bytes)";
  }
  return ::testing::AssertionSuccess();
}

// What the connection that met the failure got before it closed, against how it may end.
::testing::AssertionResult ends_as(Ending ending, const std::string& got) {
  if (got.empty()) {
    if (ending == Ending::k503) return ::testing::AssertionFailure() << "closed without the 503";
    return ::testing::AssertionSuccess();
  }
  const std::size_t head_end = got.find("\r\n\r\n");
  if (head_end == std::string::npos) return ::testing::AssertionFailure() << "a head cut short: " << got.substr(0, 300);
  if (got.rfind("HTTP/1.1 503 ", 0) == 0) return is_error_reply(got, head_end);
  if (ending == Ending::kCut && got.rfind("HTTP/1.1 200 ", 0) == 0) return is_start_of_large_reply(got, head_end);
  return ::testing::AssertionFailure() << "got " << got.substr(0, 300);
}

// Clients that pipeline batches of /size calls on kept-open connections until finished, each
// checking that every answer is its own request's, in order.
class Pipeliners {
 public:
  static constexpr int kClients = 4;
  static constexpr int kBatch = 50;

  explicit Pipeliners(int port) {
    for (int i = 0; i < kClients; ++i) threads_.emplace_back([this, port, i] { pipeline(port, i); });
  }
  ~Pipeliners() { finish(); }

  // True once every client has had a batch answered (or has stopped on a wrong answer).
  bool wait_first_batches() {
    return wait_until([&] {
      return std::all_of(clients_.begin(), clients_.end(), [](const Client& c) { return c.batches > 0 || c.ended; });
    });
  }

  // Each client has a batch answered after this moment, then all stop.
  void finish() {
    if (threads_.empty()) return;
    std::array<int, kClients> seen{};
    for (int i = 0; i < kClients; ++i) seen[i] = clients_[i].batches;
    wait_until([&] {
      for (int i = 0; i < kClients; ++i) {
        if (clients_[i].batches <= seen[i] && !clients_[i].ended) return false;
      }
      return true;
    });
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  // What went wrong, after finish(): a client named with its batch.
  std::vector<std::string> faults() const {
    std::vector<std::string> all;
    for (const Client& c : clients_) all.insert(all.end(), c.faults.begin(), c.faults.end());
    return all;
  }
  int batches(int client) const { return clients_[client].batches; }

 private:
  struct Client {
    std::atomic<int> batches{0};
    std::atomic<bool> ended{false};
    std::vector<std::string> faults;  // written by its thread only, read after the join
  };

  static std::size_t size_of(int client, int j) { return static_cast<std::size_t>(1 + client * kBatch + j); }

  void pipeline(int port, int i) {
    Client& c = clients_[i];
    RawSocket s(port);
    while (!stop_ && c.faults.empty()) {
      std::string batch;
      for (int j = 0; j < kBatch; ++j) batch += request("/size", std::string(size_of(i, j), 'p'));
      const std::string name = "client " + std::to_string(i) + " batch " + std::to_string(c.batches);
      if (!s.send(batch)) {
        c.faults.push_back(name + ": its connection closed");
        break;
      }
      const std::vector<std::string> bodies = s.read_replies(kBatch, kWaitSeconds);
      for (int j = 0; j < kBatch && c.faults.empty(); ++j) {
        const std::string want = std::to_string(size_of(i, j));
        if (static_cast<std::size_t>(j) >= bodies.size()) {
          c.faults.push_back(name + ": " + std::to_string(bodies.size()) + " answers came");
        } else if (bodies[static_cast<std::size_t>(j)] != want) {
          c.faults.push_back(name + ": answer " + std::to_string(j) + " is " + bodies[static_cast<std::size_t>(j)] +
                             ", not " + want);
        }
      }
      if (c.faults.empty()) ++c.batches;
    }
    c.ended = true;
  }

  std::array<Client, kClients> clients_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;  // last: joined before the clients' records go
};

class FrontFailure : public testing_support::FrontFixture {
 protected:
  // A kept-open connection that outlives the failure waits longer than any case takes.
  void start_front() {
    host::ServerLimits limits;
    limits.idle_seconds = 60.0;
    start(limits);
  }

  // Arms the row's stage with a kept-open connection already served, sends the row's
  // request, and checks how that connection ends and that the others are served after it.
  void fail_one(const Row& row) {
    // Its first answer is a refusal, written on the network thread: by the time the client
    // reads it, that thread has passed every stage for it, so the failure armed next cannot
    // fall on it (a call's reply may be read before its pass through the network thread).
    RawSocket kept(port_);
    std::string first;
    ASSERT_TRUE(kept.send("POST /refused HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") && kept.read_reply(kWaitSeconds, &first))
        << row.what << ": " << first;
    ASSERT_EQ(first.rfind("HTTP/1.1 404 ", 0), 0u) << row.what << ": " << first;

    host::fail_next_pass(row.stage);
    RawSocket failing(port_, row.how);
    failing.send(row.text);  // may find the connection closed already
    if (!row.later.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      failing.send(row.later);
    }
    const bool passed = wait_until([&] { return !host::fault_pending(row.stage); }, kWait);
    if (!passed) drop_pending(row.stage);
    ASSERT_TRUE(passed) << row.what << ": the request never passed the stage armed";
    bool closed = false;
    const std::string got = failing.read_until_closed(kWaitSeconds, &closed);
    EXPECT_TRUE(closed) << row.what << ": the connection that failed is still open after " << kWaitSeconds << " s";
    EXPECT_TRUE(ends_as(row.ending, got)) << row.what;

    const std::string fresh = call(request("/size", "fresh"));
    EXPECT_EQ(fresh.rfind("HTTP/1.1 200 ", 0), 0u) << row.what << ": a new connection got " << fresh.substr(0, 300);
    EXPECT_EQ(body_of(fresh), "5") << row.what << ": a new connection";
    std::string second;
    EXPECT_TRUE(kept.send(request("/size", "abcd")) && kept.read_reply(kWaitSeconds, &second))
        << row.what << ": the connection opened before the failure got " << second.substr(0, 300);
    EXPECT_EQ(body_of(second), "4") << row.what << ": the connection opened before the failure";
  }

  // Whatever the failure met held, it gave back: with every client gone, every room and the
  // budget are empty again.
  void expect_all_given_back(const Row& row) {
    host::Held held;
    const bool empty = wait_until(
        [&] {
          held = front_->held();
          return held.heads == 0 && held.bodies == 0 && held.budget == 0 && held.connections == 0;
        },
        kWait);
    EXPECT_TRUE(empty) << row.what << ": heads " << held.heads << ", bodies " << held.bodies << ", budget "
                       << held.budget << ", connections " << held.connections << " still held";
  }
};

TEST_F(FrontFailure, EndsOnlyItsOwnConnectionAtEveryStage) {
  const std::vector<Row> rows = failure_rows();
  for (int s = 0; s <= static_cast<int>(FaultStage::kSend); ++s) {
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return static_cast<int>(r.stage) == s; }))
        << "no case fails at stage " << s;
  }
  for (const Row& row : rows) {
    start_front();
    fail_one(row);
    expect_all_given_back(row);
  }
}

// Clients pipelining on other connections while one fails: each gets its own answers, in
// order, throughout. The stages are those their calls never pass (every reply passes the
// network thread's send), so the failure falls on the connection meant.
TEST_F(FrontFailure, OthersPipeliningGetTheirOwnAnswers) {
  for (const Row& row : failure_rows()) {
    if (row.stage != FaultStage::kAccept && row.stage != FaultStage::kRefusal) continue;
    start_front();
    Pipeliners others(port_);
    ASSERT_TRUE(others.wait_first_batches()) << row.what;
    fail_one(row);
    others.finish();
    for (const std::string& f : others.faults()) ADD_FAILURE() << row.what << ": " << f;
    for (int i = 0; i < Pipeliners::kClients; ++i) EXPECT_GT(others.batches(i), 1) << row.what << ": client " << i;
  }
}

// A clock whose arming failed is armed again, so what it times still ends: accepting past the
// connection cap, a request's time extended as its body arrives, a wait for room. Each case
// shows the host serving afterwards.
TEST_F(FrontFailure, ClocksNotArmedAreArmedAgainAndEnd) {
  const std::string body_head = "POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 102400\r\n\r\n";
  {
    SCOPED_TRACE("accepting past the cap");
    host::ServerLimits limits;
    limits.connections = 2;
    start(limits);
    std::vector<std::unique_ptr<RawSocket>> busy;
    for (int i = 0; i < 2; ++i) {
      busy.push_back(std::make_unique<RawSocket>(port_));
      ASSERT_TRUE(busy.back()->send(request("/held/plain", "")));
    }
    ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 2; }, kWait));
    host::fail_next_pass(FaultStage::kAcceptClock);
    RawSocket held(port_);
    ASSERT_TRUE(held.send(request("/size", "[]")));
    const bool passed = wait_until([] { return !host::fault_pending(FaultStage::kAcceptClock); }, kWait);
    if (!passed) drop_pending(FaultStage::kAcceptClock);
    ASSERT_TRUE(passed);
    std::string told;
    EXPECT_TRUE(held.read_reply(kWaitSeconds, &told)) << told;
    EXPECT_NE(told.find("too many connections"), std::string::npos) << told;
    gate_.open();
    for (auto& b : busy) {
      std::string r;
      EXPECT_TRUE(b->read_until("held", kWaitSeconds, &r)) << r;
    }
    EXPECT_EQ(body_of(call(request("/size", "[1]"))), "3");
  }
  {
    SCOPED_TRACE("a request's time, armed again as its body arrives");
    host::ServerLimits limits;
    limits.body_seconds = 1.0;
    limits.body_least_rate = 1024;
    start(limits);
    RawSocket s(port_);
    ASSERT_TRUE(s.send(body_head + std::string(100, 'x')));
    // Its body has room, so its time is armed.
    ASSERT_TRUE(wait_until([&] { return front_->held().bodies > 0; }, kWait));
    host::fail_next_pass(FaultStage::kRequestClock);
    // Bytes keep coming until its timer, finding its time extended, has met the failure.
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (host::fault_pending(FaultStage::kRequestClock) && std::chrono::steady_clock::now() < until) {
      ASSERT_TRUE(s.send(std::string(100, 'x')));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const bool passed = !host::fault_pending(FaultStage::kRequestClock);
    if (!passed) drop_pending(FaultStage::kRequestClock);
    ASSERT_TRUE(passed);
    bool closed = false;
    const std::string told = s.read_until_closed(kWaitSeconds, &closed);
    EXPECT_EQ(told.rfind("HTTP/1.1 408 ", 0), 0u) << "a body that fell silent was never timed out: " << told;
    EXPECT_EQ(body_of(call(request("/size", "[1]"))), "3");
  }
  {
    SCOPED_TRACE("a wait for the bodies' room");
    host::ServerLimits limits;
    limits.bodies_bytes = 150 * 1024;
    limits.wait_seconds = 0.5;
    start(limits);
    RawSocket holder(port_);  // holds the room for its body's time
    ASSERT_TRUE(holder.send(body_head));
    ASSERT_TRUE(wait_until([&] { return front_->held().bodies >= 102400; }, kWait));
    host::fail_next_pass(FaultStage::kRoomClock);
    RawSocket failing(port_);  // its wait meets the failure and ends it alone
    ASSERT_TRUE(failing.send(body_head));
    const bool passed = wait_until([] { return !host::fault_pending(FaultStage::kRoomClock); }, kWait);
    if (!passed) drop_pending(FaultStage::kRoomClock);
    ASSERT_TRUE(passed);
    std::string short_of_memory;
    EXPECT_TRUE(failing.read_reply(kWaitSeconds, &short_of_memory)) << short_of_memory;
    RawSocket waiting(port_);
    ASSERT_TRUE(waiting.send(body_head));
    std::string told;
    EXPECT_TRUE(waiting.read_reply(kWaitSeconds, &told)) << "a wait for room never ended: " << told;
    EXPECT_EQ(told.rfind("HTTP/1.1 503 ", 0), 0u) << told;
    EXPECT_NE(told.find("waited"), std::string::npos) << told;
    EXPECT_EQ(body_of(call(request("/size", "[1]"))), "3");
  }
}

// A large buffer that cannot be queued for the releaser's thread is freed where its request
// ends, in the request's destructor, which neither allocates nor throws: the reply is whole and
// the host serves on.
TEST_F(FrontFailure, ALargeBufferThatCannotBeQueuedIsFreedWhereItIs) {
  start_front();
  constexpr std::size_t kReply = 2u << 20;
  host::fail_next_pass(FaultStage::kRelease);
  const std::string large = call(request("/big/" + std::to_string(kReply), ""), kWaitSeconds);
  EXPECT_EQ(large.rfind("HTTP/1.1 200 ", 0), 0u) << large.substr(0, 300);
  EXPECT_TRUE(testing_support::has_whole_body(large, kReply)) << large.size() << " bytes came";
  const bool passed = wait_until([] { return !host::fault_pending(FaultStage::kRelease); }, kWait);
  if (!passed) drop_pending(FaultStage::kRelease);
  EXPECT_TRUE(passed) << "the reply's buffer was never let go";
  EXPECT_EQ(body_of(call(request("/size", "[1]"))), "3");
  EXPECT_TRUE(wait_until([&] { return front_->held().budget == 0; }, kWait));
}

}  // namespace
