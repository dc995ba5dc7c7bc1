#include "host/connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kFlushAt = 1u << 20;  // a reply larger than this goes out in pieces
constexpr int kStopCheckMs = 100;           // an idle wait looks this often whether the server stops

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds left until `deadline`, at least 0.
int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Waits for `events` on the socket until the deadline; false on time-out or error.
bool wait_for(int sock, short events, Clock::time_point deadline) {
  for (;;) {
    const int ms = ms_until(deadline);
    pollfd p{sock, events, 0};
    const int n = ::poll(&p, 1, ms);
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n == 0 && ms == 0) return false;
    if (n < 0 && errno != EINTR) return false;
  }
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                      : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  ip.clear();
  port = 0;
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {0};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

// The stream httplib reads a request from and writes a reply to.
class Connection final : public httplib::Stream {
 public:
  Connection(int sock, const ServerLimits& limits) : sock_(sock), limits_(limits) {}

  // Starts the clock of one request: it must be read whole by the deadline.
  void begin_request() {
    read_by_ = after(limits_.request_seconds);
    write_by_.reset();
  }

  // Sends what the reply buffered; false when the client did not take it in time.
  bool flush() {
    if (!send_all(out_.data(), out_.size())) return false;
    out_.clear();
    return true;
  }

  bool buffered_input() const { return pos_ < in_.size(); }

  // Sends what waits before more of the request is read (a "100 Continue" the client holds
  // its body for); the reply's own time limit starts later, with the reply.
  bool flush_pending() {
    if (out_.empty()) return true;
    const bool ok = flush();
    write_by_.reset();
    return ok;
  }

  // The next `n` bytes: what is buffered, then straight from the socket into `dst`.
  bool read_exact(char* dst, std::size_t n) {
    if (!flush_pending()) return false;
    std::size_t got = std::min(n, in_.size() - pos_);
    std::copy_n(in_.data() + pos_, got, dst);
    pos_ += got;
    while (got < n) {
      if (!wait_for(sock_, POLLIN, read_by_)) return false;
      const ssize_t r = ::recv(sock_, dst + got, n - got, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  bool is_readable() const override { return buffered_input() || wait_for(sock_, POLLIN, read_by_); }
  bool is_writable() const override { return !broken_; }

  ssize_t read(char* ptr, size_t size) override {
    if (!buffered_input()) {
      if (!flush_pending()) return -1;
      if (!wait_for(sock_, POLLIN, read_by_)) return -1;
      in_.resize(kReadChunk);
      ssize_t n;
      do {
        n = ::recv(sock_, in_.data(), in_.size(), 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        in_.clear();
        pos_ = 0;
        return n;
      }
      in_.resize(static_cast<std::size_t>(n));
      pos_ = 0;
    }
    const std::size_t n = std::min(size, in_.size() - pos_);
    std::copy_n(in_.data() + pos_, n, ptr);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  // Small pieces (the status line and headers) gather into one send; a large body goes out
  // from where it lies, without a copy.
  ssize_t write(const char* ptr, size_t size) override {
    if (broken_) return -1;
    if (size < kFlushAt) {
      out_.append(ptr, size);
      if (out_.size() >= kFlushAt && !flush()) return -1;
      return static_cast<ssize_t>(size);
    }
    if (!flush() || !send_all(ptr, size)) return -1;
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  bool send_all(const char* data, std::size_t size) {
    if (size == 0) return true;
    if (!write_by_) write_by_ = after(limits_.reply_seconds);
    std::size_t sent = 0;
    while (sent < size) {
      if (!wait_for(sock_, POLLOUT, *write_by_)) return fail_write();
      const ssize_t n = ::send(sock_, data + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return fail_write();
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool fail_write() {
    broken_ = true;
    out_.clear();
    return false;
  }

  int sock_;
  const ServerLimits& limits_;
  Clock::time_point read_by_ = Clock::now();
  std::optional<Clock::time_point> write_by_;
  std::string in_;
  std::size_t pos_ = 0;
  std::string out_;
  bool broken_ = false;
};

thread_local bool close_requested = false;
thread_local Connection* current_connection = nullptr;

// The connection this thread serves, for the handlers it runs.
class Serving {
 public:
  explicit Serving(Connection& c) { current_connection = &c; }
  ~Serving() { current_connection = nullptr; }
  Serving(const Serving&) = delete;
  Serving& operator=(const Serving&) = delete;
};

// After a reply that left request bytes unread: stop sending, then read and drop what the
// client still sends for a moment, so closing does not reset the connection before the
// client has read the reply.
void linger_close(int sock) {
  ::shutdown(sock, SHUT_WR);
  const auto until = after(1.0);
  char sink[16 * 1024];
  std::size_t dropped = 0;
  while (dropped < (64u << 20) && wait_for(sock, POLLIN, until)) {
    const ssize_t n = ::recv(sock, sink, sizeof sink, 0);
    if (n <= 0) break;
    dropped += static_cast<std::size_t>(n);
  }
}

}  // namespace

void close_after_reply() { close_requested = true; }

bool read_request_bytes(char* dst, std::size_t n) {
  return current_connection != nullptr && current_connection->read_exact(dst, n);
}

LimitedServer::LimitedServer(const ServerLimits& limits) : limits_(limits) {
  const std::size_t workers = std::max<std::size_t>(limits.workers, 1);
  new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  set_payload_max_length(limits.max_body);
  // Only the Keep-Alive header reads this; the wait itself is ours.
  set_keep_alive_timeout(static_cast<time_t>(std::ceil(limits.idle_seconds)));
}

// httplib's loop over the requests of one connection, with the waits bounded as above.
bool LimitedServer::process_and_close_socket(socket_t sock) {
  const int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Connection conn(sock, limits_);
  const Serving serving(conn);
  bool ok = false;
  bool lingering = false;
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    const auto idle_by = after(left == keep_alive_max_count_ ? limits_.request_seconds : limits_.idle_seconds);
    bool ready = conn.buffered_input();
    while (!ready && svr_sock_ != INVALID_SOCKET && Clock::now() < idle_by) {
      ready = wait_for(sock, POLLIN, std::min(idle_by, after(kStopCheckMs / 1000.0)));
    }
    if (!ready || svr_sock_ == INVALID_SOCKET) break;
    conn.begin_request();
    close_requested = false;
    bool closed = false;
    ok = process_request(conn, left == 1, closed, nullptr);
    ok = conn.flush() && ok;
    lingering = close_requested;
    close_requested = false;
    if (!ok || closed || lingering) break;
  }
  if (lingering) linger_close(sock);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace host
