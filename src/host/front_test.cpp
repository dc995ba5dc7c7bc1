// The network front end against clients that try to take what others need: a request that
// would end the process, bodies and replies that hold memory, connections that hold
// descriptors, bridge waits that hold workers. Each case runs on a real loopback socket.
#include "host/front/front.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/front_fixture.hpp"
#include "testing/raw_socket.hpp"
#include "testing/waiting.hpp"

namespace {

using testing_support::RawSocket;
using testing_support::reply_charged;
using testing_support::wait_until;

using Front = testing_support::FrontFixture;

// Beyond any time the host takes, for a loaded machine running the suite under ASan.
constexpr double kWaitSeconds = 5.0;
using testing_support::request;

TEST_F(Front, TrailersShareTheHeadLimitAndNeverEndTheHost) {
  start({});
  const std::string chunked = "POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n";
  struct Case {
    const char* what;
    std::string trailers;
  } cases[] = {
      {"one long value", "X: " + std::string(65534, 'a') + "\r\n\r\n"},
      {"one long name", std::string(70000, 'n') + ": v\r\n\r\n"},
      {"many fields", [] {
         std::string t;
         for (int i = 0; i < 20000; ++i) t += "X-" + std::to_string(i) + ": " + std::string(100, 'v') + "\r\n";
         return t + "\r\n";
       }()},
  };
  for (const auto& c : cases) {
    RawSocket s(port_);
    s.send(chunked + c.trailers);
    bool closed = false;
    const std::string reply = s.read_until_closed(5.0, &closed);
    EXPECT_NE(reply.find("HTTP/1.1 431"), std::string::npos) << c.what << ": " << reply.substr(0, 200);
    EXPECT_NE(reply.find("head and trailers are larger than the limit of 65536 bytes"), std::string::npos) << c.what;
    EXPECT_TRUE(closed) << c.what;
  }
  // Trailers within the limit are read and the body served; the host still answers.
  const std::string reply = call(chunked + "X: " + std::string(1000, 'a') + "\r\n\r\n");
  EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
  EXPECT_EQ(reply.substr(reply.size() - 1), "2");
}

// A body announced with its length takes room for the whole of it before its bytes are read,
// so the room never holds halves that cannot finish; bodies are let in in the order they came,
// and the time one waits for room is not its own: it is served however long those before it
// take. A small body goes on while the room is taken.
TEST_F(Front, BodiesWaitForRoomInTheOrderTheyCame) {
  host::ServerLimits limits;
  limits.bodies_bytes = 300'000;
  // Times a loaded machine cannot outrun between the steps below; the held call's wait
  // outlasts them.
  limits.head_seconds = 3;
  limits.body_seconds = 3;
  start(limits);
  const std::string first_body(250'000, 'a');
  RawSocket first(port_);
  ASSERT_TRUE(first.send(request("/size", first_body).substr(0, request("/size", first_body).size() - 10'000)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  RawSocket second(port_);
  ASSERT_TRUE(second.send(request("/size", std::string(100'000, 'b'))));
  std::string reply;
  EXPECT_FALSE(second.read_until("\r\n\r\n", 0.4, &reply)) << reply;  // waits for room
  ASSERT_TRUE(first.send(first_body.substr(240'000)));
  std::string first_reply;
  EXPECT_TRUE(first.read_until("250000", 5.0, &first_reply)) << first_reply;
  EXPECT_TRUE(second.read_until("100000", 5.0, &reply)) << reply.substr(0, 400);

  // A held call keeps its body's room: bodies behind it wait past their own time, in order.
  RawSocket holder(port_);
  ASSERT_TRUE(holder.send(request("/held/plain", first_body)));
  ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 1; }));
  EXPECT_NE(call(request("/size", std::string(60'000, 's'))).find("60000"), std::string::npos);
  RawSocket later(port_);
  ASSERT_TRUE(later.send(request("/size", std::string(100'000, 'c'))));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawSocket latest(port_);
  ASSERT_TRUE(latest.send(request("/size", std::string(90'000, 'd'))));
  std::string later_reply;
  std::string latest_reply;
  EXPECT_FALSE(later.read_until("\r\n\r\n", 3.5, &later_reply)) << later_reply.substr(0, 300);
  gate_.open();
  EXPECT_TRUE(later.read_until("100000", 5.0, &later_reply)) << later_reply.substr(0, 300);
  EXPECT_TRUE(latest.read_until("90000", 5.0, &latest_reply)) << latest_reply.substr(0, 300);
}

// A reply is cut only when its client takes nothing of it for the reply time: clients that read
// their large replies all get them whole, however much the replies hold together and however
// they pause, and one beside them that never reads is let go.
TEST_F(Front, RepliesNotTakenAreCutAndReadersNever) {
  host::ServerLimits limits;
  limits.reply_seconds = 1.0;
  start(limits);
  constexpr std::size_t kReply = 40u << 20;
  const std::string ask = request("/big/" + std::to_string(kReply), "");
  constexpr int kReaders = 4;
  std::vector<std::string> got(kReaders);
  std::vector<std::thread> reading;
  for (int i = 0; i < kReaders; ++i) {
    reading.emplace_back([&, i] {
      RawSocket s(port_);
      if (!s.send(ask)) return;
      // Pauses shorter than the reply time, before and after the first MiB.
      got[i] = testing_support::read_slowly(s, kReply, 1u << 20, std::chrono::milliseconds(i * 100),
                                            std::chrono::seconds(60));
    });
  }
  RawSocket stuck(port_, testing_support::Connecting{4096});
  ASSERT_TRUE(stuck.send(request("/big/" + std::to_string(kReply + (16u << 20)), "")));
  ASSERT_TRUE(wait_until([&] { return stuck.unread_bytes() > 0; }));  // its reply has begun
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // taking nothing past the reply time
  bool closed = false;
  const std::string taken = stuck.read_until_closed(10.0, &closed);
  EXPECT_TRUE(closed) << "the client that never reads stays open";
  EXPECT_LT(taken.size(), kReply);
  for (auto& t : reading) t.join();
  for (int i = 0; i < kReaders; ++i) {
    EXPECT_TRUE(testing_support::has_whole_body(got[i], kReply)) << "reader " << i << " got " << got[i].size();
  }
}

// A client that reads more slowly than its system takes, pausing between reads, is never cut;
// one beside it that takes nothing is.
TEST_F(Front, SlowReadersAreNeverCut) {
  host::ServerLimits limits;
  limits.reply_seconds = 1.0;
  start(limits);
  constexpr std::size_t kSlowReply = 3u << 19;
  RawSocket slow(port_, testing_support::Connecting{64 * 1024});
  ASSERT_TRUE(slow.send(request("/big/" + std::to_string(kSlowReply), "")));
  std::string reply;
  const auto whole = [&] { return testing_support::has_whole_body(reply, kSlowReply); };
  const auto read_a_little = [&] {
    std::string piece;
    slow.read_available(&piece, 128 * 1024);
    reply += piece;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  for (int i = 0; i < 4; ++i) read_a_little();
  RawSocket stuck(port_, testing_support::Connecting{4096});
  ASSERT_TRUE(stuck.send(request("/big/" + std::to_string(40u << 20), "")));
  const auto t0 = std::chrono::steady_clock::now();
  while (!whole() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) read_a_little();
  EXPECT_TRUE(whole()) << reply.size() << " bytes came";
  // The stuck reply is cut once the host has made it and seen it go untaken, which a slow build
  // may take longer to do than the slow reader took: read only once it is.
  EXPECT_TRUE(wait_until([&] { return front_->held().connections <= 1; }, std::chrono::seconds(30)))
      << "the client that never reads stays open";
  bool closed = false;
  const std::string taken = stuck.read_until_closed(10.0, &closed);
  EXPECT_TRUE(closed) << "the client that never reads stays open";
  EXPECT_LT(taken.size(), 40u << 20);
}

// Calls on large bodies wait for the memory budget, in the order they came, while the calls
// running and the replies not yet taken hold it; small calls go on.
TEST_F(Front, LargeCallsWaitForTheBudgetInOrder) {
  host::ServerLimits limits;
  const std::string large(300'000, '1');
  limits.memory_budget = 4 * large.size() + 100'000;  // two large calls at a time
  start(limits);
  RawSocket first(port_);
  ASSERT_TRUE(first.send(request("/held/plain", large)));
  RawSocket second(port_);
  ASSERT_TRUE(second.send(request("/held/plain", large)));
  ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 2; }));
  RawSocket third(port_);
  ASSERT_TRUE(third.send(request("/held/plain", large)));
  RawSocket fourth(port_);
  ASSERT_TRUE(fourth.send(request("/size", large)));
  std::string fourth_reply;
  EXPECT_FALSE(fourth.read_until("\r\n\r\n", 0.5, &fourth_reply)) << fourth_reply.substr(0, 300);
  EXPECT_EQ(gate_.waiting(), 2) << "a large call started past the budget";
  EXPECT_NE(call(request("/size", std::string(1000, '1'))).find("1000"), std::string::npos);
  gate_.open();
  std::string third_reply;
  EXPECT_TRUE(third.read_until("held", 5.0, &third_reply)) << third_reply.substr(0, 300);
  EXPECT_TRUE(fourth.read_until("300000", 5.0, &fourth_reply)) << fourth_reply.substr(0, 300);

  // A reply its client has not taken holds the budget too: the large call waits for it.
  RawSocket later_reader(port_, testing_support::Connecting{64 * 1024});
  constexpr std::size_t kReply = 40u << 20;
  ASSERT_TRUE(later_reader.send(request("/big/" + std::to_string(kReply), "")));
  ASSERT_TRUE(reply_charged(*front_, later_reader, kReply));
  RawSocket waiting(port_);
  ASSERT_TRUE(waiting.send(request("/size", large)));
  std::string waited;
  EXPECT_FALSE(waiting.read_until("\r\n\r\n", 0.5, &waited)) << waited.substr(0, 300);
  std::string taken;
  EXPECT_TRUE(later_reader.read_at_least(kReply, 20.0, &taken));
  EXPECT_TRUE(waiting.read_until("300000", 5.0, &waited)) << waited.substr(0, 300);
}

// A refusal is read by a client that sends its whole body before it reads: the host reads and
// drops what the request announced, however much, within the request time.
TEST_F(Front, RefusalsReachClientsThatSendTheirWholeBodyFirst) {
  host::ServerLimits limits;
  limits.max_body = 1u << 20;
  limits.head_seconds = 2.0;
  limits.body_seconds = 2.0;
  start(limits);
  constexpr std::size_t kAnnounced = 100u << 20;  // past what the host drops after other replies
  RawSocket s(port_);
  const std::string head = "POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kAnnounced) + "\r\n\r\n";
  ASSERT_TRUE(s.send(head));
  const std::string piece(1u << 20, '1');
  bool whole = true;
  for (std::size_t sent = 0; sent < kAnnounced && whole; sent += piece.size()) whole = s.send(piece);
  EXPECT_TRUE(whole) << "the host stopped taking the body";
  std::string reply;
  EXPECT_TRUE(s.read_until("limit of 1048576 bytes", 5.0, &reply)) << reply.substr(0, 300);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply.substr(0, 300);

  // One that sends without end is closed once the request time has passed.
  RawSocket endless(port_);
  ASSERT_TRUE(endless.send("POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1099511627776\r\n\r\n"));
  const auto t0 = std::chrono::steady_clock::now();
  while (endless.send(piece) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << "the host drops what comes without end";
}

// A reply is cut only once its client has taken nothing for the reply time: a slow reader
// that keeps reading gets all of it, however long it takes; one that stops is cut.
TEST_F(Front, ReplyTimeCountsFromTheLastBytesTaken) {
  host::ServerLimits limits;
  limits.reply_seconds = 1.0;
  start(limits);
  constexpr std::size_t kReply = 4u << 20;
  const std::string ask = request("/big/" + std::to_string(kReply), "");
  RawSocket slow(port_, testing_support::Connecting{64 * 1024});
  ASSERT_TRUE(slow.send(ask));
  const auto t0 = std::chrono::steady_clock::now();
  // About 1.3 MB a second: past the reply time in all, never without progress for long.
  const std::string reply = testing_support::read_slowly(slow, kReply, 64 * 1024, std::chrono::milliseconds(50));
  EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  EXPECT_TRUE(testing_support::has_whole_body(reply, kReply)) << reply.size() << " bytes came";

  // A reply larger than the system's buffers on both sides take.
  RawSocket stops(port_, testing_support::Connecting{64 * 1024});
  ASSERT_TRUE(stops.send(request("/big/" + std::to_string(8 * kReply), "")));
  std::string part;
  ASSERT_TRUE(stops.read_until("xxxx", 5.0, &part));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  bool closed = false;
  part += stops.read_until_closed(5.0, &closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(part.size(), 8 * kReply);
}

// A kept connection whose client is still taking its last reply from what the system holds
// for it is not idle, however long past the idle time its host finished writing.
TEST_F(Front, ClientsTakingTheirLastReplyAreNotIdle) {
  host::ServerLimits limits;
  limits.idle_seconds = 1.0;
  start(limits);
  constexpr std::size_t kReply = 2u << 20;  // the system takes most of it on the host's side
  RawSocket slow(port_, testing_support::Connecting{16 * 1024});
  ASSERT_TRUE(slow.send(request("/big/" + std::to_string(kReply), "")));
  const auto t0 = std::chrono::steady_clock::now();
  const std::string reply = testing_support::read_slowly(slow, kReply, 64 * 1024, std::chrono::milliseconds(100));
  EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  ASSERT_TRUE(testing_support::has_whole_body(reply, kReply)) << reply.size() << " bytes came";
  // Still open: the next request on it is answered.
  std::string next;
  EXPECT_TRUE(slow.send(request("/size", "abc")) && slow.read_until("\r\n\r\n3", 5.0, &next)) << next.substr(0, 300);
}

// Pipelined requests are answered in the order they came.
TEST_F(Front, PipelinedRequestsAreAnsweredInOrder) {
  start({});
  std::string batch;
  for (int i = 0; i < 200; ++i) batch += request("/size", std::string(static_cast<std::size_t>(i), 'a'));
  RawSocket s(port_);
  ASSERT_TRUE(s.send(batch));
  const std::vector<std::string> bodies = s.read_replies(200, 10.0);
  ASSERT_EQ(bodies.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(bodies[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST_F(Front, PastTheConnectionCapTheLongestIdleCloses) {
  host::ServerLimits limits;
  limits.connections = 3;
  start(limits);
  // Idle connections give way first, the longest idle first; with none idle, the request
  // arriving longest of those below the least rate, told the host is busy.
  const struct {
    const char* what;
    std::string sent;  // what each connection of the crowd has sent
    const char* told;  // what the one closed is told first
  } crowds[] = {{"idle", "", ""}, {"arriving", "POST /size HTTP/1.1\r\n", "too many connections"}};
  for (const auto& c : crowds) {
    ASSERT_TRUE(wait_until([&] { return front_->held().connections == 0; })) << c.what;
    std::vector<std::unique_ptr<RawSocket>> crowd;
    for (int i = 0; i < 3; ++i) {
      crowd.push_back(std::make_unique<RawSocket>(port_));
      if (!c.sent.empty()) {
        ASSERT_TRUE(crowd.back()->send(c.sent)) << c.what;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Past the slack a request's first moments are given: its head is far behind the rate.
    if (!c.sent.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const std::string reply = call(request("/size", "[]"));
    EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << c.what << ": " << reply;
    bool closed = false;
    const std::string told = crowd[0]->read_until_closed(2.0, &closed);
    EXPECT_TRUE(closed) << "the oldest " << c.what << " connection stays open";
    EXPECT_NE(told.find(c.told), std::string::npos) << c.what << ": " << told;
    crowd[2]->read_until_closed(0.2, &closed);
    EXPECT_FALSE(closed) << "a newer " << c.what << " connection was closed";
  }

  // Of mixed kinds: one idle after its reply goes first, then one that has sent nothing, and a
  // request arriving below the least rate last, however long it has been arriving.
  {
    ASSERT_TRUE(wait_until([&] { return front_->held().connections == 0; }));
    RawSocket arriving(port_);
    ASSERT_TRUE(arriving.send("POST /size HTTP/1.1\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RawSocket quiet(port_);
    RawSocket served(port_);
    ASSERT_TRUE(served.send(request("/size", "[]")));
    std::string first;
    ASSERT_TRUE(served.read_reply(5.0, &first));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const struct {
      RawSocket* closes;
      const char* what;
      RawSocket* stays;  // what must outlast it
    } order[] = {{&served, "idle after its reply", &quiet},
                 {&quiet, "that sent nothing", &arriving},
                 {&arriving, "arriving below the least rate", nullptr}};
    // The cap stays reached with requests that have just begun, which are not behind the rate.
    std::vector<std::unique_ptr<RawSocket>> fillers;
    for (const auto& o : order) {
      if (o.closes != &served) {
        ASSERT_TRUE(wait_until([&] { return front_->held().connections == 2; })) << o.what;
        fillers.push_back(std::make_unique<RawSocket>(port_));
        ASSERT_TRUE(fillers.back()->send("POST /size HTTP/1.1\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_NE(call(request("/size", "[]")).find("HTTP/1.1 200"), std::string::npos) << o.what;
      bool closed = false;
      o.closes->read_until_closed(2.0, &closed);
      EXPECT_TRUE(closed) << "the connection " << o.what << " stays open";
      if (o.stays) {
        o.stays->read_until_closed(0.1, &closed);
        EXPECT_FALSE(closed) << "a connection was closed before the one " << o.what;
      }
    }
  }

  // Every connection busy: a new one is told so, and the busy ones go on.
  std::vector<std::unique_ptr<RawSocket>> busy;
  for (int i = 0; i < 3; ++i) {
    busy.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(busy.back()->send(request("/held/plain", "")));
  }
  ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 3; }));
  const std::string refused = call(request("/size", "[]"));
  EXPECT_NE(refused.find("HTTP/1.1 503"), std::string::npos) << refused;
  EXPECT_NE(refused.find("too many connections"), std::string::npos) << refused;
  gate_.open();
  for (auto& b : busy) {
    std::string r;
    EXPECT_TRUE(b->read_until("held", 5.0, &r)) << r;
  }
}

// Body bytes sent at `per_second`, a piece every 50 ms, on a thread of its own, until `total`
// have gone or the host closes the connection.
class Pouring {
 public:
  Pouring(RawSocket& s, std::size_t total, std::size_t per_second)
      : thread_([this, &s, total, per_second] {
          const std::size_t piece = std::max<std::size_t>(per_second / 20, 1);
          auto next = std::chrono::steady_clock::now();
          while (!stop_ && sent_ < total) {
            const std::string data(std::min(piece, total - sent_), 'x');
            if (!s.send(data)) break;
            sent_ += data.size();
            next += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(next);
          }
          ended_ = true;
        }) {}
  ~Pouring() { finish(); }
  void finish() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
  }
  // Waits for the pouring to end; whether every byte went before the host closed or `within`
  // passed.
  bool whole(std::size_t total, std::chrono::seconds within) {
    testing_support::wait_until([&] { return ended_.load(); }, within);
    finish();
    return sent_ >= total;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;  // last: it stops before what it uses goes
};

std::string upload_head(std::size_t length) {
  return "POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// At the cap the host closes a connection that has sent nothing before a request that arrives,
// and a request arriving below the body's least rate (told the host is busy) before one at it,
// which it never closes: an honest upload outlives a crowd of silent connections.
TEST_F(Front, AtTheCapTheSilentGoFirstAndAnUploadAtTheLeastRateStays) {
  host::ServerLimits limits;
  limits.connections = 5;
  start(limits);
  // Three times the least rate, for about five seconds; and one at a sixteenth of it.
  constexpr std::size_t kUpload = 500 * 1024;
  RawSocket upload(port_);
  ASSERT_TRUE(upload.send(upload_head(kUpload)));
  Pouring pouring(upload, kUpload, 100 * 1024);
  RawSocket slow(port_);
  ASSERT_TRUE(slow.send(upload_head(kUpload)));
  Pouring trickle(slow, kUpload, 2 * 1024);
  std::vector<std::unique_ptr<RawSocket>> busy;  // calls held at the gate, never closed
  for (int i = 0; i < 2; ++i) {
    busy.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(busy.back()->send(request("/held/plain", "")));
  }
  RawSocket silent(port_);
  ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 2 && front_->held().connections == 5; }));
  // The slow one is past the slack its first moments are given.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  std::string reply = call(request("/size", "[]"));
  EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
  bool closed = false;
  silent.read_until_closed(kWaitSeconds, &closed);
  EXPECT_TRUE(closed) << "the silent connection stays open";
  std::string none;
  EXPECT_TRUE(slow.read_available(&none)) << "the slow request was closed before the silent one: " << none;

  // The cap full again, of requests only: the slow one goes, told the host is busy.
  ASSERT_TRUE(wait_until([&] { return front_->held().connections == 4; }));
  busy.push_back(std::make_unique<RawSocket>(port_));
  ASSERT_TRUE(busy.back()->send(request("/held/plain", "")));
  ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 3; }));
  reply = call(request("/size", "[]"));
  EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
  const std::string told = slow.read_until_closed(kWaitSeconds, &closed);
  EXPECT_TRUE(closed) << "the slow request stays open";
  EXPECT_EQ(told.rfind("HTTP/1.1 503", 0), 0u) << told;
  EXPECT_NE(told.find("too many connections"), std::string::npos) << told;
  EXPECT_NE(told.find("Retry-After: 1\r\n"), std::string::npos) << told;

  ASSERT_TRUE(pouring.whole(kUpload, std::chrono::seconds(20))) << "the upload at the least rate was cut";
  std::string answer;
  ASSERT_TRUE(upload.read_reply(kWaitSeconds, &answer)) << answer;
  EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(kUpload)), std::string::npos) << answer;
}

// Past the cap each new connection is decided in its own moment from its accept, not in line
// behind those accepted before it: behind a crowd of hundreds, one is answered in well under
// the seconds that a line of them would take.
TEST_F(Front, AtTheCapEachNewConnectionIsAnsweredInItsOwnMomentBehindACrowd) {
  host::ServerLimits limits;
  limits.connections = 4;
  start(limits);
  std::vector<std::unique_ptr<RawSocket>> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(busy.back()->send(request("/held/plain", "")));
  }
  ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 4; }));
  // In a line, 50 ms each, these would hold the last back for ten seconds.
  constexpr int kCrowd = 200;
  std::vector<std::unique_ptr<RawSocket>> crowd;
  for (int i = 0; i < kCrowd; ++i) {
    crowd.push_back(std::make_unique<RawSocket>(port_, testing_support::Connecting{0, std::chrono::milliseconds(10000)}));
    ASSERT_TRUE(crowd.back()->send(request("/size", "[]"))) << "client " << i;
  }
  const auto start = std::chrono::steady_clock::now();
  RawSocket last(port_);
  ASSERT_TRUE(last.send(request("/size", "[]")));
  std::string reply;
  EXPECT_TRUE(last.read_reply(20.0, &reply)) << reply;
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(reply.find("HTTP/1.1 503"), std::string::npos) << reply;
  EXPECT_NE(reply.find("too many connections"), std::string::npos) << reply;
  EXPECT_LT(took, 5.0) << "the connection behind the crowd waited in line";
  for (int i = 0; i < kCrowd; ++i) {
    std::string r;
    crowd[static_cast<std::size_t>(i)]->read_reply(kWaitSeconds, &r);
    EXPECT_NE(r.find("too many connections"), std::string::npos) << "client " << i << ": " << r;
  }
  gate_.open();
  for (auto& b : busy) {
    std::string r;
    EXPECT_TRUE(b->read_until("held", kWaitSeconds, &r)) << r;
  }
  EXPECT_NE(call(request("/size", "[]")).find("HTTP/1.1 200"), std::string::npos) << "nothing accepted after the crowd";
}

// Held bridge calls fill only the bridge's workers; calls that reach the network and plain
// calls still run.
TEST_F(Front, BridgeWaitsHoldOnlyTheirOwnWorkers) {
  host::ServerLimits limits;
  limits.workers = 4;
  limits.outside_workers = 2;
  limits.bridge_workers = 2;
  start(limits);
  std::vector<std::unique_ptr<RawSocket>> held;
  for (int i = 0; i < 6; ++i) {
    held.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(held.back()->send(request("/held/bridge", "")));
  }
  ASSERT_TRUE(wait_until([&] { return gate_.waiting() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(gate_.waiting(), 2) << "bridge calls ran past their share";
  EXPECT_NE(call(request("/outside", "")).find("outside"), std::string::npos);
  EXPECT_NE(call(request("/size", "[]")).find("HTTP/1.1 200"), std::string::npos);
  gate_.open();
  for (auto& h : held) {
    std::string r;
    EXPECT_TRUE(h->read_until("held", 5.0, &r)) << r;
  }
}

TEST_F(Front, DescriptorLimitIsRaisedToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max == RLIM_INFINITY) GTEST_SKIP() << "no finite hard limit";
  rlimit lowered = before;
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  start({});
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
}

}  // namespace
