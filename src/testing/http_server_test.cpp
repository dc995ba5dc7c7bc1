#include "testing/http_server.hpp"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "testing/raw_socket.hpp"

namespace {

using testing_support::HttpServer;

const std::string kRequest = "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Well past a second: as long as a busy machine may hold a client up.
constexpr auto kLate = std::chrono::milliseconds(1500);

// The reply to kRequest sent over plain TCP `late` after connecting; none when the server
// closes first.
std::optional<std::string> plain_reply(const HttpServer& server, std::chrono::milliseconds late) {
  testing_support::RawSocket client(server.port());
  if (!client.connected()) return std::nullopt;
  std::this_thread::sleep_for(late);
  std::string got;
  if (!client.send(kRequest) || !client.read_reply(20.0, &got)) return std::nullopt;
  return got;
}

// The same over TLS, the request sent `late` after the handshake; the server must close
// after its answer.
std::optional<std::string> tls_reply(const HttpServer& server, std::chrono::milliseconds late) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval patience{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_load_verify_locations(ctx, server.ca_file().c_str(), nullptr);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  std::optional<std::string> out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && SSL_connect(ssl) == 1) {
    std::this_thread::sleep_for(late);
    if (SSL_write(ssl, kRequest.data(), static_cast<int>(kRequest.size())) > 0) {
      // The server closes after its answer, which comes in more than one record.
      std::string got;
      char buf[4096];
      for (int n; (n = SSL_read(ssl, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
      if (!got.empty()) out = got;
    }
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
  return out;
}

// Each case runs over plain HTTP and over TLS.
constexpr struct {
  const char* name;
  HttpServer::Mode mode;
} kModes[] = {{"http", HttpServer::Mode::kHttp}, {"https", HttpServer::Mode::kHttps}};

// A client that a busy machine holds up between connecting (or its handshake) and its
// request still gets its answer.
TEST(HttpServer, AConnectionsFirstRequestIsAnsweredHoweverLateItComes) {
  for (const auto& c : kModes) {
    HttpServer server(c.mode);
    server.reply("/a", testing_support::text_reply("late but here"));
    const std::optional<std::string> got =
        c.mode == HttpServer::Mode::kHttp ? plain_reply(server, kLate) : tls_reply(server, kLate);
    EXPECT_TRUE(got.has_value()) << c.name << ": the server closed the connection unanswered";
    if (got) {
      EXPECT_NE(got->find("late but here"), std::string::npos) << c.name << ": " << *got;
    }
  }
}

TEST(HttpServer, AKeptOpenConnectionWaitsForItsNextRequest) {
  HttpServer server(HttpServer::Mode::kHttp, HttpServer::Connections::kKeepOpen);
  server.reply("/a", testing_support::text_reply("again"));
  testing_support::RawSocket client(server.port());
  ASSERT_TRUE(client.connected());
  std::string first;
  ASSERT_TRUE(client.send(kRequest) && client.read_reply(20.0, &first));
  std::this_thread::sleep_for(kLate);
  std::string second;
  ASSERT_TRUE(client.send(kRequest) && client.read_reply(20.0, &second));
  EXPECT_NE(second.find("again"), std::string::npos) << second;
}

// The server waits long on its clients; its end does not wait with it.
TEST(HttpServer, EndsAtOnceThoughClientsKeepConnectionsOpen) {
  for (const auto& c : kModes) {
    std::optional<HttpServer> server(std::in_place, c.mode, HttpServer::Connections::kKeepOpen);
    server->reply("/a", testing_support::text_reply("kept"));
    // One connection that never sends (no request, no handshake); over http, one that idles
    // after its answer.
    testing_support::RawSocket silent(server->port());
    ASSERT_TRUE(silent.connected()) << c.name;
    testing_support::RawSocket kept(server->port());
    std::string got;
    if (c.mode == HttpServer::Mode::kHttp) {
      ASSERT_TRUE(kept.send(kRequest) && kept.read_reply(20.0, &got)) << c.name;
    }
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
        << c.name << ": the end waited out the server's 30 s for a request";
  }
}

}  // namespace
