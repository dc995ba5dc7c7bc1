// A plain TCP connection to a loopback port, for driving a server byte by byte: half-sent
// requests, malformed ones, a crowd of slow clients.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testing_support {

// How `RawSocket::send` hands over its text.
enum class Sending {
  kWhole,            // waits until every byte is with the system
  kWithoutWaiting,   // what fits now; a client that must never stall
};

class RawSocket {
 public:
  explicit RawSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const int on = 1;
    if (connected_) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return connected_; }

  // False once the peer has closed the connection (and, sending whole, when not all of
  // `text` went).
  bool send(const std::string& text, Sending how = Sending::kWhole) {
    if (!connected_) return false;
    if (how == Sending::kWithoutWaiting) return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0;
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // What the server sends until `marker` has come (true), it closes or `seconds` pass.
  bool read_until(const std::string& marker, double seconds, std::string* out) {
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (out->find(marker) == std::string::npos && Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out->append(buf, static_cast<std::size_t>(n));
    }
    return out->find(marker) != std::string::npos;
  }

  // Everything the server sends until it closes, or until `seconds` pass.
  std::string read_until_closed(double seconds, bool* closed) {
    std::string out;
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    *closed = false;
    while (Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        *closed = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  using Clock = std::chrono::steady_clock;
  int fd_;
  bool connected_ = false;
};

}  // namespace testing_support
