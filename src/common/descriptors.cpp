#include "common/descriptors.hpp"

#include <sys/resource.h>

#include <algorithm>

namespace common {

std::size_t raise_descriptor_limit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    // An unlimited hard limit is still held to what the kernel takes.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      raised.rlim_cur = std::min<rlim_t>(lim.rlim_max, rlim_t{1} << 20);
      if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) raised.rlim_cur = lim.rlim_cur;
    }
    lim.rlim_cur = raised.rlim_cur;
  }
  return static_cast<std::size_t>(std::min<rlim_t>(lim.rlim_cur, rlim_t{1} << 30));
}

}  // namespace common
