/*
 * Builds the head of a JSON reply and sends head and body as one run of bytes, without waiting for
 * the socket. One offset, `sent`, counts through the head and on into the body. A full socket ends
 * a send with that offset kept, so a later call resumes there, and a mostly sent large buffer can
 * be given up in between.
 */
#include "host/front/reply_writer.hpp"

#include <cerrno>
#include <cmath>
#include <string_view>

#include <sys/socket.h>
#include <sys/uio.h>

#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

namespace host::front {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// A share of a large reply's buffer: a rest at most this part of it moves to a buffer of its
// own.
constexpr std::size_t kCompactShare = 4;

std::string head_text(const Reply& r, std::size_t length, KeepOpen keep, double idle_seconds) {
  const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(r.status)));
  std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n", r.status,
                                 std::string_view(reason.data(), reason.size()), length);
  if (r.allow_post) head += "Allow: POST\r\n";
  if (r.retry_after.count() > 0) head += fmt::format("Retry-After: {}\r\n", r.retry_after.count());
  // Rounded up to whole seconds: 0.4 is announced as 1, not 0.
  head += keep == KeepOpen::kYes ? fmt::format("Connection: keep-alive\r\nKeep-Alive: timeout={}\r\n",
                                               static_cast<long long>(std::ceil(idle_seconds)))
                                 : std::string("Connection: close\r\n");
  head += "\r\n";
  return head;
}

std::string closing_text(const Reply& r) { return head_text(r, r.body.size(), KeepOpen::kNo, 0) + r.body; }

// The views point into `out`, so they hold only until its strings change. With a head of 100 bytes
// and 130 sent, the body is left from byte 30.
std::array<asio::const_buffer, 2> unsent(const Outgoing& out) {
  if (out.sent < out.head.size()) return {asio::buffer(out.head) + out.sent, asio::buffer(out.body)};
  return {asio::const_buffer(), asio::buffer(out.body) + (out.sent - out.head.size())};
}

std::size_t send_now(int fd, Outgoing& out) {
  std::size_t took = 0;
  while (!out.done()) {
    const auto rest = unsent(out);
    iovec pieces[2];
    for (std::size_t i = 0; i < rest.size(); ++i) pieces[i] = {const_cast<void*>(rest[i].data()), rest[i].size()};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = rest.size();
    // Returns at once even on a blocking socket; a closed peer gives EPIPE instead of a SIGPIPE,
    // which by default ends the process.
    const ssize_t wrote = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (wrote > 0) {
      out.sent += static_cast<std::size_t>(wrote);
      took += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    out.failed = wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    break;
  }
  return took;
}

void compact(Outgoing& out) {
  if (out.failed || out.body.capacity() < kLargeBytes || out.done()) return;
  const std::size_t rest = out.size() - out.sent;
  if (rest > out.body.capacity() / kCompactShare) return;
  // Reserved before `out` is touched: if the allocation throws, the reply is still whole.
  std::string tail;
  tail.reserve(rest);
  if (out.sent < out.head.size()) tail.append(out.head, out.sent);
  tail.append(out.body, out.sent > out.head.size() ? out.sent - out.head.size() : 0);
  std::string().swap(out.head);
  out.body.swap(tail);
  // `dropped` plus `sent` stays the same across the move; with the head now empty, offset 0 is the
  // start of the moved rest.
  out.dropped += out.sent;
  out.sent = 0;
}

}  // namespace host::front
