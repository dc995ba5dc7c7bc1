#include "host/front/reply_progress.hpp"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include "host/front/deadline.hpp"

namespace host::front {

namespace {

// By this far into a reply with bytes waiting for it, a client's system has taken what it
// takes unread (on loopback within a tenth of a second).
constexpr auto kFillTime = std::chrono::milliseconds(250);
// A client that took this much more than its system had taken by then reads; so does one that
// took more of its reply than a system takes unread.
constexpr std::size_t kReadingBytes = 32 * 1024;
constexpr std::size_t kReaderBytes = 1u << 20;

}  // namespace

std::size_t unacknowledged(int fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

bool has_unread(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

bool peer_gone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool ReplyProgress::look(int fd, Clock::time_point now) {
  const std::size_t queued = unacknowledged(fd);
  const std::size_t taken = handed_ > queued ? handed_ - queued : 0;
  const bool more = taken > taken_;
  if (more) taken_ = taken;
  // A client that has taken all it was handed waits for the host: it is keeping up.
  if (more || all_taken()) last_progress_ = now;
  if (!filled_ && queued > 0 && now - started_ >= kFillTime) {
    filled_ = true;
    taken_at_fill_ = of_reply();
  }
  return more;
}

bool ReplyProgress::shows_it_reads() const {
  return of_reply() >= kReaderBytes || (filled_ && of_reply() >= taken_at_fill_ + kReadingBytes);
}

Clock::duration ReplyProgress::allowed(const ServerLimits& limits) const {
  return seconds(of_reply() > 0 ? limits.reply_seconds : limits.head_seconds);
}

}  // namespace host::front
