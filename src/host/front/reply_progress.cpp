#include "host/front/reply_progress.hpp"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include "host/front/deadline.hpp"

namespace host::front {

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
  if (taken <= taken_) return false;
  taken_ = taken;
  last_progress_ = now;
  return true;
}

Clock::duration ReplyProgress::allowed(const ServerLimits& limits) const {
  return seconds(of_reply() > 0 ? limits.reply_seconds : limits.head_seconds);
}

}  // namespace host::front
