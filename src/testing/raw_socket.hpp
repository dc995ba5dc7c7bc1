// A plain TCP connection to a loopback port, for driving a server byte by byte: half-sent
// requests, malformed ones, a crowd of slow clients.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// How `RawSocket::send` hands over its text.
enum class Sending {
  kWhole,            // waits until every byte is with the system
  kWithoutWaiting,   // what fits now; a client that must never stall
};

// How `RawSocket` connects.
struct Connecting {
  // Bytes of SO_RCVBUF, when given: they bound what the system takes in for a client that
  // does not read (set before connecting, so the window stays that small).
  int receive_buffer = 0;
  // A server whose backlog is full never completes the handshake: give up after this.
  std::chrono::milliseconds within{2000};
};

class RawSocket {
 public:
  // Not inherited by child processes, so a server started later does not hold it open.
  explicit RawSocket(int port, const Connecting& how = {}) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ >= 0 && how.receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &how.receive_buffer, sizeof how.receive_buffer);
    }
    connected_ = fd_ >= 0 && connect_within(port, how.within);
    const int on = 1;
    if (connected_) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return connected_; }
  // Hangs up, as a client that gives up does.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    connected_ = false;
  }

  // False once the peer has closed the connection (and, sending whole, when not all of
  // `text` went).
  bool send(const std::string& text, Sending how = Sending::kWhole) {
    if (!connected_) return false;
    if (how == Sending::kWithoutWaiting) return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0;
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // Tells the server nothing more will come (a half close); the reply can still be read.
  void end_sending() {
    if (connected_) ::shutdown(fd_, SHUT_WR);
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

  // Bytes the server has sent that are not read yet.
  std::size_t unread_bytes() const {
    int n = 0;
    return connected_ && ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  // What the server sends until `out` holds `n` bytes (true), it closes or `seconds` pass.
  bool read_at_least(std::size_t n, double seconds, std::string* out) {
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (out->size() < n && Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out->size()), 0);
      if (got <= 0) break;
      out->append(buf, static_cast<std::size_t>(got));
    }
    return out->size() >= n;
  }

  // One whole HTTP reply (its head and the body its Content-Length gives) appended to `out`;
  // false when the server closes or `seconds` pass first.
  bool read_reply(double seconds, std::string* out) {
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    const std::size_t start = out->size();
    while (Clock::now() < until) {
      if (reply_end(*out, start)) return true;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      out->append(buf, static_cast<std::size_t>(n));
    }
    return false;
  }

  // The bodies of `n` whole HTTP replies in a row (pipelined answers), fewer when the server
  // closes or `seconds` pass first.
  std::vector<std::string> read_replies(std::size_t n, double seconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    std::vector<std::string> bodies;
    std::string in;
    std::size_t at = 0;  // where the next reply starts in `in`
    while (bodies.size() < n) {
      if (const auto end = reply_end(in, at)) {
        const std::size_t body = in.find("\r\n\r\n", at) + 4;
        bodies.push_back(in.substr(body, *end - body));
        at = *end;
        continue;
      }
      if (Clock::now() >= until) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      if (got <= 0) break;
      in.append(buf, static_cast<std::size_t>(got));
    }
    return bodies;
  }

  // Appends what the server has sent so far to `out`, without waiting; false once it has
  // closed the connection or reset it.
  // At most `most` bytes are taken, for a client that reads slowly.
  bool read_available(std::string* out, std::size_t most = SIZE_MAX) {
    if (!connected_) return false;
    char buf[16384];
    for (std::size_t got = 0; got < most;) {
      const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, most - got), MSG_DONTWAIT);
      if (n > 0) {
        out->append(buf, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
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

  // Where a whole HTTP reply that starts at `at` of `in` ends (its head and the body its
  // Content-Length gives), or none while it is not whole.
  static std::optional<std::size_t> reply_end(const std::string& in, std::size_t at) {
    const std::size_t head_end = in.find("\r\n\r\n", at);
    if (head_end == std::string::npos) return std::nullopt;
    const std::size_t field = in.find("Content-Length: ", at);
    const std::size_t length = field < head_end ? std::stoul(in.substr(field + 16, 20)) : 0;
    if (in.size() < head_end + 4 + length) return std::nullopt;
    return head_end + 4 + length;
  }

  // A non-blocking handshake awaited for `within`; the socket blocks again afterwards.
  bool connect_within(int port, std::chrono::milliseconds within) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    bool done = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!done && errno == EINPROGRESS) {
      pollfd p{fd_, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      done = ::poll(&p, 1, static_cast<int>(within.count())) == 1 &&
             ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    return ::fcntl(fd_, F_SETFL, flags) == 0 && done;
  }
  int fd_;
  bool connected_ = false;
};

}  // namespace testing_support
