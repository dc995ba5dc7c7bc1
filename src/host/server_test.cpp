// The served host against careless and hostile clients: every reply is JSON, bodies have a
// limit, slow or idle connections are closed, concurrent calls share cached data safely.
#include "host/server.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "common/json/json_text.hpp"
#include "testing/fake_clock.hpp"
#include "testing/fake_ea.hpp"
#include "testing/raw_socket.hpp"
#include "testing/waiting.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A served host on a free port of 127.0.0.1, with its data in a fresh directory.
class ServedHost : public ::testing::Test {
 protected:
  void start(host::ServerLimits limits = {}) {
    dir_ = std::filesystem::temp_directory_path() / ("host-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("OSTREVANE_DATA_DIR", dir_.c_str(), 1);
    server_ = std::make_unique<host::Server>(limits);
    port_ = server_->bind(0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen(); });
  }

  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    ::unsetenv("OSTREVANE_DATA_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(20, 0);
    return c;
  }

  // Sends `text` on a fresh connection: the answer has `status`, and `error` as its sentence
  // (none: host.version's reply).
  void expect_answer(const std::string& text, int status, const std::string& error, const char* what) const {
    testing_support::RawSocket s(port_);
    ASSERT_TRUE(s.send(text)) << what;
    std::string reply;
    ASSERT_TRUE(s.read_reply(5.0, &reply)) << what << ": " << reply;
    EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(status), 0), 0u) << what << ": " << reply;
    if (error.empty()) {
      EXPECT_NE(reply.find("\"ostrevane\""), std::string::npos) << what << ": " << reply;
    } else {
      EXPECT_NE(reply.find("{\"error\": \"" + error + "\"}"), std::string::npos) << what << ": " << reply;
    }
  }

  int port_ = 0;
  std::filesystem::path dir_;
  std::unique_ptr<host::Server> server_;
  std::thread thread_;
};

using testing_support::RawSocket;  // for what an HTTP client library will not send

std::string error_of(const httplib::Result& res) { return common::parse(res->body).value("error", std::string()); }

TEST_F(ServedHost, EveryRefusalIsJsonWithASentence) {
  host::ServerLimits limits;
  limits.max_body = 1000;
  start(limits);
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    int want_status;
    const char* want_error;
  } cases[] = {
      {"GET", "/", "", 404, "Nothing is served at /: use POST /api/<module>/<function>."},
      {"POST", "/nothing", "[]", 404, "Nothing is served at /nothing: use POST /api/<module>/<function>."},
      {"GET", "/api/host/version", "", 405, "Only POST is served at /api/host/version."},
      {"DELETE", "/api/host/version", "", 405, "Only POST is served at /api/host/version."},
      {"POST", "/api/host/missing", "[]", 404, "Unknown entry: host.missing."},
      {"POST", "/api/host/version", "{}", 400, "The arguments must be a JSON array."},
      {"POST", "/api/host/version", std::string(1001, ' '), 413,
       "The request body is larger than the limit of 1000 bytes."},
      {"POST", "/api/oa", std::string(5000, '['), 413, "The request body is larger than the limit of 1000 bytes."},
  };
  for (const auto& c : cases) {
    auto cli = client();
    httplib::Result res = std::string(c.method) == "GET"      ? cli.Get(c.path)
                          : std::string(c.method) == "DELETE" ? cli.Delete(c.path)
                                                              : cli.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(res) << c.method << " " << c.path;
    EXPECT_EQ(res->status, c.want_status) << c.method << " " << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << c.path;
    EXPECT_EQ(error_of(res), c.want_error) << c.method << " " << c.path;
  }
}

TEST_F(ServedHost, RequestThatIsNotHttpGetsJson400) {
  host::ServerLimits limits;
  limits.idle_seconds = 0.3;
  start(limits);
  RawSocket s(port_);
  ASSERT_TRUE(s.connected());
  ASSERT_TRUE(s.send("NOT HTTP AT ALL\r\n\r\n"));
  bool closed = false;
  const std::string reply = s.read_until_closed(5.0, &closed);
  EXPECT_NE(reply.find("HTTP/1.1 400"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"({"error": "The request could not be read as HTTP."})"), std::string::npos) << reply;
}

TEST_F(ServedHost, ChunkedBodyOverTheLimitGets413) {
  host::ServerLimits limits;
  limits.max_body = 100;
  start(limits);
  RawSocket s(port_);
  ASSERT_TRUE(s.connected());
  std::string chunk(80, ' ');
  ASSERT_TRUE(s.send("POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "50\r\n" + chunk + "\r\n50\r\n" + chunk + "\r\n0\r\n\r\n"));
  bool closed = false;
  const std::string reply = s.read_until_closed(5.0, &closed);
  EXPECT_NE(reply.find("HTTP/1.1 413"), std::string::npos) << reply;
  EXPECT_NE(reply.find("larger than the limit of 100 bytes"), std::string::npos) << reply;
  EXPECT_TRUE(closed);
}

// What `curl -d` sends: JSON labelled as a form, larger than any form limit.
TEST_F(ServedHost, FormLabelledBodyIsReadAsJsonAtAnySize) {
  start();
  const std::string big = "[\"" + std::string(20000, 'x') + "\"]";
  auto res = client().Post("/api/host/version", big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(common::parse(res->body)["name"], "ostrevane");
}

TEST_F(ServedHost, SlowClientsAreCutOffAndDoNotStarveOthers) {
  host::ServerLimits limits;
  limits.workers = 4;
  limits.head_seconds = 1.0;
  limits.body_seconds = 1.0;
  start(limits);
  std::vector<std::unique_ptr<RawSocket>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(slow.back()->send("P"));
  }
  // More slow clients than workers: a normal request still gets its answer.
  auto res = client().Post("/api/host/version", "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  for (auto& s : slow) {
    s->send("O");
    bool closed = false;
    s->read_until_closed(5.0, &closed);
    EXPECT_TRUE(closed);
  }
}

TEST_F(ServedHost, IdleKeptOpenConnectionCloses) {
  host::ServerLimits limits;
  limits.idle_seconds = 0.3;
  start(limits);
  RawSocket s(port_);
  ASSERT_TRUE(s.send("POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n[]"));
  bool closed = false;
  const std::string reply = s.read_until_closed(5.0, &closed);
  EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
  EXPECT_TRUE(closed);
}

// curl holds a body over 1 MB until the server says "100 Continue" (or a second passes).
TEST_F(ServedHost, ContinueGoesOutBeforeTheBodyIsRead) {
  start();
  RawSocket s(port_);
  const std::string body = std::string(50000, ' ') + "[]";
  ASSERT_TRUE(s.send("POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n"));
  std::string reply;
  ASSERT_TRUE(s.read_until("HTTP/1.1 100 Continue\r\n\r\n", 5.0, &reply)) << reply;
  ASSERT_TRUE(s.send(body));
  EXPECT_TRUE(s.read_until("\"ostrevane\"", 5.0, &reply)) << reply;
  EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;

  // An HTTP/1.0 client is never sent a 1xx answer: its body is simply read.
  RawSocket old(port_);
  ASSERT_TRUE(old.send("POST /api/host/version HTTP/1.0\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n[]"));
  std::string answer;
  ASSERT_TRUE(old.read_reply(5.0, &answer)) << answer;
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

// A body read straight from the socket: sent in pieces, followed at once by the next request
// on the same connection, or cut short.
TEST_F(ServedHost, PlainBodiesAreReadWholeAndNoFurther) {
  host::ServerLimits limits;
  limits.head_seconds = 0.5;
  limits.body_seconds = 0.5;
  start(limits);
  const std::string body = "[" + std::string(100000, ' ') + "]";
  const std::string request = "POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n";
  {
    RawSocket s(port_);
    ASSERT_TRUE(s.send(request + body.substr(0, 30000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(s.send(body.substr(30000) + request + body));
    std::string reply;
    EXPECT_TRUE(s.read_until("\"ostrevane\"", 5.0, &reply)) << reply;
    const std::size_t first = reply.find("\"ostrevane\"");
    reply.erase(0, first + 1);
    EXPECT_TRUE(s.read_until("\"ostrevane\"", 5.0, &reply)) << reply;
  }
  // A body that stops coming is out of the request's time; one whose client stops sending
  // is not whole.
  {
    RawSocket cut(port_);
    ASSERT_TRUE(cut.send(request + body.substr(0, 1000)));
    bool closed = false;
    const std::string reply = cut.read_until_closed(5.0, &closed);
    EXPECT_NE(reply.find("HTTP/1.1 408"), std::string::npos) << reply;
    EXPECT_NE(reply.find("The request body did not arrive in time"), std::string::npos) << reply;
    EXPECT_TRUE(closed);
  }
  RawSocket ended(port_);
  ASSERT_TRUE(ended.send(request + body.substr(0, 1000)));
  ended.end_sending();
  bool closed = false;
  const std::string reply = ended.read_until_closed(5.0, &closed);
  EXPECT_NE(reply.find("HTTP/1.1 400"), std::string::npos) << reply;
  EXPECT_NE(reply.find("The request body could not be read whole."), std::string::npos) << reply;
  EXPECT_TRUE(closed);
}

TEST_F(ServedHost, KeptOpenConnectionServesManyRequests) {
  start();
  auto cli = client();
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  for (int i = 0; i < 20; ++i) {
    auto res = cli.Post("/api/host/version", "[]", "application/json");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200) << i;
  }
}

// A page polling the host keeps one connection: it stays open for every request the client
// sends, each answered on it.
TEST_F(ServedHost, KeptOpenConnectionServesAHundredCalls) {
  start();
  RawSocket s(port_);
  ASSERT_TRUE(s.connected());
  std::string pending;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(s.send("POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n[]")) << i;
    ASSERT_TRUE(s.read_until("\"0.1.0\"}", 5.0, &pending)) << "call " << i << ": " << pending;
    EXPECT_EQ(pending.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << i << ": " << pending;
    EXPECT_EQ(pending.find("Connection: close"), std::string::npos) << i << ": " << pending;
    pending.clear();
  }
}

// Clients that send part of a request and then wait hold no worker: with one worker and a
// long request time, a normal call is still answered while they hang on.
TEST_F(ServedHost, HalfSentRequestsHoldNoWorker) {
  host::ServerLimits limits;
  limits.workers = 1;
  limits.head_seconds = 120.0;
  limits.body_seconds = 120.0;
  start(limits);
  std::vector<std::unique_ptr<RawSocket>> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(slow.back()->send(i % 2 ? "POST /api/host/ver" : "POST /api/host/version HTTP/1.1\r\nContent-Length: 9\r\n\r\n[1"));
  }
  std::vector<std::unique_ptr<RawSocket>> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<RawSocket>(port_));
  auto res = client().Post("/api/host/version", "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A request whose head does not come whole in time is told so before the connection closes.
TEST_F(ServedHost, RequestThatDoesNotArriveInTimeGetsASentence) {
  host::ServerLimits limits;
  limits.head_seconds = 0.3;
  limits.body_seconds = 0.3;
  start(limits);
  RawSocket s(port_);
  ASSERT_TRUE(s.send("POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  bool closed = false;
  const std::string reply = s.read_until_closed(5.0, &closed);
  EXPECT_NE(reply.find("HTTP/1.1 408"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"({"error": "The request did not arrive whole within 0.3 s."})"), std::string::npos) << reply;
  EXPECT_TRUE(closed);
}

// Heads the host refuses before any body is read, and the loopback names it serves.
TEST_F(ServedHost, HeadsAreCheckedInEveryField) {
  start();
  const std::string origin = "Origin: http://127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string foreign_host = "Only requests addressed to 127.0.0.1 or localhost are served; the Host header must name one of them.";
  const std::string packed = "The request body must be sent as it is, without a Content-Encoding.";
  struct Case {
    const char* what;
    std::string fields;  // every field but Content-Length
    int status;
    std::string error;   // empty: the call is answered
  } cases[] = {
      {"loopback address", "Host: 127.0.0.1\r\n", 200, ""},
      {"loopback address and port", "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n", 200, ""},
      {"localhost in capitals", "Host: LOCALHOST:1\r\n", 200, ""},
      {"this host's origin", "Host: localhost\r\n" + origin, 200, ""},
      {"identity twice", "Host: 127.0.0.1\r\nContent-Encoding: identity\r\nContent-Encoding: identity\r\n", 200, ""},
      {"another site's name", "Host: evil.example\r\n", 403, foreign_host},
      {"another site's name and port", "Host: evil.example:" + std::to_string(port_) + "\r\n", 403, foreign_host},
      {"a name under the address", "Host: 127.0.0.1.evil.example\r\n", 403, foreign_host},
      {"a port that is no number", "Host: 127.0.0.1:80x\r\n", 403, foreign_host},
      {"port 0", "Host: 127.0.0.1:0\r\n", 403, foreign_host},
      {"port 65536", "Host: localhost:65536\r\n", 403, foreign_host},
      {"port 65535", "Host: localhost:65535\r\n", 200, ""},
      {"no Host", "", 403, foreign_host},
      {"two Hosts", "Host: 127.0.0.1\r\nHost: evil.example\r\n", 400, "A request must carry one Host field, not several."},
      {"two loopback Hosts", "Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n", 400, "A request must carry one Host field, not several."},
      {"a foreign second Origin", "Host: 127.0.0.1\r\n" + origin + "Origin: http://evil.example\r\n", 403,
       "Requests from other sites are refused."},
      {"gzip", "Host: 127.0.0.1\r\nContent-Encoding: gzip\r\n", 415, packed},
      {"gzip after identity", "Host: 127.0.0.1\r\nContent-Encoding: identity\r\nContent-Encoding: gzip\r\n", 415, packed},
      {"gzip in a list", "Host: 127.0.0.1\r\nContent-Encoding: identity, gzip\r\n", 415, packed},
  };
  for (const auto& c : cases) {
    expect_answer("POST /api/host/version HTTP/1.1\r\n" + c.fields + "Content-Length: 2\r\n\r\n[]", c.status, c.error, c.what);
  }
  // A chunked body with another coding before it is refused, not read as plain.
  RawSocket s(port_);
  ASSERT_TRUE(s.send("POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\n[]\r\n0\r\n\r\n"));
  bool closed = false;
  const std::string reply = s.read_until_closed(5.0, &closed);
  EXPECT_NE(reply.find("HTTP/1.1 400"), std::string::npos) << reply;
  EXPECT_NE(reply.find("The request's Transfer-Encoding must be chunked alone."), std::string::npos) << reply;
  EXPECT_TRUE(closed);
}

// Request lines as HTTP/1.1 reads them: a target in absolute form names the host in place of
// the Host field; a method is served, known and refused, or unknown.
TEST_F(ServedHost, TargetsAndMethods) {
  start();
  const std::string port = std::to_string(port_);
  const std::string foreign_host = "Only requests addressed to 127.0.0.1 or localhost are served; the Host header must name one of them.";
  struct Case {
    const char* what;
    std::string line;    // the request line, without its CRLF
    std::string fields;  // every field but Content-Length
    int status;
    std::string error;   // empty: the call is answered
  } cases[] = {
      {"absolute form", "POST http://127.0.0.1:" + port + "/api/host/version HTTP/1.1", "Host: 127.0.0.1\r\n", 200, ""},
      {"absolute form, no Host", "POST HTTP://LOCALHOST:" + port + "/api/host/version?x HTTP/1.1", "", 200, ""},
      {"absolute form over a foreign Host", "POST http://127.0.0.1/api/host/version HTTP/1.1", "Host: evil.example\r\n", 200, ""},
      {"absolute form naming another host", "POST http://evil.example/api/host/version HTTP/1.1", "Host: 127.0.0.1\r\n", 403,
       foreign_host},
      {"absolute form with a user", "POST http://a@127.0.0.1/api/host/version HTTP/1.1", "Host: 127.0.0.1\r\n", 403, foreign_host},
      {"absolute form, no path", "POST http://127.0.0.1:" + port + " HTTP/1.1", "Host: 127.0.0.1\r\n", 404,
       "Nothing is served at /: use POST /api/<module>/<function>."},
      {"unknown method", "BREW /api/host/version HTTP/1.1", "Host: 127.0.0.1\r\n", 501,
       "The method BREW is not one this host knows; only POST is served."},
      {"TRACE", "TRACE /api/host/version HTTP/1.1", "Host: 127.0.0.1\r\n", 405, "Only POST is served at /api/host/version."},
      {"CONNECT", "CONNECT 127.0.0.1:" + port + " HTTP/1.1", "Host: 127.0.0.1\r\n", 405,
       "Only POST is served at 127.0.0.1:" + port + "."},
  };
  for (const auto& c : cases) expect_answer(c.line + "\r\n" + c.fields + "Content-Length: 2\r\n\r\n[]", c.status, c.error, c.what);
}

// Every ordinary request is served however its bytes come: the request line first and the
// rest later, a head larger than a page, many requests in one write.
TEST_F(ServedHost, RequestsAreReadHoweverTheirBytesCome) {
  start();
  const std::string call = "POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n[]";
  {
    RawSocket s(port_);
    ASSERT_TRUE(s.send("POST /api/host/version HTTP/1.1\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(s.send("Host: 127.0.0.1\r\nContent-Length: 2\r\n\r\n[]"));
    std::string reply;
    ASSERT_TRUE(s.read_reply(5.0, &reply)) << reply;
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  }
  for (const std::size_t pad : {3000, 4100, 8000, 60000}) {
    const std::string text = "POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(pad, 'a') +
                             "\r\nContent-Length: 2\r\n\r\n[]";
    RawSocket s(port_);
    ASSERT_TRUE(s.send(text));
    std::string reply;
    ASSERT_TRUE(s.read_reply(5.0, &reply)) << pad << ": " << reply;
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << pad << ": " << reply;
  }
  // 200 requests in one write on each of five connections: every one answered.
  std::string batch;
  for (int i = 0; i < 200; ++i) batch += call;
  std::vector<std::unique_ptr<RawSocket>> sockets;
  for (int c = 0; c < 5; ++c) {
    sockets.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(sockets.back()->send(batch));
  }
  for (int c = 0; c < 5; ++c) {
    const std::vector<std::string> bodies = sockets[c]->read_replies(200, 10.0);
    EXPECT_EQ(bodies.size(), 200u) << "connection " << c;
    for (const std::string& b : bodies) EXPECT_NE(b.find("\"ostrevane\""), std::string::npos) << b;
  }
}

// A refusal of a request without a body keeps the connection: the next request is served.
TEST_F(ServedHost, RefusalWithoutABodyKeepsTheConnection) {
  start();
  RawSocket s(port_);
  ASSERT_TRUE(s.send("GET /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::string reply;
  ASSERT_TRUE(s.read_until("Only POST is served at /api/host/version.\"}", 5.0, &reply)) << reply;
  EXPECT_EQ(reply.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("Allow: POST\r\n"), std::string::npos) << reply;
  reply.clear();
  ASSERT_TRUE(s.send("POST /api/host/vers%69on?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n[]"));
  EXPECT_TRUE(s.read_until("\"ostrevane\"", 5.0, &reply)) << reply;
}

// Calls that wait on outside things get a share of the workers only: while the MT5 Bridge
// sends no price, quotes enough to fill every worker still leave host.version its answer.
TEST_F(ServedHost, HeldBridgeWaitsLeaveWorkersForOtherCalls) {
  testing_support::ScopedSteppedClock clock(1'800'000'000.0);
  testing_support::Mt5Computer computer;
  testing_support::FakeEa ea(computer.roaming_common());
  ea.beat();
  host::ServerLimits limits;
  limits.workers = 3;
  limits.outside_workers = 2;
  start(limits);
  std::atomic<int> priced{0};
  std::vector<std::thread> quotes;
  for (int i = 0; i < 3; ++i) {
    quotes.emplace_back([&] {
      auto res = client().Post("/api/trevane/quote", R"(["EURUSD", 30])", "application/json");
      if (res && res->status == 200) ++priced;
    });
  }
  // Two quotes wait on the clock, the third for the share.
  const bool waiting = clock.clock().wait_sleeping(2);
  auto res = client().Post("/api/host/version", "[]", "application/json");
  // A price ends the waits.
  std::ofstream(ea.folder() / "ticks.txt") << "EURUSD|EURUSD|1.1|1.2|0|1800000000|3\n";
  const bool all_priced = testing_support::wait_until([&] {
    clock.clock().advance(0.2);
    return priced == 3;
  });
  for (auto& t : quotes) t.join();
  EXPECT_TRUE(waiting);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(all_priced);
}

// The day's list lives in the cache only: each call holds it while it writes the reply.
TEST_F(ServedHost, SimultaneousMockDaysOnAFreshServer) {
  start();
  const std::string args = R"(["NIFTY","2025-01-30","2025-01-06"])";
  std::vector<std::string> bodies(4);
  std::vector<int> statuses(4, 0);
  std::vector<std::thread> calls;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    calls.emplace_back([&, i] {
      auto res = client().Post("/api/quendal/mock_day", args, "application/json");
      if (!res) return;
      statuses[i] = res->status;
      bodies[i] = res->body;
    });
  }
  for (auto& t : calls) t.join();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(statuses[i], 200) << i;
    EXPECT_EQ(bodies[i], bodies[0]) << i;
  }
  EXPECT_EQ(common::parse(bodies[0]).size(), 375u);
}

TEST_F(ServedHost, OverLongNameIsRefused) {
  start();
  const std::string args = "[\"" + std::string(1'000'000, 'N') + R"(","2025-01-30","2025-01-06"])";
  auto res = client().Post("/api/quendal/mock_day", args, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(error_of(res), "The argument \"symbol\" is longer than 256 bytes.");
}

TEST_F(ServedHost, SettingsFileThatIsAFolderIsARefusal) {
  start();
  std::filesystem::create_directories(dir_ / "varnholt.json" / "inside");
  auto res = client().Post("/api/quendal/save_config", R"([{"rate": 7}])", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(error_of(res).find("could not be written"), std::string::npos) << res->body;
}

}  // namespace
