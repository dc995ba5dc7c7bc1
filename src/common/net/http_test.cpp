/*
 * Runs the HTTP client against local servers and checks both its answers and the sentences of its
 * failures. HttpServer records what it receives, so a test can tell a reused connection by its
 * client port and prove that a refused request was never sent. TricklingServer supplies the one
 * case that needs a body arriving byte by byte. The timing tests set the limit under test far
 * below the others, so that just one can fire, and leave wide margins for a loaded machine. The CA
 * file is process-wide, so the test that sets it clears it again.
 */
#include "common/net/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"

namespace {

using common::http::fetch;
using common::http::Method;
using common::http::NetworkError;
using common::http::Redirects;
using common::http::Request;
using testing_support::HttpServer;
using testing_support::Reply;

Request get(const std::string& url) {
  Request r;
  r.url = url;
  return r;
}

// Gives back a text even when the request succeeds, so an unexpected success shows up in the
// failed comparison. Any other exception type escapes and fails the test.
std::string network_error_of(const Request& r) {
  try {
    fetch(r);
  } catch (const NetworkError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Http, ReturnsStatusBodyAndSendsHeaders) {
  HttpServer server;
  server.reply("/ok", Reply{200, "{\"a\": 1}", "application/json", {}});
  server.reply("/missing", Reply{404, "gone", "text/plain", {}});
  // The escaped "^" shows that the query goes out as written, neither decoded nor escaped a second
  // time.
  Request r = get(server.base_url() + "/ok?x=%5E1");
  r.headers = {{"User-Agent", "probe/1"}, {"Accept", "application/json"}};
  auto ok = fetch(r);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"a\": 1}");
  EXPECT_EQ(ok.final_url, server.base_url() + "/ok?x=%5E1");
  // at() throws when nothing was recorded, so a lost request fails here and does not read past the
  // end.
  auto got = server.requests().at(0);
  EXPECT_EQ(got.path, "/ok");
  EXPECT_EQ(got.query, "x=%5E1");
  EXPECT_EQ(got.headers["User-Agent"], "probe/1");
  EXPECT_EQ(got.headers["Accept"], "application/json");

  // An error status is an answer, not a failure.
  auto missing = fetch(get(server.base_url() + "/missing"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "gone");
}

TEST(Http, PostsTheBody) {
  HttpServer server;
  // Echoes method and body in one string, so a single comparison covers both.
  server.on("/echo", [](const testing_support::Received& r) {
    return Reply{201, r.method + ":" + r.body, "text/plain", {}};
  });
  Request r = get(server.base_url() + "/echo");
  r.method = Method::kPost;
  r.body = "{\"q\": \"x\"}";
  auto res = fetch(r);
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.body, "POST:{\"q\": \"x\"}");
}

TEST(Http, KeepsTheConnectionOpenOnOneThread) {
  // The server must hold connections open too; otherwise the second request would need a new one
  // whatever the client does.
  HttpServer server(HttpServer::Mode::kHttp, HttpServer::Connections::kKeepOpen);
  server.reply("/a", Reply{200, "a", "application/json", {}});
  fetch(get(server.base_url() + "/a"));
  fetch(get(server.base_url() + "/a"));
  auto got = server.requests();
  ASSERT_EQ(got.size(), 2u);
  // The client's port identifies the TCP connection: the same port twice means the second request
  // reused it.
  EXPECT_EQ(got[0].remote_port, got[1].remote_port);
}

TEST(Http, OwnConnectionIsNotReused) {
  HttpServer server(HttpServer::Mode::kHttp, HttpServer::Connections::kKeepOpen);
  server.reply("/a", Reply{200, "a", "application/json", {}});
  Request r = get(server.base_url() + "/a");
  // Both requests run on the same thread and handle as in the test above; this setting alone makes
  // the ports differ.
  r.connection = common::http::Connection::kOwn;
  fetch(r);
  fetch(r);
  auto got = server.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].remote_port, got[1].remote_port);
}

TEST(Http, GivesTheStatusLineAndTheHeadersOfTheAnswer) {
  HttpServer server;
  // The spaces around 12 are deliberate: on_header strips them, which the lookup below confirms.
  server.reply("/busy", Reply{429, "[]", "application/json", {{"Retry-After", "7"}, {"X-Used", " 12 "}}});
  const auto r = fetch(get(server.base_url() + "/busy"));
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.version, "HTTP/1.1");
  EXPECT_EQ(r.reason, "Too Many Requests");
  EXPECT_EQ(common::http::header_value(r.headers, "retry-after"), "7");
  EXPECT_EQ(common::http::header_value(r.headers, "X-USED"), "12") << "values are stripped";
  EXPECT_EQ(common::http::header_value(r.headers, "X-Missing"), std::nullopt);
}

TEST(Http, AKeptConnectionServesItsRequestsAndSaysWhenItOpened) {
  HttpServer server(HttpServer::Mode::kHttp, HttpServer::Connections::kKeepOpen);
  server.reply("/a", Reply{200, "a", "application/json", {}});
  Request r = get(server.base_url() + "/a");
  r.headers = {{"Accept", ""}};  // an empty value keeps libcurl's own header out
  // Two objects, each with its own handle, so the second cannot borrow the connection of the
  // first.
  common::http::KeptConnection one;
  common::http::KeptConnection two;
  EXPECT_EQ(fetch(r, one).body, "a");
  EXPECT_TRUE(one.opened_last());
  EXPECT_EQ(fetch(r, one).body, "a");
  EXPECT_FALSE(one.opened_last()) << "the open connection served the second request";
  // The move hands over the handle together with its open connection, so the next request opens
  // nothing.
  common::http::KeptConnection moved = std::move(one);
  fetch(r, moved);
  EXPECT_FALSE(moved.opened_last()) << "a moved connection stays open";
  fetch(r, two);
  EXPECT_TRUE(two.opened_last());
  const auto got = server.requests();
  // In order: two requests on `one`, one on `moved`, one on `two`. The first three share a port
  // and the last differs.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].remote_port, got[1].remote_port);
  EXPECT_EQ(got[0].remote_port, got[2].remote_port);
  EXPECT_NE(got[0].remote_port, got[3].remote_port);
  EXPECT_EQ(got[0].headers.count("Accept"), 0u);
}

TEST(Http, AKeptConnectionThatCannotConnectNamesTheSite) {
  // Relies on nothing listening on port 1 of this machine, so the connection is refused at once.
  Request r = get("http://127.0.0.1:1/x");
  // Includes the port, which the fallback to the address's host leaves out; the two expected
  // sentences differ in just that.
  r.site = "127.0.0.1:1";
  common::http::KeptConnection c;
  try {
    fetch(r, c);
    FAIL() << "no error";
  } catch (const NetworkError& e) {
    // rfind with position 0 matches at the start or not at all. The rest of the sentence comes
    // from libcurl and is not pinned down.
    EXPECT_EQ(std::string(e.what()).rfind("Could not reach 127.0.0.1:1 (", 0), 0u) << e.what();
  }
  EXPECT_FALSE(c.opened_last()) << "a connection that could not be made was not opened";
  EXPECT_EQ(network_error_of(get("http://127.0.0.1:1/x")).rfind("Could not reach 127.0.0.1 (", 0), 0u)
      << "without a site the host names it";
}

TEST(Http, ReadTimeOutGivesASentence) {
  HttpServer server;
  server.reply("/slow", Reply{200, "late", "text/plain", {}, 5.0});
  Request r = get(server.base_url() + "/slow");
  // The connection succeeds and then stays silent, so it is on_progress that ends this, not
  // libcurl's own time-out.
  r.read_timeout = 0.3;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(network_error_of(r), "Could not reach 127.0.0.1 (no answer within 0.3 s).");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Silence is checked about once a second, so the end may come well after 0.3 s; 3 s allows for
  // that and still lies below the reply's 5.
  EXPECT_LT(took.count(), 3.0);
}

TEST(Http, BodyCapKeepsAtMostTheCap) {
  HttpServer server;
  server.reply("/big", Reply{200, std::string(100000, 'x'), "text/plain", {}});
  // The cases sit on the edges: no cap, a cap equal to the body, one byte short of it, and far
  // below. An equal cap must not count as truncated.
  struct {
    std::size_t cap;
    std::size_t want_size;
    bool want_truncated;
  } cases[] = {{0, 100000, false}, {100000, 100000, false}, {99999, 99999, true}, {10, 10, true}};
  for (const auto& c : cases) {
    Request r = get(server.base_url() + "/big");
    r.max_body = c.cap;
    auto res = fetch(r);
    EXPECT_EQ(res.status, 200) << "cap " << c.cap;
    EXPECT_EQ(res.body.size(), c.want_size) << "cap " << c.cap;
    EXPECT_EQ(res.truncated, c.want_truncated) << "cap " << c.cap;
  }
}

TEST(Http, RedirectsFollowedOrRefused) {
  HttpServer server;
  // A relative Location, so the absolute addresses expected below show that it is resolved against
  // the request's own.
  server.reply("/from", Reply{302, "", "text/plain", {{"Location", "/to?k=1"}}});
  server.reply("/to", Reply{200, "here", "text/plain", {}});

  auto followed = fetch(get(server.base_url() + "/from"));
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "here");
  EXPECT_EQ(followed.final_url, server.base_url() + "/to?k=1");

  Request r = get(server.base_url() + "/from");
  r.redirects = Redirects::kRefuse;
  auto refused = fetch(r);
  EXPECT_EQ(refused.status, 302);
  EXPECT_EQ(refused.final_url, server.base_url() + "/from");
  EXPECT_EQ(refused.redirect_url, server.base_url() + "/to?k=1");
  // The one visit comes from the followed request above; the refused one must not have added a
  // second.
  EXPECT_EQ(server.count("/to"), 1u);
}

TEST(Http, ConnectionRefusedGivesASentence) {
  std::string url;
  {
    // The server goes away with this block, which leaves an address whose port was valid a moment
    // ago but no longer answers.
    HttpServer gone;
    url = gone.base_url() + "/x";
  }
  const std::string text = network_error_of(get(url));
  EXPECT_EQ(text.rfind("Could not reach 127.0.0.1 (", 0), 0u) << text;
  EXPECT_EQ(text.back(), '.');
}

TEST(Http, MalformedAddressGivesASentence) {
  // The first address does not parse, so the sentence names the whole text. The second parses, but
  // its scheme is not among those set_options allows.
  EXPECT_EQ(network_error_of(get("nota url")).rfind("Could not reach ", 0), 0u);
  EXPECT_EQ(network_error_of(get("ftp://127.0.0.1/x")).rfind("Could not reach ", 0), 0u);
}

TEST(Http, HttpsVerifiesAgainstTheCaFileSetting) {
  HttpServer server(HttpServer::Mode::kHttps);
  server.reply("/secure", Reply{200, "tls", "text/plain", {}});
  const Request r = get(server.base_url() + "/secure");

  common::http::set_ca_file("");
  // With no bundle set, the server's certificate is checked against the default store and must be
  // refused.
  EXPECT_EQ(network_error_of(r).rfind("Could not reach 127.0.0.1 (", 0), 0u);

  common::http::set_ca_file(server.ca_file());
  EXPECT_EQ(fetch(r).body, "tls");
  EXPECT_EQ(fetch(get(server.base_url_as("localhost") + "/secure")).body, "tls");
  common::http::set_ca_file("");

  // The process-wide setting is empty again by now, so only the request's own file can make this
  // succeed.
  Request own_ca = r;
  own_ca.ca_file = server.ca_file();
  EXPECT_EQ(fetch(own_ca).body, "tls") << "a request's own CA file";
}

TEST(Http, ParseUrlGivesLowerCaseSchemeAndHost) {
  // Between them the addresses carry upper case, a user name, a port and a query; just the scheme
  // and the host may come through.
  struct {
    const char* url;
    const char* scheme;
    const char* host;
  } cases[] = {
      {"https://S.Example.COM/a.png", "https", "s.example.com"},
      {"HTTPS://user@img.example.com:8443/x?y=1", "https", "img.example.com"},
      {"http://127.0.0.1:9/", "http", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    auto parts = common::http::parse_url(c.url);
    ASSERT_TRUE(parts) << c.url;
    EXPECT_EQ(parts->scheme, c.scheme) << c.url;
    EXPECT_EQ(parts->host, c.host) << c.url;
  }
  EXPECT_FALSE(common::http::parse_url("not a url"));
  EXPECT_FALSE(common::http::parse_url(""));
}

// A far side that accepts, answers the headers and then sends one byte every 50 ms.
class TricklingServer {
 public:
  // Port 0 lets the system pick a free port, which getsockname then reads back. Listening starts
  // before the thread does, so a client may connect before accept is reached.
  TricklingServer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the sending loop, shutdown wakes an accept still waiting for
  // a client, and the descriptor is closed only after the thread that uses it has been joined.
  ~TricklingServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }

 private:
  // Serves a single connection. At most 200 bytes go out over about 10 s against 100000 announced,
  // so the answer is never complete.
  void serve() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    (void)::recv(c, buf, sizeof buf, 0);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 200 && !stop_; ++i) {
      // MSG_NOSIGNAL turns a client that has hung up into a failed send, where SIGPIPE would end
      // the test process.
      if (::send(c, "x", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(c);
  }

  int fd_;
  int port_ = 0;
  // Atomic because the destructor writes it while the serving thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Http, TotalTimeoutEndsAnAnswerThatTrickles) {
  TricklingServer server;
  Request r = get(server.url());
  // Far above the 50 ms between bytes, so the silence limit cannot fire and only the total can.
  r.read_timeout = 5.0;
  r.total_timeout = 0.5;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(network_error_of(r), "Could not reach 127.0.0.1 (no whole answer within 0.5 s).");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(Http, CallBudgetBoundsEveryRequestOfTheCall) {
  // The budget runs on the project's clock, which the test moves, so the quick request fits
  // however loaded the machine is and only the quarter second left is waited for real.
  testing_support::ScopedFakeClock clock(1'700'000'000.0);
  HttpServer server;
  server.reply("/fast", Reply{200, "now", "text/plain", {}, 0.0});
  server.reply("/slow", Reply{200, "late", "text/plain", {}, 60.0});
  const Request fast = get(server.base_url() + "/fast");
  Request slow = get(server.base_url() + "/slow");
  // Both limits lie well beyond the budget, so the 0.25 s in the sentence can come from the budget
  // alone.
  slow.read_timeout = 120.0;
  slow.total_timeout = 120.0;
  {
    common::http::CallBudget budget(30.0);
    EXPECT_EQ(fetch(fast).body, "now");
    // 30 - 29.75 leaves 0.25 s on the fake clock. libcurl measures the wait in real time, so the
    // fake clock still shows 0.25 s left afterwards.
    clock.clock().advance(29.75);
    // Cut at what is left, not at the request's own limits.
    EXPECT_EQ(network_error_of(slow), "Could not reach 127.0.0.1 (no whole answer within 0.25 s).");
    {
      // A nested budget that ends later changes nothing; the nearest end holds.
      common::http::CallBudget longer(60.0);
      // 0.25 - 0.2495 leaves 0.0005 s, under the millisecond that within_budget requires.
      clock.clock().advance(0.2495);
      EXPECT_EQ(network_error_of(fast), "Could not reach 127.0.0.1 (the call's time for outside requests is spent).")
          << "less than a millisecond left is spent";
    }
    // Once spent, a request fails at once without being sent.
    clock.clock().advance(10.0);
    EXPECT_EQ(network_error_of(fast), "Could not reach 127.0.0.1 (the call's time for outside requests is spent).");
    std::size_t fast_sent = 0;
    for (const auto& got : server.requests()) fast_sent += got.path == "/fast";
    // Just the first request arrived; the two refused for a spent budget never reached the server.
    EXPECT_EQ(fast_sent, 1u);
  }
  EXPECT_EQ(fetch(fast).body, "now");  // the budget ends with its scope
}

TEST(Http, StopScopeEndsARequestInFlightAndRefusesNewOnes) {
  HttpServer server;
  server.reply("/slow", Reply{200, "late", "text/plain", {}, 5.0});
  server.reply("/fast", Reply{200, "now", "text/plain", {}, 0.0});
  Request slow = get(server.base_url() + "/slow");
  // The reply is set for 5 s and the time-outs lie beyond it, so only the stop at 200 ms can end
  // this request early.
  slow.read_timeout = 10.0;
  std::stop_source stop;
  {
    common::http::StopScope scope(stop.get_token());
    EXPECT_EQ(fetch(get(server.base_url() + "/fast")).body, "now");
    // Declared after the scope, so it is joined before the scope closes.
    std::jthread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(network_error_of(slow), "Could not reach 127.0.0.1 (the request was stopped).");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // A token stays stopped once asked, so perform refuses this request before it touches the
    // handle.
    EXPECT_EQ(network_error_of(get(server.base_url() + "/fast")),
              "Could not reach 127.0.0.1 (the request was stopped).");
  }
  EXPECT_EQ(fetch(get(server.base_url() + "/fast")).body, "now");  // the scope ends with its block
}

}  // namespace
