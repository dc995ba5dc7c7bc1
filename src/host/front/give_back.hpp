// Giving memory back: large buffers are freed on a thread of their own, and the allocator's
// free memory goes back to the system once no large request or crowd has come for a moment
// (not after each one, so a burst runs warm), or now and then while the host holds much.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/memory.hpp"
#include "host/front/room.hpp"

namespace host::front {

// A request, reply or buffer this large leaves the allocator's free memory to be given back,
// and is freed on the releaser's thread.
constexpr std::size_t kLargeBytes = 1u << 20;

// Frees buffers and gives memory back off the network thread: giving a block back waits on
// the address space that busy workers are faulting in, and the network thread must not.
class Releaser {
 public:
  Releaser();
  ~Releaser();
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  // Never throws: it is called as requests end. A text that cannot be queued is freed here.
  void free(std::string text) noexcept;
  void give_back(common::GiveBack when) noexcept;

 private:
  void run(const std::stop_token& stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<std::string> queue_;
  std::optional<common::GiveBack> give_back_;
  std::jthread thread_;  // last: stopped and joined first
};

class GiveBack {
 public:
  explicit GiveBack(boost::asio::io_context& io) : quiet_(io) {}
  // A buffer the connection is done with: a large one is freed on the releaser's thread and
  // memory given back at the next quiet moment. Neither throws: both run as requests and
  // connections end, in their destructors.
  void let_go(std::string& text) noexcept;
  // After a large request, a large free or a crowd gone.
  void when_quiet() noexcept;

 private:
  boost::asio::steady_timer quiet_;
  std::uint64_t asked_ = 0;
  Clock::time_point looked_at_{};
  Clock::time_point given_at_{};
  Releaser releaser_;
};

}  // namespace host::front
