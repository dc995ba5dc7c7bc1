// A network front end on a loopback port, with calls that answer by what they were sent, for
// the front end's tests: each case drives it over real sockets.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"

#include "host/front/front.hpp"
#include "testing/raw_socket.hpp"
#include "testing/waiting.hpp"

namespace testing_support {

// Calls held until opened.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    open_.wait(lock, [&] { return opened_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    open_.notify_all();
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool opened_ = false;
  int waiting_ = 0;
};

inline std::string request(const std::string& path, const std::string& body, const std::string& fields = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Whether `body` is a JSON record with an "error" sentence, as every refusal is.
inline ::testing::AssertionResult is_error_record(const std::string& body) {
  common::Json record;
  try {
    record = common::parse(body);
  } catch (const common::ValueError& e) {
    return ::testing::AssertionFailure() << "a body that is not JSON (" << e.what() << "): " << body;
  }
  if (!record.is_object() || !record.contains("error") || !record["error"].is_string() ||
      record["error"].get<std::string>().empty()) {
    return ::testing::AssertionFailure() << "a body without an error sentence: " << body;
  }
  return ::testing::AssertionSuccess();
}

// The first line of a reply, and its body after the head.
inline std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
inline std::string body_of(const std::string& reply) {
  const std::size_t head_end = reply.find("\r\n\r\n");
  return head_end == std::string::npos ? std::string() : reply.substr(head_end + 4);
}

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Whether `reply` holds a head and a body of `body_bytes` after it.
inline bool has_whole_body(const std::string& reply, std::size_t body_bytes) {
  const std::size_t head_end = reply.find("\r\n\r\n");
  return head_end != std::string::npos && reply.size() - head_end - 4 >= body_bytes;
}

// A reply taken at most `step` bytes a read with `pause` between reads, until its body of
// `body_bytes` has come, the server closes, or `within` passes.
inline std::string read_slowly(RawSocket& s, std::size_t body_bytes, std::size_t step, std::chrono::milliseconds pause,
                               std::chrono::seconds within = std::chrono::seconds(20)) {
  std::string reply;
  const auto until = std::chrono::steady_clock::now() + within;
  while (!has_whole_body(reply, body_bytes) && std::chrono::steady_clock::now() < until) {
    std::string piece;
    if (!s.read_available(&piece, step) && piece.empty()) break;
    reply += piece;
    std::this_thread::sleep_for(pause);
  }
  return reply;
}

// Waits until `client` has the first bytes of its reply and the budget holds at least `bytes`.
// Those bytes go out from the worker, before the network thread charges the reply's size in
// place of the call's estimate, so only the budget tells that a reply not taken holds it.
inline bool reply_charged(const host::Front& front, const RawSocket& client, std::size_t bytes,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return wait_until([&] { return client.unread_bytes() > 0 && front.held().budget >= bytes; }, limit);
}

// A front whose calls are: /size (the body's size), /big/N (a reply of N bytes), /held/<kind>
// (held at the gate, on the workers of that kind), /outside, /counted (the body's size, and
// counts that it ran), /ratio/N (a reply of N bytes whatever the body, of an entry the host
// knows, so the budget learns from its replies what its calls hold; /ratio/N/held waits at the
// second gate first); any other path is refused 404.
class FrontFixture : public ::testing::Test {
 protected:
  // A front already serving is stopped first, so a table can start one per case.
  void start(host::ServerLimits limits) {
    serving_.reset();
    front_.reset();
    front_ = std::make_unique<host::Front>(limits, [this](const host::RequestHead& head) { return decide(head); });
    port_ = front_->bind(0);
    ASSERT_GT(port_, 0);
    serving_ = std::make_unique<ServingThread>([this] { front_->run(); }, [this] { front_->stop(); });
  }

  void TearDown() override {
    gate_.open();
    ratio_gate_.open();
    serving_.reset();
    front_.reset();
  }

  host::Decision decide(const host::RequestHead& head) {
    const std::string& p = head.path;
    if (p == "/size") {
      return host::Accepted{host::Waits::kNothingOutside,
                            [](std::string body) { return host::Reply{200, std::to_string(body.size())}; }};
    }
    if (p.rfind("/big/", 0) == 0) {
      const std::size_t n = std::stoul(p.substr(5));
      return host::Accepted{host::Waits::kNothingOutside, [n](std::string) { return host::Reply{200, std::string(n, 'x')}; }};
    }
    if (p.rfind("/held/", 0) == 0) {
      const std::string kind = p.substr(6);
      const host::Waits waits = kind == "bridge" ? host::Waits::kOnBridge
                                : kind == "outside" ? host::Waits::kOnOutside
                                                    : host::Waits::kNothingOutside;
      return host::Accepted{waits, [this](std::string) {
                              gate_.pass();
                              return host::Reply{200, "held"};
                            }};
    }
    if (p == "/outside") {
      return host::Accepted{host::Waits::kOnOutside, [](std::string) { return host::Reply{200, "outside"}; }};
    }
    if (p == "/counted") {
      return host::Accepted{host::Waits::kNothingOutside, [this](std::string body) {
                              ++counted_;
                              return host::Reply{200, std::to_string(body.size())};
                            }};
    }
    if (p.rfind("/ratio/", 0) == 0) {
      const std::size_t n = std::stoul(p.substr(7));
      const bool held = p.ends_with("/held");
      return host::Accepted{host::Waits::kNothingOutside,
                            [this, n, held](std::string) {
                              if (held) ratio_gate_.pass();
                              return host::Reply{200, std::string(n, 'x')};
                            },
                            "front.ratio"};
    }
    return host::error_reply(404, "nothing");
  }

  // The reply to one request on a fresh connection.
  std::string call(const std::string& text, double seconds = 5.0) {
    RawSocket s(port_);
    EXPECT_TRUE(s.send(text));
    std::string reply;
    s.read_reply(seconds, &reply);
    return reply;
  }

  int port_ = 0;
  Gate gate_;
  Gate ratio_gate_;  // holds /ratio/N/held, apart from the calls at gate_
  std::atomic<int> counted_{0};  // calls of /counted that ran
  std::unique_ptr<host::Front> front_;
  std::unique_ptr<ServingThread> serving_;
};

}  // namespace testing_support
