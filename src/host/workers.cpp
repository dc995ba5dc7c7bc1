#include "host/workers.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "common/threads/threads.hpp"

namespace host {

namespace {

enum class Policy { kNormal, kBatch };

// A call that waits on outside things runs as a batch thread: woken, it never preempts the
// network thread that woke it, so a crowd of such calls computing on every core cannot hold
// the network thread (and every other client) back. Calls that compute what a page waits
// for keep the normal policy and its quick wake-ups; both kinds have the same share.
class ThreadPolicy {
 public:
  void run_as(Policy p) {
    if (p == now_) return;
    sched_param none{};
    if (pthread_setschedparam(pthread_self(), p == Policy::kBatch ? SCHED_BATCH : SCHED_OTHER, &none) == 0) now_ = p;
  }

 private:
  Policy now_ = Policy::kNormal;
};

// Workers run a few nice steps below the thread that queues their calls: however many calls
// compute at once, reading requests and sending replies keep the larger share of a core.
constexpr int kNiceBelowNetwork = 5;

void run_below_network() {
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, self);
  if (errno != 0) return;
  ::setpriority(PRIO_PROCESS, self, std::min(now + kNiceBelowNetwork, 19));
}

// How many times an idle worker looks for its wake-up, yielding its core between looks,
// before it sleeps: as many as libstdc++'s waits spin, and more cost the cores without
// sparing the network thread any more wake-ups.
constexpr int kLooksBeforeSleep = 8;

int* futex_word(std::atomic<int>& word) { return reinterpret_cast<int*>(&word); }

}  // namespace

void Workers::Wake::release() {
  if (state_.exchange(kSignalled, std::memory_order_acq_rel) != kSleeping) return;
  ::syscall(SYS_futex, futex_word(state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void Workers::Wake::acquire() {
  for (int i = 0; i < kLooksBeforeSleep && state_.load(std::memory_order_acquire) != kSignalled; ++i) {
    std::this_thread::yield();
  }
  int idle = kIdle;
  if (state_.compare_exchange_strong(idle, kSleeping, std::memory_order_acq_rel)) {
    while (state_.load(std::memory_order_acquire) == kSleeping) {
      ::syscall(SYS_futex, futex_word(state_), FUTEX_WAIT_PRIVATE, kSleeping, nullptr, nullptr, 0);
    }
  }
  state_.store(kIdle, std::memory_order_relaxed);
}

std::size_t Workers::cores_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1U, std::thread::hardware_concurrency());
}

// Of a pool that runs any call, the share of workers large calls leave free: an eighth.
constexpr std::size_t kFreeOfLargeShare = 8;

Workers::Workers(std::size_t workers, std::size_t outside, Runs runs, std::size_t cores) {
  workers = std::max<std::size_t>(workers, 1);
  const bool keeps = runs == Runs::kAnyCall && workers > 1;
  outside_ = std::clamp<std::size_t>(outside, 1, keeps ? workers - 1 : workers);
  busy_at_most_ = keeps ? workers - std::max<std::size_t>(1, workers / kFreeOfLargeShare) : workers;
  large_ = std::clamp<std::size_t>(cores, 1, busy_at_most_);
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) wakes_.push_back(std::make_unique<Idle>());
  for (std::size_t i = 0; i < workers; ++i) {
    Idle& me = *wakes_[i];
    threads_.push_back(common::start_thread("host-worker", [this, &me](std::stop_token stop) { work(stop, me); }));
  }
}

Workers::~Workers() {
  // Closed and woken, every worker ends once its call has.
  close();
  for (auto& t : threads_) t.request_stop();
  for (auto& t : threads_) t.join();
}

void Workers::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // One at a time, each let go outside the lock: what a call holds may take locks of its own as
  // it goes. Moving a task out allocates nothing, where a container to swap the queues into may.
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    while (true) {
      Task dropped;
      {
        std::lock_guard lock(mutex_);
        std::deque<Queued>& q = queues_[lane];
        if (q.empty()) break;
        dropped = std::move(q.front().task);
        q.pop_front();
      }
    }
  }
  // Idle workers see the pool closed and end.
  for (auto& w : wakes_) w->wake.release();
}

Workers::Start Workers::submit(Waits kind, CallSize size, Task task) {
  const bool large = size == CallSize::kLarge;
  const Lane lane = kind == Waits::kNothingOutside ? (large ? Lane::kLarge : Lane::kSmall)
                                                   : (large ? Lane::kLargeOutside : Lane::kOutside);
  Idle* woken = nullptr;
  {
    std::lock_guard lock(mutex_);
    queue(lane).push_back({next_order_++, std::move(task)});
    // Beyond its share it waits for a call of its kind to end, whose worker then takes it.
    if (may_start(lane)) woken = pick_idle();
    if (woken) queue(lane).back().start = Start::kWorkerWoken;
  }
  if (!woken) return Start::kWaitsForWorker;
  woken->wake.release();
  return Start::kWorkerWoken;
}

Workers::Idle* Workers::pick_idle() {
  if (idle_.empty()) return nullptr;
  Idle* idle = idle_.back();
  idle_.pop_back();
  idle->listed = false;
  return idle;
}

void Workers::counts(Lane lane, int by) {
  if (lane == Lane::kLarge || lane == Lane::kLargeOutside) large_running_ += static_cast<std::size_t>(by);
  if (lane == Lane::kOutside || lane == Lane::kLargeOutside) outside_running_ += static_cast<std::size_t>(by);
}

std::optional<Workers::Lane> Workers::next_lane() const {
  std::optional<Lane> lane;
  std::uint64_t first = 0;
  for (std::size_t i = 0; i < kLanes; ++i) {
    const std::deque<Queued>& q = queues_[i];
    const auto l = static_cast<Lane>(i);
    if (q.empty() || !may_start(l) || (lane && q.front().order > first)) continue;
    lane = l;
    first = q.front().order;
  }
  return lane;
}

bool Workers::may_start(Lane lane) const {
  const bool outside_may = outside_running_ < outside_, large_may = large_running_ < large_;
  switch (lane) {
    case Lane::kSmall: return true;
    case Lane::kLarge: return large_may && large_running_ + outside_running_ < busy_at_most_;
    case Lane::kOutside: return outside_may;
    case Lane::kLargeOutside: break;
  }
  return outside_may && large_may;
}

void Workers::work(std::stop_token stop, Idle& me) {
  run_below_network();
  ThreadPolicy batch;
  std::optional<Lane> ran;
  while (true) {
    Task task;
    Start start = Start::kWaitsForWorker;
    std::optional<Lane> lane;
    Idle* next = nullptr;
    {
      std::unique_lock lock(mutex_);
      // The call just run gives back its place in the shares under the same lock that takes
      // the next one.
      if (ran) counts(*ran, -1);
      ran.reset();
      while (true) {
        // A stopping or closed pool takes no more calls, whatever is queued.
        if (stop.stop_requested() || closed_) {
          if (me.listed) std::erase(idle_, &me);
          return;
        }
        if ((lane = next_lane())) break;
        if (!me.listed) {
          idle_.push_back(&me);
          me.listed = true;
        }
        lock.unlock();
        me.wake.acquire();
        lock.lock();
      }
      if (me.listed) {
        std::erase(idle_, &me);  // woken by the stop, or found work before its wake-up came
        me.listed = false;
      }
      auto& from = queue(*lane);
      task = std::move(from.front().task);
      start = from.front().start;
      from.pop_front();
      counts(*lane, +1);
      // More waiting work than this worker takes: pass the word on.
      if (next_lane()) next = pick_idle();
    }
    if (next) next->wake.release();
    const bool outside = *lane == Lane::kOutside || *lane == Lane::kLargeOutside;
    batch.run_as(outside ? Policy::kBatch : Policy::kNormal);
    try {
      task(start);
    } catch (...) {
      // A task answers its own faults; whatever escapes ends the task, never the worker.
    }
    task = nullptr;  // what the call held is released before the next one is taken
    ran = lane;
  }
}

}  // namespace host
